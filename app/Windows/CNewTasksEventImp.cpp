/*
 * Lets the user gather source files, an output folder and an output format, then hands each file
 * to the main window as a conversion task. AddFiles appends a record to m_entries together with a
 * row of the list, and OnDeleteFile uses row numbers as indexes into m_entries, so both must
 * change together. Handlers that change the files or the folder call UpdateSpaceInfo, which
 * redraws the space line and sets m_bNoSpace. OnStartConversion reads that flag, lets
 * ValidateOutput refuse bad choices, and only then queues the tasks and closes the dialog.
 */
#include "Windows/CNewTasksEventImp.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include <QFileDialog>
#include <QStringList>

#include "Config/UIConfigSettings.h"
#include "LangText.h"
#include "TextUtil.h"
#include "Windows/DialogCommon.h"
#include "Windows/CMainFrameEventImp.h"

namespace Remuxel {

namespace {

// These ids tie each control made below to its entry in the message map or to a test in an event
// handler, so an id must keep the same value in both places.
constexpr int kFileListId = 1206;
constexpr int kDirectoryBoxId = 1208;
constexpr int kGeneralBoxId = 1219;
constexpr int kFormatBoxId = 1220;
constexpr int kChangeDirectoryId = 1209;
constexpr int kStartConversionId = 1207;
constexpr int kCancelId = 1210;
constexpr int kAddId = 1203;
constexpr int kDeleteId = 1204;
constexpr int kClearId = 1205;
// Compared with >= against the byte length of a destination, so 255 bytes pass and 256 are
// refused.
constexpr size_t kDestinationLimit = 256;

// Sizes that depend on the length of the translated words. W is the width of the text labels, X
// the left edge of the folder box, Xc and Wc the left edge and width of the format box, D how far
// the space figure stands right of its label, and Wb the width of the Change Directory, Start
// Conversion and Cancel buttons.
struct LanguageLayout {
    int W, X, Xc, Wc, D, Wb;
};

LanguageLayout Layout()
{
    // With these numbers the space figure starts at 15 + 170 = 185 and ends at 185 + 300 = 485,
    // just inside the 490 wide dialog, and the folder box ends at 155 + 170 = 325, before the
    // Change Directory button at 340.
    if (kLanguageNumber == 0)
        return {300, 155, 155, 170, 170, 120};
    if (kLanguageNumber == 1)
        return {200, 135, 135, 150, 120, 100};
    return {200, 135, 135, 150, 150, 150};
}

// The output formats of the list, after its "---Please select---" line. Each
// name is one the conversion library offers (findOfferedTarget).
struct FormatChoice {
    // Language-table key of the words shown in the format box.
    const wchar_t* key;
    // Passed on as the task's format and used to build the destination name.
    const char* name;
};

// The order is the order of the lines in the format box: GetOutputFormat turns a selected line
// into an index here, so both follow from this one table.
const FormatChoice kFormatChoices[] = {
    {LANG_KEY(L"Standard FLV Format"), "flv"}, {LANG_KEY(L"Standard AVI Format"), "avi"},
    {LANG_KEY(L"Standard ASF Format"), "asf"}, {LANG_KEY(L"Standard MVQ Format"), "mvq"},
    {LANG_KEY(L"Standard PS Format"), "ps"},   {LANG_KEY(L"Standard TS Format"), "ts"},
    {LANG_KEY(L"Standard MP4 Format"), "mp4"},
};

// The name filters for the file chooser, separated by ";;" as Qt expects. A language other than 0
// and 1 gets a null string, on which OnAddFiles sets no filter. The filter only narrows what the
// chooser shows; AddFiles does not check extensions.
QString FileFilter()
{
    if (kLanguageNumber == 0)
        return QStringLiteral(
            "All supported video formats(*.mvq *.avi *.flv *.ps *.ts);;MVQ Video file(*.mvq);;AVI Video "
            "file(*.avi);;FLV Video file(*.flv);;PS Video file(*.ps);;TS Video file(*.ts)");
    if (kLanguageNumber == 1)
        return QString::fromUtf8(
            "所有支持的录像格式(*.mvq *.avi *.flv *.ps *.ts);;MVQ录像文件(*.mvq);;AVI录像文件(*.avi);;FLV录像文件(*."
            "flv);;PS录像文件(*.ps);;TS录像文件(*.ts)");
    return QString();
}

// Fills a fixed char field so that it always ends in a zero: at most size - 1 bytes are copied
// over a cleared field. size must be at least 1, since size - 1 would wrap around at 0. Longer
// text is cut, which is why AddFiles measures its strings first.
void CopyField(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A null key gives a button with no caption and no tooltip, whatever the tooltip argument says;
// the title bar's close button is made that way and gets its tooltip separately.
CKQButton* MakeButton(IKQButtonEvent* sink, void* parent, const wchar_t* key, const tagRECT& rect, int id,
                      const ImageButtonStyle& images, bool tooltip = true)
{
    CKQButton* button = KQ_CreateButton(sink);
    button->Create(key ? GetLangText(key) : L"", 0x10000000, rect, parent, static_cast<unsigned>(id));
    ImageButtonStyle copy = images;
    button->SetSkin(&copy);
    if (tooltip && key)
        button->SetToolTipText(GetLangText(key));
    return button;
}

}  // namespace

// Writes a byte count with two decimals in binary units: 1572864 becomes "1.50MB" and 3221225472
// becomes "3.00GB". The unit is chosen on the float value, so a count a few bytes short of 1 << 30
// rounds up to 1.0 and is already shown as "1.00GB".
std::string SpaceText(int64_t bytes)
{
    char text[50];
    const float gib = static_cast<float>(bytes) / static_cast<float>(1 << 30);
    if (gib < 1.0f)
        std::snprintf(text, sizeof text, "%.2fMB", static_cast<double>(static_cast<float>(bytes) / (1 << 20)));
    else
        std::snprintf(text, sizeof text, "%.2fGB", static_cast<double>(gib));
    return text;
}

// Buttons reach their handlers through the id they were created with in Dlg_OnInitDialog, so a new
// button needs both that id and an entry here.
KQ_BEGIN_MESSAGE_MAP(CNewTasksEventImp)
    KQ_ON_COMMAND(3017, OnNothing)
    KQ_ON_COMMAND(kAddId, OnAddFiles)
    KQ_ON_COMMAND(kChangeDirectoryId, OnChangeDirectory)
    KQ_ON_COMMAND(kCancelId, OnCancel)
    KQ_ON_COMMAND(kStartConversionId, OnStartConversion)
    KQ_ON_COMMAND(kDeleteId, OnDeleteFile)
    KQ_ON_COMMAND(kClearId, OnClearFiles)
KQ_END_MESSAGE_MAP()

CNewTasksEventImp::CNewTasksEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow)
    : QWidget(nullptr), m_mainWindow(mainWindow)
{
}

CNewTasksEventImp::~CNewTasksEventImp() = default;

// The constructor only stores the main window; Create then builds the dialog's own window. The
// main window is held weakly because it owns this dialog through a shared_ptr, and two strong
// references would keep both alive for good.
std::shared_ptr<CNewTasksEventImp> CNewTasksEventImp::CreateInstance(
    const std::shared_ptr<CMainFrameEventImp>& mainWindow)
{
    auto dialog = std::make_shared<CNewTasksEventImp>(mainWindow);
    dialog->Create();
    return dialog;
}

// Returns 0 whether or not the frame could be made; a null m_dialog is what marks the failure, and
// then the file list is not made either.
int CNewTasksEventImp::Create()
{
    m_dialog =
        CreateDialogFrame(this, m_mainWindow, GetLangText(L"New Task"), GetLangText(L"New Task"), 490, 540, false);
    if (!m_dialog)
        return 0;

    m_fileList = KQ_CreateListCtrl(this);
    m_fileList->Create(0x10010001, Rect(25, 100, 425, 300), m_dialog->GetUIWnd(), kFileListId, true);
    m_fileList->SetHeaderSortEnable(1);
    m_fileList->SetSortIndicatorShown(1);
    m_fileList->SetShowGrid(0);
    m_fileList->InsertColumn(0, GetLangText(L""), 0, -1, -1);
    m_fileList->InsertColumn(1, GetLangText(L""), 0, -1, -1);
    // Column 0 holds the row number, which RenumberRows rewrites after a deletion, and column 1
    // the file name without its folder.
    m_fileList->SetColumnWidth(0, 30);
    m_fileList->SetColumnWidth(1, 300);
    m_fileList->SetVerticalHeaderHide();

    UpdateSpaceInfo();
    return 0;
}

// Builds the controls on the first call only; a later call returns at once, so that the controls
// and what the user set in them are not made a second time.
int CNewTasksEventImp::Dlg_OnInitDialog(bool first)
{
    if (!first)
        return 1;
    void* ui = GetUIWnd();
    const LanguageLayout L = Layout();
    const ImageButtonStyle plain = ButtonImages(L"button");
    const ImageButtonStyle ok = ButtonImages(L"button_ok");

    m_buttons[5] = MakeButton(this, ui, nullptr, Rect(465, 2, 489, 26), 2,
                              ButtonImages(L"close-normal.png", L"close-hover.png", L"close-pressed.png",
                                           L"close-disabled.png"));
    m_buttons[5]->SetToolTipText(GetLangText(L"Close"));
    m_labels[0] = MakeLabel(ui, GetLangText(L"Task to be processed"), Rect(15, 30, 15 + L.W, 50), 14, false);
    m_labels[1] = MakeLabel(ui, GetLangText(L"Output Setup"), Rect(15, 310, 15 + L.W, 330), 14, false);
    m_labels[2] = MakeLabel(ui, GetLangText(L"Output Directory: "), Rect(45, 350, 45 + L.W, 370), 12, true);

    m_directoryBox = KQ_CreateEditCtrl(this);
    m_directoryBox->SetSkin(L"bg_edit_nor.png");
    m_directoryBox->Create(0x10810000, Rect(L.X, 347, L.X + 170, 372), ui, kDirectoryBoxId, false);
    m_directoryBox->SetWindowTextW(UIConfigSettings::Instance().General_Directory.c_str());
    m_directoryBox->EnableWindow(1);

    m_labels[3] = MakeLabel(ui, GetLangText(L"Output Format: "), Rect(45, 390, 45 + L.W, 410), 12, true);
    m_labels[4] = MakeLabel(ui, GetLangText(L"Set as general directory"), Rect(125, 420, 125 + L.W, 440), 12, true);

    m_generalBox = KQ_CreateCheckBox(this);
    m_generalBox->Create("", 0x10000000, Rect(104, 420, 124, 440), ui, kGeneralBoxId);
    ImageCheckBox check;
    check[SI_CHECKED_NORMAL] = L"check_p.png";
    check[SI_CHECKED_HOVER] = L"check_p.png";
    check[SI_CHECKED_PRESSED] = L"check_p.png";
    check[SI_UNCHECKED_NORMAL] = L"check_n.png";
    check[SI_UNCHECKED_HOVER] = L"check_h.png";
    check[SI_UNCHECKED_PRESSED] = L"check_d.png";
    m_generalBox->SetSkin(&check);

    m_labels[5] = MakeLabel(ui, GetLangText(L"Required Space/Free Space: "), Rect(15, 445, 15 + L.W, 465), 12, true);
    // A placeholder that stands until UpdateSpaceInfo has measured the files and the folder.
    m_spaceValue =
        MakeLabel(ui, GetLangText(L"0.00GB/Unknown size"), Rect(15 + L.D, 445, 15 + L.D + L.W, 465), 12, true);
    m_spaceValue->SetTextColor(0x7800);

    m_formatBox = KQ_CreateComboBox(this);
    m_formatBox->Create(0x50010000, Rect(L.Xc, 390, L.Xc + L.Wc, 410), ui, kFormatBoxId);
    ImageComboBoxStyle combo = SmallComboSkin();
    m_formatBox->SetSkin(&combo);
    m_formatBox->AddString(GetLangText(LANG_KEY(L"---Please select---")));
    for (const FormatChoice& choice : kFormatChoices)
        m_formatBox->AddString(GetLangText(choice.key));
    m_formatBox->SetCurSel(0);

    m_buttons[6] = MakeButton(this, ui, LANG_KEY(L"Change Directory"), Rect(340, 348, 340 + L.Wb, 372),
                              kChangeDirectoryId, plain);
    m_buttons[3] = MakeButton(this, ui, LANG_KEY(L"Start Conversion"), Rect(190, 483, 190 + L.Wb, 507),
                              kStartConversionId, ok);
    m_buttons[4] = MakeButton(this, ui, LANG_KEY(L"Cancel"), Rect(330, 483, 330 + L.Wb, 507), kCancelId, plain);
    m_buttons[0] = MakeButton(this, ui, LANG_KEY(L"Add"), Rect(18, 65, 88, 85), kAddId, ButtonImages(L"tab_add"));
    m_buttons[1] = MakeButton(this, ui, LANG_KEY(L"   Delete"), Rect(93, 65, 163, 85), kDeleteId,
                              ButtonImages(L"tab_delete1"));
    m_buttons[2] =
        MakeButton(this, ui, LANG_KEY(L"Clear"), Rect(168, 65, 238, 85), kClearId, ButtonImages(L"tab_delete"));
    return 1;
}

void CNewTasksEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == 27)
        Dlg_OnCancel();
}

// The records are owned by the unique_ptrs in m_entries, so clearing the vector frees them. The
// list rows stay, and the caller has to remove them as well.
void CNewTasksEventImp::FreeEntries()
{
    m_entries.clear();
}

// Puts the dialog back to no files, an unticked box and the folder from the settings; the selected
// format is left as it is. The null tests allow a call before the controls exist. UpdateSpaceInfo
// comes last because it reads both the entries and the folder box.
void CNewTasksEventImp::ResetDialog()
{
    FreeEntries();
    if (m_fileList)
        m_fileList->DeleteAllItems();
    if (m_generalBox)
        m_generalBox->SetCheck(0);
    if (m_directoryBox)
        m_directoryBox->SetWindowTextW(UIConfigSettings::Instance().General_Directory.c_str());
    UpdateSpaceInfo();
}

// Gives an empty string while the folder box does not exist. The buffer starts zeroed, so it reads
// as an empty text if nothing is written to it.
std::wstring CNewTasksEventImp::DirectoryText() const
{
    if (!m_directoryBox)
        return std::wstring();
    wchar_t text[1024] = {};
    m_directoryBox->GetWindowTextW(text, 1024);
    return text;
}

// Cuts after the last separator of either kind: "/clips/a.avi" gives "a.avi". A path without a
// separator comes back whole, and one that ends in a separator gives an empty name.
std::string CNewTasksEventImp::GetFileNamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Compares the paths byte for byte, so one file reached by two different spellings counts as two.
bool CNewTasksEventImp::IsFileListed(const std::string& path) const
{
    for (const auto& entry : m_entries)
        if (path == entry->fullPath)
            return true;
    return false;
}

// Skips, without a message, paths that are empty, too long or listed already. A path repeated
// within the same call is caught too, because each record is stored before the next path is
// tested. Files of the same name from different folders are both taken. The caller refreshes the
// space line afterwards.
void CNewTasksEventImp::AddFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        // A path that does not fit its field would name another file once cut.
        if (path.empty() || path.size() >= sizeof(SourceFileEntry::fullPath) || IsFileListed(path))
            continue;
        const std::string name = GetFileNamePart(path);
        // The size of the field includes its closing zero, hence >=: a name that fills the whole
        // field would lose its last byte in CopyField.
        if (name.size() >= sizeof(SourceFileEntry::fileName))
            continue;
        const int row = m_fileList->GetItemCount();
        m_fileList->InsertItem(row, std::to_wstring(row + 1).c_str());
        m_fileList->SetItemText(row, 1, WideText(name).c_str());
        auto entry = std::make_unique<SourceFileEntry>();
        CopyField(entry->fullPath, sizeof entry->fullPath, path);
        CopyField(entry->fileName, sizeof entry->fileName, name);
        m_entries.push_back(std::move(entry));
        m_fileList->SetItemData(row, static_cast<DWORD>(row));
    }
}

void CNewTasksEventImp::OnAddFiles()
{
    QFileDialog chooser(this, QString(), QString(), QString());
    QFileDialog* dialog = &chooser;
    dialog->resize(650, 480);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const QString filter = FileFilter();
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    dialog->setViewMode(QFileDialog::List);
    CentreOver(dialog, GetUIWnd());
    if (dialog->exec() == QDialog::Accepted) {
        std::vector<std::string> paths;
        // The path is kept as bytes in the local encoding because UpdateSpaceInfo opens the file
        // with fopen, which takes it in that form.
        for (const QString& file : dialog->selectedFiles())
            paths.push_back(file.toLocal8Bit().toStdString());
        AddFiles(paths);
    }
    dialog->close();
    UpdateSpaceInfo();
}

// Writes 1, 2, 3 and so on into column 0 to close the gaps a deletion leaves. The item data is
// read before the text is set and written back after it, so renumbering does not alter it.
void CNewTasksEventImp::RenumberRows()
{
    for (int row = 0; row < m_fileList->GetItemCount(); ++row) {
        const DWORD data = m_fileList->GetItemData(row);
        m_fileList->SetItemText(row, 0, std::to_wstring(row + 1).c_str());
        m_fileList->SetItemData(row, data);
    }
}

void CNewTasksEventImp::OnDeleteFile()
{
    std::set<int> rows;
    m_fileList->GetSelectRow(rows);
    // Erases from the highest row down, so that the indexes still to come stay valid. With rows 1
    // and 3 selected, erasing 1 first would move the record at 3 to 2, and the next erase would
    // hit the wrong file. The bounds test skips a row that has no record.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && static_cast<size_t>(*it) < m_entries.size())
            m_entries.erase(m_entries.begin() + *it);
    m_fileList->DeleteSelectedItems(rows);
    UpdateSpaceInfo();
    // Runs after the rows are gone, as it numbers whatever the list then holds.
    RenumberRows();
}

// Unlike ResetDialog, this leaves the typed output folder alone and only drops the files and the
// tick.
void CNewTasksEventImp::OnClearFiles()
{
    FreeEntries();
    m_fileList->DeleteAllItems();
    UpdateSpaceInfo();
    m_generalBox->SetCheck(0);
}

void CNewTasksEventImp::OnChangeDirectory()
{
    // No folder chosen means the loop does not run and the box keeps its text; if several come
    // back, the last one stays.
    for (const std::wstring& folder : ChooseFolders(this, GetUIWnd(), DirectoryText())) {
        m_directoryBox->SetWindowTextW(folder.c_str());
        UpdateSpaceInfo();
    }
}

// The space line follows the folder as it is typed: a figure is never shown for a folder
// that the box no longer names.
void CNewTasksEventImp::EDIT_OnTextChange(unsigned id, wchar_t*)
{
    if (id == kDirectoryBoxId)
        UpdateSpaceInfo();
}

// Compares the summed size of the source files, taken as the space the output needs, with the free
// space of the folder in the box. It shows both figures and leaves the verdict in m_bNoSpace for
// OnStartConversion. The sizes are read afresh on each call, so the cost grows with the number of
// files.
void CNewTasksEventImp::UpdateSpaceInfo()
{
    // The folder box is filled before this label is made, so a text change reported at that moment
    // has to end here.
    if (!m_spaceValue)
        return;
    const std::wstring directory = DirectoryText();
    int64_t required = 0;
    for (const auto& entry : m_entries) {
        // A file that cannot be opened adds nothing to the sum and raises no message.
        if (FILE* file = std::fopen(entry->fullPath, "rb")) {
            if (fseeko(file, 0, SEEK_END) == 0) {
                const off_t end = ftello(file);
                // ftello returns -1 on failure, which this test keeps out of the sum.
                if (end > 0)
                    required += end;
            }
            std::fclose(file);
        }
    }
    const float requiredGiB = static_cast<float>(required) / static_cast<float>(1 << 30);
    // Decided on the whole number rather than the float, so one byte less than 1 << 30 still
    // counts as MB and is shown as "1024.00MB/".
    const bool requiredInGB = required >= (int64_t(1) << 30);
    char requiredText[50];
    if (requiredInGB)
        std::snprintf(requiredText, sizeof requiredText, "%.2fGB/", static_cast<double>(requiredGiB));
    else
        std::snprintf(requiredText, sizeof requiredText, "%.2fMB/",
                      static_cast<double>(static_cast<float>(required) / (1 << 20)));
    uint64_t freeBytes = 0;
    if (!FreeDiskSpace(directory, freeBytes)) {
        // No figure, no warning: a shortage measured for a folder the box named before
        // does not hold for this one.
        m_spaceValue->SetStaticText((WideText(requiredText) + GetLangText(L"Unknown size")).c_str());
        m_spaceValue->SetTextColor(0x7800);
        m_bNoSpace = false;
        return;
    }
    const float freeGiB = static_cast<float>(freeBytes) / static_cast<float>(1 << 30);
    // The same float test that SpaceText makes, so this flag agrees with the unit printed in
    // freeText.
    const bool freeInGB = freeGiB >= 1.0f;
    const std::string freeText = SpaceText(static_cast<int64_t>(freeBytes));
    m_spaceValue->SetStaticText(WideText(std::string(requiredText) + freeText).c_str());
    // When the units differ they settle it alone: 1.5GB required against 700MB free is a shortage,
    // 700MB against 2GB is not. With equal units the two figures are compared in that unit, and
    // equal figures count as enough.
    bool noSpace;
    if (requiredInGB && !freeInGB)
        noSpace = true;
    else if (!requiredInGB && freeInGB)
        noSpace = false;
    else if (requiredInGB)
        noSpace = freeGiB < requiredGiB;
    else
        noSpace = static_cast<float>(freeBytes) / (1 << 20) < static_cast<float>(required) / (1 << 20);
    // The colour and the flag are set from the same result, so the user is asked about a shortage
    // at the start only when the line shows one.
    m_spaceValue->SetTextColor(noSpace ? 0xFF : 0x7800);
    m_bNoSpace = noSpace;
}

std::string CNewTasksEventImp::GetOutputFormat() const
{
    const int index = m_formatBox ? m_formatBox->GetCurSel() : -1;
    if (index >= 1 && index <= static_cast<int>(std::size(kFormatChoices)))
        return kFormatChoices[index - 1].name;
    return "mvq";
}

std::string CNewTasksEventImp::GetOutputDirA() const
{
    return NarrowText(DirectoryText());
}

std::string CNewTasksEventImp::BuildDestinationName(const SourceFileEntry& entry, const std::string& directory,
                                                    const std::string& format)
{
    return DestinationPath(directory, CutExtension(entry.fileName), format);
}

// Checks the length of each planned destination and stops at the first that is too long, naming
// its file in the prompt. Nothing is queued or created here, so it can run before the folder
// exists.
bool CNewTasksEventImp::DestinationsFit()
{
    const std::string format = GetOutputFormat();
    const std::string directory = GetOutputDirA();
    // The names the tasks will be given: a name that is taken gets its number, and the
    // numbered name must fit too.
    std::vector<const SourceFileEntry*> entries;
    for (const auto& entry : m_entries)
        entries.push_back(entry.get());
    std::vector<std::string> names;
    if (const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock())
        names = main->PlanDestinations(entries, directory, format);
    for (size_t i = 0; i < entries.size(); ++i) {
        const SourceFileEntry* entry = entries[i];
        // The plan is empty when the main window is gone, and the plain name is measured instead.
        // A planned name that is empty, for a file queued already, passes the length test.
        const std::string name = i < names.size() ? names[i] : BuildDestinationName(*entry, directory, format);
        if (name.size() >= kDestinationLimit) {
            const std::wstring message =
                WideText(entry->fileName) + GetLangText(L"File path must be shorter than 256 bytes!");
            ShowPromptDlg(message.c_str(), GetLangText(L"Prompt"), GetUIWnd(), 0, 0);
            return false;
        }
    }
    return true;
}

// Returns true once a format is chosen, the names fit and the folder is ready; each refusal shows
// its own prompt and returns false, which leaves the dialog open for a correction.
bool CNewTasksEventImp::ValidateOutput()
{
    void* ui = GetUIWnd();
    if (m_formatBox->GetCurSel() == 0) {
        ShowPromptDlg(GetLangText(L"Please select output format!"), GetLangText(L"Prompt"), ui, 0, 0);
        return false;
    }
    std::wstring text = DirectoryText();
    // The names are measured before a folder is made, so that a refused start leaves
    // none behind; a text that can name no folder to make is refused as such first.
    const bool makable = IsOutputFolderName(text);
    if (makable && !DestinationsFit())
        return false;
    if (!PrepareOutputFolder(text)) {
        ShowPromptDlg(GetLangText(L"Target folder path error!"), GetLangText(L"Prompt"), ui, 0, 0);
        return false;
    }
    if (!makable && !DestinationsFit())  // a relative folder that exists already
        return false;
    int checked = 0;
    m_generalBox->GetCheck(&checked);
    // The folder keeps its "/" separators: a backslash would be part of a name here.
    if (checked) {
        // This setting is also what fills the folder box when the dialog is built or reset, so the
        // choice comes back as the default there.
        UIConfigSettings::Instance().General_Directory = text;
        // Kept at once, as Setup's OK keeps its choices.
        SaveSettingsTellingFailure(ui);
    }
    return true;
}

// Works from the m_bNoSpace of the last UpdateSpaceInfo and does not measure again. Answer 2 to
// the prompt abandons the start; other answers go on to the checks. With no files listed the
// checks still run, then the dialog closes without adding a task.
void CNewTasksEventImp::OnStartConversion()
{
    void* ui = GetUIWnd();
    if (m_bNoSpace && ShowPromptDlg(GetLangText(L"No space, are you sure to continue?"), GetLangText(L"Prompt"), ui,
                                    1, 0) == 2)
        return;
    if (!ValidateOutput())
        return;
    const std::string format = GetOutputFormat();
    const std::string directory = GetOutputDirA();
    // The files go in the same order as in DestinationsFit. The number given to a taken name
    // depends on the tasks queued before it, so another order could produce names that were not
    // the ones measured.
    for (const auto& entry : m_entries) {
        // The window is locked for each file, so a task is added only while the window still
        // exists and it cannot vanish during the call.
        if (const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock())
            main->AddConversionTask(*entry, directory, format);
    }
    if (m_dialog)
        m_dialog->SendDlgMessage(KQ_WM_CLOSE, 0, 0);
}

// Closes by the same message as a successful start, but adds no task; the listed files are not
// cleared here.
void CNewTasksEventImp::OnCancel()
{
    if (m_dialog)
        m_dialog->SendDlgMessage(KQ_WM_CLOSE, 0, 0);
}

}  // namespace Remuxel
