// The device list view: a skinned panel that lists network video devices
// (IP cameras, network recorders and servers, digital video recorders, SD
// devices), marks each row with an icon of the device's kind, puts three
// operate buttons into the rows and opens the device's web page ("Web Login").
// Nothing in the program makes it; an owner that adopts it supplies the
// records and the login data.
#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KQInterfaces.h"

namespace Remuxel {

// One device: fixed fields of narrow (UTF-8) zero-terminated texts.
struct DeviceRecord {
    int32_t number = 0;
    char key[16] = {};
    char label[32] = {};
    char secondText[32] = {};
    char firstText[48] = {};
    char singleText[40] = {};
    char thirdText[60] = {};
    char model[68] = {};
    char loginName[16] = {};
    char loginPassword[16] = {};
    char firstPair[2][16] = {};
    char secondPair[2][16] = {};
};

// The kind icon's name for a device model text ("/icon_ipc.png", ...), or
// the empty text when the model names no known kind. The search is made on
// the upper-cased text, camera markers first, then recorders and servers,
// then digital video recorders, then SD devices.
std::wstring DeviceKindIcon(const char* model);

// The device's web page: an HTTP URL without a path. An address with a "/"
// (an IPv6 address with its prefix length) keeps the part before the "/" as
// an IPv6 host in brackets; a port other than 0 and 80 is written after a
// colon. An empty or unusable address gives an invalid URL.
QUrl WebLoginUrl(const std::string& address, int httpPort);

class CFileListViewEventImp : public IKQViewEvent, public IKQListCtrlEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    // Opens a URL in the system's browser; answers whether it could.
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit CFileListViewEventImp(const std::shared_ptr<IKQDialogEvent>& owner);
    ~CFileListViewEventImp() override;

    static std::shared_ptr<CFileListViewEventImp> CreateInstance(const std::shared_ptr<IKQDialogEvent>& owner);
    int Create();

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned nType, int cx, int cy) override;
    // Two operations of the class's own: the first calls the second with its
    // first argument and 0; the second does nothing.
    virtual void OnRowAction(int a, int b);
    virtual void OnRowActionDone(int a, int b);

    CKQView* GetView() const { return m_pBar; }
    CKQListCtrl* GetListCtrl() const { return m_pList; }
    void ClearRows();
    void EnableList(int enable);
    int SetCellText(int row, int column, const wchar_t* text);
    int GetCellText(int row, int column, wchar_t* buffer, int length);
    int AddDeviceRow(const DeviceRecord& record);
    void SetDeviceRowWidgets(const DeviceRecord& record, int row);

    // The login data: address (250 bytes), user name and password (16 each),
    // each copied zeroed and bounded; answers the device port, also stored in port.
    int GetLoginInfo(char (&address)[250], char (&user)[16], char (&password)[16], int& port) const;
    int HasDevice(const char* key) const;

    // Record updates: the first record whose key equals the key, each text
    // copied zeroed and bounded to its field (a longer text is cut).
    void SetDeviceTexts(const char* key, const char* first, const char* second, const char* third);
    void SetDeviceText(const char* key, const char* text);
    void SetDeviceLogin(const char* key, const char* password);
    void SetDeviceTextPair(const char* key, const char* first, const char* second, int flag);

    // For the owner that adopts the view: the records behind the rows, and
    // the device's address and ports.
    std::vector<DeviceRecord>& Devices() { return m_devices; }
    void SetLoginData(const char* address, const char* user, const char* password, int devicePort, int httpPort);
    // The browser call; by default QDesktopServices::openUrl (no shell).
    void SetUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }

    void OnWebLogin();
    void OnSetButton() {}

protected:
    void ApplyListSkin();
    void InitColumns();
    DeviceRecord* FindDevice(const char* key);

    CKQView* m_pBar = nullptr;
    std::weak_ptr<IKQDialogEvent> m_owner;
    CKQView* m_pInner = nullptr;
    CKQListCtrl* m_pList = nullptr;
    std::vector<DeviceRecord> m_devices;
    char m_address[250] = {};
    char m_userName[16] = {};
    char m_password[16] = {};
    int32_t m_devicePort = 37777;
    int32_t m_httpPort = 80;
    UrlOpener m_opener;
};

}  // namespace Remuxel
