// The "nks://" file adapter against a fake adapter library built here: a
// local folder behind the same eleven functions. Without the library, or with
// a function missing, the location gives the null file with a log line; with
// it, the file road indexes a file exactly as from its local path; the
// password never reaches a log line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "Baskel3/Log.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "CNKSFile.h"
#include "LQFileAPI.h"
#include "LQStreamTestSupport.h"

namespace {

using namespace lqtest;

const char kPassword[] = "Pw-4711-secret";

// The fake adapter: files of $FAKE_NKS_ROOT; nksRead hands out at most
// $FAKE_NKS_CHUNK bytes a call and answers 0 at the end of the file.
const char kFakeAdapter[] = R"(
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
typedef struct { const char* host; int32_t port; const char* user; const char* password; unsigned char reserved[104]; } Login;
static FILE* files[16];
static int connected;
int fakeTellCalls;
uint64_t nksCreate(const Login* l) {
    if (l && l->port == 1 && strcmp(l->host, "host") == 0 && strcmp(l->user, "user") == 0 &&
        strcmp(l->password, "Pw-4711-secret") == 0) { connected = 1; return 0x1000; }
    return 0;
}
int isNKSHandleValid(uint64_t c) { return c == 0x1000 && connected; }
void nksClose(uint64_t c) { if (c == 0x1000) connected = 0; }
uint64_t nksOpenFile(uint64_t c, const char* path, int mode) {
    char full[4096];
    if (c != 0x1000 || !connected || mode != 1 || !getenv("FAKE_NKS_ROOT")) return 0;
    snprintf(full, sizeof full, "%s/%s", getenv("FAKE_NKS_ROOT"), path);
    for (int i = 0; i < 16; ++i) if (!files[i]) { files[i] = fopen(full, "rb"); return files[i] ? 0x2000 + i : 0; }
    return 0;
}
static FILE* fileOf(uint64_t f) { return f >= 0x2000 && f < 0x2010 ? files[f - 0x2000] : 0; }
int isNKSFileHandleValid(uint64_t f) { return fileOf(f) != 0; }
#ifndef NO_READ
int nksRead(uint64_t f, void* buffer, int length) {
    FILE* fp = fileOf(f);
    int chunk = getenv("FAKE_NKS_CHUNK") ? atoi(getenv("FAKE_NKS_CHUNK")) : length;
    if (!fp) return -1;
    if (chunk > 0 && length > chunk) length = chunk;
    return (int)fread(buffer, 1, (size_t)length, fp);
}
#endif
int nksSeek(uint64_t f, int64_t offset, int whence) { FILE* fp = fileOf(f); return fp && fseeko(fp, offset, whence) == 0; }
int64_t nksTell(uint64_t f) { FILE* fp = fileOf(f); ++fakeTellCalls; return fp ? ftello(fp) : -1; }
void nksCloseFile(uint64_t f) { FILE* fp = fileOf(f); if (fp) { fclose(fp); files[f - 0x2000] = 0; } }
int nksGetLastError(void) { return 0; }
const char* nksGetErrorMsg(int e) { (void)e; return ""; }
)";

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

std::string AdapterPath()
{
    return ProgramFolder() + "/" + kNksAdapterLibrary;
}

// Builds the fake beside the test program (written under a private name,
// then renamed into place).
bool BuildAdapter(const rt::TempDir& dir, const std::vector<std::string>& defines)
{
    const std::string src = dir.file("fake_nks.c");
    if (!rt::writeFile(src, std::string(kFakeAdapter)))
        return false;
    const std::string part = AdapterPath() + ".part" + std::to_string(getpid());
    std::vector<std::string> argv = {"cc", "-shared", "-fPIC", "-o", part, src};
    argv.insert(argv.end(), defines.begin(), defines.end());
    const rt::ProcessResult r = rt::runProcess(argv);
    EXPECT_EQ(0, r.exitCode) << r.err;
    return r.exitCode == 0 && std::rename(part.c_str(), AdapterPath().c_str()) == 0;
}

struct LogCapture {
    std::mutex lock;
    std::string text;
    void take(const char* line)
    {
        std::lock_guard<std::mutex> guard(lock);
        text += line;
    }
};

struct Road {
    std::mutex lock;
    std::vector<LQIndexEntry> entries;
    std::vector<FrameSummary> frames;
    bool ended = false;
};

int OnFrame(void*, LQFrameInfo* info, LQIndexEntry* entry, int, void* user)
{
    Road* road = static_cast<Road*>(user);
    std::lock_guard<std::mutex> guard(road->lock);
    if (info == nullptr) {
        road->ended = true;
        return 0;
    }
    road->entries.push_back(*entry);
    road->frames.push_back(Summarise(*info));
    return 0;
}

// Indexes a location through the flat interface and reads every frame back.
std::vector<FrameSummary> IndexThroughTheFileRoad(const std::string& location, std::vector<LQIndexEntry>* entries)
{
    Road road;
    const LQHandle h = LQ_OpenFileEx(0, location.c_str(), &OnFrame, nullptr, &road);
    EXPECT_NE(0u, h);
    if (h == 0)
        return {};
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(road.lock);
            if (road.ended)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<FrameSummary> readBack;
    for (const LQIndexEntry& e : road.entries) {
        LQFrameInfo info{};
        EXPECT_EQ(0, LQ_GetFrameByIndex(h, &e, &info));
        readBack.push_back(Summarise(info));
    }
    EXPECT_EQ(0, LQ_Close(h));
    EXPECT_EQ(road.frames.size(), readBack.size());
    *entries = road.entries;
    return road.frames;
}

// One test case: the adapter library beside the program is shared by every
// step, so the steps must not run in parallel processes.
TEST(NksFile, AdapterLibraryDrivesTheFileRoad)
{
    if (!rt::haveProgram("cc"))
        GTEST_SKIP() << "no C compiler to build the fake adapter with";
    rt::TempDir dir("nks");
    LogCapture log;
    const Tavemo::Baskel::PrintProc proc(&LogCapture::take, &log);
    ASSERT_TRUE(Tavemo::Baskel::attachPrintProc(proc));
    const std::string location = std::string("nks://user:") + kPassword + "@host:1/rec.ts";
    std::remove(AdapterPath().c_str());

    // No library: the null file, and a line that says why.
    {
        LQFileHolder file = LQFileHolder::FromPath(location.c_str(), 0);
        EXPECT_FALSE(file->IsOpen());
        EXPECT_STREQ("Null", file->GetPath());
        EXPECT_NE(std::string::npos, log.text.find("Load NKSAdapter library fail"));
        EXPECT_EQ(0u, LQ_OpenFile(location.c_str(), &OnFrame, nullptr));
    }

    // A library without nksRead: nothing can be read, the line names it.
    ASSERT_TRUE(BuildAdapter(dir, {"-DNO_READ"}));
    {
        NKSConnectInfo info;
        ASSERT_TRUE(ParseNKSLocation(location.c_str(), &info));
        CNKSFile nks(info);
        EXPECT_TRUE(nks.Ready());
        EXPECT_EQ(0, nks.Read(nullptr, 0));
        EXPECT_NE(std::string::npos, log.text.find("NKSAdapter library has no function nksRead"));
    }

    // The full fake serving a folder.
    ASSERT_TRUE(BuildAdapter(dir, {}));
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    ASSERT_EQ(0, ::setenv("FAKE_NKS_ROOT", root.c_str(), 1));
    const std::string ts = root + "/rec.ts";
    ASSERT_TRUE(rt::ffmpeg(Join(Join(VideoSource(2.0), AudioSource(2.0, 48000)),
                                {"-c:v", "libx264", "-bf", "0", "-g", "25", "-c:a", "aac", "-f", "mpegts", "-y", ts})));
    const Bytes bytes = rt::readFile(ts);
    const std::string mp4 = root + "/rec.mp4";
    ASSERT_TRUE(rt::ffmpeg({"-i", ts, "-c", "copy", "-f", "mp4", "-y", mp4}));
    {
        NKSConnectInfo info;
        ASSERT_TRUE(ParseNKSLocation(location.c_str(), &info));
        CNKSFile nks(info);
        EXPECT_FALSE(nks.Open(location.c_str(), 1)) << "read only";
        ASSERT_TRUE(nks.Open(location.c_str(), 0));
        EXPECT_TRUE(nks.IsOpen());
        EXPECT_EQ(0, nks.Write(bytes.data(), 10));
        // The size is asked once and cached; the position stays at the start.
        void* module = dlopen(AdapterPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, module) << "the object holds the library";
        auto* tellCalls = static_cast<int*>(dlsym(module, "fakeTellCalls"));
        dlclose(module);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), nks.GetSize());
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), nks.GetSize());
        if (tellCalls != nullptr) {
            EXPECT_EQ(2, *tellCalls);
        }
        // A read the adapter delivers in parts is joined; at the end the
        // adapter answers 0 and the read ends instead of asking again.
        ASSERT_EQ(0, ::setenv("FAKE_NKS_CHUNK", "1000", 1));
        Bytes got(bytes.size() + 100);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), nks.Read(got.data(), static_cast<int64_t>(got.size())));
        got.resize(bytes.size());
        EXPECT_EQ(bytes, got);
        EXPECT_EQ(0, nks.Read(got.data(), 10));
        ASSERT_TRUE(nks.Seek(188, 0));
        Bytes packet(188);
        EXPECT_EQ(188, nks.Read(packet.data(), 188));
        EXPECT_EQ(Bytes(bytes.begin() + 188, bytes.begin() + 376), packet);
        ::unsetenv("FAKE_NKS_CHUNK");
        EXPECT_TRUE(nks.Close());
        EXPECT_FALSE(nks.IsOpen());
        EXPECT_FALSE(nks.Seek(0, 0));
    }

    // The file road over the location gives what the local path gives.
    for (const std::string& name : {std::string("rec.ts"), std::string("rec.mp4")}) {
        SCOPED_TRACE(name);
        std::vector<LQIndexEntry> localEntries, remoteEntries;
        const std::vector<FrameSummary> local = IndexThroughTheFileRoad(root + "/" + name, &localEntries);
        const std::vector<FrameSummary> remote =
            IndexThroughTheFileRoad(std::string("nks://user:") + kPassword + "@host:1/" + name, &remoteEntries);
        ASSERT_GT(local.size(), 50u);
        EXPECT_EQ(local, remote);
        ASSERT_EQ(localEntries.size(), remoteEntries.size());
        for (size_t i = 0; i < localEntries.size(); ++i)
            EXPECT_EQ(localEntries[i].frameFilePos, remoteEntries[i].frameFilePos);
    }
    // Wrong credentials: no connection, the null file.
    {
        LQFileHolder file = LQFileHolder::FromPath("nks://user:wrong@host:1/rec.ts", 0);
        EXPECT_FALSE(file->IsOpen());
    }

    Tavemo::Baskel::detachPrintProc(proc);
    std::remove(AdapterPath().c_str());
    EXPECT_EQ(std::string::npos, log.text.find(kPassword)) << "the password reached a log line";
}

}  // namespace
