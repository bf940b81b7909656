#include "Windows/CMainFrameEventImp.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QStringList>

#include "Config/UIConfigSettings.h"
#include "ControlText.h"
#include "LangText.h"
#include "SessionEndSignals.h"
#include "TextUtil.h"
#include "Windows/CConfigEventImp.h"
#include "Windows/DialogCommon.h"
#include "Windows/CNewTasksEventImp.h"
#include "Windows/ShellOpen.h"
#include "Windows/CToolBarEventImp.h"

namespace Remuxel {

namespace {

constexpr int kListId = 1206;
constexpr int kNewTaskId = 1008;
constexpr int kStartId = 1215;
constexpr int kPauseId = 1216;
constexpr int kDeleteId = 1217;
constexpr int kDirectoryId = 1218;
constexpr int kProgressColumn = 2;
constexpr int kProgressId = 1222;
constexpr int kMenuHelp = 1300;
constexpr int kMenuAbout = 1301;

void FillFrameSkin(DialogStyle& style)
{
    style[DS_FRAME_IMAGE] = L"FrameMain.png";
    style[DS_BG_IMAGE] = L"bgColorMain.png.png";
    style[DS_BG_MODE] = L"tile";
    style[DS_BG_COLOR] = L"000000";
    style[DS_TOPLEFT] = L"0,0,10,1";
    style[DS_TOPLEFT_MODE] = L"tile";
    style[DS_TOP] = L"30,0,1,1";
    style[DS_TOP_MODE] = L"stretch";
    style[DS_TOPRIGHT] = L"138,0,10,1";
    style[DS_LEFT_TOP] = L"0,65,1,1";
    style[DS_LEFT] = L"0,65,1,1";
    style[DS_LEFT_BOTTOM] = L"0,65,1,1";
    style[DS_BOTTOMLEFT] = L"0,139,10,1";
    style[DS_BOTTOM] = L"10,139,30,1";
    style[DS_BOTTOMRIGHT] = L"138,139,10,1";
    style[DS_RIGHT_BOTTOM] = L"147,65,1,1";
    style[DS_RIGHT] = L"147,65,1,1";
    style[DS_RIGHT_TOP] = L"147,65,1,1";
    style[DS_TITLE_FONT_FAMILY] = L"Tahoma";
    style[DS_TITLE_FONT_SIZE] = L"11";
    style[DS_TITLE_COLOR] = L"333333";
    style[DS_SPARE_COLOR] = L"999999";
    style[DS_TITLE_ALIGN] = L"left";
    style[DS_CAPTION] = L"0,0,1000,60";
    style.m_bDialogFlag = 0;
    style[DS_WINDOW_SIZE] = L"1000,700";
}

void FillListSkin(ListCtrlStyle& style)
{
    style[LC_EVEN_ROW_COLOR] = L"f6f7fa";
    style[LC_ODD_ROW_COLOR] = L"FcFcFc";
    style[LC_SPARE_COLOR_1] = L"FCE2C6";
    style[LC_SPARE_COLOR_2] = L"FAB400";
    style[LC_SPARE_COLOR_3] = L"000000";
    style.m_nInt1 = 13;
    style.m_nInt2 = 13;
    style.m_nHeaderHeight = 40;
    style.m_nRowHeight = 30;
}

std::string UpperCase(std::string text)
{
    if (text.size() > 99)
        text.resize(99);
    UpperCaseAscii(text);
    return text;
}

}  // namespace

std::wstring FormatColumnText(const std::string& format, int language)
{
    const std::wstring upper = WideText(UpperCase(format));
    if (language == 1)
        return L"标准" + upper + L"格式";
    return L"Standard " + upper + L" Format";
}

KQ_BEGIN_MESSAGE_MAP(CMainFrameEventImp)
    KQ_ON_NOTIFY(KQ_NM_CLICK, kListId, OnListNotify)
    KQ_ON_COMMAND(kNewTaskId, OnNewTask)
    KQ_ON_COMMAND(kStartId, OnStart)
    KQ_ON_COMMAND(kPauseId, OnPause)
    KQ_ON_COMMAND(kDeleteId, OnDelete)
    KQ_ON_COMMAND(kDirectoryId, OnOpenDirectory)
KQ_END_MESSAGE_MAP()

CMainFrameEventImp::CMainFrameEventImp(ConvertManager* manager)
    : m_manager(manager ? manager : &ConvertManager::GetInstance())
{
    SetClosing(false);
}

CMainFrameEventImp::~CMainFrameEventImp()
{
    // A window closed without its close sequence (tests) still must not leave workers
    // running on its tasks.
    StopEngine();
    m_tasks.Clear();
    KQ_DestroyMainWindow(m_mainWindow);
    m_mainWindow = nullptr;
    m_newTask.reset();
    m_config.reset();
    m_about.reset();
    m_toolBar.reset();
}

void CMainFrameEventImp::StopEngine()
{
    m_manager->PauseAllAndWait(m_tasks);
}

std::unique_ptr<SessionEndSignals> CloseOnSessionEnd(const std::shared_ptr<CMainFrameEventImp>& window)
{
    const std::weak_ptr<CMainFrameEventImp> closing = window;
    return std::make_unique<SessionEndSignals>([closing](int) {
        if (const std::shared_ptr<CMainFrameEventImp> main = closing.lock())
            main->CloseAtSessionEnd();
    });
}

std::shared_ptr<CMainFrameEventImp> MakeMainWindowEvent(ConvertManager* manager)
{
    auto window = std::make_shared<CMainFrameEventImp>(manager);
    window->GetManager().SetOwner(window);
    window->Create();
    return window;
}

int CMainFrameEventImp::Create()
{
    DialogStyle style;
    FillFrameSkin(style);
    m_mainWindow = KQ_CreateMainWindow(this, nullptr);
    if (!m_mainWindow)
        return 0;
    m_mainWindow->SetSkin(&style);
    m_mainWindow->Create(L"", nullptr);
    m_mainWindow->ModifyDlgStyleEx(0, 16, 16);
    m_mainWindow->SetWindowTextW(GetLangText(L"ProductName"));
    m_mainWindow->SetDlgIcon(L"ip2.png");
    m_mainWindow->MoveWindow(0, 0, 1000, 730);
    // The frame reports sizes only once its frame image has loaded: lay the window out
    // here as well, so that it is usable without its skin.
    int width = 1000, height = 730;
    OnDlgSize(0, width, height);
    m_mainWindow->CenterWindow(nullptr);
    m_mainWindow->ShowWindow(1);
    m_manager->StartScheduler();
    return 0;
}

int CMainFrameEventImp::Dlg_OnInitDialog(bool first)
{
    if (first) {
        void* ui = GetUIWnd();
        m_menu = KQ_CreateMenu(this);
        m_menu->AddAction(GetLangText(L"Help"), kMenuHelp);
        m_menu->AddSeparator();
        m_menu->AddAction(GetLangText(L"About"), kMenuAbout);
        m_menu->AddSeparator();

        const std::shared_ptr<CMainFrameEventImp> self = shared_from_this();
        m_toolBar = CToolBarEventImp::CreateInstance(self);
        m_about = CAboutDlgEventImp::CreateInstance(self);
        m_newTask = CNewTasksEventImp::CreateInstance(self);
        m_config = CConfigEventImp::CreateInstance(self);

        struct ButtonRow {
            int id;
            const wchar_t* text;
            const wchar_t* base;
            tagRECT rect;
            CKQButton** slot;
        };
        const ButtonRow buttons[] = {
            {kNewTaskId, LANG_KEY(L"New Task"), L"add", Rect(25, 97, 145, 127), &m_btnNewTask},
            {kStartId, LANG_KEY(L"Start"), L"star", Rect(150, 97, 270, 127), &m_btnStart},
            {kPauseId, LANG_KEY(L"Pause"), L"suspend", Rect(275, 97, 395, 127), &m_btnPause},
            {kDeleteId, LANG_KEY(L"Delete"), L"delete", Rect(405, 97, 525, 127), &m_btnDelete},
            {kDirectoryId, LANG_KEY(L"Directory"), L"contents", Rect(530, 97, 650, 127), &m_btnDirectory},
        };
        for (const ButtonRow& row : buttons) {
            CKQButton* button = KQ_CreateButton(nullptr);
            button->Create(GetLangText(row.text), 0x10000000, row.rect, ui, static_cast<unsigned>(row.id));
            ImageButtonStyle images = ButtonImages(row.base);
            button->SetSkin(&images);
            button->SetToolTipText(GetLangText(row.text));
            *row.slot = button;
        }
        m_btnDelete->EnableWindow(1);
        m_btnDirectory->EnableWindow(1);

        m_taskList = KQ_CreateListCtrl(this);
        ListCtrlStyle listSkin;
        FillListSkin(listSkin);
        m_taskList->SetSkin(&listSkin);
        m_taskList->Create(0x10010001, Rect(15, 15, 15, 697), ui, kListId, true);
        m_taskList->SetHeaderSortEnable(0);
        m_taskList->SetSortIndicatorShown(0);
        m_taskList->SetShowGrid(0);
        m_taskList->SetExtendedStyle(0x20);
        const wchar_t* columns[] = {LANG_KEY(L"Status"), LANG_KEY(L"File Name"), LANG_KEY(L"Progress"),
                                    LANG_KEY(L"Output Format")};
        for (int c = 0; c < 4; ++c)
            m_taskList->InsertColumn(c, GetLangText(columns[c]), 0, -1, -1);

        m_finishedLabel = KQ_CreateStatic(nullptr);
        m_finishedCount = 0;
        wchar_t text[500];
        FormatWide(text, L"%ls%d",
                   GetLangText(L"A complete task may not be successful, which shall be played for verification. "
                               L"Complete task number: "),
                   0);
        m_finishedLabel->Create(text, 0x10000000, Rect(15, 700, 800, 720), ui, 0);
        m_finishedLabel->SetTextAlignFlag(0);
        m_finishedLabel->SetTextSize(13);
        m_finishedLabel->SetTextColor(0x641EF0);
    }
    UpdateButtons();
    return 1;
}

void CMainFrameEventImp::OnDlgSize(unsigned, int& cx, int& cy)
{
    if (!m_toolBar || m_layoutLock == 1)
        return;
    if (CKQView* bar = m_toolBar->GetView()) {
        tagRECT barRect = Rect(1, 1, cx - 2, 80);
        bar->MoveWindow(&barRect);
    }
    if (m_taskList) {
        tagRECT listRect = Rect(15, 138, cx - 15, 697);
        m_taskList->MoveWindow(&listRect);
        const double shares[] = {0.1, 0.55, 0.5, 0.1};
        for (int c = 0; c < 4; ++c)
            m_taskList->SetColumnWidth(c, static_cast<int>(shares[c] * cy));
    }
}

int CMainFrameEventImp::Dlg_Close()
{
    // A close asked for twice (the session's end while the close prompt is up) runs once.
    if (m_closeSequenceRun)
        return 0;
    m_closeSequenceRun = true;
    // Saved while the texts still answer, so that a failure can be told; nothing
    // later in the close changes a setting. Settings as they were read or last saved
    // are not written again (a read-only config.xml keeps them so, untold).
    if (UIConfigSettings::Instance().Changed()) {
        if (m_sessionEnding)
            SaveSettingsLoggingFailure();
        else
            SaveSettingsTellingFailure(m_mainWindow ? m_mainWindow->GetUIWnd() : nullptr);
    }
    SetClosing(true);
    m_manager->StopFlag();
    PauseAllAndWait();
    DeleteAllTasks();
    if (m_closed)
        m_closed();
    return 0;
}

void CMainFrameEventImp::PauseAllAndWait()
{
    for (const std::shared_ptr<ConvertFile>& task : m_tasks.Snapshot()) {
        if (task->GetState() == TASK_FINISH)
            continue;
        qDebug("222211:%s", task->DstPath().c_str());
        qDebug("222211:%d", static_cast<int>(task->GetState()));
        task->RequestPause();
    }
    // Back once the scheduler has stopped and every worker has left its task (each ends
    // after the block in hand); display updates posted meanwhile wait in loop 1's queue.
    m_manager->PauseAllAndWait(m_tasks);
}

void CMainFrameEventImp::DeleteAllTasks()
{
    std::lock_guard<std::recursive_mutex> guard(m_tasks.Mutex());
    for (const std::shared_ptr<ConvertFile>& task : m_tasks.Snapshot()) {
        m_manager->RemoveTask(task.get());
        // Display updates still queued may hold the task a little longer: its file is
        // finished and its converters freed now, not whenever the last of them has run.
        task->ReleaseConverters();
    }
    // No worker holds a task any more: each goes here, and closing its StreamToFile
    // converter completes a paused MP4, FLV, AVI or ASF file.
    m_tasks.Clear();
    if (m_taskList)
        m_taskList->DeleteAllItems();
}

void CMainFrameEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == 112)
        ShowHelp();
}

void CMainFrameEventImp::Menu_OnAction(int id)
{
    if (id == kMenuHelp) {
        ShowHelp();
    } else if (id == kMenuAbout && m_about && m_about->GetDialog()) {
        m_about->GetDialog()->CenterWindow(nullptr);
        m_about->GetDialog()->DoModalDlg();
    }
}

void CMainFrameEventImp::OnListNotify(void*, int)
{
    UpdateButtons();
}

void CMainFrameEventImp::OnNewTask()
{
    if (!m_newTask || !m_newTask->GetDialog())
        return;
    m_newTask->ResetDialog();
    m_newTask->GetDialog()->CenterWindow(nullptr);
    m_newTask->GetDialog()->DoModalDlg();
}

std::shared_ptr<ConvertFile> CMainFrameEventImp::SelectedTask(int* rowOut)
{
    if (!m_taskList)
        return nullptr;
    std::set<int> rows;
    m_taskList->GetSelectRow(rows);
    if (rows.empty())
        return nullptr;
    const int row = *rows.begin();
    if (rowOut)
        *rowOut = row;
    return m_tasks.At(static_cast<size_t>(row));
}

void CMainFrameEventImp::OnStart()
{
    if (const std::shared_ptr<ConvertFile> task = SelectedTask())
        task->RequestStart();
    UpdateButtons();
}

void CMainFrameEventImp::OnPause()
{
    if (const std::shared_ptr<ConvertFile> task = SelectedTask())
        task->RequestPause();
    UpdateButtons();
}

void CMainFrameEventImp::OnDelete()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_tasks.Mutex());
        int row = -1;
        const std::shared_ptr<ConvertFile> task = SelectedTask(&row);
        if (!task)
            return;
        if (task->GetState() == TASK_TRANSCODING)
            return;
        if (task->GetState() == TASK_FINISH) {
            {
                std::lock_guard<std::mutex> counter(m_counterMutex);
                --m_finishedCount;
            }
            UpdateFinishedLine();
        }
        m_manager->RemoveTask(task.get());
        // A worker that has not left the task yet (right after a pause) keeps it alive
        // until it has; the task is freed by whichever lets go last.
        m_tasks.Remove(task.get());
        m_taskList->DeleteOperateBtn(row, kProgressColumn, kProgressId);
        std::set<int> selection{row};
        m_taskList->DeleteSelectedItems(selection);
    }
    UpdateButtons();
}

void CMainFrameEventImp::OnOpenDirectory()
{
    const std::shared_ptr<ConvertFile> task = SelectedTask();
    const std::string target =
        task ? RevealTarget(task->DstPath()) : NarrowText(UIConfigSettings::Instance().General_Directory);
    if (!RevealInFolder(target))
        ShowPrompt(NotOpenedText(target).c_str(), GetLangText(L"Prompt"));
}

void CMainFrameEventImp::AddConversionTask(const SourceFileEntry& entry, const std::string& directory,
                                           const std::string& format)
{
    // Registered under its name at once, so that no worker renaming its task takes it.
    const std::string destination = m_manager->ReserveDestination(entry.fullPath, entry.fileName, directory, format);
    if (destination.empty())
        return;  // this very conversion is queued already

    auto task = std::make_shared<ConvertFile>(entry.fullPath, entry.fileName, destination, format);
    std::lock_guard<std::recursive_mutex> guard(m_tasks.Mutex());
    const int row = m_taskList->GetItemCount();
    m_taskList->InsertItem(row, L"");
    m_tasks.Append(task);
    UpdateStatusCell(TASK_WAIT, row);
    SetListCellTextA(m_taskList, row, 1, entry.fileName);
    m_taskList->AddOperateBtn(row, kProgressColumn, GetLangText(L""), kProgressId, ButtonImages(L"upgrade"), 270, 23);
    m_taskList->SetItemShow(row, kProgressColumn, kProgressId, true);
    m_taskList->SetProgress(row, 0);
    m_taskList->SetItemText(row, 3, FormatColumnText(format).c_str());
}

std::vector<std::string> CMainFrameEventImp::PlanDestinations(const std::vector<const SourceFileEntry*>& entries,
                                                              const std::string& directory,
                                                              const std::string& format) const
{
    DestinationNames names = m_manager->Names();
    std::vector<std::string> destinations;
    for (const SourceFileEntry* entry : entries)
        destinations.push_back(names.Reserve(entry->fullPath, entry->fileName, directory, format));
    return destinations;
}

ConvertTaskList* CMainFrameEventImp::GetTaskList()
{
    return (m_mainWindow && m_taskList) ? &m_tasks : nullptr;
}

int CMainFrameEventImp::FindRow(const ConvertFile* task)
{
    return m_tasks.FindRow(task);
}

void CMainFrameEventImp::ChangeUIState1(const std::shared_ptr<ConvertFile>& task)
{
    const int row = FindRow(task.get());
    if (row >= 0)
        UpdateStatusCell(task->GetState(), row);
}

void CMainFrameEventImp::SetPos(const std::shared_ptr<ConvertFile>& task, int percent)
{
    const int row = FindRow(task.get());
    if (row >= 0 && m_taskList)
        m_taskList->SetProgress(row, percent);
}

void CMainFrameEventImp::IncrementFinished()
{
    std::lock_guard<std::mutex> counter(m_counterMutex);
    ++m_finishedCount;
}

int CMainFrameEventImp::GetFinishedCount()
{
    std::lock_guard<std::mutex> counter(m_counterMutex);
    return m_finishedCount;
}

void CMainFrameEventImp::UpdateFinishedLine()
{
    if (!m_finishedLabel)
        return;
    wchar_t text[500];
    FormatWide(text, L"%ls%d",
               GetLangText(L"A complete task may not be successful, which shall be played for verification. "
                           L"Complete task number: "),
               GetFinishedCount());
    m_finishedLabel->SetStaticText(text);
}

std::wstring CMainFrameEventImp::StatusIconPath(int state)
{
    const wchar_t* name = nullptr;
    switch (state) {
    case TASK_WAIT: name = L"wait.png"; break;
    case TASK_PAUSE: name = L"pause.png"; break;
    case TASK_FINISH: name = L"finish.png"; break;
    case TASK_TRANSCODING: name = L"transcoding.png"; break;
    case TASK_ERROR: name = L"error.png"; break;
    default: return std::wstring();
    }
    return AppDirectory() + L"/Skin/" + name;
}

void CMainFrameEventImp::UpdateStatusCell(int state, int row)
{
    if (!m_taskList)
        return;
    const std::wstring icon = StatusIconPath(state);
    if (icon.empty())
        return;
    m_taskList->SetItemIcon(row, 0, icon.c_str());
    if (state == TASK_FINISH) {
        UpdateFinishedLine();
        if (m_taskList->IsSelected(row)) {
            m_btnPause->EnableWindow(0);
            m_btnDelete->EnableWindow(1);
        }
    } else if (state == TASK_TRANSCODING && m_taskList->IsSelected(row)) {
        m_btnDelete->EnableWindow(0);
    }
}

void CMainFrameEventImp::UpdateButtons()
{
    if (!m_taskList || !m_btnStart)
        return;
    int row = -1;
    const std::shared_ptr<ConvertFile> task = SelectedTask(&row);
    if (!task) {
        m_btnStart->EnableWindow(0);
        m_btnPause->EnableWindow(0);
        m_btnDelete->EnableWindow(0);
        return;
    }
    const int state = task->GetState();
    int start = 0, pause = 0, del = 1;
    switch (state) {
    case TASK_WAIT: pause = 1; break;
    case TASK_PAUSE: start = 1; break;
    case TASK_TRANSCODING: pause = 1, del = 0; break;
    default: break;
    }
    m_btnStart->EnableWindow(start);
    m_btnPause->EnableWindow(pause);
    m_btnDelete->EnableWindow(del);
    UpdateStatusCell(state, row);
}

CKQButton* CMainFrameEventImp::GetButton(int id) const
{
    switch (id) {
    case kNewTaskId: return m_btnNewTask;
    case kStartId: return m_btnStart;
    case kPauseId: return m_btnPause;
    case kDeleteId: return m_btnDelete;
    case kDirectoryId: return m_btnDirectory;
    default: return nullptr;
    }
}

void CMainFrameEventImp::CloseProgram()
{
    StopScheduler();
    if (m_mainWindow) {
        m_mainWindow->ShowWindow(0);
        m_mainWindow->SendDlgMessage(KQ_WM_CLOSE, 0, 0);
    }
}

void CMainFrameEventImp::CloseAtSessionEnd()
{
    m_sessionEnding = true;
    if (!m_closeSequenceRun) {
        CloseProgram();
        return;
    }
    // The close began before (its button) and waits on a prompt, the settings' failure:
    // the prompt goes, and the close goes on where it waited.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}

void CMainFrameEventImp::StopScheduler()
{
    m_manager->StopFlag();
}

void CMainFrameEventImp::SetMaxRunning(int limit)
{
    m_manager->SetMaxRunning(limit);
}

void CMainFrameEventImp::PopupHelpMenu(int x, int y)
{
    if (m_menu)
        m_menu->Popup(x, y);
}

void CMainFrameEventImp::ShowHelp()
{
    const std::string manual = NarrowText(AppDirectory()) + "/" + NarrowText(GetLangText(L"Operation Manual.pdf"));
    // Without a desktop opener (xdg-open and the like) nothing would show at all.
    if (!OpenWithDesktop(manual))
        ShowPrompt(NotOpenedText(manual).c_str(), GetLangText(L"Prompt"));
}

int CMainFrameEventImp::ShowPrompt(const wchar_t* text, const wchar_t* caption)
{
    return ShowPromptDlg(text, caption, m_mainWindow ? m_mainWindow->GetUIWnd() : nullptr, 0, 0);
}

void CMainFrameEventImp::ApplyTranslatedTitle()
{
    if (m_mainWindow)
        m_mainWindow->SetWindowTextW(tr("ProductName").toStdWString().c_str());
}

}  // namespace Remuxel
