// The client side of component lookups with a fake client factory: a client
// is reused only for a server description equal in every field (credentials
// included), logged in and logged in again when broken, dropped when idle,
// and tells its status procedures about an abort. Also the object tables
// under concurrent release. Idle times follow a fake timer clock.
#include "Baskel3/CTime.h"
#include "Baskel3/CTimer.h"
#include "Baskel3/CTimerManager.h"
#include "Baskel3/Error.h"
#include "Baskel3/Log.h"
#include "Component/CComponentHelper.h"
#include "Component/CObjectTable.h"
#include "Component/ClientFactory.h"
#include "Component/ComponentError.h"
#include "Component/IClient.h"
#include "Component/IClientFactoryWrap.h"
#include "Component/IFactoryUnknown.h"
#include "Component/TComPtr.h"

#include "../Src/Component/ClientStatusSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tavemo::Component;
using Tavemo::Baskel::CLibraryVersion;
using Tavemo::Baskel::CTimer;
using Tavemo::Baskel::CTimerManager;
using Tavemo::Baskel::flex_string;
using Tavemo::Baskel::getThreadError;
using Tavemo::Baskel::setThreadError;

namespace {

// The timer clock, far above the system's and moved only by the tests.
std::atomic<uint64_t> g_now{Tavemo::Baskel::CTime::getCurrentMilliSecond() + 1000000000ull};
uint64_t fakeNow() { return g_now.load(); }
// Runs while the file's globals are initialised, after g_now above it, so the manager gets a clock
// that already has its start value.
const bool g_fakeClockInstalled = (CTimerManager::replaceClock(CTimerManager::Clock(&fakeNow)), true);

bool waitUntil(const std::function<bool()>& done)
{
    // Measured on the system's steady clock, as the fake one moves only when a test moves it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Used both as the password of the server description and as the text that must not turn up in any
// captured log line.
const char* const kPassword = "s3cret-Pa55";

// What the fake server side saw.
struct Server {
    // The counters and switches are atomic because clients are also given up from a timer
    // callback, on another thread than the test. Tests flip the switches between lookups to choose
    // what the next one meets.
    std::atomic<int> made{0};
    std::atomic<int> logins{0};
    std::atomic<int> logouts{0};
    std::atomic<int> disposed{0};
    std::atomic<int> brokenChecks{0};
    std::atomic<bool> refuseLogin{false};
    std::atomic<bool> broken{false};
    std::atomic<bool> refuseCreate{false};
    // Raised for each client made, so every client has a context of its own, starting with 100.
    std::atomic<int> nextContext{100};
};

class CFakeRemoteClient : public IClient {
public:
    CFakeRemoteClient(Server& server, int context) : m_server(server), m_context(context) {}
    // Ends the object's life, so clients must come from new. The count goes first because the
    // server is reached through a member that the delete destroys.
    void dispose() override
    {
        ++m_server.disposed;
        delete this;
    }
    CLibraryVersion getVersion() override { return CLibraryVersion("FakeClient", 1, 0, 0, "1", "Mar 17 2020"); }
    bool checkBroken() override
    {
        ++m_server.brokenChecks;
        // Reading the switch also clears it: a client is reported broken once, and the check after
        // the new login finds it usable again.
        return m_server.broken.exchange(false);
    }
    bool login() override
    {
        ++m_server.logins;
        if (m_server.refuseLogin.load()) {
            // The lookup is expected to leave this error for its caller, so it is set here just as
            // a real client would explain a refusal.
            setThreadError(componentPasswordNotValid);
            return false;
        }
        return true;
    }
    bool logout() override
    {
        ++m_server.logouts;
        return true;
    }
    bool getCallContext(int& context) override
    {
        context = m_context;
        return true;
    }

private:
    Server& m_server;
    int m_context;
};

class CFakeClientFactory : public IClient::IFactory {
public:
    CFakeClientFactory(const char* classId, Server& server) : m_classId(classId), m_server(server) {}
    const char* getClassID() const override { return m_classId; }
    IClient* create(const ServerInfo&) override
    {
        // Refuses before counting, so made holds only clients that exist; the tear-down compares
        // that number with the disposed ones.
        if (m_server.refuseCreate.load())
            return nullptr;
        ++m_server.made;
        return new CFakeRemoteClient(m_server, m_server.nextContext++);
    }

private:
    const char* m_classId;
    Server& m_server;
};

// A component of the remote server kind.
class IThing : public IUnknown {
public:
    class IFactory : public IFactoryUnknown {
    public:
        virtual IThing* create() = 0;
    };
};

class CThingFactory : public IThing::IFactory {
public:
    explicit CThingFactory(const char* classId) : m_classId(classId) {}
    const char* getClassID() const override { return m_classId; }
    // The tests look up this factory and compare its address but do not make a thing with it.
    IThing* create() override { return nullptr; }

private:
    const char* m_classId;
};

ServerInfo serverA()
{
    // Starts with every field zero or null, so a test row that sets one of the fields left out
    // here makes a real difference.
    ServerInfo info{};
    info.host = "10.0.0.5";
    info.port = 8000;
    info.userName = "admin";
    info.password = kPassword;
    info.field11 = "token-a";
    info.field17 = 1;
    info.field20 = "key-a";
    return info;
}

// Publishes a client factory for "NVR" and things of "NVR.camera" and
// "NVR.dome"; checks on the way out that every client made has gone.
class ClientTest : public ::testing::Test {
protected:
    ClientTest() : clients("NVR", server), camera("NVR.camera"), dome("NVR.dome") {}
    void SetUp() override
    {
        // The client factory is listed under "Client" with the class ID "NVR". The thing factories
        // share one interface name and differ in class ID; the part before the dot leads to the
        // client factory.
        clients.publishFactory("Client");
        camera.publishFactory("Remote.Thing");
        dome.publishFactory("Remote.Thing");
    }
    void TearDown() override
    {
        EXPECT_EQ(server.disposed.load(), server.made.load()) << "a client was left behind";
        clients.withdrawFactory("Client");
        camera.withdrawFactory("Remote.Thing");
        dome.withdrawFactory("Remote.Thing");
    }

    // Looks up a thing factory together with the client for the server. A client that is returned
    // carries a reference, which the caller gives back with releaseComponent.
    IClient* lookUp(const ServerInfo& info, const char* clsid = "NVR.camera", IFactoryUnknown** factory = nullptr)
    {
        // Starts with a pointer that is neither null nor valid, so the check below also proves
        // that a failed lookup overwrites it with null.
        IClient* client = reinterpret_cast<IClient*>(0x1);
        IFactoryUnknown* f = CComponentHelper::getComponentFactory("Remote.Thing", ClassID{clsid}, info, client);
        if (factory)
            *factory = f;
        EXPECT_EQ(f == nullptr, client == nullptr);
        return client;
    }

    // Declared before the client factory, which keeps a reference to it: members are constructed
    // in this order and destroyed in reverse.
    Server server;
    CFakeClientFactory clients;
    CThingFactory camera;
    CThingFactory dome;
};

TEST_F(ClientTest, ReusedOnlyForAnEqualServerDescription)
{
    struct Row {
        const char* name;
        std::function<void(ServerInfo&)> change;
        const char* clsid;
        bool reused;
    };
    const std::vector<Row> rows = {
        {"equal fields in another object", [](ServerInfo&) {}, "NVR.camera", true},
        {"another component of the same server kind", [](ServerInfo&) {}, "NVR.dome", true},
        {"another password", [](ServerInfo& i) { i.password = "other"; }, "NVR.camera", false},
        {"no password", [](ServerInfo& i) { i.password = nullptr; }, "NVR.camera", false},
        {"another user", [](ServerInfo& i) { i.userName = "guest"; }, "NVR.camera", false},
        {"another host", [](ServerInfo& i) { i.host = "10.0.0.6"; }, "NVR.camera", false},
        {"another port", [](ServerInfo& i) { i.port = 8001; }, "NVR.camera", false},
        {"field 11", [](ServerInfo& i) { i.field11 = "token-b"; }, "NVR.camera", false},
        {"field 17", [](ServerInfo& i) { i.field17 = 2; }, "NVR.camera", false},
        {"field 20", [](ServerInfo& i) { i.field20 = "key-b"; }, "NVR.camera", false},
        {"field 15", [](ServerInfo& i) { i.field15 = 1; }, "NVR.camera", false},
        {"a null text equals an empty one", [](ServerInfo& i) { i.field9 = ""; }, "NVR.camera", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server object lives through all rows, so each row compares with the number it
        // started from.
        const int made = server.made.load();
        const ServerInfo a = serverA();
        ServerInfo b = serverA();
        row.change(b);
        IFactoryUnknown* factory = nullptr;
        IClient* first = lookUp(a, "NVR.camera", &factory);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(factory, static_cast<IFactoryUnknown*>(&camera));
        IClient* second = lookUp(b, row.clsid);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first == second, row.reused);
        // One client serves both lookups if the descriptions are equal; otherwise the second
        // lookup makes its own.
        EXPECT_EQ(server.made.load() - made, row.reused ? 1 : 2);
        // releaseComponent answers the number of references left. A shared client goes from 2 to 1
        // and then to 0, while two separate clients go to 0 each.
        EXPECT_EQ(CComponentHelper::releaseComponent(second), row.reused ? 1 : 0);
        EXPECT_EQ(CComponentHelper::releaseComponent(first), 0);
        // The last release disposes of the client at once, so the next row starts without a listed
        // client that it could find by accident.
        EXPECT_EQ(server.disposed.load(), server.made.load());
    }
    EXPECT_EQ(server.logouts.load(), server.made.load());
}

TEST_F(ClientTest, ClientsOfOtherServerKindsAreNeverUsed)
{
    // An arbitrary value put in place first, so that the code read afterwards must come from the
    // failed lookup. The same is done before other failures below.
    setThreadError(77);
    // "NVRX" begins with "NVR" but must not match it: the server kind is compared as a whole.
    EXPECT_EQ(lookUp(serverA(), "NVRX.camera"), nullptr) << "no client factory for NVRX";
    EXPECT_EQ(getThreadError(), componentClientNotFound);
    EXPECT_EQ(server.made.load(), 0);

    // Now the client factory is found but makes nothing, which is told apart from a missing
    // factory by another error.
    server.refuseCreate = true;
    EXPECT_EQ(lookUp(serverA()), nullptr);
    EXPECT_EQ(getThreadError(), componentClientNotExist);
    server.refuseCreate = false;

    IClient* client = lookUp(serverA());
    ASSERT_NE(client, nullptr);
    IClient* none = nullptr;
    setThreadError(77);
    // The class ID and the server are both known, but no factory is listed under this interface
    // name. The release below still answers 0, so the failed lookup took no reference on the
    // client that was already there.
    EXPECT_EQ(CComponentHelper::getComponentFactory("Remote.Other", ClassID{"NVR.camera"}, serverA(), none),
              nullptr);
    EXPECT_EQ(getThreadError(), componentInterfaceNotFound);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CComponentHelper::releaseComponent(client), 0);
}

// Log lines of every thread; static, as a line of another thread may still
// arrive after the print function was taken away.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

void captureLine(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.push_back(line);
}

TEST_F(ClientTest, LoginAndReloginWithoutSecretsInTheLog)
{
    // The debug level lets as much as possible through, which gives the search for the password
    // more lines to look at.
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_DEBUG);
    Tavemo::Baskel::setPrintFunction(Tavemo::Baskel::PrintProc(&captureLine));

    // A refused login answers nothing, leaves the login's error, and keeps
    // the client listed for the next lookup.
    server.refuseLogin = true;
    setThreadError(77);
    EXPECT_EQ(lookUp(serverA()), nullptr);
    EXPECT_EQ(getThreadError(), componentPasswordNotValid);
    EXPECT_EQ(server.made.load(), 1);
    EXPECT_EQ(server.logins.load(), 1);
    EXPECT_EQ(server.disposed.load(), 0);

    server.refuseLogin = false;
    // The client whose login was refused is found again and logged in: two logins, but still one
    // client made.
    IClient* client = lookUp(serverA());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(server.made.load(), 1) << "the listed client is logged in now";
    EXPECT_EQ(server.logins.load(), 2);

    IClient* again = lookUp(serverA());
    EXPECT_EQ(again, client);
    EXPECT_EQ(server.logins.load(), 2) << "a usable client is not logged in again";
    // Only the third lookup met a client that was logged in already, so only that one had to ask
    // whether it was broken.
    EXPECT_EQ(server.brokenChecks.load(), 1);

    server.broken = true;
    IClient* relogged = lookUp(serverA());
    // The new login happens on the same object, so the pointers handed out earlier stay valid.
    EXPECT_EQ(relogged, client);
    EXPECT_EQ(server.logins.load(), 3) << "a broken client is logged in again";

    // By call context.
    int context = -1;
    client->getCallContext(context);
    IClient* byId = nullptr;
    // This form of the lookup names the client by its call context instead of a server
    // description, and adds a reference like the others.
    EXPECT_NE(CComponentHelper::getComponentFactory("Remote.Thing", ClassID{"NVR.camera"}, context, byId), nullptr);
    EXPECT_EQ(byId, client);
    IClient* unknown = nullptr;
    setThreadError(77);
    // Only one client exists, so a context 1000 higher belongs to nobody.
    EXPECT_EQ(CComponentHelper::getComponentFactory("Remote.Thing", ClassID{"NVR.camera"}, context + 1000, unknown),
              nullptr);
    EXPECT_EQ(getThreadError(), componentClientNotFound);

    // Four lookups returned the same client, so the answers count down 3, 2, 1, 0. The logout
    // comes with the last release and not before.
    EXPECT_EQ(CComponentHelper::releaseComponent(byId), 3);
    EXPECT_EQ(CComponentHelper::releaseComponent(relogged), 2);
    EXPECT_EQ(CComponentHelper::releaseComponent(again), 1);
    EXPECT_EQ(server.logouts.load(), 0);
    EXPECT_EQ(CComponentHelper::releaseComponent(client), 0);
    EXPECT_EQ(server.logouts.load(), 1);
    EXPECT_EQ(server.disposed.load(), 1);

    // Takes the capture away before the lines are read. The lock below is still needed for a
    // thread that is just delivering one.
    Tavemo::Baskel::setPrintFunction(Tavemo::Baskel::PrintProc());
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_WARN);
    std::lock_guard<std::mutex> guard(g_linesLock);
    bool loginFailureLogged = false;
    for (const std::string& line : g_lines) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        // Finding the message of the refused login shows that the capture worked; otherwise an
        // empty log would pass the password check. The text is matched letter by letter, with its
        // wording as it is logged.
        loginFailureLogged = loginFailureLogged || line.find("could not been generated because log failed") !=
                                                       std::string::npos;
    }
    EXPECT_TRUE(loginFailureLogged);
}

// Advances the timer clock and returns once every timer call due before the
// new time has been handed out (see the timer tests).
void advanceAndSettle(uint64_t milliseconds)
{
    std::atomic<int> calls{0};
    struct Count {
        std::atomic<int>* calls;
        void on(uint32_t) { ++*calls; }
    } count{&calls};
    CTimer sentinel("Sentinel");
    // Started before the clock moves, so it is due one millisecond before the new time. Once it
    // has been called, the calls due earlier have been handed out, though they may still be
    // running on their workers.
    ASSERT_TRUE(sentinel.start(CTimer::Proc(&Count::on, &count), static_cast<uint32_t>(milliseconds - 1)));
    g_now.fetch_add(milliseconds);
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
}

// Sets up three clients for different hosts, one idle and two held, and moves the clock past the
// limit. Only the idle one may go.
TEST_F(ClientTest, IdleClientsAreDroppedAfterFiveMinutes)
{
    // Never logged in and held by nobody but the list: idle.
    server.refuseLogin = true;
    EXPECT_EQ(lookUp(serverA()), nullptr);
    server.refuseLogin = false;
    // Logged in and held: never idle.
    ServerInfo other = serverA();
    other.host = "10.0.0.9";
    IClient* held = lookUp(other);
    ASSERT_NE(held, nullptr);
    // Made by create and held by its maker: never idle.
    IClient* none = nullptr;
    // Under "Client" the lookup returns the wrapper of the client factory and needs no server, so
    // the default description is passed and the client argument stays unused.
    IClientFactoryWrap* wrapper = dynamic_cast<IClientFactoryWrap*>(
        CComponentHelper::getComponentFactory("Client", ClassID{"NVR"}, defaultServerInfo, none));
    ASSERT_NE(wrapper, nullptr);
    ServerInfo third = serverA();
    third.host = "10.0.0.10";
    IClient* made = wrapper->create(third);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(server.made.load(), 3);

    // 250 seconds is still below the limit of 300.
    advanceAndSettle(250000);
    // Settling proves that the check was handed to a worker, not that it has finished; the real
    // pause gives it time to do harm if it is going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.disposed.load(), 0) << "not idle yet";

    // Past 5 minutes; the check runs every minute (a check still running when
    // the next falls due skips that one, so the clock moves on until it ran).
    advanceAndSettle(110000);
    // Each round first gives a running check 20 real milliseconds to finish, and only then moves
    // on by a little more than one check interval. The bound of 100 rounds ends the loop if
    // nothing is ever dropped.
    for (int i = 0; i < 100 && server.disposed.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (server.disposed.load() == 0)
            advanceAndSettle(60001);
    }
    EXPECT_EQ(server.disposed.load(), 1);
    // Giving up the client includes a logout even though its login had been refused.
    EXPECT_EQ(server.logouts.load(), 1);
    // Two more minutes bring further checks. The other two clients are older than five minutes by
    // now, so only their references keep them.
    advanceAndSettle(120000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.disposed.load(), 1) << "held clients stay";

    // Each still has the single reference of its holder, so the first release ends it.
    EXPECT_EQ(CComponentHelper::releaseComponent(held), 0);
    EXPECT_EQ(CComponentHelper::releaseComponent(made), 0);
}

TEST_F(ClientTest, ClientFactoryLookupAndCreate)
{
    IClient* none = nullptr;
    IFactoryUnknown* f = CComponentHelper::getComponentFactory("Client", ClassID{"NVR"}, defaultServerInfo, none);
    // The lookup answers the general factory interface; the cast shows that the object behind it
    // is a wrapper.
    IClientFactoryWrap* wrapper = dynamic_cast<IClientFactoryWrap*>(f);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->getClassID(), "NVR");
    // Wrapping the same factory again gives the same object, so wrappers can be compared by
    // address.
    EXPECT_EQ(ClientFactory::wrapClientFactory(&clients), wrapper) << "one wrapper per factory";
    EXPECT_EQ(ClientFactory::wrapClientFactory(nullptr), nullptr);
    EXPECT_EQ(ClientFactory::wrapClientFactory(&camera), nullptr) << "not a client factory";

    IClient* a = wrapper->create(serverA());
    ASSERT_NE(a, nullptr);
    // create looks through the listed clients before making one. Each call adds a reference, so a
    // and b both have to be released.
    IClient* b = wrapper->create(serverA());
    EXPECT_EQ(a, b) << "a usable listed client is shared";
    int context = -1;
    a->getCallContext(context);
    EXPECT_EQ(wrapper->findClient(context), a);
    EXPECT_EQ(wrapper->findClient(-5), nullptr);
    // With a single client listed, the call without arguments answers that client's context.
    EXPECT_EQ(CComponentHelper::getClientContext(), context);
    // A lookup finds it and logs it in, with a reference of its own.
    IClient* looked = lookUp(serverA());
    EXPECT_EQ(looked, a);
    EXPECT_EQ(server.made.load(), 1);
    // Three references are out: a, b and the one of the lookup.
    EXPECT_EQ(CComponentHelper::releaseComponent(looked), 2);
    EXPECT_EQ(CComponentHelper::releaseComponent(b), 1);
    EXPECT_EQ(CComponentHelper::releaseComponent(a), 0);

    // A factory under "Client" that makes no clients is not handed out.
    CThingFactory notClients("ODD");
    // It may be published, as any factory may, but it cannot make clients, and the lookup must
    // notice that. It is withdrawn at the end of the test because it is a local object and the
    // list would otherwise point to a dead one.
    notClients.publishFactory("Client");
    setThreadError(77);
    EXPECT_EQ(CComponentHelper::getComponentFactory("Client", ClassID{"ODD"}, defaultServerInfo, none), nullptr);
    EXPECT_EQ(getThreadError(), componentClientNotFound);
    notClients.withdrawFactory("Client");
}

TEST_F(ClientTest, ServerInfoUserNameAndReservedSlots)
{
    IClient* client = lookUp(serverA());
    ASSERT_NE(client, nullptr);
    ServerInfo info{};
    // Only some fields were set in the lookup. The texts left null there come back as empty
    // strings, so a reader of the result needs no null check for them.
    EXPECT_TRUE(client->getServerInfo(info));
    EXPECT_STREQ(info.host, "10.0.0.5");
    EXPECT_EQ(info.port, 8000);
    EXPECT_STREQ(info.userName, "admin");
    EXPECT_STREQ(info.password, kPassword);
    EXPECT_STREQ(info.field11, "token-a");
    EXPECT_STREQ(info.field5, "") << "a null text comes back empty";
    EXPECT_EQ(info.field17, 1);

    // The first call replaces the name from the server description, "admin". The second also
    // answers true but changes nothing.
    EXPECT_TRUE(client->setUserName("operator"));
    EXPECT_TRUE(client->setUserName("intruder"));
    client->getServerInfo(info);
    EXPECT_STREQ(info.userName, "operator") << "the first name set is kept";

    Tavemo::Baskel::CTime login;
    EXPECT_TRUE(client->getLoginTime(login));
    // A year after 2000 shows that the login has filled in a real time.
    EXPECT_GT(login.year, 2000);

    int data = 0;
    client->setCustomData(&data);
    EXPECT_EQ(client->getCustomData(), &data);

    // The six calls differ in their parameters, so each is wrapped in a function without any and
    // all go through the same checks.
    struct Reserved {
        const char* name;
        std::function<bool()> call;
    };
    const std::vector<Reserved> slots = {
        {"1", [&] { return client->reserved1(nullptr); }},
        {"2", [&] { return client->reserved2(nullptr, nullptr); }},
        {"3", [&] { return client->reserved3(nullptr); }},
        {"4", [&] { return client->reserved4(nullptr); }},
        {"5", [&] { return client->reserved5(); }},
        {"6", [&] { return client->reserved6(nullptr); }},
    };
    for (const Reserved& slot : slots) {
        SCOPED_TRACE(slot.name);
        setThreadError(77);
        EXPECT_FALSE(slot.call());
        EXPECT_EQ(getThreadError(), componentNotSupported);
    }
    EXPECT_EQ(CComponentHelper::releaseComponent(client), 0);
}

// Records the status procedure calls it receives.
struct StatusRecorder {
    int index;
    std::vector<std::string>* calls;
    // Writes each call as index, custom data present, class ID, client present, status and reason.
    // "0:1:NVR:1:2:17" is recorder 0, called with custom data, for class NVR, with a client,
    // status value 2 and reason 17.
    void onStatus(void* data, ClassID classId, const TComPtr<IClient>& client, IClient::Status status, int reason)
    {
        calls->push_back(std::to_string(index) + ":" + std::to_string(reinterpret_cast<uintptr_t>(data) != 0) +
                         ":" + classId.text + ":" + std::to_string(client.operator->() != nullptr) + ":" +
                         std::to_string(status) + ":" + std::to_string(reason));
    }
};

TEST_F(ClientTest, StatusProceduresHearOfAnAbort)
{
    IClient* client = lookUp(serverA());
    ASSERT_NE(client, nullptr);
    std::vector<std::string> calls;
    std::vector<StatusRecorder> recorders;
    // All recorders are in place before the first address is taken, because a growing vector would
    // move them and leave the bound procedures pointing at old memory.
    for (int i = 0; i < 9; ++i)
        recorders.push_back(StatusRecorder{i, &calls});
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(client->attachStatusProc(IClient::StatusProc(&StatusRecorder::onStatus, &recorders[i])));
    EXPECT_FALSE(client->attachStatusProc(IClient::StatusProc(&StatusRecorder::onStatus, &recorders[8])))
        << "eight at most";
    EXPECT_FALSE(client->attachStatusProc(IClient::StatusProc(&StatusRecorder::onStatus, &recorders[0])))
        << "attached already";
    EXPECT_FALSE(client->attachStatusProc(IClient::StatusProc()));
    // Recorder 3 is taken out of the middle, so its number is missing from the expected calls and
    // the others keep their order. A second detach finds nothing to remove.
    EXPECT_TRUE(client->detachStatusProc(IClient::StatusProc(&StatusRecorder::onStatus, &recorders[3])));
    EXPECT_FALSE(client->detachStatusProc(IClient::StatusProc(&StatusRecorder::onStatus, &recorders[3])));

    int data = 0;
    // Set so that the second part of each record is 1; the procedures receive this pointer as
    // their data argument.
    client->setCustomData(&data);
    const int logouts = server.logouts.load();
    // The records are compared without a lock or a wait, so the procedures must have run by the
    // time abort returns.
    EXPECT_TRUE(client->abort(17));
    EXPECT_EQ(server.logouts.load(), logouts + 1);
    const std::vector<std::string> expected = {"0:1:NVR:1:2:17", "1:1:NVR:1:2:17", "2:1:NVR:1:2:17",
                                               "4:1:NVR:1:2:17", "5:1:NVR:1:2:17", "6:1:NVR:1:2:17",
                                               "7:1:NVR:1:2:17"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(CComponentHelper::releaseComponent(client), 0) << "the procedures' holder was given back";
}

// The slot table itself: answers, places and waiting.
struct Proc {
    std::vector<int>* calls;
    int id;
    // Notes only its own number, so the list shows the order in which the table calls its
    // procedures.
    void on(void*, ClassID, const TComPtr<IClient>&, IClient::Status, int) { calls->push_back(id); }
};

TEST(ClientStatusSignal, AttachAnswersAndPlaces)
{
    using Detail::ClientStatusSignal;
    std::vector<int> calls;
    Proc procs[9];
    for (int i = 0; i < 9; ++i)
        procs[i] = Proc{&calls, i};
    // Binds the function to one element of procs. Two bindings made for the same index are equal,
    // which is what the table's check for duplicates and its detach go by.
    auto proc = [&](int i) { return IClient::StatusProc(&Proc::on, &procs[i]); };
    // Fires once and answers the numbers in call order. The list is cleared first, so earlier
    // calls do not show.
    auto order = [&](ClientStatusSignal& s) {
        calls.clear();
        s.fire(nullptr, ClassID{"X"}, TComPtr<IClient>(), IClient::statusAbort, 0);
        return calls;
    };

    ClientStatusSignal s;
    // A successful attach or detach answers how many procedures are attached afterwards, and a
    // refusal answers a negative number: here -4 for an empty procedure and -5 for a wildcard.
    // Below come -2 for one attached already, -3 for a full table and -1 for one that is not
    // there.
    EXPECT_EQ(s.attach(IClient::StatusProc(), 0), -4);
    EXPECT_EQ(s.attach(IClient::StatusProc(&Proc::on, &procs[0], -1), 0), -5) << "a wildcard";
    EXPECT_EQ(s.attach(proc(0), ClientStatusSignal::attachFirstFree), 1);
    EXPECT_EQ(s.attach(proc(0), ClientStatusSignal::attachFirstFree), -2);
    EXPECT_EQ(s.attach(proc(1), ClientStatusSignal::attachFirst), 2);
    EXPECT_EQ(s.attach(proc(2), ClientStatusSignal::attachLast), 3);
    EXPECT_EQ(s.attach(proc(3), ClientStatusSignal::attachFirstFree), 4);
    // Procedure 1 was put ahead of 0, 2 went to the far end, and 3 took the first free place,
    // which lies between them.
    EXPECT_EQ(order(s), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_TRUE(s.slot(7) == proc(2)) << "last in the table";
    EXPECT_EQ(s.detach(proc(0), false), 3);
    // The first place is taken by 1 and, after that, the last one by 2. Both new procedures still
    // get the place they ask for: the older ones give way and keep their order among themselves,
    // which leads to 4, 1, 3, 2, 5.
    EXPECT_EQ(s.attach(proc(4), ClientStatusSignal::attachFirst), 4);
    EXPECT_EQ(s.attach(proc(5), ClientStatusSignal::attachLast), 5);
    EXPECT_EQ(order(s), (std::vector<int>{4, 1, 3, 2, 5}));
    // Five are attached, so adding 6, 7 and 8 gives the counts 6, 7 and 8, the same as the index.
    // That fills the table.
    for (int i = 6; i < 9; ++i)
        EXPECT_EQ(s.attach(proc(i), ClientStatusSignal::attachFirstFree), i);
    // Procedure 0 was detached above, so it is refused for lack of room and not as a duplicate.
    EXPECT_EQ(s.attach(proc(0), ClientStatusSignal::attachFirstFree), -3);

    EXPECT_EQ(s.detach(IClient::StatusProc(), false), -4);
    EXPECT_EQ(s.detach(proc(0), false), -1);

    // Tagged bindings of one procedure are told apart; a wildcard one detaches them all.
    ClientStatusSignal tagged;
    // Same function and same object, so only the tags 16 and 17 tell the two bindings apart.
    EXPECT_EQ(tagged.attach(IClient::StatusProc(&Proc::on, &procs[0], 16), 0), 1);
    EXPECT_EQ(tagged.attach(IClient::StatusProc(&Proc::on, &procs[0], 17), 0), 2);
    EXPECT_EQ(tagged.attach(proc(1), 0), 3);
    // The tag -1 stands for any tag, so one call removes both bindings and leaves the one of
    // procedure 1.
    EXPECT_EQ(tagged.detach(IClient::StatusProc(&Proc::on, &procs[0], -1), false), 1);
    EXPECT_EQ(order(tagged), std::vector<int>{1});
}

struct Blocking {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::atomic<bool> returned{false};
    // Reports that it was entered and then stays inside until the test opens it. The returned flag
    // is set last, so seeing it true means that the wait is over.
    void on(void*, ClassID, const TComPtr<IClient>&, IClient::Status, int)
    {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
        returned = true;
    }
};

TEST(ClientStatusSignal, DetachWaitsForACallInProgress)
{
    Detail::ClientStatusSignal s;
    Blocking blocking;
    const IClient::StatusProc proc(&Blocking::on, &blocking);
    ASSERT_EQ(s.attach(proc, 0), 1);
    // The call blocks inside the procedure, so it needs a thread of its own.
    std::thread firing([&] { s.fire(nullptr, ClassID{"X"}, TComPtr<IClient>(), IClient::statusAbort, 0); });
    {
        // Detaching may start only when the procedure is known to be running; otherwise there
        // would be nothing to wait for.
        std::unique_lock<std::mutex> guard(blocking.lock);
        ASSERT_TRUE(blocking.changed.wait_for(guard, std::chrono::seconds(20), [&] { return blocking.entered; }));
    }
    bool returnedBeforeDetach = true;
    std::thread detaching([&] {
        // The second argument asks detach to wait for a running call. The answer is 0 because no
        // procedure remains.
        EXPECT_EQ(s.detach(proc, true), 0);
        // Records whether the procedure had finished when detach came back. It is read in the test
        // only after the join.
        returnedBeforeDetach = blocking.returned.load();
    });
    // Gives a detach that does not wait the time to return while the procedure is still held, so
    // that the flag is recorded as false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> guard(blocking.lock);
        blocking.open = true;
        blocking.changed.notify_all();
    }
    // Both threads use the table and the blocking object, which are locals of the test, so both
    // must have ended before it returns.
    detaching.join();
    firing.join();
    EXPECT_TRUE(returnedBeforeDetach) << "detach came back while the procedure still ran";
}

// Objects of a table released on one thread while another looks them up:
// each is disposed of exactly once, and a lookup never hands out one whose
// last reference went.
class CCounted : public IUnknown {
public:
    CCounted(int value, std::atomic<int>* disposed) : value(value), m_disposed(disposed) {}
    void dispose() override
    {
        // Counted before the delete, because the pointer to the counter is a member of the object.
        // A second disposal would push the total above the number of objects.
        ++*m_disposed;
        delete this;
    }
    CLibraryVersion getVersion() override { return CLibraryVersion("Counted", 1, 0, 0, "1", "Mar 17 2020"); }
    const int value;

private:
    std::atomic<int>* m_disposed;
};

class ValueMatcher : public Detail::CObjectTable::Matcher {
public:
    explicit ValueMatcher(int value) : m_value(value) {}
    // The cast relies on the table holding nothing but CCounted objects. The value is const, so it
    // can be compared while another thread releases the object.
    bool match(IUnknown* object) override { return static_cast<CCounted*>(object)->value == m_value; }

private:
    int m_value;
};

TEST(ObjectTable, ReleaseRacesWithLookup)
{
    const int kObjects = 2000;
    std::atomic<int> disposed{0};
    std::atomic<int> found{0};
    Detail::CObjectTable table;
    std::vector<IUnknown*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new CCounted(i, &disposed));
        // The table takes no reference of its own: each object starts with one, and the releaser's
        // single release has to be enough to dispose of it.
        table.insert(objects.back());
    }
    std::thread releaser([&] {
        // Each pointer is used once and not touched after its release, since the object may be
        // gone by then.
        for (IUnknown* object : objects)
            object->releaseReference();
    });
    std::thread finder([&] {
        for (int i = 0; i < kObjects; ++i) {
            ValueMatcher matcher(i);
            // A hit comes with a reference for the finder, so the value can be read even if the
            // releaser has just let go. Whichever thread releases last disposes of the object.
            if (IUnknown* object = table.find(matcher)) {
                // How many are found depends on timing, from none to all 2000, so the number is
                // not checked.
                ++found;
                EXPECT_EQ(static_cast<CCounted*>(object)->value, i);
                object->releaseReference();
            }
        }
    });
    releaser.join();
    finder.join();
    EXPECT_EQ(disposed.load(), kObjects);
    // Nobody removes objects explicitly, so an empty table shows that each left it when its last
    // reference went.
    EXPECT_EQ(table.count(), 0u);
}

}  // namespace
