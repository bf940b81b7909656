/*
 * Exercises the component system through GoogleTest: publishing and looking up factories, counting
 * references on the objects they make, sharing instances per server, and loading creators from
 * modules. Small fakes stand in for real components and clients, and report back through counters
 * or a call log that the tests read once references are dropped. Factory lookups pass through a
 * process-wide registry and report failure through the last error, so that error is set to a known
 * value before a call whose effect on it matters. Factories that are locals of a test are
 * withdrawn before it ends, since the registry answers their own addresses.
 */
#include "Baskel3/Error.h"
#include "Component/CComponentHelper.h"
#include "Component/CObjectTable.h"
#include "Component/ClassIDList.h"
#include "Component/ComponentError.h"
#include "Component/ComponentMap.h"
#include "Component/IClient.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/TComPtr.h"
#include "Component/TLocalFactory.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <limits.h>
#include <unistd.h>

using namespace Tavemo::Component;
using Tavemo::Baskel::CLibraryVersion;
using Tavemo::Baskel::flex_string;
using Tavemo::Baskel::getThreadError;
using Tavemo::Baskel::setThreadError;

namespace {

// Left as the last error before each call, to see whether the call changed it.
const int kUntouched = 77;

// A component interface as the media libraries declare theirs.
class IThing : public IUnknown {
public:
    class IFactory : public IFactoryUnknown {
    public:
        // The returned pointer is raw, and null on failure. Callers pass it through completeObject
        // or completeInstance, or insert it in an object table, before they count on its
        // references.
        virtual IThing* create(const flex_string& sourceType, const flex_string& targetType) = 0;
    };
    virtual int value() = 0;
};

// Counts its own disposal in an int owned by someone else, which must therefore outlive the
// object. A null counter is allowed, and CNamedThing uses that.
class CThing : public IThing {
public:
    CThing(int value, int* disposed) : m_value(value), m_disposed(disposed) {}
    // Ends with delete this, so instances must come from new. The counter is raised first because
    // m_disposed is a member and may not be read after the delete.
    void dispose() override
    {
        if (m_disposed)
            ++*m_disposed;
        delete this;
    }
    // The build is given as the text "45" and read back as the number 45 through m_build in the
    // reference counting test.
    CLibraryVersion getVersion() override { return CLibraryVersion("Thing", 1, 2, 3, "45", "Mar 17 2020"); }
    int value() override { return m_value; }

private:
    int m_value;
    int* m_disposed;
};

// Hands each thing the address of its own disposed counter, so the factory must outlive the things
// it makes. The class id pointer is kept without copying, so its text must outlive the factory
// too.
class CThingFactory : public IThing::IFactory {
public:
    explicit CThingFactory(const char* classId = "Local", int value = 0) : m_classId(classId), m_value(value) {}
    const char* getClassID() const override { return m_classId; }
    IThing* create(const flex_string& sourceType, const flex_string&) override
    {
        // The source type "FAIL" gives tests a creation that fails without throwing.
        if (sourceType == "FAIL")
            return nullptr;
        return new CThing(m_value, &disposed);
    }
    int disposed = 0;

private:
    const char* m_classId;
    int m_value;
};

// Creates, completes and wraps in one step. completeObject leaves the object with one reference
// and TComPtr takes that one over without adding another, so a fresh holder means a count of 1. A
// null from the factory passes through as a null holder, with completeObject setting the last
// error. The second argument is the client, here none.
TComPtr<IThing> makeThing(IThing::IFactory& factory, const char* source = "UNKNOWN")
{
    return TComPtr<IThing>(dynamic_cast<IThing*>(CComponentHelper::completeObject(factory.create(source, "MP464"))),
                           nullptr);
}

// Passes defaultServerInfo itself, which makes this a lookup in the local process. It does not
// reset the last error, so a caller that checks it must set it beforehand.
IFactoryUnknown* lookUp(const char* iid, const char* classId = "Local")
{
    IClient* client = reinterpret_cast<IClient*>(0x1);   // must be cleared by the lookup
    ClassID clsid{classId};
    IFactoryUnknown* f = CComponentHelper::getComponentFactory(iid, clsid, defaultServerInfo, client);
    EXPECT_EQ(client, nullptr);
    return f;
}

}  // namespace

// One registry walked through publication, replacement, withdrawal and the
// lookups between them; each row gives the factory the lookup must answer and
// the last error it must leave.
TEST(ComponentRegistry, PublishWithdrawLookupTable)
{
    CThingFactory a("Local", 1), b("Local", 2), other("Other", 3);
    enum Op { publish, withdraw, look };
    // Publish and withdraw rows use only factory and iid; look rows use iid, classId, expected and
    // lastError. Rows depend on the registry state left by the rows above them, so their order
    // matters.
    struct Step {
        const char* name;
        Op op;
        IFactoryUnknown* factory;   // to publish or withdraw
        const char* iid;
        const char* classId;
        IFactoryUnknown* expected;  // lookups
        int lastError;
    };
    // The error tells which part of the lookup failed: an unknown name gives
    // componentInterfaceNotFound, a known name without that class id gives componentClassNotFound.
    // A withdrawn class therefore gives the second error, as its name stays known. Publishing
    // replaces only a factory with the same class id, and withdrawing a replaced factory does not
    // disturb its successor.
    const std::vector<Step> steps = {
        {"name never published", look, nullptr, "RegTable.Thing", "Local", nullptr, componentInterfaceNotFound},
        {"publish a", publish, &a, "RegTable.Thing", nullptr, nullptr, 0},
        {"found", look, nullptr, "RegTable.Thing", "Local", &a, kUntouched},
        {"names are exact bytes", look, nullptr, "regtable.thing", "Local", nullptr, componentInterfaceNotFound},
        {"unknown class id", look, nullptr, "RegTable.Thing", "Remote", nullptr, componentClassNotFound},
        {"publish b over a", publish, &b, "RegTable.Thing", nullptr, nullptr, 0},
        {"last published wins", look, nullptr, "RegTable.Thing", "Local", &b, kUntouched},
        {"publish another class", publish, &other, "RegTable.Thing", nullptr, nullptr, 0},
        {"second class id", look, nullptr, "RegTable.Thing", "Other", &other, kUntouched},
        {"first class id still there", look, nullptr, "RegTable.Thing", "Local", &b, kUntouched},
        {"withdraw the replaced a", withdraw, &a, "RegTable.Thing", nullptr, nullptr, 0},
        {"b stays listed", look, nullptr, "RegTable.Thing", "Local", &b, kUntouched},
        {"withdraw b", withdraw, &b, "RegTable.Thing", nullptr, nullptr, 0},
        {"after withdrawal", look, nullptr, "RegTable.Thing", "Local", nullptr, componentClassNotFound},
        {"other class unaffected", look, nullptr, "RegTable.Thing", "Other", &other, kUntouched},
        {"publish a again", publish, &a, "RegTable.Thing", nullptr, nullptr, 0},
        {"found again", look, nullptr, "RegTable.Thing", "Local", &a, kUntouched},
        {"withdraw under a name never published", withdraw, &a, "RegTable.Nothing", nullptr, nullptr, 0},
        {"that name stays unknown", look, nullptr, "RegTable.Nothing", "Local", nullptr, componentInterfaceNotFound},
        {"null name", look, nullptr, nullptr, "Local", nullptr, componentInterfaceNotFound},
        {"null class id text", look, nullptr, "RegTable.Thing", nullptr, nullptr, componentClassNotFound},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        setThreadError(kUntouched);
        switch (s.op) {
        case publish:
            EXPECT_TRUE(s.factory->publishFactory(s.iid));
            break;
        case withdraw:
            // True does not mean that something was removed: the rows that withdraw the replaced a
            // and a name never published expect it as well.
            EXPECT_TRUE(s.factory->withdrawFactory(s.iid));
            break;
        case look:
            // The lookup must run before the last error is read, so the two checks stay in this
            // order.
            EXPECT_EQ(lookUp(s.iid, s.classId), s.expected);
            EXPECT_EQ(getThreadError(), s.lastError);
            break;
        }
    }

    // At this point a is listed as Local and other as Other. Although a was published again after
    // other, Local still comes first, so the list does not follow the latest publications.
    ClassIDList ids("RegTable.Thing");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_STREQ(ids[0].c_str(), "Local");
    EXPECT_STREQ(ids[1].c_str(), "Other");
    EXPECT_EQ(ClassIDList("RegTable.Nothing").size(), 0u);
    EXPECT_EQ(ClassIDList(nullptr).size(), 0u);
    // A death check runs its statement in a child process, so the abort leaves the registry and
    // factories of this process as they were. Valid indexes here are 0 and 1.
    EXPECT_DEATH(ids[2], "assertion");
    EXPECT_DEATH(ids[-1], "assertion");

    a.withdrawFactory("RegTable.Thing");
    other.withdrawFactory("RegTable.Thing");
}

// The libraries' factory template: listed under its name while it lives, builds the
// implementation from both type names, and answers null when the construction throws,
// whatever it throws.
class CNamedThing : public CThing {
public:
    // Encodes both type names in the value, so a test can see that they arrived in the right
    // order: "AVI" and "MP464" have 3 and 5 characters and give 3 * 10 + 5 = 35. The throws come
    // after the CThing base is built, so the factory meets a construction that fails halfway.
    CNamedThing(const flex_string& sourceType, const flex_string& targetType)
        : CThing(int(sourceType.size() * 10 + targetType.size()), nullptr)
    {
        if (sourceType == "THROW")
            throw std::runtime_error("no such source");
        if (sourceType == "NOMEM")
            throw std::bad_alloc();
    }
};
// A function rather than a plain string, because its address serves as a template argument, which
// a string literal cannot.
const char* namedThingInterfaceName() { return "Template.Thing"; }

TEST(ComponentRegistry, LocalFactoryTemplate)
{
    using CFactory = TLocalFactory<IThing, CNamedThing, &namedThingInterfaceName, flex_string, flex_string>;
    {
        // No publishFactory call is needed: constructing the template lists it under the name that
        // namedThingInterfaceName answers, and destroying it withdraws it.
        CFactory factory;
        setThreadError(kUntouched);
        EXPECT_EQ(lookUp("Template.Thing"), static_cast<IFactoryUnknown*>(&factory));
        EXPECT_STREQ(factory.getClassID(), "Local");
        TComPtr<IThing> thing = makeThing(factory, "AVI");   // target "MP464"
        ASSERT_TRUE(thing);
        EXPECT_EQ(thing->value(), 35);
        // Called directly rather than through makeThing, so the null seen here comes from the
        // factory itself and no exception reaches the caller.
        EXPECT_EQ(factory.create("THROW", "MP4"), nullptr);
        EXPECT_EQ(factory.create("NOMEM", "MP4"), nullptr);
    }
    setThreadError(kUntouched);
    EXPECT_EQ(lookUp("Template.Thing"), nullptr);
    // The name outlives its only factory in the registry, so the error concerns the class and not
    // the interface.
    EXPECT_EQ(getThreadError(), componentClassNotFound);
}

// Only defaultServerInfo itself (or client id -1) means this process; a remote
// server needs a client, which nothing here provides.
TEST(ComponentRegistry, RemoteLookupsFindNoClient)
{
    CThingFactory a;
    a.publishFactory("Remote.Thing");
    // Has the same field values at another address. Its row asks for the same published name as
    // the first row, so only the identity of the object decides the outcome.
    const ServerInfo copyOfDefault = defaultServerInfo;
    struct Case {
        const char* name;
        const char* iid;
        const ServerInfo* info;   // null: use the client id
        int clientId;
        bool found;
        int lastError;
    };
    const std::vector<Case> cases = {
        {"the default object", "Remote.Thing", &defaultServerInfo, 0, true, kUntouched},
        {"an equal copy is remote", "Remote.Thing", &copyOfDefault, 0, false, componentClientNotFound},
        {"client id -1", "Remote.Thing", nullptr, -1, true, kUntouched},
        {"another client id", "Remote.Thing", nullptr, 5, false, componentClientNotFound},
        {"client factories need the client side", "Client", &defaultServerInfo, 0, false,
         componentInterfaceNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IClient* client = reinterpret_cast<IClient*>(0x1);
        setThreadError(kUntouched);
        // Two overloads are tested with one table: a row with an info object selects the server
        // overload, a null info selects the one taking a client id. Both must clear the client
        // pointer, also when the lookup fails.
        IFactoryUnknown* f = c.info ? CComponentHelper::getComponentFactory(c.iid, localClassID, *c.info, client)
                                    : CComponentHelper::getComponentFactory(c.iid, localClassID, c.clientId, client);
        EXPECT_EQ(f != nullptr, c.found);
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(getThreadError(), c.lastError);
    }
    a.withdrawFactory("Remote.Thing");
}

TEST(ComponentRegistry, ErrorTextsRegisteredOnceAtFirstPublication)
{
    CThingFactory first;
    // Must precede the text lookups, because publishing a factory is what registers the texts.
    first.publishFactory("Texts.First");
    struct Text {
        int code;
        const char* text;
    };
    const std::vector<Text> texts = {
        {0x10030000, "Component error: interface not found!"},
        {0x10030001, "Component error: class not found!"},
        {0x10030002, "Component error: client not found!"},
        {0x10030003, "Component error: client not exist!"},
        {0x10030004, "Component error: not login yet!"},
        {0x10030005, "Component error: tring login!"},
        {0x10030006, "Component error: user's name not valid!"},
        {0x10030007, "Component error: password not valid!"},
        {0x10030008, "Component error: peer has been blocked!"},
        {0x10030009, "Component error: peer in blacklist!"},
        {0x1003000a, "Component error: user's name has been used!"},
        {0x1003000b, "Component error: too many connections!"},
        {0x1003000c, "Component error: no authority!"},
        {0x1003000d, "Component error: creating object failed!"},
        {0x1003000e, "Component error: getting instance failed!"},
        {0x1003000f, "Component error: login challenge!"},
        {0x10030010, ""},
        {0x10030015, "Component error: User or password not valid!"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(Tavemo::Baskel::lookupErrorText(t.code), t.text) << std::hex << t.code;

    // A library's own text for one of the codes survives later publications.
    Tavemo::Baskel::registerErrorText(componentClassNotFound, "replaced by a library");
    CThingFactory second;
    second.publishFactory("Texts.Second");
    EXPECT_EQ(Tavemo::Baskel::lookupErrorText(componentClassNotFound), "replaced by a library");

    first.withdrawFactory("Texts.First");
    second.withdrawFactory("Texts.Second");
}

TEST(ComponentObjects, TComPtrCountsReferencesAndDisposesOnce)
{
    CThingFactory factory("Local", 42);
    factory.publishFactory("Refs.Thing");
    IClient* client = nullptr;
    // The registry answers the general factory type, while create is declared only in
    // IThing::IFactory, hence the cast down.
    IThing::IFactory* found = dynamic_cast<IThing::IFactory*>(
        CComponentHelper::getComponentFactory("Refs.Thing", localClassID, defaultServerInfo, client));
    ASSERT_NE(found, nullptr);

    {
        TComPtr<IThing> first = makeThing(*found);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->value(), 42);
        EXPECT_EQ(first->getVersion().m_build, 45);
        {
            TComPtr<IThing> second(first);
            // Raw calls return the new count, which makes the number of holders visible: first and
            // second give 2, so adding one answers 3. Each raw add is paired with a release; an
            // unpaired one would keep the object from being disposed when the holders go.
            EXPECT_EQ(first->addReference(), 3);
            EXPECT_EQ(first->releaseReference(), 2);
            TComPtr<IThing> third;
            EXPECT_FALSE(third);
            EXPECT_TRUE(!third);
            third = second;                 // 3 holders
            third = third;                  // self-assignment keeps the count
            EXPECT_EQ(first->addReference(), 4);
            // Gives back the reference added on the line before, through a different holder of the
            // same object. The count drops from 4 to 3, for first, second and third.
            EXPECT_EQ(CComponentHelper::releaseComponent(third.operator->()), 3);
            third = TComPtr<IThing>();      // gives its reference back
            // Answers 3 only because emptying third brought the count down to 2.
            EXPECT_EQ(CComponentHelper::retainComponent(first.operator->()), 3);
            EXPECT_EQ(CComponentHelper::releaseComponent(first.operator->()), 2);
        }
        EXPECT_EQ(factory.disposed, 0);
    }
    EXPECT_EQ(factory.disposed, 1);

    // A failed create leaves a null holder and "creating object failed".
    setThreadError(kUntouched);
    // create answers null for "FAIL", and completeObject turns that into the last error checked
    // below.
    TComPtr<IThing> failed = makeThing(*found, "FAIL");
    EXPECT_FALSE(failed);
    EXPECT_EQ(getThreadError(), componentCreateObjectFailed);

    setThreadError(kUntouched);
    EXPECT_EQ(CComponentHelper::completeInstance(nullptr), nullptr);
    EXPECT_EQ(getThreadError(), componentGetInstanceFailed);
    EXPECT_EQ(CComponentHelper::retainComponent(nullptr), 0);
    EXPECT_EQ(CComponentHelper::releaseComponent(nullptr), 0);

    // A shared instance handed out twice through completeInstance carries two references.
    IUnknown* shared = CComponentHelper::completeInstance(found->create("X", "Y"));
    // Each pass through completeInstance accounts for one reference, so two releases are needed:
    // the first answers 1, the second answers 0 and disposes the object.
    EXPECT_EQ(CComponentHelper::completeInstance(shared), shared);
    EXPECT_EQ(shared->releaseReference(), 1);
    EXPECT_EQ(shared->releaseReference(), 0);
    EXPECT_EQ(factory.disposed, 2);

    // Counting down without destruction.
    IUnknown* counted = CComponentHelper::completeObject(found->create("X", "Y"));
    counted->addReference();
    // The count goes from 1 after completeObject to 2 with addReference and back to 1 here, so the
    // object must still be alive for the release that follows.
    EXPECT_EQ(decreaseRefCount(counted), 1);
    EXPECT_EQ(factory.disposed, 2);
    EXPECT_EQ(counted->releaseReference(), 0);
    EXPECT_EQ(factory.disposed, 3);

    // These functions insist on an object and abort on null, unlike retainComponent and
    // releaseComponent, which answer 0. The backslashes make the parentheses literal in the
    // pattern.
    EXPECT_DEATH(decreaseRefCount(nullptr), "assertion \\(object\\)");
    EXPECT_DEATH(makeInstanceForTable(nullptr), "assertion \\(object\\)");
    EXPECT_DEATH(setObjectTable(nullptr, nullptr), "assertion \\(object\\)");
    factory.withdrawFactory("Refs.Thing");
}

// Copies made and dropped on many threads at once still dispose the object
// exactly once, after the last holder.
TEST(ComponentObjects, ConcurrentCopiesDisposeOnce)
{
    CThingFactory factory("Local", 5);
    {
        TComPtr<IThing> shared = makeThing(factory);
        std::vector<std::thread> threads;
        for (int n = 0; n < 6; ++n) {
            // Captures the holder by value, so each thread owns a reference of its own for as long
            // as it runs. Each round adds two short-lived holders, copy and another, which over 6
            // threads makes 6 * 20000 * 2 = 240000 of them contending for one count.
            threads.emplace_back([shared] {
                for (int i = 0; i < 20000; ++i) {
                    TComPtr<IThing> copy(shared);
                    TComPtr<IThing> another;
                    another = copy;
                }
            });
        }
        // After the joins the last holder is on the test's own thread, so dispose runs there and
        // the plain int counter is read and written without locking.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(factory.disposed, 0);
        // Answers 2 only if every reference taken by the threads was returned, leaving shared as
        // the single holder.
        EXPECT_EQ(shared->addReference(), 2);
        EXPECT_EQ(shared->releaseReference(), 1);
    }
    EXPECT_EQ(factory.disposed, 1);
}

namespace {

// Records the calls that matter in a log owned by the test, which must outlive the client. The log
// shows both how often a call came and in what order.
class CFakeClient : public IClient {
public:
    CFakeClient(int context, std::vector<std::string>* calls) : m_context(context), m_calls(calls) {}
    void dispose() override
    {
        m_calls->push_back("dispose");
        delete this;
    }
    CLibraryVersion getVersion() override { return CLibraryVersion("Client", 0, 0, 0, "", ""); }
    bool checkBroken() override { return false; }
    bool login() override { return true; }
    bool logout() override
    {
        m_calls->push_back("logout");
        return true;
    }
    // Logged so that a test can tell how many times the context was fetched, besides which value
    // was published.
    bool getCallContext(int& context) override
    {
        m_calls->push_back("context");
        context = m_context;
        return true;
    }

private:
    int m_context;
    std::vector<std::string>* m_calls;
};

}  // namespace

// The client word of a TComPtr: its call context is published before each
// member access, and its last release logs it out.
TEST(ComponentObjects, ClientHeldBesideTheObject)
{
    // Expects the slot to start at 0, so no earlier test in the process may have published a
    // client context.
    EXPECT_EQ(CComponentHelper::getClientContext(), 0);
    EXPECT_FALSE(CComponentHelper::applyClientContext(nullptr));
    EXPECT_EQ(CComponentHelper::getClientContext(), 0);

    std::vector<std::string> calls;
    CThingFactory factory("Local", 7);
    {
        // Completed like any other component, so the client starts with one reference, which the
        // holder below takes over together with the thing's.
        IClient* client = dynamic_cast<IClient*>(CComponentHelper::completeObject(new CFakeClient(1234, &calls)));
        TComPtr<IThing> thing(
            dynamic_cast<IThing*>(CComponentHelper::completeObject(factory.create("A", "B"))), client);
        EXPECT_EQ(thing->value(), 7);
        EXPECT_EQ(CComponentHelper::getClientContext(), 1234);
        // One member access fetches the context once. Copying and dropping a holder, as below,
        // fetches nothing and does not log out while thing still holds the client.
        EXPECT_EQ(calls, std::vector<std::string>{"context"});
        {
            TComPtr<IThing> copy(thing);   // the client is shared too
        }
        EXPECT_EQ(calls, std::vector<std::string>{"context"});
        EXPECT_FALSE(CComponentHelper::applyClientContext(nullptr));
        EXPECT_EQ(CComponentHelper::getClientContext(), 1234) << "a null client leaves the slot alone";
    }
    EXPECT_EQ(factory.disposed, 1);
    // Logout has to come before dispose, since the client deletes itself there.
    EXPECT_EQ(calls, (std::vector<std::string>{"context", "logout", "dispose"}));
}

namespace {

class ValueMatcher : public Detail::CObjectTable::Matcher {
public:
    explicit ValueMatcher(int value) : m_value(value) {}
    // The cast is used unchecked, so a table searched with this matcher may hold only objects that
    // implement IThing.
    bool match(IUnknown* object) override { return dynamic_cast<IThing*>(object)->value() == m_value; }

private:
    int m_value;
};

}  // namespace

TEST(ComponentObjects, ObjectTableHandsOutSharedInstances)
{
    CThingFactory one("Local", 1), two("Local", 2);
    Detail::CObjectTable table;
    IUnknown* a = one.create("", "");
    IUnknown* b = two.create("", "");
    table.insert(a);   // the table takes the creation references
    table.insert(b);
    EXPECT_EQ(table.count(), 2u);
    EXPECT_EQ(table.get(1), b);

    ValueMatcher wantsTwo(2), wantsThree(3);
    EXPECT_EQ(table.find(wantsThree), nullptr);
    // find adds a reference for the caller, while get does not. With the table's own reference b
    // now has 2, so the releases below answer 1 and then 0.
    IUnknown* found = table.find(wantsTwo);
    ASSERT_EQ(found, b);
    // completeObject leaves a table's objects alone: the table counted already.
    EXPECT_EQ(CComponentHelper::completeObject(found), b);
    EXPECT_EQ(found->releaseReference(), 1);
    EXPECT_EQ(table.count(), 2u);
    EXPECT_EQ(found->releaseReference(), 0);
    EXPECT_EQ(two.disposed, 1);
    EXPECT_EQ(table.count(), 1u) << "the last release takes it out of the table";
    // With b gone, a is the only entry and index 1 is out of range.
    EXPECT_EQ(table.get(0), a);
    EXPECT_DEATH(table.get(1), "assertion");

    // Takes the entry out without releasing the reference the table held. That one is left for the
    // test to return, and the link to the table is cleared first so that the last release treats a
    // as an object outside any table.
    table.erase(a);
    EXPECT_EQ(table.count(), 0u);
    setObjectTable(a, nullptr);
    EXPECT_EQ(a->releaseReference(), 0);
    EXPECT_EQ(one.disposed, 1);
}

namespace {

// Shared by both widget creators. Comparing the two totals shows whether a request made a new
// object or reused one, and whether every object made was disposed.
int g_widgetsMade = 0;
int g_widgetsDisposed = 0;

// Stores the port as the value, or -1 without a server, so a test can see which request an
// instance was made for.
IUnknown* makeWidget(const ServerInfo* info)
{
    ++g_widgetsMade;
    return new CThing(info ? info->port : -1, &g_widgetsDisposed);
}

IUnknown* makeOtherWidget(const ServerInfo*)
{
    ++g_widgetsMade;
    return new CThing(99, &g_widgetsDisposed);
}

IUnknown* makeNothing(const ServerInfo*) { return nullptr; }

int valueOf(IUnknown* object) { return dynamic_cast<IThing*>(object)->value(); }

}  // namespace

TEST(ComponentNamedRegistry, SharedInstancesPerServer)
{
    EXPECT_TRUE(registerComponent("Widget", &makeWidget));

    // The ServerInfo objects point into these strings, also when copied, so the strings must stay
    // alive and unchanged. host1 and host1Again hold the same text in separate storage, so a match
    // has to come from comparing the text.
    std::string host1 = "10.0.0.1", host1Again = "10.0.0.1", user = "admin";
    ServerInfo server1{};
    server1.host = host1.c_str();
    server1.port = 8000;
    server1.userName = user.c_str();
    ServerInfo sameServer{};   // equal fields in other storage
    sameServer.host = host1Again.c_str();
    sameServer.port = 8000;
    sameServer.userName = "admin";
    sameServer.field9 = "ignored for matching";
    ServerInfo otherPort = server1;
    otherPort.port = 8001;
    ServerInfo nullTexts{};    // a null text matches ""
    ServerInfo emptyTexts{};
    emptyTexts.host = "";
    emptyTexts.userName = "";

    IUnknown* local = getComponentInstance("Widget", nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(valueOf(local), -1);
    EXPECT_EQ(getComponentInstance("Widget", nullptr), local);
    IUnknown* remote = getComponentInstance("Widget", &server1);
    EXPECT_NE(remote, local);
    EXPECT_EQ(valueOf(remote), 8000);
    EXPECT_EQ(getComponentInstance("Widget", &sameServer), remote);
    IUnknown* remote2 = getComponentInstance("Widget", &otherPort);
    EXPECT_NE(remote2, remote);
    IUnknown* blank = getComponentInstance("Widget", &nullTexts);
    EXPECT_EQ(getComponentInstance("Widget", &emptyTexts), blank);
    // Seven requests made four objects: local, remote, remote2 and blank. local, remote and blank
    // were each requested twice and so carry two references.
    EXPECT_EQ(g_widgetsMade, 4);

    // Each instance goes with its last reference, and a later request makes a new one.
    EXPECT_EQ(local->releaseReference(), 1);
    EXPECT_EQ(g_widgetsDisposed, 0);
    EXPECT_EQ(CComponentHelper::releaseComponent(local), 0);
    EXPECT_EQ(g_widgetsDisposed, 1);
    IUnknown* fresh = getComponentInstance("Widget", nullptr);
    EXPECT_EQ(g_widgetsMade, 5);
    // remote and blank appear twice because each holds two references. The loop disposes four
    // objects, which with local brings the total to 5.
    for (IUnknown* o : {fresh, remote, remote, remote2, blank, blank})
        o->releaseReference();
    EXPECT_EQ(g_widgetsDisposed, 5);

    // Objects that are not shared: a new one each time, gone with their last reference.
    IUnknown* own1 = createComponentObject("Widget", nullptr);
    IUnknown* own2 = createComponentObject("Widget", &server1);
    EXPECT_NE(own1, own2);
    EXPECT_EQ(g_widgetsMade, 7);
    own1->releaseReference();
    own2->releaseReference();
    EXPECT_EQ(g_widgetsDisposed, 7);

    // Registering again replaces the creator (with a warning).
    EXPECT_TRUE(registerComponent("Widget", &makeOtherWidget));
    IUnknown* replaced = createComponentObject("Widget", nullptr);
    EXPECT_EQ(valueOf(replaced), 99);
    replaced->releaseReference();

    // A creator that answers null is valid to register; both ways of asking then answer null, as
    // does a null component name.
    EXPECT_TRUE(registerComponent("Nothing", &makeNothing));
    EXPECT_EQ(getComponentInstance("Nothing", nullptr), nullptr);
    EXPECT_EQ(createComponentObject("Nothing", nullptr), nullptr);
    EXPECT_EQ(getComponentInstance(nullptr, nullptr), nullptr);
}

namespace {

// Reads the program's path from Linux's /proc and cuts it at the last slash, so /opt/t/run gives
// /opt/t. readlink adds no terminating zero, so the string is built from the returned length; a
// failed call gives an empty string.
std::string programFolder()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

// Builds lib<name>.so beside the test program from source, with the system compiler.
bool buildModule(const std::string& name, const std::string& source, remuxel_test::TempDir& dir)
{
    std::string src = dir.file(name + ".c");
    if (!remuxel_test::writeFile(src, source))
        return false;
    remuxel_test::ProcessResult r =
        remuxel_test::runProcess({"cc", "-shared", "-fPIC", "-o", programFolder() + "/lib" + name + ".so", src});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0;
}

}  // namespace

// Modules are found beside the program only, by a name that cannot leave its folder.
TEST(ComponentNamedRegistry, DynamicCreatorsFromTheProgramFolder)
{
    struct Case {
        const char* name;
        const char* component;
    };
    const std::vector<Case> refused = {
        {"no module", "NoSuchComponentModule"},
        {"path outside the folder", "../lib/Evil"},
        {"absolute path", "/tmp/Evil"},
        {"empty name", ""},
        {"module name longer than 31 characters", "AVeryLongComponentNameThatGoesOn"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getDynamicCreator(c.component), nullptr);
        EXPECT_EQ(getComponentInstance(c.component, nullptr), nullptr);
    }
    EXPECT_EQ(getDynamicCreator(nullptr), nullptr);

    // Placed after the refused names, so those are checked even where no compiler is installed.
    if (!remuxel_test::haveProgram("cc"))
        GTEST_SKIP() << "no C compiler to build a module with";
    remuxel_test::TempDir dir("modules");
    // The process id keeps two runs from the same program folder from overwriting each other's
    // modules. With the id 4321 the file is libProbe4321.so and its function
    // createProbe4321Object.
    const std::string name = "Probe" + std::to_string(::getpid());
    const std::string wrong = "Wrong" + std::to_string(::getpid());
    // The creator answers a marker address; the test never dereferences it.
    ASSERT_TRUE(buildModule(name, "void* create" + name + "Object(const void* info) { (void)info; return (void*)0x5eed; }\n",
                            dir));
    ASSERT_TRUE(buildModule(wrong, "int somethingElse(void) { return 1; }\n", dir));

    ComponentCreator creator = getDynamicCreator(name.c_str());
    ComponentCreator missing = getDynamicCreator(wrong.c_str());   // module without create<name>Object
    // The files are removed before the assertion on creator, which returns from the test when it
    // fails and would leave them in the program folder. Both lookups must already have run by
    // then, as they need the files.
    std::remove((programFolder() + "/lib" + name + ".so").c_str());
    std::remove((programFolder() + "/lib" + wrong + ".so").c_str());
    ASSERT_NE(creator, nullptr);
    // Compared as a number, since the marker is not the address of an object and must not be
    // released or used as one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(creator(nullptr)), 0x5eedu);
    EXPECT_EQ(missing, nullptr);
    // Loaded modules stay loaded, also once their file is gone.
    EXPECT_EQ(getDynamicCreator(name.c_str()), creator);
}
