// The program's windows, driven the way a user drives them (QTest clicks and keys on the
// real controls, modal dialogs answered from inside their own event loops), offscreen:
// New Task with real ffmpeg-made recordings converted to MP4 and read back by ffprobe,
// duplicates and name clashes, Setup's limit reaching config.xml, closing during a
// conversion, the prompt's layout and answers, the title bar's layout, the Directory and
// Help commands, the single-instance lock, and the language files against the keys the
// windows look up.
// Run again under an X server with a window manager (REMUXEL_SCREENS_DIR names a folder),
// the dialogs and the task list are drawn with the program's skin and style sheet, and
// pictures of them as the screen shows them are left in that folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <tinyxml.h>

#include "AppTestSupport.h"
#include "Config/UIConfigSettings.h"
#include "KQEntry.h"
#include "LangText.h"
#include "OrvalenBase/CKQMessageLoop.h"
#include "SessionEndSignals.h"
#include "TestSupport.h"
#include "TextUtil.h"
#include "Windows/CConfigEventImp.h"
#include "Windows/DialogCommon.h"
#include "Windows/CMainFrameEventImp.h"
#include "Windows/CNewTasksEventImp.h"
#include "VeltraneTargets.h"
#include "Windows/ShellOpen.h"
#include "Windows/SingleInstance.h"
#include "Windows/CToolBarEventImp.h"

// Fontconfig and D-Bus keep caches they never free; not ours to report.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

using namespace Remuxel;
namespace fs = std::filesystem;

namespace {

// The folder for pictures of the screen: set when the tests run under an X server.
std::string ScreensFolder()
{
    const char* folder = std::getenv("REMUXEL_SCREENS_DIR");
    return folder ? folder : "";
}

bool OnScreen()
{
    return !ScreensFolder().empty();
}

class WidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", OnScreen() ? "xcb" : "offscreen", 1);
        // No file manager answers here: "show in folder" falls back to opening the folder,
        // which the tests catch through QDesktopServices' URL handler.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-remuxel-test-bus", 1);
        static int argc = 1;
        static char name[] = "app_windows_test";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        KQ_Initialize();
        // The framework makes the program's folder the current one; the scratch folders
        // of the tests stay in the test's own working folder.
        const fs::path working = fs::current_path();
        KQ_SetApplication(m_app);
        fs::current_path(working);
        if (OnScreen())
            KQ_LoadStyleSheet(WideText(std::string(REMUXEL_BIN_DIR) + "/Style.css"));
    }
    void TearDown() override
    {
        OrvalenBase::CKQMessageLoopManager::GetInstance()->ClearAll();
        QApplication::processEvents();
    }

private:
    QApplication* m_app = nullptr;
};

::testing::Environment* const widgetsEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// Catches what the program opens with the desktop's handlers.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

// A program folder: the language file of the build beside it, the settings read and
// written as the program does, with the user's settings folder inside this one (a
// config.xml of the program folder, the current directory, is read while the user has
// none), loop 1 on this thread. The build's skin is
// there too when asked for, and always on the screen; else the windows lay out without it.
class ProgramFolder {
public:
    enum Skin { WithoutSkin, WithSkin };
    explicit ProgramFolder(Skin skin = WithoutSkin) : m_dir("appwin")
    {
        const std::string lang = "Lang_" + std::to_string(kLanguageNumber) + ".xml";
        fs::copy_file(std::string(REMUXEL_BIN_DIR) + "/" + lang, m_dir.file(lang));
        if (skin == WithSkin || OnScreen())
            fs::create_directory_symlink(std::string(REMUXEL_BIN_DIR) + "/Skin", m_dir.file("Skin"));
        SetAppDirectory(WideText(m_dir.path()));
        KQ_SetSkinPath(WideText(m_dir.path() + "/Skin/").c_str());
        EXPECT_EQ(::chdir(m_dir.path().c_str()), 0);
        ::setenv("XDG_CONFIG_HOME", m_dir.file("user-config").c_str(), 1);
        UIConfigSettings& settings = UIConfigSettings::Instance();
        LoadSettings(settings, WideText(m_dir.path()));
        PrepareGeneralDirectory(settings, WideText(m_dir.path()));
        m_loop = OrvalenBase::CreateMessageLoop(0);
        m_loop->SetThreadId(std::this_thread::get_id());
        OrvalenBase::CKQMessageLoopManager::GetInstance()->RegisterLoop(m_loop, OrvalenBase::ML_MAIN);
    }
    // Updates still queued in loop 1 keep the window alive, and the window uses its
    // manager until it goes: the loop goes first, then the manager.
    ~ProgramFolder()
    {
        OrvalenBase::CKQMessageLoopManager::GetInstance()->ClearAll();
        m_loop.reset();
        m_manager.reset();
    }
    const std::string& path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    // The user's settings file the window saves at its close.
    std::string SettingsFile() const { return m_dir.file("user-config/remuxel/config.xml"); }
    // The task manager of the window under test, with its running limit.
    ConvertManager& Manager(int limit)
    {
        m_manager = std::make_unique<ConvertManager>(limit);
        return *m_manager;
    }

private:
    remuxel_test::TempDir m_dir;
    std::shared_ptr<OrvalenBase::CKQMessageLoop> m_loop;
    std::unique_ptr<ConvertManager> m_manager;
};

// Stops the window's engine before the window goes (it is declared after the window), so
// that no scheduler or worker thread holds the window's last reference.
struct EngineStop {
    CMainFrameEventImp& window;
    ~EngineStop() { window.StopEngine(); }
};

// Two seconds of 320x240 H.264 with AAC in MPEG-TS: two or three blocks of the worker.
std::string ShortRecording()
{
    return remuxel_test::cachedFixture(
        "windows_short.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                             "ultrafast", "-threads", "1", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-b:a", "64k", "-f", "mpegts"});
}

// One second of 160x120 H.264 with AAC in MPEG-TS: another recording, told apart from
// the short one by its 25 pictures.
std::string OtherRecording()
{
    return remuxel_test::cachedFixture(
        "windows_other.ts", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                             "sine=frequency=880:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset",
                             "ultrafast", "-threads", "1", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-b:a", "64k", "-f", "mpegts"});
}

// Two seconds of AAC alone in MPEG-TS: nothing an MP4 can hold without pictures.
std::string AudioOnlyRecording()
{
    return remuxel_test::cachedFixture("windows_audio.ts",
                                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a",
                                        "aac", "-b:a", "64k", "-f", "mpegts"});
}

// Eight seconds at 4 Mbit/s: about forty blocks, time enough to close in the middle.
std::string LongRecording()
{
    return remuxel_test::cachedFixture(
        "windows_long.ts", {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=8", "-c:v", "libx264",
                            "-preset", "ultrafast", "-threads", "1", "-bf", "0", "-g", "25", "-b:v", "4M", "-pix_fmt",
                            "yuv420p", "-f", "mpegts"});
}

std::string CopyAs(const std::string& source, const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
}

// Runs the action once a modal window that the predicate accepts is active: the action
// runs inside that window's own event loop, as a user's clicks would.
void WhenModal(const std::function<bool(QWidget*)>& accept, const std::function<void(QWidget*)>& action)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, accept, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !accept(modal))
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

bool IsWindow(QWidget* modal, void* window)
{
    return modal == static_cast<QWidget*>(window);
}

// A prompt: a skinned dialog whose title reads "Prompt".
bool IsPrompt(QWidget* modal)
{
    if (!dynamic_cast<CKQDialog*>(modal))
        return false;
    const QString title = QString::fromStdWString(GetLangText(L"Prompt"));
    for (QLabel* label : modal->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == title)
            return true;
    return false;
}

// The framework's button of a window with that id; its Qt widget.
QPushButton* ButtonById(void* window, unsigned id)
{
    for (QPushButton* button : static_cast<QWidget*>(window)->findChildren<QPushButton*>()) {
        const auto* control = dynamic_cast<const CKQButton*>(button);
        if (control && control->GetDlgCtrlID() == id && !button->isHidden())
            return button;
    }
    ADD_FAILURE() << "no button " << id;
    return nullptr;
}

void Click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void ClickButton(CKQButton* button)
{
    Click(dynamic_cast<QWidget*>(button));
}

// Answers the next prompt with its OK (id 1) or Cancel (id 2) button and keeps its text.
void AnswerNextPrompt(unsigned buttonId, std::wstring* text = nullptr)
{
    WhenModal(IsPrompt, [buttonId, text](QWidget* prompt) {
        if (text) {
            text->clear();
            for (QLabel* label : prompt->findChildren<QLabel*>())
                *text += label->text().toStdWString();
        }
        Click(ButtonById(prompt, buttonId));
    });
}

// The file dialog of Add: picks the named files of one folder.
void PickFiles(const std::string& folder, const std::vector<std::string>& names)
{
    WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
              [folder, names](QWidget* w) {
                  auto* dialog = qobject_cast<QFileDialog*>(w);
                  dialog->setDirectory(QString::fromStdString(folder));
                  QString typed;
                  for (const std::string& name : names)
                      typed += "\"" + QString::fromStdString(name) + "\" ";
                  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                  ASSERT_NE(edit, nullptr);
                  edit->setText(typed.trimmed());
                  static_cast<QDialog*>(dialog)->accept();  // checks the typed names
              });
}

// On the screen, a picture of the window as the X server shows it, for a developer to look
// at: screens/<name>.png. A skinned window is drawn from images: its picture is no plain
// surface of a colour or two. Nothing offscreen.
void Screenshot(QWidget* window, const std::string& name)
{
    if (!OnScreen())
        return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);  // the paint of the exposed window, and the window manager's moves
    const QRect frame = window->frameGeometry();
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                            .toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height() && colours.size() < 64; y += 3)
        for (int x = 0; x < shot.width() && colours.size() < 64; x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GE(colours.size(), 64u) << name << " looks unskinned";
    fs::create_directories(ScreensFolder());
    EXPECT_TRUE(shot.save(QString::fromStdString(ScreensFolder() + "/" + name + ".png"), "png")) << name;
}

// The state a row of the task list shows: the state whose skin icon its first cell holds;
// -1 for none or more than one (without a skin every icon is empty alike).
int ListedState(CKQListCtrl* list, int row)
{
    auto* table = static_cast<QTableWidget*>(dynamic_cast<QWidget*>(list));
    const QTableWidgetItem* cell = table->item(row, 0);
    if (!cell)
        return -1;
    const QImage shown = cell->icon().pixmap(16, 16).toImage();
    int found = -1;
    for (int state : {TASK_WAIT, TASK_PAUSE, TASK_FINISH, TASK_TRANSCODING, TASK_ERROR}) {
        const QIcon icon(QString::fromStdWString(CMainFrameEventImp::StatusIconPath(state)));
        if (icon.pixmap(16, 16).toImage() != shown)
            continue;
        if (found != -1)
            return -1;
        found = state;
    }
    return found;
}

// The percentage a row's bar shows; -1 without one.
int ListedPercent(CKQListCtrl* list, int row)
{
    auto* table = static_cast<QTableWidget*>(dynamic_cast<QWidget*>(list));
    QWidget* cell = table->cellWidget(row, 2);
    auto* bar = cell ? cell->findChild<QProgressBar*>() : nullptr;
    return bar ? bar->value() : -1;
}

struct NewTaskRun {
    std::vector<std::pair<std::string, std::vector<std::string>>> picks;  // folder, names
    int formatIndex = 7;                                                   // "Standard MP4 Format"
    std::string outputFolder;
};

// Through the main window's New Task button: Add (one file dialog per pick), the format,
// the output folder typed into its box, Start Conversion. On the screen, the dialog's
// picture before the start when one is named.
void RunNewTask(CMainFrameEventImp& window, const NewTaskRun& run, const std::string& picture = std::string())
{
    const std::shared_ptr<CNewTasksEventImp> newTask = window.GetNewTaskDlg();
    void* dialogWindow = newTask->GetDialog()->GetUIWnd();
    bool ran = false;
    WhenModal([dialogWindow](QWidget* w) { return IsWindow(w, dialogWindow); },
              [&, dialogWindow](QWidget*) {
                  for (const auto& pick : run.picks) {
                      PickFiles(pick.first, pick.second);
                      Click(ButtonById(dialogWindow, 1203));
                  }
                  auto* format = static_cast<QWidget*>(dialogWindow)->findChild<QComboBox*>();
                  ASSERT_NE(format, nullptr);
                  format->setCurrentIndex(run.formatIndex);
                  auto* folder = static_cast<QWidget*>(dialogWindow)->findChild<QLineEdit*>();
                  ASSERT_NE(folder, nullptr);
                  folder->clear();
                  QTest::keyClicks(folder, QString::fromStdString(run.outputFolder));
                  if (!picture.empty())
                      Screenshot(static_cast<QWidget*>(dialogWindow), picture);
                  ran = true;
                  Click(ButtonById(dialogWindow, 1207));
              });
    ClickButton(window.GetButton(1008));
    EXPECT_TRUE(ran);
}

// A user's click on a row of a list control.
void ClickRow(CKQListCtrl* list, int row)
{
    auto* table = static_cast<QTableWidget*>(dynamic_cast<QWidget*>(list));
    ASSERT_NE(table->item(row, 1), nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(row, 1)).center());
}

std::vector<std::shared_ptr<ConvertFile>> Tasks(CMainFrameEventImp& window)
{
    return window.GetTaskList() ? window.GetTaskList()->Snapshot() : std::vector<std::shared_ptr<ConvertFile>>();
}

std::wstring CellText(CKQListCtrl* list, int row, int column)
{
    wchar_t text[256] = {};
    list->GetItemText(row, column, text, 256);
    return text;
}

int VideoFrames(const std::string& path)
{
    const nlohmann::json probe = remuxel_test::ffprobeJson(
        {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=codec_name,nb_read_frames", path});
    if (!probe.contains("streams") || probe["streams"].empty())
        return -1;
    return std::stoi(probe["streams"][0].value("nb_read_frames", std::string("-1")));
}

// Settings that cannot be written: a plain file stands where their folder would be.
// The settings file's path, made the settings' file; empty when the plain file could
// not be made.
std::string UseUnsavableSettings(ProgramFolder& program)
{
    if (!remuxel_test::writeFile(program.file("plain-file"), std::string("x")))
        return std::string();
    const std::string file = program.file("plain-file/remuxel/config.xml");
    UIConfigSettings::Instance().SetFile(file);
    return file;
}

std::string ConfigValue(const std::string& file, const char* key)
{
    TiXmlDocument document;
    if (!document.LoadFile(file.c_str()))
        return "(no file)";
    const TiXmlElement* item = document.RootElement() ? document.RootElement()->FirstChildElement("UIConfig") : nullptr;
    item = item ? item->FirstChildElement(key) : nullptr;
    const char* value = item ? item->Attribute("value") : nullptr;
    return value ? value : "(no value)";
}

// The title a skinned window shows: its caption label (a direct child that is no static
// control of the framework).
std::wstring TitleOf(void* window)
{
    for (QLabel* label : static_cast<QWidget*>(window)->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!dynamic_cast<CKQStatic*>(label))
            return label->text().toStdWString();
    return L"(no title)";
}

std::wstring StaticText(CKQStatic* label)
{
    wchar_t text[500] = {};
    label->GetStaticText(text, 500);
    return text;
}

// Closes the program the user's way: the title bar's Close, then OK in the prompt.
void CloseThroughTitleBar(CMainFrameEventImp& window)
{
    AnswerNextPrompt(1);
    Click(ButtonById(window.GetToolBar()->GetView()->GetUIWnd(), 140));
}

TEST(NewTaskWindow, TwoRecordingsConvertToMp4WithDuplicatesAndClashesResolved)
{
    ProgramFolder program;
    const std::string source = ShortRecording();
    ASSERT_FALSE(source.empty());
    const std::string inA = program.file("in/a"), inB = program.file("in/b"), out = program.file("out");
    CopyAs(source, inA + "/rec1.ts");
    CopyAs(source, inA + "/rec2.ts");
    CopyAs(source, inB + "/rec1.ts");  // the same name from another folder

    ConvertManager& manager = program.Manager(1);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CKQListCtrl* list = window->GetTaskListCtrl();

    RunNewTask(*window, {{{inA, {"rec1.ts", "rec2.ts"}}}, 7, out});
    ASSERT_EQ(Tasks(*window).size(), 2u);
    EXPECT_EQ(list->GetItemCount(), 2);
    // The same file again to the same folder and format: still one task for it.
    RunNewTask(*window, {{{inA, {"rec1.ts"}}}, 7, out});
    EXPECT_EQ(Tasks(*window).size(), 2u);
    // The same name from another folder: numbered.
    RunNewTask(*window, {{{inB, {"rec1.ts"}}}, 7, out});

    const auto tasks = Tasks(*window);
    ASSERT_EQ(tasks.size(), 3u);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(tasks[0]->DstPath(), out + "/rec1.mp4");
    EXPECT_EQ(tasks[1]->DstPath(), out + "/rec2.mp4");
    EXPECT_EQ(tasks[2]->DstPath(), out + "/rec1(1).mp4");
    EXPECT_EQ(tasks[2]->srcPath, inB + "/rec1.ts");
    EXPECT_EQ(CellText(list, 1, 1), L"rec2.ts");
    EXPECT_EQ(CellText(list, 0, 3), FormatColumnText("mp4"));

    ASSERT_TRUE(app_test::PumpUntil([&] {
        for (const auto& task : tasks)
            if (task->GetState() != TASK_FINISH)
                return false;
        return window->GetFinishedCount() == 3;
    })) << "states " << tasks[0]->GetState() << tasks[1]->GetState() << tasks[2]->GetState();
    // The finished line shows the count once the last state change reached the window.
    ASSERT_TRUE(app_test::PumpUntil([&] {
        wchar_t text[500] = {};
        window->GetFinishedLabel()->GetStaticText(text, 500);
        return std::wstring(text).back() == L'3';
    }, std::chrono::seconds(20)));
    for (const char* name : {"rec1.mp4", "rec2.mp4", "rec1(1).mp4"})
        EXPECT_EQ(VideoFrames(out + "/" + name), 50) << name;

    // Directory with a finished task selected: its file, shown in its folder (here, with
    // no file manager on the bus, the folder is opened).
    UrlCatcher urls;
    ClickRow(list, 1);
    EXPECT_TRUE(dynamic_cast<QWidget*>(window->GetButton(1217))->isEnabled());
    EXPECT_FALSE(dynamic_cast<QWidget*>(window->GetButton(1215))->isEnabled());
    ClickButton(window->GetButton(1218));
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], out);
    // Delete of the finished task lowers the count and removes its row.
    ClickButton(window->GetButton(1217));
    EXPECT_EQ(Tasks(*window).size(), 2u);
    EXPECT_EQ(window->GetFinishedCount(), 2);
    EXPECT_EQ(CellText(list, 1, 1), L"rec1.ts");
}

// A video folder reached through a link, as a user meets it when the folder chooser gave
// the real folder once: a recording converted into the folder and another of the same name
// into its link end as two files, each with its own pictures, both finished. A recording
// converted to its own format into its own folder gets a numbered name; its source is
// untouched.
TEST(NewTaskWindow, OneFolderByTwoRoutesAndTheSourcesOwnFolderGetNumberedFiles)
{
    ProgramFolder program(ProgramFolder::WithSkin);
    const std::string camA = program.file("in/camA"), camC = program.file("in/camC"), own = program.file("in/own");
    const std::string gen2 = program.file("out/gen2"), link = program.file("out/link");
    CopyAs(ShortRecording(), camA + "/rec.ts");
    CopyAs(OtherRecording(), camC + "/rec.ts");
    const std::string src10 = CopyAs(ShortRecording(), own + "/src10.ts");
    const std::string before = remuxel_test::md5sumOf(src10);
    fs::create_directories(gen2);
    fs::create_directory_symlink("gen2", link);

    ConvertManager& manager = program.Manager(1);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CKQListCtrl* list = window->GetTaskListCtrl();
    RunNewTask(*window, {{{camA, {"rec.ts"}}}, 2, gen2});  // "Standard AVI Format"
    RunNewTask(*window, {{{camC, {"rec.ts"}}}, 2, link});
    RunNewTask(*window, {{{camA, {"rec.ts"}}}, 2, link + "/"});  // the first again: nothing added
    RunNewTask(*window, {{{own, {"src10.ts"}}}, 6, own});        // "Standard TS Format"
    const auto tasks = Tasks(*window);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0]->DstPath(), gen2 + "/rec.avi");
    EXPECT_EQ(tasks[1]->DstPath(), link + "/rec(1).avi");  // the folder as the user chose it
    EXPECT_EQ(tasks[2]->DstPath(), own + "/src10(1).ts");

    ASSERT_TRUE(app_test::PumpUntil([&] {
        for (int row = 0; row < 3; ++row)
            if (tasks[row]->GetState() != TASK_FINISH || tasks[row]->WorkerActive() ||
                ListedState(list, row) != TASK_FINISH)
                return false;
        return true;
    })) << "states " << tasks[0]->GetState() << tasks[1]->GetState() << tasks[2]->GetState();
    EXPECT_EQ(VideoFrames(gen2 + "/rec.avi"), 50);
    EXPECT_EQ(VideoFrames(gen2 + "/rec(1).avi"), 25);
    EXPECT_EQ(VideoFrames(own + "/src10(1).ts"), 50);
    EXPECT_EQ(remuxel_test::md5sumOf(src10), before);
}

// A task never replaces what it did not write: a name that anything on disk holds when the
// task is added (a file, a folder, a dangling link, a file seen through a linked folder), or
// that something takes before the task first starts, gives the next free number; a paused
// task's partial file is its own and is resumed into. Each row converts a recording of its
// own name to AVI through the dialog, into a folder of its own.
TEST(NewTaskWindow, ATaskNeverReplacesWhatItDidNotWrite)
{
    ProgramFolder program(ProgramFolder::WithSkin);
    const std::string in = program.file("in"), out = program.file("out");
    const std::string earlier = "yesterday's output";
    struct Row {
        const char* base;
        // What stands at base.avi in the folder before the task is added; the folder the
        // user picks (the folder itself, or a link to it).
        std::function<std::string(const std::string& folder)> before;
        bool lateFile;  // a file made at base.avi after the task was added, before it starts
        bool paused;    // paused after its first block, then started again
        bool numbered;  // the task writes base(1).avi
    };
    auto writeEarlier = [&](const std::string& path) { ASSERT_TRUE(remuxel_test::writeFile(path, earlier)); };
    const std::vector<Row> rows = {
        {"file",
         [&](const std::string& f) {
             writeEarlier(f + "/file.avi");
             return f;
         },
         false, false, true},
        {"folder",
         [](const std::string& f) {
             fs::create_directory(f + "/folder.avi");
             return f;
         },
         false, false, true},
        {"dangling",
         [](const std::string& f) {
             fs::create_symlink("gone/x.avi", f + "/dangling.avi");
             return f;
         },
         false, false, true},
        {"linked",
         [&](const std::string& f) {
             writeEarlier(f + "/linked.avi");
             fs::create_directory_symlink(f, f + "-link");
             return f + "-link";
         },
         false, false, true},
        {"late", [](const std::string& f) { return f; }, true, false, true},
        {"paused", [](const std::string& f) { return f; }, false, true, false},
    };
    std::atomic<bool> pausedOnce{false};
    WorkerHooks hooks;
    hooks.blockFed = [&](ConvertFile& task) {
        if (task.fileName == "paused.ts" && !pausedOnce.exchange(true))
            task.RequestPause();
    };
    ConvertManager& manager = program.Manager(0);  // nothing starts before every row is added
    manager.SetWorkerHooks(hooks);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    for (const Row& row : rows) {
        const std::string folder = out + "/" + row.base;
        fs::create_directories(folder);
        CopyAs(ShortRecording(), in + "/" + row.base + ".ts");
        RunNewTask(*window, {{{in, {std::string(row.base) + ".ts"}}}, 2, row.before(folder)});  // AVI
    }
    // The name each file will be written under, the folder as the user picked it.
    auto written = [&](const Row& row) {
        const std::string folder = out + "/" + row.base + (std::string(row.base) == "linked" ? "-link" : "");
        return folder + "/" + row.base + (row.numbered ? "(1).avi" : ".avi");
    };
    const auto tasks = Tasks(*window);
    ASSERT_EQ(tasks.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].lateFile) {
            EXPECT_EQ(tasks[i]->DstPath(), out + "/late/late.avi");  // free when the task was added
            writeEarlier(out + "/late/late.avi");
        } else {
            EXPECT_EQ(tasks[i]->DstPath(), written(rows[i])) << "as added";
        }
    }
    manager.SetMaxRunning(2);

    const size_t pausedRow = rows.size() - 1;
    ASSERT_TRUE(app_test::PumpUntil(
        [&] { return tasks[pausedRow]->GetState() == TASK_PAUSE && !tasks[pausedRow]->WorkerActive(); }));
    const std::string partial = out + "/paused/paused.avi";
    ASSERT_TRUE(fs::is_regular_file(partial));
    EXPECT_GT(fs::file_size(partial), 0u);
    EXPECT_TRUE(tasks[pausedRow]->RequestStart());
    ASSERT_TRUE(app_test::PumpUntil([&] {
        for (const auto& task : tasks)
            if (task->GetState() != TASK_FINISH || task->WorkerActive())
                return false;
        return true;
    }, std::chrono::seconds(120)));

    const int pictures = 50;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.base);
        EXPECT_EQ(tasks[i]->DstPath(), written(row));
        EXPECT_EQ(VideoFrames(written(row)), pictures);
    }
    // What stood there before is as it was.
    for (const char* file : {"file/file.avi", "linked/linked.avi", "late/late.avi"})
        EXPECT_EQ(remuxel_test::readFile(out + "/" + file), std::vector<uint8_t>(earlier.begin(), earlier.end())) << file;
    EXPECT_TRUE(fs::is_directory(out + "/folder/folder.avi"));
    EXPECT_TRUE(fs::is_symlink(out + "/dangling/dangling.avi"));
    EXPECT_FALSE(fs::exists(out + "/dangling/gone"));
}

// One run of the program's window over recordings to MP4, as a user starts it from New
// Task: a good one, one of audio alone (an MP4 holds no audio without pictures), a damaged
// one and one with a stretch cut out. The task list tells what became of each: finished at
// 100; an error at 0 with nothing left behind; an error at the share converted, with what
// was converted kept. Each ends as remux-file judges the same source, with its pictures.
TEST(MainWindow, RecordingsEndInTheStatesTheListShows)
{
    ProgramFolder program(ProgramFolder::WithSkin);
    const std::string in = program.file("in"), out = program.file("out");
    CopyAs(ShortRecording(), in + "/good.ts");
    CopyAs(AudioOnlyRecording(), in + "/audio.ts");
    // One byte in a hundred flipped, at a fixed seed: more than half the pictures and an
    // audio frame are lost.
    std::vector<uint8_t> damaged = remuxel_test::readFile(ShortRecording());
    ASSERT_GT(damaged.size(), 10000u);
    remuxel_test::Rng rng(21);
    for (size_t n = 0; n < damaged.size() / 100; ++n)
        damaged[rng.below(damaged.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
    ASSERT_TRUE(remuxel_test::writeFile(in + "/damaged.ts", damaged));
    // The middle two fifths of the packets gone, as a capture that lost its link for a
    // while: the stream goes on inside a GOP after a jump of the packet counters.
    const std::vector<uint8_t> whole = remuxel_test::readFile(ShortRecording());
    const size_t packets = whole.size() / 188;
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(packets * 3 / 10 * 188));
    cut.insert(cut.end(), whole.begin() + long(packets * 7 / 10 * 188), whole.end());
    ASSERT_TRUE(remuxel_test::writeFile(in + "/cut.ts", cut));

    ConvertManager& manager = program.Manager(3);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CKQListCtrl* list = window->GetTaskListCtrl();
    RunNewTask(*window, {{{in, {"good.ts", "audio.ts", "damaged.ts", "cut.ts"}}}, 7, out}, "new_task_files");
    const auto tasks = Tasks(*window);
    ASSERT_EQ(tasks.size(), 4u);
    ASSERT_EQ(list->GetItemCount(), 4);

    // Every row shows the final state of its task once its worker has left.
    ASSERT_TRUE(app_test::PumpUntil([&] {
        for (int row = 0; row < 4; ++row) {
            const TaskState s = tasks[row]->GetState();
            if ((s != TASK_FINISH && s != TASK_ERROR) || tasks[row]->WorkerActive() || ListedState(list, row) != s)
                return false;
        }
        return true;
    })) << "states " << tasks[0]->GetState() << tasks[1]->GetState() << tasks[2]->GetState()
        << tasks[3]->GetState();
    Screenshot(static_cast<QWidget*>(window->GetMainWindow()->GetUIWnd()), "tasks_ended");

    const struct {
        const char* name;
        int state;
        int lowest, highest;  // the bar
        int pictures;         // in the output; -1: none left; 0: some, fewer than the 50 of the source
        int exitCode;         // remux-file's on the same source
    } expected[] = {
        {"good.ts", TASK_FINISH, 100, 100, 50, 0},
        {"audio.ts", TASK_ERROR, 0, 0, -1, 1},
        {"damaged.ts", TASK_ERROR, 1, 99, 0, 2},
        // Two fifths of its pictures and sound lost: the bar shows about half converted
        // (every frame of the stretch counts, not one for the whole stretch).
        {"cut.ts", TASK_ERROR, 40, 70, 0, 2},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        int row = 0;
        while (row < 4 && CellText(list, row, 1) != WideText(e.name))
            ++row;
        ASSERT_LT(row, 4);
        EXPECT_EQ(ListedState(list, row), e.state);
        EXPECT_GE(ListedPercent(list, row), e.lowest);
        EXPECT_LE(ListedPercent(list, row), e.highest);
        const std::string output = out + "/" + fs::path(e.name).stem().string() + ".mp4";
        if (e.pictures < 0) {
            EXPECT_FALSE(fs::exists(output));
        } else if (e.pictures > 0) {
            EXPECT_EQ(VideoFrames(output), e.pictures);
        } else {
            EXPECT_GT(VideoFrames(output), 0);
            EXPECT_LT(VideoFrames(output), 50);
        }
#ifdef REMUXEL_REMUX_FILE
        const std::string reference = out + "/" + fs::path(e.name).stem().string() + "-reference.mp4";
        const remuxel_test::ProcessResult run =
            remuxel_test::runProcess({REMUXEL_REMUX_FILE, in + "/" + e.name, reference, "mp4"});
        EXPECT_EQ(run.exitCode, e.exitCode) << run.err;
        if (e.pictures >= 0) {
            EXPECT_EQ(VideoFrames(output), VideoFrames(reference));
        }
#endif
    }
    EXPECT_EQ(window->GetFinishedCount(), 1);
}

TEST(NewTaskWindow, NumberedDestinationIsCountedOnUntilFree)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);  // nothing runs: the test looks at the names only
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    auto entry = [](const std::string& folder, const std::string& name) {
        SourceFileEntry e{};
        std::snprintf(e.fileName, sizeof e.fileName, "%s", name.c_str());
        std::snprintf(e.fullPath, sizeof e.fullPath, "%s/%s", folder.c_str(), name.c_str());
        return e;
    };
    // Folders on disk, each reached by two routes: "@" stands for them in the table.
    const std::string root = program.file("routes");
    for (const char* folder : {"out/gen2", "camA", "in", "other"})
        fs::create_directories(root + "/" + folder);
    fs::create_directory_symlink("gen2", root + "/out/link");
    fs::create_directory_symlink("camA", root + "/camLink");
    fs::create_directory_symlink(root + "/in", root + "/inlink");
    ASSERT_TRUE(remuxel_test::writeFile(root + "/in/src10.ts", std::string("recording")));
    fs::create_hard_link(root + "/in/src10.ts", root + "/in/hard.ts");
    auto at = [&root](const std::string& path) { return path.rfind('@', 0) == 0 ? root + path.substr(1) : path; };
    // The output folder as New Task proposes it ("/o/", with its separator), as the folder
    // chooser gives it ("/o"), typed otherwise or reached through a link names one folder:
    // a second recording of the same name is numbered instead of writing over the first,
    // and so is a name that is a recording's own file. The task keeps the folder's text.
    const struct {
        std::string folder, name, format, expected;
        std::string out = "/o";
    } steps[] = {
        {"/r1", "a(1).ts", "mp4", "/o/a(1).mp4"},  // a plain name that looks numbered
        {"/r1", "a.ts", "mp4", "/o/a.mp4"},
        {"/r2", "a.ts", "mp4", "/o/a(2).mp4"},     // (1) is taken by the first task
        {"/r3", "a.ts", "mp4", "/o/a(3).mp4"},
        {"/r3", "a.ts", "mp4", ""},                // the same conversion again: nothing added
        {"/r4", "a.mvq", "ts", "/o/a.ts"},
        {"/r5", "a.ps", "ts", "/o/a(4).ts"},       // one counter per base name
        {"/camA", "rec.ts", "avi", "/o/rec.avi", "/o/"},
        {"/camB", "rec.ts", "avi", "/o/rec(1).avi", "/o"},
        {"/camC", "rec.ts", "avi", "/o/rec(2).avi", "/x/..//o/./"},
        {"/camA", "rec.ts", "avi", "", "/o//"},     // the first again: nothing added
        {"/camB", "rec.ts", "avi", "", "/o/."},     // the numbered one again
        {"/camD", "rec.ts", "avi", "/rec.avi", "/"},
        {"@/camA", "rec.ts", "avi", "@/out/gen2/rec.avi", "@/out/gen2"},
        {"@/camC", "rec.ts", "avi", "@/out/link/rec(3).avi", "@/out/link"},  // gen2 through its link
        {"@/camA", "rec.ts", "avi", "", "@/out/link/"},        // the first again, through the link
        {"@/camLink", "rec.ts", "avi", "", "@/out/gen2"},      // the first again, its source through a link
        {"@/in", "src10.ts", "ts", "@/in/src10(1).ts", "@/in"},  // the same format into its own folder
        {"@/in", "src10.ts", "ts", "", "@/inlink"},            // the same again through a link
        {"@/other", "src10.ps", "ts", "@/inlink/src10(2).ts", "@/inlink/"},  // a queued source is taken
        {"@/other", "hard.ps", "ts", "@/in/hard(1).ts", "@/in"},  // a hard link of a queued source too
    };
    size_t expectedTasks = 0;
    for (const auto& step : steps) {
        const std::string name = step.folder + "/" + step.name + " to " + step.out;
        window->AddConversionTask(entry(at(step.folder), step.name), at(step.out), step.format);
        if (step.expected.empty()) {
            EXPECT_EQ(Tasks(*window).size(), expectedTasks) << name;
            continue;
        }
        ++expectedTasks;
        ASSERT_EQ(Tasks(*window).size(), expectedTasks) << name;
        EXPECT_EQ(Tasks(*window).back()->DstPath(), at(step.expected)) << name;
    }
    // The file system's own view: no two tasks write one file, and none writes a source.
    std::set<std::string> destinations, sources;
    for (const auto& task : Tasks(*window))
        sources.insert(fs::weakly_canonical(task->srcPath).string());
    for (const auto& task : Tasks(*window)) {
        const std::string file = fs::weakly_canonical(task->DstPath()).string();
        EXPECT_TRUE(destinations.insert(file).second) << "two tasks write " << task->DstPath();
        EXPECT_EQ(sources.count(file), 0u) << task->DstPath() << " is a source";
        EXPECT_FALSE(fs::exists(file) && fs::equivalent(file, root + "/in/src10.ts")) << task->DstPath();
    }
}

// The format list offers exactly the formats the conversion library offers,
// each once, and each converts through the target the library names.
TEST(NewTaskWindow, FormatListOffersEveryTarget)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CNewTasksEventImp& newTask = *window->GetNewTaskDlg();
    newTask.ResetDialog();
    CKQComboBox* box = newTask.GetFormatBox();
    std::set<std::string> listed;
    for (int index = 1; index < box->GetCount(); ++index) {
        box->SetCurSel(index);
        const std::string format = newTask.GetOutputFormat();
        SCOPED_TRACE(format);
        EXPECT_TRUE(listed.insert(format).second);
        const Tavemo::Veltrane::OfferedTarget* target = Tavemo::Veltrane::findOfferedTarget(format.c_str());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(ConvertFile::TargetTypeName(format), target->targetName);
        EXPECT_EQ(ConvertFile::UsesStreamRoad(format), target->streamRoad);
    }
    std::set<std::string> offered;
    for (size_t i = 0; i < Tavemo::Veltrane::offeredTargetCount(); ++i)
        offered.insert(Tavemo::Veltrane::offeredTarget(i).name);
    EXPECT_EQ(listed, offered);
}

TEST(NewTaskWindow, ListedFilesMatchExactly)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CNewTasksEventImp& newTask = *window->GetNewTaskDlg();
    newTask.ResetDialog();
    // A name that begins another listed name is a file of its own, and the other way round.
    newTask.AddFiles({"/rec/a.ts.mvq", "/rec/a.ts", "/rec/a.t", "/rec/a.ts", "/rec/a.ts.mvq"});
    ASSERT_EQ(newTask.EntryCount(), 3u);
    EXPECT_TRUE(newTask.IsFileListed("/rec/a.ts"));
    EXPECT_FALSE(newTask.IsFileListed("/rec/a"));
    EXPECT_EQ(CellText(newTask.GetFileList(), 2, 1), L"a.t");
    EXPECT_EQ(CellText(newTask.GetFileList(), 2, 0), L"3");
    // Delete renumbers what is left.
    ClickRow(newTask.GetFileList(), 0);
    newTask.OnDeleteFile();
    ASSERT_EQ(newTask.EntryCount(), 2u);
    EXPECT_EQ(CellText(newTask.GetFileList(), 0, 1), L"a.ts");
    EXPECT_EQ(CellText(newTask.GetFileList(), 1, 0), L"2");
    EXPECT_FALSE(newTask.IsFileListed("/rec/a.ts.mvq"));
}

TEST(NewTaskWindow, StartConversionChecksItsChoicesFirst)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CNewTasksEventImp& newTask = *window->GetNewTaskDlg();
    const std::string source = CopyAs(ShortRecording(), program.file("in/" + std::string(240, 'n') + ".ts"));
    const struct {
        int format;
        std::string folder;
        const wchar_t* message;  // empty: accepted
    } cases[] = {
        {0, program.file("out"), L"Please select output format!"},
        {7, "relative/out", L"Target folder path error!"},
        {7, "", L"Target folder path error!"},
        {7, program.file("out"), L"File path must be shorter than 256 bytes!"},
    };
    for (const auto& c : cases) {
        newTask.ResetDialog();
        newTask.AddFiles({source});
        newTask.GetFormatBox()->SetCurSel(c.format);
        newTask.GetDirectoryBox()->SetWindowTextW(WideText(c.folder).c_str());
        std::wstring shown;
        AnswerNextPrompt(1, &shown);
        newTask.OnStartConversion();
        EXPECT_NE(shown.find(GetLangText(c.message)), std::wstring::npos) << NarrowText(shown);
        EXPECT_TRUE(Tasks(*window).empty());
    }
    // The limit counts the path the file system is given: the closing separator of a
    // proposed folder adds no byte to it. 255 bytes fit, 256 do not, and neither does the
    // numbered name of a second recording whose plain name (255 bytes) is taken (258).
    const struct {
        size_t length;  // of the plain name
        const char* from;
        bool fits;
    } lengths[] = {
        {255, "in", true},
        {256, "in", false},
        {255, "in2", false},
    };
    for (const auto& l : lengths) {
        SCOPED_TRACE(std::to_string(l.length) + " from " + l.from);
        const std::string folder = program.file("o");
        ASSERT_LT(folder.size() + 1 + 4, 250u);
        const std::string name = std::string(l.length - folder.size() - 1 - 4, 'f');  // folder/name.mp4
        const std::string source = CopyAs(ShortRecording(), program.file(l.from) + "/" + name + ".ts");
        newTask.ResetDialog();
        newTask.AddFiles({source});
        newTask.GetFormatBox()->SetCurSel(7);
        newTask.GetDirectoryBox()->SetWindowTextW(WideText(folder + "/").c_str());
        std::wstring shown;
        if (!l.fits)
            AnswerNextPrompt(1, &shown);
        newTask.OnStartConversion();
        ASSERT_EQ(Tasks(*window).size(), 1u);
        if (!l.fits) {
            EXPECT_NE(shown.find(GetLangText(L"File path must be shorter than 256 bytes!")), std::wstring::npos);
        } else {
            EXPECT_EQ(Tasks(*window)[0]->DstPath(), folder + "/" + name + ".mp4");
        }
    }

    // With the general box checked, a valid start makes the folder the general folder and
    // keeps it in config.xml at once (a start with the box unchecked writes nothing).
    EXPECT_FALSE(fs::exists(program.SettingsFile()));
    newTask.ResetDialog();
    newTask.GetFormatBox()->SetCurSel(6);
    newTask.GetDirectoryBox()->SetWindowTextW(WideText(program.file("general/x")).c_str());
    newTask.GetGeneralBox()->SetCheck(1);
    newTask.OnStartConversion();
    EXPECT_TRUE(fs::is_directory(program.file("general/x")));
    EXPECT_EQ(NarrowText(UIConfigSettings::Instance().General_Directory), program.file("general/x") + "/");
    EXPECT_EQ(ConfigValue(program.SettingsFile(), "General_Directory"), program.file("general/x") + "/");
}

TEST(Dialogs, EachShowsTheTitleOfItsOwnKey)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    EXPECT_EQ(TitleOf(window->GetMainWindow()->GetUIWnd()), GetLangText(L"ProductName"));
    EXPECT_EQ(TitleOf(window->GetAboutDlg()->GetDialog()->GetUIWnd()), GetLangText(L"About"));

    // New Task and Setup as the user opens them: the title read while each is up.
    // On the screen, a picture of each as it is up.
    const struct {
        const char* name;
        void* dialog;
        CKQButton* opener;
        unsigned cancelId;
        const wchar_t* key;
        const char* picture;
    } dialogs[] = {
        {"New Task", window->GetNewTaskDlg()->GetDialog()->GetUIWnd(), window->GetButton(1008), 1210, L"New Task",
         "new_task"},
        {"Setup", window->GetConfigDlg()->GetDialog()->GetUIWnd(),
         dynamic_cast<CKQButton*>(ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), 1211)), 1225, L"Setup",
         "setup"},
    };
    Screenshot(static_cast<QWidget*>(window->GetMainWindow()->GetUIWnd()), "main_window");
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        std::wstring title = L"(not shown)";
        void* dialog = d.dialog;
        const unsigned cancelId = d.cancelId;
        const std::string picture = d.picture;
        WhenModal([dialog](QWidget* w) { return IsWindow(w, dialog); },
                  [&title, dialog, cancelId, picture](QWidget*) {
                      Screenshot(static_cast<QWidget*>(dialog), picture);
                      title = TitleOf(dialog);
                      Click(ButtonById(dialog, cancelId));
                  });
        ClickButton(d.opener);
        EXPECT_EQ(title, GetLangText(d.key));
    }

    // The title in the program's Qt translation.
    QTranslator translation;
    ASSERT_TRUE(translation.load(QString::fromStdString(std::string(REMUXEL_BIN_DIR) + "/Qt_Lang_" +
                                                        std::to_string(kLanguageNumber) + ".qm"),
                                 QString(), QString(), QString()));
    QCoreApplication::installTranslator(&translation);
    window->ApplyTranslatedTitle();
    QCoreApplication::removeTranslator(&translation);
    QString translated = translation.translate("CMainFrameEventImp", "ProductName");
    if (translated.isEmpty())
        translated = QStringLiteral("ProductName");
    EXPECT_EQ(TitleOf(window->GetMainWindow()->GetUIWnd()), translated.toStdWString());
}

TEST(PromptDialog, ATooLongFileNameAndTheReasonAreShownWholeInsideThePrompt)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    CNewTasksEventImp& newTask = *window->GetNewTaskDlg();
    const std::string name = std::string(233, 'n') + ".ts";  // 236 bytes
    const std::string source = CopyAs(ShortRecording(), program.file("in/" + name));
    newTask.ResetDialog();
    newTask.AddFiles({source});
    newTask.GetFormatBox()->SetCurSel(6);
    newTask.GetDirectoryBox()->SetWindowTextW(WideText(program.file("out")).c_str());

    struct Shown {
        QString text;
        QRect box, ok, prompt;
        int flags = 0;
        QFont font;
    } shown;
    WhenModal(IsPrompt, [&shown](QWidget* prompt) {
        for (QLabel* label : prompt->findChildren<QLabel*>()) {
            auto* control = dynamic_cast<CKQStatic*>(label);
            if (!control)
                continue;
            shown.text = label->text();
            shown.box = label->geometry();
            shown.flags = static_cast<int>(control->GetTextAlignFlag());
            shown.font = label->font();
        }
        shown.ok = ButtonById(prompt, 1)->geometry();
        shown.prompt = prompt->geometry();
        Screenshot(prompt, "prompt_long_name");
        Click(ButtonById(prompt, 1));
    });
    newTask.OnStartConversion();
    EXPECT_TRUE(Tasks(*window).empty());
    // Refused before anything was made: no empty output folder is left behind.
    EXPECT_FALSE(fs::exists(program.file("out")));

    // The whole message: the name and the reason (the box may break the name anywhere).
    const QString message = QString::fromStdString(name) + QString::fromStdWString(
                                                               GetLangText(L"File path must be shorter than 256 bytes!"));
    EXPECT_EQ(QString(shown.text).remove(QChar(0x200B)), message);
    // Inside the prompt's 300-pixel width, left and right of the box as the prompt places it.
    EXPECT_EQ(shown.prompt.width(), 300);
    EXPECT_EQ(shown.box.left(), 20);
    EXPECT_LE(shown.box.right(), 280);
    // Every line fits the box in the font it is measured with and in the one it is painted
    // with; the OK button lies below the text, inside the prompt.
    QFont painted = shown.font;
    painted.setPixelSize(12);
    for (const QFont& font : {QApplication::font(), painted}) {
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, shown.box.width(), 10000),
                                                             shown.flags, shown.text);
        EXPECT_LE(needed.width(), shown.box.width());
        EXPECT_LE(needed.height(), shown.box.height());
    }
    EXPECT_GT(shown.box.height(), 50);  // several lines
    EXPECT_GE(shown.ok.top(), shown.box.bottom());
    EXPECT_LE(shown.ok.bottom(), shown.prompt.height());

    // A message with room enough keeps its text as it is.
    EXPECT_EQ(WrappableMessage(L"Are you sure to close software?"), L"Are you sure to close software?");
    EXPECT_EQ(WrappableMessage(GetLangText(L"No space, are you sure to continue?")),
              GetLangText(L"No space, are you sure to continue?"));
}

// Settings that cannot be written are told at the close, in the language of the build,
// with the file and the reason; the close goes on.
TEST(Dialogs, SettingsThatCannotBeSavedAreToldAtTheClose)
{
    ProgramFolder program(ProgramFolder::WithSkin);
    const std::string file = UseUnsavableSettings(program);
    ASSERT_FALSE(file.empty());
    UIConfigSettings::Instance().Max_Allowed_Task = 2;  // a change the close has to save
    ConvertManager& manager = program.Manager(1);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    bool closed = false;
    window->SetClosedHandler([&closed] { closed = true; });

    const QString lead = QString::fromStdWString(GetLangText(L"The settings could not be saved:"));
    const std::wstring expected = SettingsNotSavedText(file, std::strerror(ENOTDIR));  // texts end with the close
    auto isSavePrompt = [lead](QWidget* w) {
        if (!IsPrompt(w))
            return false;
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text().startsWith(lead))
                return true;
        return false;
    };
    QString shown;
    QRect box, ok, prompt;
    WhenModal(IsPrompt, [&](QWidget* confirm) {
        WhenModal(isSavePrompt, [&](QWidget* w) {
            for (QLabel* label : w->findChildren<QLabel*>())
                if (label->text().startsWith(lead)) {
                    shown = label->text();
                    box = label->geometry();
                }
            ok = ButtonById(w, 1)->geometry();
            prompt = w->geometry();
            Screenshot(w, "prompt_settings_not_saved");
            Click(ButtonById(w, 1));
        });
        Click(ButtonById(confirm, 1));
    });
    Click(ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), 140));
    ASSERT_TRUE(app_test::PumpUntil([&] { return closed; }, std::chrono::seconds(60)));
    EXPECT_EQ(shown.remove(QChar(0x200B)).toStdWString(), expected);
    EXPECT_LE(box.right(), 280);
    EXPECT_GE(ok.top(), box.bottom());
    EXPECT_LE(ok.bottom(), prompt.height());
    EXPECT_FALSE(manager.SchedulerRunning());
}

// The end of the desktop session never waits on the settings' prompt: with a change that
// cannot be saved, SIGTERM and SIGHUP close the program with no prompt, the failure going
// to the log and to standard error; a close by the title bar whose prompt is up goes on
// once SIGTERM comes. Without a change, neither close tries to save.
TEST(MainWindow, TheSessionsEndNeverWaitsOnTheSettingsPrompt)
{
    const struct Case {
        const char* name;
        int signal;
        bool byTitleBar;  // the close began at the title bar; the signal comes at its prompt
        bool changed;     // a setting differs from what was read: the close has to save
    } cases[] = {
        {"SIGTERM", SIGTERM, false, true},
        {"SIGHUP", SIGHUP, false, true},
        {"SIGTERM at the prompt of a close by the title bar", SIGTERM, true, true},
        // Settings as they were read are not written: nothing to fail, nothing told.
        {"SIGTERM, nothing changed", SIGTERM, false, false},
        {"title bar, nothing changed", SIGTERM, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        const std::string file = UseUnsavableSettings(program);
        ASSERT_FALSE(file.empty());
        if (c.changed)
            UIConfigSettings::Instance().Max_Allowed_Task = 2;
        ConvertManager& manager = program.Manager(1);
        const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
        const EngineStop stop{*window};
        bool closed = false;
        window->SetClosedHandler([&closed] { closed = true; });
        const std::unique_ptr<SessionEndSignals> sessionEnd = CloseOnSessionEnd(window);

        const QString lead = QString::fromStdWString(GetLangText(L"The settings could not be saved:"));
        // Watches the prompts: the close's own is confirmed; the settings' prompt gets the
        // signal where the case asks for it, is noted otherwise, and is answered should it
        // stay up all the same, so that a fault ends the test instead of holding it.
        bool raised = false, savePromptShown = false, savePromptStayed = false;
        int ticksWithSignal = 0;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !IsPrompt(modal))
                return;
            bool settingsPrompt = false;
            for (QLabel* label : modal->findChildren<QLabel*>())
                settingsPrompt = settingsPrompt || label->text().startsWith(lead);
            if (!settingsPrompt) {
                Click(ButtonById(modal, 1));
                return;
            }
            savePromptShown = true;
            if (c.byTitleBar && !raised) {
                raised = true;
                ASSERT_EQ(::raise(c.signal), 0);
            } else if (!c.byTitleBar || ++ticksWithSignal > 250) {
                savePromptStayed = true;
                Click(ButtonById(modal, 1));
            }
        });
        watch.start();

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (c.byTitleBar)
            Click(ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), 140));
        else
            ASSERT_EQ(::raise(c.signal), 0);
        const bool ended = app_test::PumpUntil([&] { return closed; }, std::chrono::seconds(60));
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        watch.stop();
        ASSERT_TRUE(ended);
        EXPECT_EQ(savePromptShown, c.byTitleBar && c.changed);
        EXPECT_FALSE(savePromptStayed);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(manager.SchedulerRunning());
        if (!c.byTitleBar && c.changed) {
            const std::string line = "The settings could not be saved: " + file + ": " + std::strerror(ENOTDIR);
            EXPECT_NE(err.find(line + "\n"), std::string::npos) << err;
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
        if (!c.changed) {
            EXPECT_EQ(err.find("could not be saved"), std::string::npos) << err;
            EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
        }
    }
}

// A folder that does not exist yet is measured on the disk it will be made on, that of its
// nearest existing parent; only a folder that cannot be made (under a file) has no figure,
// and then no shortage is warned of either.
// Where no desktop opener is installed (none on the search path, none named by the
// environment), Help's F1 and Directory say in a prompt what could not be opened instead
// of doing nothing visible.
TEST(Dialogs, WhatNoProgramCouldOpenIsToldInAPrompt)
{
    ProgramFolder program(ProgramFolder::WithSkin);
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    const std::string emptyPath = program.file("empty-path");
    fs::create_directories(emptyPath);
    struct Environment {
        std::map<std::string, std::optional<std::string>> before;
        void Set(const char* name, const char* value)
        {
            const char* old = std::getenv(name);
            before[name] = old ? std::optional<std::string>(old) : std::nullopt;
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        }
        ~Environment()
        {
            for (const auto& [name, value] : before)
                value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    } environment;
    environment.Set("PATH", emptyPath.c_str());
    environment.Set("BROWSER", nullptr);
    environment.Set("DEFAULT_BROWSER", nullptr);

    const QString lead = QString::fromStdWString(GetLangText(L"No program was found to open:"));
    const struct {
        const char* name;
        std::function<void()> act;
        std::string target;
    } cases[] = {
        {"F1",
         [&] { QTest::keyClick(static_cast<QWidget*>(window->GetMainWindow()->GetUIWnd()), Qt::Key_F1); },
         program.path() + "/" + NarrowText(GetLangText(L"Operation Manual.pdf"))},
        {"Directory", [&] { ClickButton(window->GetButton(1218)); }, program.path() + "/Video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        WhenModal(IsPrompt, [&](QWidget* prompt) {
            for (QLabel* label : prompt->findChildren<QLabel*>())
                if (label->text().startsWith(lead))
                    shown = label->text();
            if (std::string(c.name) == "F1")
                Screenshot(prompt, "prompt_not_opened");
            Click(ButtonById(prompt, 1));
        });
        c.act();
        ASSERT_TRUE(app_test::PumpUntil([&] { return !shown.isEmpty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(shown.remove(QChar(0x200B)).toStdWString(), NotOpenedText(c.target));
    }
}

TEST(Dialogs, TheSpaceFiguresFollowTheTypedFolderAndMeasureAMissingOneAtItsParent)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    const std::string missing = program.file("no/such/folder");
    ASSERT_TRUE(remuxel_test::writeFile(program.file("plain-file"), std::string("x")));
    const std::string impossible = program.file("plain-file/folder");
    auto figure = [](const std::string& folder) {
        uint64_t bytes = 0;
        return FreeDiskSpace(WideText(folder), bytes) ? FreeSpaceText(bytes) : L"(none)";
    };
    auto type = [](CKQEditCtrl* box, const std::string& text) {
        auto* edit = dynamic_cast<QLineEdit*>(box);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    };
    // Other processes write to the disk meanwhile: the figure shown is one of those read
    // around it.
    auto expectFigureOf = [&](const std::wstring& shown, const std::wstring& before, const std::string& folder) {
        EXPECT_TRUE(shown == before || shown == figure(folder)) << NarrowText(shown);
    };

    const std::shared_ptr<CConfigEventImp> setup = window->GetConfigDlg();
    setup->ResetDialog();
    type(setup->GetDirectoryBox(), impossible);
    EXPECT_EQ(StaticText(setup->GetFreeSpaceLabel()), GetLangText(L"Unknown size"));
    std::wstring before = figure(program.path());
    type(setup->GetDirectoryBox(), missing);
    expectFigureOf(StaticText(setup->GetFreeSpaceLabel()), before, program.path());
    before = figure(program.path());
    type(setup->GetDirectoryBox(), program.path());
    expectFigureOf(StaticText(setup->GetFreeSpaceLabel()), before, program.path());

    CNewTasksEventImp& newTask = *window->GetNewTaskDlg();
    newTask.ResetDialog();
    const std::wstring unknown = GetLangText(L"Unknown size");
    std::wstring line = StaticText(newTask.GetSpaceLabel());
    EXPECT_EQ(line.find(unknown), std::wstring::npos) << NarrowText(line);
    before = figure(program.path());
    type(newTask.GetDirectoryBox(), missing);
    line = StaticText(newTask.GetSpaceLabel());
    ASSERT_EQ(line.rfind(L"0.00MB/", 0), 0u) << NarrowText(line);
    expectFigureOf(line.substr(7), before, program.path());
    EXPECT_FALSE(newTask.NoSpace());
    // A disk without room (/proc has none) warns of a shortage; a folder typed next that
    // cannot be made has no figure, and the warning measured for the other goes.
    newTask.AddFiles({CopyAs(ShortRecording(), program.file("in/a.ts"))});
    type(newTask.GetDirectoryBox(), "/proc");
    EXPECT_TRUE(newTask.NoSpace());
    type(newTask.GetDirectoryBox(), impossible);
    line = StaticText(newTask.GetSpaceLabel());
    EXPECT_EQ(line.substr(line.find(L'/')), L"/" + unknown) << NarrowText(line);
    EXPECT_FALSE(newTask.NoSpace());
}

TEST(SetupWindow, LimitThreeReachesTheSchedulerAndConfigXmlAtOk)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(1);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    const std::shared_ptr<CConfigEventImp> setup = window->GetConfigDlg();
    void* setupWindow = setup->GetDialog()->GetUIWnd();
    EXPECT_EQ(setup->GetLimitBox()->GetCurSel(), 0);  // the default limit 1

    const std::string general = program.file("videos");
    WhenModal([setupWindow](QWidget* w) { return IsWindow(w, setupWindow); },
              [&, setupWindow](QWidget*) {
                  auto* limit = static_cast<QWidget*>(setupWindow)->findChild<QComboBox*>();
                  ASSERT_NE(limit, nullptr);
                  limit->setCurrentIndex(2);
                  auto* folder = static_cast<QWidget*>(setupWindow)->findChild<QLineEdit*>();
                  folder->clear();
                  QTest::keyClicks(folder, QString::fromStdString(general));
                  Click(ButtonById(setupWindow, 1223));
              });
    Click(ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), 1211));
    EXPECT_EQ(manager.GetMaxRunning(), 3);
    EXPECT_TRUE(fs::is_directory(general));
    // Kept at once: a session that ends before the close loses nothing.
    EXPECT_EQ(ConfigValue(program.SettingsFile(), "Max_Allowed_Task"), "3");
    EXPECT_EQ(ConfigValue(program.SettingsFile(), "General_Directory"), general + "/");
    fs::remove(program.SettingsFile());

    // Cancel on the close prompt leaves everything as it was.
    AnswerNextPrompt(2);
    Click(ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), 140));
    EXPECT_TRUE(static_cast<QWidget*>(window->GetMainWindow()->GetUIWnd())->isVisible());
    EXPECT_TRUE(manager.SchedulerRunning());

    // Nothing changed since OK saved the settings: the close writes nothing.
    bool closed = false;
    window->SetClosedHandler([&closed] { closed = true; });
    CloseThroughTitleBar(*window);
    ASSERT_TRUE(app_test::PumpUntil([&] { return closed; }, std::chrono::seconds(30)));
    EXPECT_FALSE(manager.SchedulerRunning());
    EXPECT_FALSE(fs::exists(program.SettingsFile()));
    EXPECT_EQ(UIConfigSettings::Instance().Max_Allowed_Task, 3);
}

TEST(SetupWindow, OkKeepsALimitOutsideTheOfferedRangeAndTakesTheChosenFolder)
{
    ProgramFolder program;
    // config.xml may hold any number; the limit box offers 1 to 10 only.
    UIConfigSettings::Instance().Max_Allowed_Task = 25;
    ConvertManager& manager = program.Manager(25);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    const std::shared_ptr<CConfigEventImp> setup = window->GetConfigDlg();
    void* setupWindow = setup->GetDialog()->GetUIWnd();
    EXPECT_EQ(setup->GetLimitBox()->GetCurSel(), -1);
    // The folder comes from Change Directory's chooser this time.
    const std::string chosen = program.file("chosen");
    fs::create_directories(chosen);
    WhenModal([setupWindow](QWidget* w) { return IsWindow(w, setupWindow); },
              [setupWindow, chosen](QWidget*) {
                  WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                            [chosen](QWidget* w) {
                                auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                ASSERT_NE(edit, nullptr);
                                edit->setText(QString::fromStdString(chosen));
                                static_cast<QDialog*>(w)->accept();
                            });
                  Click(ButtonById(setupWindow, 1213));
                  Click(ButtonById(setupWindow, 1223));
              });
    Click(ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), 1211));
    EXPECT_EQ(UIConfigSettings::Instance().Max_Allowed_Task, 25);
    EXPECT_EQ(manager.GetMaxRunning(), 25);
    EXPECT_EQ(NarrowText(UIConfigSettings::Instance().General_Directory), chosen + "/");
}

// The close in the middle of a conversion, by the title bar's Close and by SIGTERM as the
// end of the desktop session sends it: either way the task is paused, its worker ends,
// its MP4 is finished and the settings are saved.
TEST(MainWindow, ClosingDuringAConversionPausesItEndsTheWorkerAndSavesTheSettings)
{
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "title bar");
        ProgramFolder program;
        const std::string source = CopyAs(LongRecording(), program.file("in/long.ts"));
        ConvertManager& manager = program.Manager(1);
        // The worker reports its first block, then goes on only once the task is no longer
        // converting: the close is sure to come in the middle.
        std::atomic<bool> firstBlock{false};
        std::atomic<int> endState{-1};
        std::atomic<int64_t> endBytes{-1};
        WorkerHooks hooks;
        hooks.blockFed = [&](ConvertFile& task) {
            firstBlock = true;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (task.GetState() == TASK_TRANSCODING && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        hooks.runEnded = [&](ConvertFile& task) {
            endState = task.GetState();
            endBytes = task.doneBytes.load();
        };
        manager.SetWorkerHooks(hooks);
        const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
        const EngineStop stop{*window};
        bool closed = false;
        window->SetClosedHandler([&closed] { closed = true; });
        const std::unique_ptr<SessionEndSignals> sessionEnd = CloseOnSessionEnd(window);
        const std::string out = program.file("out");
        RunNewTask(*window, {{{program.file("in"), {"long.ts"}}}, 7, out});
        ASSERT_EQ(Tasks(*window).size(), 1u);
        ASSERT_TRUE(app_test::PumpUntil([&] { return firstBlock.load(); }));
        // A setting changed and not yet saved (as after a failed save at Setup's OK).
        UIConfigSettings::Instance().Max_Allowed_Task = 2;

        if (bySignal)
            ASSERT_EQ(::raise(SIGTERM), 0);
        else
            CloseThroughTitleBar(*window);
        ASSERT_TRUE(app_test::PumpUntil([&] { return closed; }, std::chrono::seconds(60)));
        EXPECT_EQ(manager.GetRunningCount(), 0);
        EXPECT_EQ(endState.load(), TASK_PAUSE);
        EXPECT_GT(endBytes.load(), 0);
        EXPECT_LT(endBytes.load(), static_cast<int64_t>(fs::file_size(source)));
        EXPECT_TRUE(Tasks(*window).empty());
        EXPECT_EQ(ConfigValue(program.SettingsFile(), "Max_Allowed_Task"), "2");
        // Freeing the paused task closed its converter, which completed the MP4 it had begun.
        EXPECT_GT(VideoFrames(out + "/long.mp4"), 0);
        // Updates that were still queued for the freed task change nothing.
        QApplication::processEvents();
        EXPECT_EQ(window->GetTaskListCtrl()->GetItemCount(), 0);
    }
}

TEST(PromptDialog, ButtonsLayoutAndAnswers)
{
    ProgramFolder program;
    const struct {
        int type;
        unsigned press;  // button id, or 0 for a key
        int key;
        int answer;
        int height;
        int okLeft;      // -1: hidden
        int cancelLeft;
    } cases[] = {
        {0, 1, 0, 1, 132, 114, -1},
        {0, 0, Qt::Key_Return, 1, 132, 114, -1},
        {0, 0, Qt::Key_Escape, 2, 132, 114, -1},
        {0, 140, 0, 2, 132, 114, -1},  // the close button
        {1, 1, 0, 1, 132, 68, 160},
        {1, 2, 0, 2, 132, 68, 160},
        {1, 0, Qt::Key_Escape, 2, 132, 68, 160},
        {5, 0, Qt::Key_Escape, 2, 35, -1, -1},
    };
    for (const auto& c : cases) {
        int height = -1, okLeft = -2, cancelLeft = -2;
        WhenModal(IsPrompt, [&](QWidget* prompt) {
            height = prompt->height();
            for (QPushButton* b : prompt->findChildren<QPushButton*>()) {
                const auto* control = dynamic_cast<const CKQButton*>(b);
                const unsigned id = control ? control->GetDlgCtrlID() : 0;
                if (id == 1)
                    okLeft = b->isHidden() ? -1 : b->x();
                if (id == 2)
                    cancelLeft = b->isHidden() ? -1 : b->x();
            }
            if (c.press)
                Click(ButtonById(prompt, c.press));
            else
                QTest::keyClick(prompt, static_cast<Qt::Key>(c.key));
        });
        EXPECT_EQ(ShowPromptDlg(L"One line", GetLangText(L"Prompt"), nullptr, c.type, 0), c.answer)
            << "type " << c.type << " button " << c.press << " key " << c.key;
        EXPECT_EQ(height, c.height) << "type " << c.type;
        EXPECT_EQ(okLeft, c.okLeft) << "type " << c.type;
        EXPECT_EQ(cancelLeft, c.cancelLeft) << "type " << c.type;
    }
}

TEST(MainWindow, TitleBarAndListFollowTheWindowSize)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    auto geometry = [&](unsigned id) {
        const QRect r = ButtonById(window->GetToolBar()->GetView()->GetUIWnd(), id)->geometry();
        return std::vector<int>{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    };
    EXPECT_EQ(static_cast<QWidget*>(window->GetToolBar()->GetView()->GetUIWnd())->width(), 998);
    EXPECT_EQ(geometry(1211), (std::vector<int>{906, 9, 925, 28}));
    EXPECT_EQ(geometry(141), (std::vector<int>{935, 6, 960, 31}));
    EXPECT_EQ(geometry(140), (std::vector<int>{964, 6, 989, 31}));
    EXPECT_EQ(geometry(139), (std::vector<int>{872, 4, 902, 34}));  // the visible About button stays

    int cx = 1200, cy = 800;
    window->OnDlgSize(0, cx, cy);
    auto* table = static_cast<QTableWidget*>(dynamic_cast<QWidget*>(window->GetTaskListCtrl()));
    EXPECT_EQ(table->geometry(), QRect(15, 138, 1171, 560));
    EXPECT_EQ(table->columnWidth(0), 80);
    EXPECT_EQ(table->columnWidth(1), 440);
    EXPECT_EQ(table->columnWidth(2), 400);
}

TEST(MainWindow, HelpAndDirectoryOpenThroughTheDesktop)
{
    ProgramFolder program;
    ConvertManager& manager = program.Manager(0);
    const std::shared_ptr<CMainFrameEventImp> window = MakeMainWindowEvent(&manager);
    const EngineStop stop{*window};
    UrlCatcher urls;
    QTest::keyClick(static_cast<QWidget*>(window->GetMainWindow()->GetUIWnd()), Qt::Key_F1);
    window->Menu_OnAction(1300);
    ASSERT_EQ(urls.opened.size(), 2u);
    const std::string manual = program.path() + "/" + NarrowText(GetLangText(L"Operation Manual.pdf"));
    EXPECT_EQ(urls.opened[0], manual);
    EXPECT_EQ(urls.opened[1], manual);
    // Directory without a selection: the general folder (made at start-up), shown in its parent.
    ClickButton(window->GetButton(1218));
    ASSERT_EQ(urls.opened.size(), 3u);
    EXPECT_EQ(urls.opened[2], program.path() + "/Video");
    EXPECT_TRUE(fs::is_directory(program.path() + "/Video"));

    // The target of Directory: the file when it exists, else its folder.
    const struct {
        std::string path, target;
    } targets[] = {
        {program.path() + "//Video///none.mp4", program.path() + "/Video"},
        {program.path() + "/Video", program.path() + "/Video"},
        {"/no-such-folder/x.mp4", "/no-such-folder"},
    };
    for (const auto& t : targets)
        EXPECT_EQ(RevealTarget(t.path), t.target) << t.path;
}

// Keys the windows look up, collected from their sources.
std::set<std::wstring> KeysInSources()
{
    std::set<std::wstring> keys;
    const std::regex pattern(R"re((?:GetLangText|LANG_KEY)\(\s*L"((?:[^"\\]|\\.)*)"(\s*L"((?:[^"\\]|\\.)*)")?)re");
    std::vector<fs::path> sources;
    for (const char* folder : {"/app/Windows", "/app/Config"})
        for (const auto& entry : fs::directory_iterator(std::string(REMUXEL_SOURCE_DIR) + folder))
            sources.push_back(entry.path());
    for (const fs::path& path : sources) {
        if (path.extension() != ".cpp")
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (auto it = std::sregex_iterator(source.begin(), source.end(), pattern); it != std::sregex_iterator(); ++it)
            keys.insert(WideText((*it)[1].str() + (*it)[3].str()));
    }
    keys.erase(L"");
    return keys;
}

// The lock that keeps a second start out: only a live holder does. A file left by a
// holder that was killed, a runtime folder where no file can be made and a link planted
// under the lock's name let the program start (it cannot tell, so it runs rather than
// never showing); the planted link is not followed.
TEST(SingleInstance, OnlyALiveHolderKeepsASecondStartOut)
{
    remuxel_test::TempDir dir("instance");
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    struct Restore {
        bool had;
        std::string value;
        ~Restore() { had ? ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR"); }
    } restore{before != nullptr, before ? before : ""};
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("not-a-folder"), std::string("x")));
    fs::create_directories(dir.file("planted"));
    fs::create_symlink(dir.file("target"), dir.file("planted/Remuxel.lock"));
    fs::create_directories(dir.file("run"));

    enum Holder { NoHolder, KilledHolder, LiveHolder };
    const struct {
        const char* name;
        std::string runtime, lockName;
        Holder holder;
        bool starts;
    } rows[] = {
        {"nothing there", dir.file("run"), "Fresh", NoHolder, true},
        {"a file left by a killed holder", dir.file("run"), "Left", KilledHolder, true},
        {"a live holder in another process", dir.file("run"), "Held", LiveHolder, false},
        {"a runtime folder that is a file", dir.file("not-a-folder"), "Remuxel", NoHolder, true},
        {"a link planted under the name", dir.file("planted"), "Remuxel", NoHolder, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("XDG_RUNTIME_DIR", row.runtime.c_str(), 1);
        const std::string lock = SingleInstanceLockPath(row.lockName);
        EXPECT_EQ(lock, row.runtime + "/" + row.lockName + ".lock");
        QProcess holder;
        if (row.holder != NoHolder) {
            // flock(1) holds the lock alone (-o: not its child, which lives until its input
            // ends) and says so once it has it.
            holder.start(QStringLiteral("flock"),
                         {QStringLiteral("-o"), QString::fromStdString(lock), QStringLiteral("sh"),
                          QStringLiteral("-c"), QStringLiteral("echo locked; exec cat > /dev/null")});
            ASSERT_TRUE(holder.waitForReadyRead(10000)) << "flock(1) did not take the lock";
            if (row.holder == KilledHolder) {
                // As a crash ends it: the kernel drops the lock, the file stays.
                ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
                ASSERT_TRUE(holder.waitForFinished(10000));
                ASSERT_TRUE(fs::exists(lock));
            }
        }
        EXPECT_EQ(AcquireSingleInstance(row.lockName), row.starts);
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    }
    EXPECT_FALSE(fs::exists(dir.file("target")));
    // The first row's lock is this process's now: a second start of it is kept out.
    ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    EXPECT_FALSE(AcquireSingleInstance("Fresh"));
}

TEST(LanguageFiles, EveryKeyTheWindowsLookUpIsInBothFiles)
{
    const std::set<std::wstring> keys = KeysInSources();
    ASSERT_GT(keys.size(), 50u);
    EXPECT_EQ(keys.count(L"A complete task may not be successful, which shall be played for verification. "
                         L"Complete task number: "),
              1u);
    for (int language : {0, 1}) {
        const std::string file =
            std::string(REMUXEL_SOURCE_DIR) + "/app/resources/Lang_" + std::to_string(language) + ".xml";
        TiXmlDocument document;
        ASSERT_TRUE(document.LoadFile(file.c_str())) << file;
        std::map<std::wstring, std::wstring> table;
        for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            table[WideText(e->Attribute("name"))] = WideText(e->Attribute("value"));
        for (const std::wstring& key : keys) {
            const auto found = table.find(key);
            ASSERT_NE(found, table.end()) << "Lang_" << language << ".xml lacks \"" << NarrowText(key) << "\"";
            EXPECT_FALSE(found->second.empty()) << NarrowText(key);
        }
        // The table the program reads answers the file's texts.
        LangTable lookup(WideText(std::string(REMUXEL_SOURCE_DIR) + "/app/resources"), language);
        EXPECT_EQ(std::wstring(lookup.Get(L"Standard MP4 Format")), table[L"Standard MP4 Format"]);
    }
}

TEST(LanguageFiles, QtTranslationsBesideTheProgramLoad)
{
    const std::string bin = REMUXEL_BIN_DIR;
    QTranslator program;
    ASSERT_TRUE(program.load(QString::fromStdString(bin + "/Qt_Lang_" + std::to_string(kLanguageNumber) + ".qm"),
                             QString(), QString(), QString()));
    if (kLanguageNumber == 0)
        return;
    EXPECT_EQ(program.translate("CMainFrameEventImp", "ProductName").toStdWString(), L"Remuxel 录像转换工具");
    // Qt's own catalogue loads only with every part it names beside it; then Qt's dialogs
    // (the file chooser) speak the build's language.
    QTranslator qt;
    ASSERT_TRUE(qt.load(QString::fromStdString(bin + "/qt_zh_CN.qm"), QString(), QString(), QString()));
    EXPECT_EQ(qt.translate("QFileDialog", "Look in:").toStdWString(), L"查找范围：");
}

TEST(LanguageFiles, EverySkinImageTheWindowsNameIsListedForTheSkinMaker)
{
    std::set<std::string> listed;
    std::ifstream list(std::string(REMUXEL_SOURCE_DIR) + "/app/resources/skin-names.txt");
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        listed.insert(line.substr(0, line.find(' ')));
    }
    std::set<std::string> used;
    const std::regex image(R"re(L"([A-Za-z0-9_.-]+\.png)")re");
    const std::regex base(R"re(ButtonImages\(L"([A-Za-z0-9_]+)"\))re");
    const std::regex radio(R"re(L"(btn_[a-z]+_)")re");
    for (const auto& entry : fs::directory_iterator(std::string(REMUXEL_SOURCE_DIR) + "/app/Windows")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // Suffixes put after a base name ("_n.png") are no names of their own.
        const std::string source = std::regex_replace(text.str(), std::regex(R"re(\+\s*L"[^"]*")re"), "");
        for (auto it = std::sregex_iterator(source.begin(), source.end(), image); it != std::sregex_iterator(); ++it)
            used.insert((*it)[1].str());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), base); it != std::sregex_iterator(); ++it)
            for (const char* suffix : {"_n.png", "_h.png", "_p.png", "_d.png"})
                used.insert((*it)[1].str() + suffix);
        for (auto it = std::sregex_iterator(source.begin(), source.end(), radio); it != std::sregex_iterator(); ++it)
            for (const char* suffix : {"down.png", "over.png", "nor.png", "dis.png"})
                used.insert((*it)[1].str() + suffix);
    }
    ASSERT_GT(used.size(), 60u);
    for (const std::string& name : used)
        EXPECT_EQ(listed.count(name), 1u) << name << " is not in skin-names.txt";
}

}  // namespace

#include "windows_test.moc"
