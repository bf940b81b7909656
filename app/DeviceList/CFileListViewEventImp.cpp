/*
 * Shows a skinned six-column list in a bar window, fills its rows from device records, keeps texts
 * and login data for devices, and opens a device's web page. CreateInstance makes the object and
 * its bar; OnCreate then adds the panel and the list, and the row methods leave early while there
 * is no list. Rows and stored records are separate: adding or clearing rows leaves m_devices as it
 * is, and the setters that take a key change a record without touching its row. SetLoginData must
 * come before OnWebLogin or GetLoginInfo has anything useful to work with.
 */
#include "DeviceList/CFileListViewEventImp.h"

#include <QDebug>
#include <QDesktopServices>

#include <cstring>

#include "ControlText.h"
#include "KQEntry.h"
#include "LangText.h"
#include "TextUtil.h"

namespace Remuxel {
namespace {

constexpr int kBarId = 1000;
constexpr int kListId = 1001;
// The two button ids are used only by the message map at the end, while the two above are given to
// windows created here.
constexpr int kSetButtonId = 2134;
constexpr int kWebLoginButtonId = 2135;

// N is deduced from the array, so the bound passed on is the field's real size; a pointer would
// not compile. Null text empties the field.
template <size_t N>
void CopyField(char (&field)[N], const char* text)
{
    CopyTextZeroed(field, N, text ? text : "");
}

}  // namespace

// Matches markers as substrings of the upper-cased model, so "hd-ipcam" becomes "HD-IPCAM",
// contains "IPC" and gets the camera icon. Null or an unmatched model gives an empty string, which
// SetDeviceRowWidgets takes as no icon.
std::wstring DeviceKindIcon(const char* model)
{
    std::string text = model ? model : "";
    UpperCaseAscii(text);
    struct Kind {
        std::vector<const char*> markers;
        const wchar_t* icon;
    };
    // Besides the kind's own words, a few model-line names mark cameras
    // ("IP-CAM", "NETCAM", "BULLET", "DOME") and hybrid recorders ("XVR").
    static const Kind kinds[] = {
        {{"IPC", "IP CAMERA", "IP-CAM", "NETCAM", "BULLET", "DOME"}, L"/icon_ipc.png"},
        {{"NVR", "NVS"}, L"/icon_nvr.png"},
        {{"DVR", "XVR"}, L"/icon_dvr.png"},
        {{"SD"}, L"/icon_sd.png"},
    };
    // The first match wins, so table order decides: "XVR-SD4" holds both "XVR" and "SD" but gets
    // the recorder icon because that row comes earlier. The short "SD" stays last for the same
    // reason.
    for (const Kind& kind : kinds)
        for (const char* marker : kind.markers)
            if (text.find(marker) != std::string::npos)
                return kind.icon;
    return std::wstring();
}

QUrl WebLoginUrl(const std::string& address, int httpPort)
{
    if (address.empty() || httpPort < 0 || httpPort > 65535)
        return QUrl();
    // An address with a prefix length ("fe80::1/64") names its host before the "/".
    std::string host = address.substr(0, address.find('/'));
    // The size test comes first because front() and back() need a non-empty string, and an address
    // such as "/64" leaves an empty host here.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Strict: a text that is not a host name or an address (blanks, "@",
    // further path or query parts) leaves the URL invalid. An IPv6 address
    // is written in brackets.
    url.setHost(QString::fromUtf8(host.c_str()), QUrl::StrictMode);
    if (url.host().isEmpty())
        return QUrl();
    // Port 0 passes the range check above and means that no port is written; 80 is already the
    // default for http.
    if (httpPort != 0 && httpPort != 80)
        url.setPort(httpPort);
    return url.isValid() ? url : QUrl();
}

CFileListViewEventImp::CFileListViewEventImp(const std::shared_ptr<IKQDialogEvent>& owner)
    : m_owner(owner), m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

CFileListViewEventImp::~CFileListViewEventImp()
{
    KQ_DestroyView(m_pBar);
    // Zero the login data before the memory is given back.
    volatile char* p = m_password;
    // The writes go through a volatile pointer because the compiler could otherwise drop stores to
    // memory that is not read again.
    for (size_t i = 0; i < sizeof m_password; ++i)
        p[i] = 0;
}

std::shared_ptr<CFileListViewEventImp> CFileListViewEventImp::CreateInstance(
    const std::shared_ptr<IKQDialogEvent>& owner)
{
    // Create's result is not looked at: it is 0 on every path, so the caller gets a view even when
    // no bar window was made.
    auto view = std::make_shared<CFileListViewEventImp>(owner);
    view->Create();
    return view;
}

int CFileListViewEventImp::Create()
{
    m_pBar = KQ_CreateView(this);
    if (!m_pBar)
        return 0;
    m_pBar->SetBackground(L"bg_monitor.png");
    const auto owner = m_owner.lock();
    if (!owner)
        return 0;  // the owner must be alive to parent the bar
    m_pBar->Create(nullptr, L"FileListView", 0x50000000, tagRECT{0, 0, 1000, 50}, owner->GetUIWnd(), kBarId);
    return 0;
}

int CFileListViewEventImp::OnCreate()
{
    m_pInner = KQ_CreateView(nullptr);
    if (m_pInner) {
        m_pInner->Create(L"", L"", 0x10000000, tagRECT{14, 9, 1008, 513}, GetUIWnd(), 0);
        m_pInner->SetBackground(L"setbg.png");
    }
    m_pList = KQ_CreateListCtrl(this);
    if (m_pList) {
        m_pList->SetObjectName(L"ALL");
        m_pList->Create(0x10000000, tagRECT{15, 10, 1009, 512}, GetUIWnd(), kListId, false);
        m_pList->SetHeaderSortEnable(1);
        ApplyListSkin();
        InitColumns();
    }
    return 1;
}

// Needs m_pList to exist; OnCreate calls it inside its null check.
void CFileListViewEventImp::ApplyListSkin()
{
    static const wchar_t* const kFields[ListCtrlStyle::kFieldCount] = {
        L"ListCtrlnew.png",
        L"0,0,1,27", L"2,0,2,27", L"0,34,14,13", L"14,34,1,13", L"15,34,1,13", L"16,34,1,13", L"17,34,1,13",
        L"18,34,1,13", L"19,34,1,13", L"20,34,14,13",
        L"34,0,13,14", L"34,14,13,1", L"34,15,13,1", L"34,16,13,1", L"34,17,13,1", L"34,18,13,1", L"34,19,13,1",
        L"34,20,13,14", L"5,0,13,27", L"34,34,13,13",
        L"stretch", L"tile", L"tile", L"tile", L"stretch", L"tile", L"tile", L"stretch", L"tile", L"tile",
        L"tile", L"tile", L"stretch", L"tile", L"tile", L"stretch", L"tile", L"tile", L"tile", L"tile",
        L"DBDDE1", L"C5CAD3", L"6EAFF7", L"FAB400", L"FEFEFE",
    };
    ListCtrlStyle style;
    // Entries are matched to style fields by position alone, so kFields must keep the order of
    // ListCtrlStyle's indexes. Too many entries fail to compile, but too few leave null pointers
    // at the end, which this loop would assign.
    for (int i = 0; i < ListCtrlStyle::kFieldCount; ++i)
        style[i] = kFields[i];
    style.m_nInt1 = 13;
    style.m_nInt2 = 13;
    style.m_nHeaderHeight = 27;
    style.m_nRowHeight = 27;
    m_pList->SetSkin(&style);
}

// Also relies on OnCreate's null check. These widths last only until OnSize sets its own.
void CFileListViewEventImp::InitColumns()
{
    static const wchar_t* const kHeadings[6] = {L"状态", L"文件名称", L"转码进度", L"输出格式", L"输出大小", L"输出目录"};
    static const int kWidths[6] = {30, 150, 150, 50, 50, 70};
    for (int c = 0; c < 6; ++c) {
        m_pList->InsertColumn(c, GetLangText(kHeadings[c]), 0, -1, -1);
        m_pList->SetColumnWidth(c, kWidths[c]);
    }
}

void CFileListViewEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pInner || !m_pList)
        return;
    m_pInner->MoveWindow(0, 0, cx, cy);
    m_pList->MoveWindow(1, 0, cx, cy - 1);
    // Integer division, then each share is truncated. For cx = 1000, s is 166 and the columns get
    // 50, 249, 249, 83, 83 and 116, which is 830 in all, so part of the width stays free. Column 0
    // is fixed and does not shrink with the window.
    const int s = cx / 6;
    m_pList->SetColumnWidth(0, 50);
    m_pList->SetColumnWidth(1, int(s * 1.5));
    m_pList->SetColumnWidth(2, int(s * 1.5));
    m_pList->SetColumnWidth(3, int(s * 0.5));
    m_pList->SetColumnWidth(4, int(s * 0.5));
    m_pList->SetColumnWidth(5, int(s * 0.7));
}

void CFileListViewEventImp::OnRowAction(int a, int)
{
    OnRowActionDone(a, 0);
}

void CFileListViewEventImp::OnRowActionDone(int, int) {}

// Only the rows go; records in m_devices can still be found by key. The next AddDeviceRow starts
// again at row 0.
void CFileListViewEventImp::ClearRows()
{
    if (!m_pList)
        return;
    m_pList->DeleteAllItems();
    m_pList->SetSortIndicatorShown(0);
}

void CFileListViewEventImp::EnableList(int enable)
{
    if (m_pList)
        m_pList->EnableWindow(enable);
}

int CFileListViewEventImp::SetCellText(int row, int column, const wchar_t* text)
{
    return SetListCellTextW(m_pList, row, column, text);
}

int CFileListViewEventImp::GetCellText(int row, int column, wchar_t* buffer, int length)
{
    return GetListCellText(m_pList, row, column, buffer, length);
}

int CFileListViewEventImp::AddDeviceRow(const DeviceRecord& record)
{
    if (!m_pList)
        return 0;
    const int n = m_pList->GetItemCount();
    m_pList->InsertItem(n, L"");
    // Rows count from 0 but the number shown counts from 1: the third row has n = 2 and shows 3.
    SetListCellInt(m_pList, n, 0, n + 1);
    // The record's fields are terminated by construction, and copied bounded
    // when they are set; a field is read no further than its size.
    SetListCellTextA(m_pList, n, 1, std::string(record.key, strnlen(record.key, sizeof record.key)).c_str());
    SetListCellInt(m_pList, n, 2, record.number);
    SetListCellTextA(m_pList, n, 3, std::string(record.label, strnlen(record.label, sizeof record.label)).c_str());
    m_pList->SetItemText(n, 4, L"");
    return m_pList->SetItemText(n, 5, L"");
}

// The row must exist already, so AddDeviceRow comes first; a row out of range is ignored.
void CFileListViewEventImp::SetDeviceRowWidgets(const DeviceRecord& record, int row)
{
    if (!m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    const std::wstring icon =
        DeviceKindIcon(std::string(record.model, strnlen(record.model, sizeof record.model)).c_str());
    if (!icon.empty()) {
        // The icon name brings its own leading slash, so "/Skin" must not end in one.
        const std::wstring path = KQ_GetAppPath() + L"/Skin" + icon;
        m_pList->SetItemIcon(row, 1, path.c_str());
    }
    ImageButtonStyle set;
    set[IB_NORMAL] = L"icon_set.png";
    set[IB_HOVER] = L"icon_set_hover.png";
    set[IB_PRESSED] = L"icon_set_press.png";
    set[IB_DISABLED] = L"icon_set_disabled.png";
    ImageButtonStyle web;
    web[IB_NORMAL] = L"icon_weblogin.png";
    web[IB_HOVER] = L"icon_weblogin_hover.png";
    web[IB_PRESSED] = L"icon_weblogin_press.png";
    web[IB_DISABLED] = L"icon_weblogin_disabled.png";
    const std::wstring newTask = GetLangText(L"New Task");
    const std::wstring webLogin = GetLangText(L"Web Login");
    m_pList->SetItemWidget(row, 1, newTask.c_str(), newTask.c_str(), webLogin.c_str(), set, set, web);
}

// The array references fix the caller's buffer sizes at compile time. The port, given both in the
// argument and as the result, is the device port, not the one used for the web page.
int CFileListViewEventImp::GetLoginInfo(char (&address)[250], char (&user)[16], char (&password)[16],
                                        int& port) const
{
    CopyTextZeroed(address, sizeof address, m_address);
    CopyTextZeroed(user, sizeof user, m_userName);
    CopyTextZeroed(password, sizeof password, m_password);
    port = m_devicePort;
    return m_devicePort;
}

// Returns a pointer into m_devices, to be used before that container changes. With duplicate keys
// the first record wins.
DeviceRecord* CFileListViewEventImp::FindDevice(const char* key)
{
    if (!key)
        return nullptr;
    // The length test matters because strncmp stops at the field's size: with an 8-byte field
    // filled by "ABCDEFGH", the key "ABCDEFGHI" would otherwise compare equal.
    for (DeviceRecord& d : m_devices)
        if (strncmp(d.key, key, sizeof d.key) == 0 && strlen(key) < sizeof d.key)
            return &d;
    return nullptr;
}

int CFileListViewEventImp::HasDevice(const char* key) const
{
    // Casting const away is sound here because FindDevice itself only reads, and the pointer is
    // reduced to 1 or 0.
    return const_cast<CFileListViewEventImp*>(this)->FindDevice(key) ? 1 : 0;
}

// An unknown key changes nothing and is not reported; a null text empties its field.
void CFileListViewEventImp::SetDeviceTexts(const char* key, const char* first, const char* second, const char* third)
{
    if (DeviceRecord* d = FindDevice(key)) {
        CopyField(d->firstText, first);
        CopyField(d->secondText, second);
        CopyField(d->thirdText, third);
    }
}

void CFileListViewEventImp::SetDeviceText(const char* key, const char* text)
{
    if (DeviceRecord* d = FindDevice(key))
        CopyField(d->singleText, text);
}

void CFileListViewEventImp::SetDeviceLogin(const char* key, const char* password)
{
    if (DeviceRecord* d = FindDevice(key)) {
        CopyField(d->loginPassword, password);
        // Setting a password also resets the login name, whatever it held before.
        CopyField(d->loginName, "admin");
    }
}

void CFileListViewEventImp::SetDeviceTextPair(const char* key, const char* first, const char* second, int flag)
{
    DeviceRecord* d = FindDevice(key);
    if (!d)
        return;
    // A reference, not a copy, so the writes land in the record itself. It also keeps the array
    // type from which CopyField takes its bound of 16.
    char(&pair)[2][16] = flag ? d->firstPair : d->secondPair;
    CopyField(pair[0], first);
    CopyField(pair[1], second);
    if (flag)
        qDebug("2----%s\n", pair[1]);
}

void CFileListViewEventImp::SetLoginData(const char* address, const char* user, const char* password,
                                         int devicePort, int httpPort)
{
    CopyField(m_address, address);
    CopyField(m_userName, user);
    CopyField(m_password, password);
    m_devicePort = devicePort;
    m_httpPort = httpPort;
}

// The address and port are read at each click, so the latest SetLoginData counts. An empty address
// gives an invalid URL, and the click then does nothing.
void CFileListViewEventImp::OnWebLogin()
{
    const QUrl url = WebLoginUrl(std::string(m_address, strnlen(m_address, sizeof m_address)), m_httpPort);
    if (!url.isValid() || !m_opener)
        return;
    m_opener(url);  // a browser that does not start shows nothing
}

KQ_BEGIN_MESSAGE_MAP(CFileListViewEventImp)
    KQ_ON_COMMAND(kWebLoginButtonId, OnWebLogin)
    KQ_ON_COMMAND(kSetButtonId, OnSetButton)
KQ_END_MESSAGE_MAP()

}  // namespace Remuxel
