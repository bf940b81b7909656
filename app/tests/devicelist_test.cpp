// The device list view: kind icons, the web page it opens (through an
// injected opener: port rule, IPv6 hosts in brackets, unusable addresses
// opening nothing), the bounded copies into the device records, and the
// column layout.
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <map>
#include <vector>

#include "DeviceList/CFileListViewEventImp.h"
#include "KQEntry.h"

using Remuxel::CFileListViewEventImp;
using Remuxel::DeviceRecord;

namespace {

// A list control that records what the view does with it.
class RecordingList : public CKQListCtrl {
public:
    RecordingList() : CKQListCtrl(nullptr) {}
    int rows = 0;
    std::map<int, int> widths;
    std::vector<std::pair<int, std::wstring>> icons;
    std::vector<std::vector<std::wstring>> widgets;
    std::map<std::pair<int, int>, std::wstring> texts;

    int GetItemCount() const override { return rows; }
    int InsertItem(int, const wchar_t*) override { return rows++; }
    int SetItemText(int row, int column, const wchar_t* text) override
    {
        texts[{row, column}] = text;
        return 1;
    }
    int SetColumnWidth(int column, int width) override
    {
        widths[column] = width;
        return 1;
    }
    void SetItemIcon(int row, int, const wchar_t* path) override { icons.emplace_back(row, path); }
    void SetItemWidget(int row, int, const wchar_t* t1, const wchar_t* t2, const wchar_t* t3, ImageButtonStyle s1,
                       ImageButtonStyle, ImageButtonStyle s3) override
    {
        widgets.push_back({std::to_wstring(row), t1, t2, t3, s1[0], s3[0]});
    }
};

class ViewUnderTest : public CFileListViewEventImp {
public:
    ViewUnderTest() : CFileListViewEventImp(nullptr) {}
    void Adopt(CKQListCtrl* list, CKQView* inner)
    {
        m_pList = list;
        m_pInner = inner;
    }
};

DeviceRecord Record(const char* key, const char* model)
{
    DeviceRecord r;
    std::strncpy(r.key, key, sizeof r.key - 1);
    std::strncpy(r.model, model, sizeof r.model - 1);
    return r;
}

TEST(DeviceListView, KindIconFollowsTheModelText)
{
    const struct {
        const char* model;
        const wchar_t* icon;
    } cases[] = {
        {"IPC-B120", L"/icon_ipc.png"},
        {"outdoor ip camera", L"/icon_ipc.png"},  // searched upper-cased
        {"nvr-3216", L"/icon_nvr.png"},
        {"NVS encoder", L"/icon_nvr.png"},
        {"DVR-0804", L"/icon_dvr.png"},
        {"IPC with DVR board", L"/icon_ipc.png"},  // cameras come first
        {"DVR-SD", L"/icon_dvr.png"},              // recorders before SD
        {"card sd-16", L"/icon_sd.png"},
        {"encoder X1", L""},
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Remuxel::DeviceKindIcon(c.model), c.icon) << c.model;
    EXPECT_EQ(Remuxel::DeviceKindIcon(nullptr), L"");

    // Every kind icon is one of the skin's images.
    for (const char* model : {"IPC", "NVR", "DVR", "SD"}) {
        const std::wstring icon = Remuxel::DeviceKindIcon(model);
        EXPECT_TRUE(QFile::exists(QString(REMUXEL_BIN_DIR) + "/Skin" + QString::fromStdWString(icon))) << model;
    }
}

TEST(DeviceListView, RowGetsItsKindIconAndThreeButtons)
{
    ViewUnderTest view;
    RecordingList list;
    view.Adopt(&list, nullptr);
    DeviceRecord nvr = Record("dev-1", "nvr-3216");
    nvr.number = 7;
    std::strcpy(nvr.label, "Hall");
    view.AddDeviceRow(nvr);
    view.AddDeviceRow(Record("dev-2", "encoder"));
    EXPECT_EQ(list.rows, 2);
    EXPECT_EQ((list.texts[{0, 0}]), L"1");
    EXPECT_EQ((list.texts[{0, 1}]), L"dev-1");
    EXPECT_EQ((list.texts[{0, 2}]), L"7");
    EXPECT_EQ((list.texts[{0, 3}]), L"Hall");
    EXPECT_EQ((list.texts[{1, 0}]), L"2");

    view.SetDeviceRowWidgets(nvr, 0);
    view.SetDeviceRowWidgets(Record("dev-2", "encoder"), 1);
    view.SetDeviceRowWidgets(nvr, 2);  // the row count: nothing
    ASSERT_EQ(list.icons.size(), 1u);
    EXPECT_EQ(list.icons[0].first, 0);
    EXPECT_EQ(list.icons[0].second, KQ_GetAppPath() + L"/Skin/icon_nvr.png");
    ASSERT_EQ(list.widgets.size(), 2u);  // a row without a kind still gets its buttons
    EXPECT_EQ(list.widgets[0][4], L"icon_set.png");
    EXPECT_EQ(list.widgets[0][5], L"icon_weblogin.png");
    EXPECT_EQ(list.widgets[1][0], L"1");
}

TEST(DeviceListView, WebLoginOpensTheDevicePageThroughTheOpener)
{
    const struct {
        const char* address;
        int port;
        const char* url;  // null: nothing is opened
    } cases[] = {
        {"192.168.1.64", 80, "http://192.168.1.64"},
        {"192.168.1.64", 0, "http://192.168.1.64"},
        {"192.168.1.64", 8080, "http://192.168.1.64:8080"},
        {"fe80::1/64", 80, "http://[fe80::1]"},
        {"2001:db8::5/48", 8080, "http://[2001:db8::5]:8080"},
        {"2001:db8::5", 81, "http://[2001:db8::5]:81"},  // an IPv6 address without prefix length too
        {"[2001:db8::5]", 80, "http://[2001:db8::5]"},
        {"cam-7.local", 443, "http://cam-7.local:443"},
        {"", 80, nullptr},
        {"a b", 80, nullptr},
        {"user@evil.example", 80, nullptr},
        {"host?x=1", 80, nullptr},
        {"192.168.1.64", 70000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ViewUnderTest view;
        std::vector<QUrl> opened;
        view.SetUrlOpener([&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        view.SetLoginData(c.address, "admin", "pw", 37777, c.port);
        // The row's third button sends command 2135; its second (2134) opens nothing.
        view.Dlg_OnCommand(2134);
        EXPECT_TRUE(opened.empty());
        view.Dlg_OnCommand(2135);
        if (!c.url) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].toString().toStdString(), c.url);
        EXPECT_TRUE(opened[0].userInfo().isEmpty());
    }
}

TEST(DeviceListView, RecordUpdatesStayInsideTheirFields)
{
    ViewUnderTest view;
    view.Devices().push_back(Record("dev-1", "IPC"));
    view.Devices().push_back(Record("dev-2", "NVR"));
    const std::string longText(200, 'x');
    view.SetDeviceTexts("dev-1", longText.c_str(), "second", longText.c_str());
    view.SetDeviceText("dev-1", longText.c_str());
    view.SetDeviceLogin("dev-1", longText.c_str());
    view.SetDeviceTextPair("dev-1", longText.c_str(), "b", 1);
    view.SetDeviceTextPair("dev-1", "c", longText.c_str(), 0);
    const DeviceRecord& d = view.Devices()[0];
    EXPECT_EQ(std::string(d.firstText), std::string(47, 'x'));
    EXPECT_EQ(std::string(d.secondText), "second");
    EXPECT_EQ(std::string(d.singleText), std::string(39, 'x'));
    EXPECT_EQ(std::string(d.thirdText), std::string(59, 'x'));
    EXPECT_EQ(std::string(d.model), "IPC");  // the field after the longest text is untouched
    EXPECT_EQ(std::string(d.loginName), "admin");
    EXPECT_EQ(std::string(d.loginPassword), std::string(15, 'x'));
    EXPECT_EQ(std::string(d.firstPair[0]), std::string(15, 'x'));
    EXPECT_EQ(std::string(d.firstPair[1]), "b");
    EXPECT_EQ(std::string(d.secondPair[0]), "c");
    EXPECT_EQ(std::string(d.secondPair[1]), std::string(15, 'x'));
    // The other record and unknown keys are left alone.
    view.SetDeviceText("dev-3", "z");
    view.SetDeviceText(nullptr, "z");
    EXPECT_EQ(std::string(view.Devices()[1].singleText), "");
    EXPECT_EQ(view.HasDevice("dev-2"), 1);
    EXPECT_EQ(view.HasDevice("dev-"), 0);
    EXPECT_EQ(view.HasDevice("dev-1-and-a-much-longer-key"), 0);

    view.SetLoginData(longText.c_str(), longText.c_str(), "secret", 9000, 80);
    char address[250];
    char user[16];
    char password[16];
    int port = 0;
    EXPECT_EQ(view.GetLoginInfo(address, user, password, port), 9000);
    EXPECT_EQ(port, 9000);
    EXPECT_EQ(std::string(address), std::string(200, 'x'));
    EXPECT_EQ(std::string(user), std::string(15, 'x'));
    EXPECT_EQ(std::string(password), "secret");
}

TEST(DeviceListView, ColumnsFollowTheBarWidth)
{
    const struct {
        int width;
        std::vector<int> columns;
    } cases[] = {
        {600, {50, 150, 150, 50, 50, 70}},
        {1000, {50, 249, 249, 83, 83, 116}},
        {5, {50, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ViewUnderTest view;
        RecordingList list;
        CKQView inner(nullptr);
        view.OnSize(0, c.width, 400);  // nothing before the list exists
        EXPECT_TRUE(list.widths.empty());
        view.Adopt(&list, &inner);
        view.OnSize(0, c.width, 400);
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(list.widths[col], c.columns[size_t(col)]) << c.width << " column " << col;
    }
}

}  // namespace
