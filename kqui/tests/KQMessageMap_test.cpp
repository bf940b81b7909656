// Message maps: lookup rules, the exported dispatchers, the window dispatch, the id
// list and the framework's custom event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QWidget>

#include "KQCustomEvent.h"
#include "KQInterfaces.h"
#include "KQTestApp.h"

namespace {

struct Call {
    std::string name;
    uintptr_t a;
    uintptr_t b;
};

class CMapSink : public IKQDialogEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    std::vector<Call> calls;
    int Dlg_OnInitDialog(bool) override { return 1; }
    void OnRange() { calls.push_back({"range", 0, 0}); }
    void OnShadowed() { calls.push_back({"shadowed", 0, 0}); }
    void OnNotify(tagNMHDR* pHeader, intptr_t* pResult)
    {
        calls.push_back({"notify", reinterpret_cast<uintptr_t>(pHeader), reinterpret_cast<uintptr_t>(pResult)});
    }
    void OnNotifyVoid() { calls.push_back({"notifyvoid", 0, 0}); }
    void OnCmdSig2(void* pData, int nID) { calls.push_back({"cmdsig2", reinterpret_cast<uintptr_t>(pData), uintptr_t(nID)}); }
    void OnUser(uintptr_t w, intptr_t l) { calls.push_back({"user", w, uintptr_t(l)}); }
    void OnUser2(uintptr_t w, intptr_t l) { calls.push_back({"user2", w, uintptr_t(l)}); }
    void OnBigCode() { calls.push_back({"bigcode", 0, 0}); }
    int OnConst() const { return ++constCalls; }   // any result type, const handlers too
    mutable int constCalls = 0;
};

KQ_BEGIN_MESSAGE_MAP(CMapSink)
    KQ_ON_COMMAND_RANGE(1203, 1205, OnRange)
    KQ_ON_COMMAND(1204, OnShadowed)
    KQ_ON_NOTIFY(2, 1206, OnNotify)
    KQ_ON_MESSAGE(KQ_MSG_NOTIFY, 3, 1206, 1206, KQ_SIG_VOID, OnNotifyVoid)
    KQ_ON_MESSAGE(KQ_MSG_COMMAND, 0, 1300, 1300, KQ_SIG_DATA_ID, OnCmdSig2)
    KQ_ON_MESSAGE(KQ_MSG_COMMAND, 0, 1301, 1301, 7, OnRange)
    KQ_ON_UIMESSAGE_RANGE(10, 12, OnUser)
    KQ_ON_UIMESSAGE(20, OnUser2)
    KQ_ON_MESSAGE(KQ_MSG_NOTIFY, 0x10002, 1400, 1400, KQ_SIG_VOID, OnBigCode)
    KQ_ON_COMMAND(1500, OnConst)
KQ_END_MESSAGE_MAP()

class CEmptyMapSink : public IKQDialogEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    int Dlg_OnInitDialog(bool) override { return 1; }
    void OnNothing() {}
};

KQ_BEGIN_MESSAGE_MAP(CEmptyMapSink)
KQ_END_MESSAGE_MAP()

class CNoMapSink : public IKQDialogEvent {
public:
    int Dlg_OnInitDialog(bool) override { return 1; }
};

TEST(KQMessageMap, LookupRulesOverRangesAndOrder)
{
    CMapSink sink;
    const KQ_MSGMAP_ENTRY* entries = sink.GetKQMessageMap()->pEntries;
    struct Row {
        const char* name;
        uint32_t msg, code, id;
        int expectIndex;   // -1: no entry
    } rows[] = {
        {"first id of range", KQ_MSG_COMMAND, 0, 1203, 0},
        {"inside range; earlier entry wins", KQ_MSG_COMMAND, 0, 1204, 0},
        {"last id of range", KQ_MSG_COMMAND, 0, 1205, 0},
        {"past the range", KQ_MSG_COMMAND, 0, 1206, -1},
        {"below the range", KQ_MSG_COMMAND, 0, 1202, -1},
        {"notify code 2", KQ_MSG_NOTIFY, 2, 1206, 2},
        {"code must match", KQ_MSG_NOTIFY, 4, 1206, -1},
        {"message must match", KQ_MSG_UIMESSAGE, 0, 1203, -1},
        {"full 32-bit code", KQ_MSG_NOTIFY, 0x10002, 1400, 8},
        {"uimessage range", KQ_MSG_UIMESSAGE, KQ_MSG_UIMESSAGE, 11, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const KQ_MSGMAP_ENTRY* e = FindMessageMapEntry(entries, r.msg, r.code, r.id);
        if (r.expectIndex < 0) EXPECT_EQ(e, nullptr);
        else EXPECT_EQ(e, entries + r.expectIndex);
    }
    // A table whose first entry is the end marker finds nothing and lists no ids.
    CEmptyMapSink empty;
    EXPECT_EQ(FindMessageMapEntry(empty.GetKQMessageMap()->pEntries, KQ_MSG_COMMAND, 0, 0), nullptr);
    EXPECT_EQ(empty.GetThisMessageIDs(), nullptr);
    EXPECT_EQ(FindMessageMapEntry(nullptr, KQ_MSG_COMMAND, 0, 0), nullptr);
    // The map is built once: every call answers the same record.
    EXPECT_EQ(sink.GetKQMessageMap(), sink.GetKQMessageMap());
}

TEST(KQMessageMap, ExportedDispatchersCallBySignature)
{
    CMapSink sink;
    sink.Dlg_OnCommand(1205);
    sink.Dlg_OnCommand(1300);   // signature 2 is found but not called from a command
    sink.Dlg_OnCommand(1301);   // unknown signature: dropped
    sink.Dlg_OnCommand(999);    // no entry
    sink.Dlg_OnCommand(1500);
    EXPECT_EQ(sink.constCalls, 1);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].name, "range");

    sink.calls.clear();
    tagNMHDR header{};
    intptr_t result = 0;
    sink.OnNotifyClick(0x10002, 1206, &header, &result);   // the 16-bit cut finds code 2
    sink.OnNotifyClick(3, 1206, &header, &result);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].name, "notify");
    EXPECT_EQ(sink.calls[0].a, reinterpret_cast<uintptr_t>(&header));
    EXPECT_EQ(sink.calls[0].b, reinterpret_cast<uintptr_t>(&result));
    EXPECT_EQ(sink.calls[1].name, "notifyvoid");

    sink.calls.clear();
    sink.OnUIMessage(KQ_MSG_UIMESSAGE | 0x50000, 12, 77, -5);
    sink.OnUIMessage(KQ_MSG_COMMAND, 1203, 1, 2);   // (275, 273, id) has no entry
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].name, "user");
    EXPECT_EQ(sink.calls[0].a, 77u);
    EXPECT_EQ(intptr_t(sink.calls[0].b), -5);

    // Sinks without a map dispatch nothing.
    CNoMapSink none;
    none.Dlg_OnCommand(1);
    none.OnNotifyClick(2, 1206, nullptr, nullptr);
    none.OnUIMessage(275, 10, 0, 0);
    EXPECT_FALSE(KQ_DispatchWindowMessage(&none, KQ_MSG_COMMAND, 0, nullptr, 1));
}

TEST(KQMessageMap, WindowDispatchUsesFullCodeAndPassesDataAndId)
{
    CMapSink sink;
    int data = 0;
    EXPECT_FALSE(KQ_DispatchWindowMessage(&sink, KQ_MSG_NOTIFY, 0x10002, &data, 1206));   // no 16-bit cut
    EXPECT_TRUE(KQ_DispatchWindowMessage(&sink, KQ_MSG_NOTIFY, 0x10002, &data, 1400));
    EXPECT_TRUE(KQ_DispatchWindowMessage(&sink, KQ_MSG_COMMAND, 0, nullptr, 1300));
    EXPECT_TRUE(KQ_DispatchWindowMessage(&sink, KQ_MSG_NOTIFY, 2, &data, 1206));
    EXPECT_FALSE(KQ_DispatchWindowMessage(&sink, KQ_MSG_COMMAND, 0, nullptr, 1301));
    EXPECT_FALSE(KQ_DispatchWindowMessage(nullptr, KQ_MSG_COMMAND, 0, nullptr, 1203));
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0].name, "bigcode");
    EXPECT_EQ(sink.calls[1].name, "cmdsig2");
    EXPECT_EQ(sink.calls[1].a, 0u);
    EXPECT_EQ(sink.calls[1].b, 1300u);
    EXPECT_EQ(sink.calls[2].a, reinterpret_cast<uintptr_t>(&data));
    EXPECT_EQ(sink.calls[2].b, 1206u);
}

TEST(KQMessageMap, MessageIdListIsBuiltOnceAndShared)
{
    CMapSink sink;
    int* ids = sink.GetThisMessageIDs();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], 10);   // only the first id of a range
    EXPECT_EQ(ids[1], 20);
    EXPECT_EQ(ids[2], -1);
    EXPECT_EQ(sink.GetThisMessageIDs(), ids);

    CMapSink copy(sink);   // a copy shares the list
    EXPECT_EQ(copy.GetThisMessageIDs(), ids);

    // A dialog interface forwards to its sink; without a sink it answers null.
    CKQDialog withSink(&sink);
    int* again = withSink.GetThisMessageIDs();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[1], 20);
    EXPECT_EQ(ids[1], 20);   // the list handed out before stays readable
    CKQDialog noSink;
    EXPECT_EQ(noSink.GetThisMessageIDs(), nullptr);
    EXPECT_EQ(noSink.GetUIWnd(), nullptr);
}

TEST(KQMessageMap, CustomEventTypeAndRecognition)
{
    kqTestApp();
    EXPECT_GE(g_nKQCustomEventType, int(QEvent::User));
    EXPECT_LE(g_nKQCustomEventType, int(QEvent::MaxUser));
    EXPECT_EQ(g_nKQCustomEventType, KQ_CustomEventType());

    int data = 0;
    CKQCustomEvent ev(KQ_MSG_NOTIFY, 3, &data, 42);
    EXPECT_EQ(int(ev.type()), g_nKQCustomEventType);
    const CKQCustomEvent* as = KQ_AsCustomEvent(&ev);
    ASSERT_EQ(as, &ev);
    EXPECT_EQ(as->nMessage, int(KQ_MSG_NOTIFY));
    EXPECT_EQ(as->nCode, 3);
    EXPECT_EQ(as->pData, &data);
    EXPECT_EQ(as->nID, 42);

    // Another user event of a different type is not taken for a framework message.
    QEvent other(QEvent::Type(QEvent::registerEventType()));
    EXPECT_EQ(KQ_AsCustomEvent(&other), nullptr);
    QEvent plain(QEvent::User);
    EXPECT_EQ(KQ_AsCustomEvent(&plain), nullptr);
    EXPECT_EQ(KQ_AsCustomEvent(nullptr), nullptr);
}

}  // namespace
