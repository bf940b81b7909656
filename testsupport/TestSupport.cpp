#include "TestSupport.h"

#include "FfmpegRecipe.h"
#include "StampEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace remuxel_test {

TempDir::TempDir(const std::string& tag)
{
    std::error_code ec;
    std::filesystem::path root = std::filesystem::current_path(ec);
    if (ec || root.empty())
        root = "/tmp";
    std::string templ = (root / ("remuxel-" + tag + "-XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        templ = "/tmp/remuxel-" + tag + "-XXXXXX";
        buf.assign(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            ADD_FAILURE() << "cannot create a scratch folder: " << std::strerror(errno);
    }
    m_path = buf.data();
}

TempDir::~TempDir()
{
    if (std::getenv("REMUXEL_KEEP_TEST_FILES") || m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath)
{
    if (argv.empty())
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (running()) {
        kill(m_pid, SIGKILL);
        wait(10);
    }
}

bool ChildProcess::running()
{
    if (m_pid <= 0 || m_status >= 0)
        return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return done == 0;
}

bool ChildProcess::signal(int number) const { return m_pid > 0 && m_status < 0 && kill(m_pid, number) == 0; }

int ChildProcess::wait(double seconds)
{
    for (int waited = 0; running(); ++waited) {
        if (waited >= seconds * 100) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_status = 128 + SIGKILL;
            return -1;
        }
        usleep(10000);
    }
    return m_status;
}

PipeWriter::PipeWriter(const std::string& path, std::vector<uint8_t> bytes, bool keepOpen)
    : m_path(path), m_bytes(std::move(bytes)), m_keepOpen(keepOpen), m_thread([this] { Feed(); })
{
}

PipeWriter::~PipeWriter()
{
    m_stop = true;
    m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
}

bool PipeWriter::drained() const
{
    int pending = -1;
    return m_written && m_fd >= 0 && ioctl(m_fd, FIONREAD, &pending) == 0 && pending == 0;
}

void PipeWriter::Feed()
{
    // Opening for writing without blocking fails until a reader has the pipe open.
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0 && !m_stop; ++i) {
        fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            usleep(10000);
    }
    if (fd < 0)
        return;
    signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < m_bytes.size() && !m_stop) {
        pollfd wait = {fd, POLLOUT, 0};
        if (poll(&wait, 1, 20) <= 0)
            continue;
        const ssize_t put = write(fd, m_bytes.data() + at, m_bytes.size() - at);
        if (put > 0)
            at += size_t(put);
        else if (errno != EAGAIN && errno != EINTR)
            break;
    }
    m_fd = fd;
    m_written = at == m_bytes.size();
    if (!m_keepOpen) {
        m_fd = -1;
        close(fd);
    }
}

// With REMUXEL_TEST_PROCESS_LOG naming a file, every program a test runs is appended to it: its
// CPU seconds ("memory" or "disk" for an answer given again, see below), the test, the arguments
// (files with their size), to find the launches that cost.
static void logProcess(const std::vector<std::string>& argv, const rusage& usage, const char* answeredFrom = nullptr)
{
    const char* logPath = std::getenv("REMUXEL_TEST_PROCESS_LOG");
    if (!logPath || !*logPath)
        return;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string line = (answeredFrom ? std::string(answeredFrom) : std::to_string(cpu)) + "\t" +
                       (info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("-")) + "\t";
    for (const std::string& a : argv) {
        line += a;
        struct stat st = {};
        if (a.size() > 1 && a[0] == '/' && ::stat(a.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            line += "{" + std::to_string(st.st_size) + "}";
        line += ' ';
    }
    line += '\n';
    const int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

// ---------------------------------------------------------------- answers of the outside tools
//
// ffprobe, and ffmpeg writing only to its standard output, give the same answer for the same
// file every time: a test that asks twice, or another shard that asks about the same fixture,
// takes the first answer instead of starting the program again. The key holds every argument
// and, for each one that names a file (the program itself too), its inode, size and times, so
// a file written anew is asked about anew. Answers about files of a fixture folder (fixtures
// never change once published) are kept on disk beside them for the other test programs of the
// build tree. REMUXEL_TEST_FRESH_ANSWERS in the environment starts every program as asked.

namespace {

std::string findInPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string candidate = p.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// "{inode size mtime ctime}" of a regular file, empty for anything else.
std::string fileStamp(const std::string& path)
{
    struct stat st = {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return "{" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
           " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + "}";
}

// An ffmpeg run that writes no file: every file named is an input, the outputs are the standard
// output (a decoding run may add a second one there, to the null format, which writes nothing).
bool ffmpegOnlyReads(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0] != "ffmpeg" || argv.back() != "-")
        return false;
    for (size_t i = 1; i + 1 < argv.size(); ++i)
        if (argv[i - 1] != "-i" && !argv[i].empty() && (argv[i][0] == '/' || !fileStamp(argv[i]).empty()))
            return false;
    return true;
}

// A program run whose answer depends on its arguments and the files they name only.
bool answerIsStable(const std::vector<std::string>& argv, const std::string& stdinData)
{
    if (!stdinData.empty() || argv.empty())
        return false;
    if (argv[0] == "ffprobe")
        return std::find(argv.begin(), argv.end(), "-o") == argv.end();
    return ffmpegOnlyReads(argv);
}

// The test programs already keep every core busy, and the files judged are small: a decoder's
// own threads only add their start and hand-over work (a frame-threaded H.264 decoder sets up a
// context per core for a few dozen pictures). Decoders give the same frames with one thread as
// with many, so ffprobe, and ffmpeg where it only reads, decode with one thread unless the test
// names a thread count itself. Runs that write a file are left as asked: an encoder's output
// depends on its threads, and fixtures must not change.
std::vector<std::string> withOneDecoderThread(const std::vector<std::string>& argv)
{
    if (argv.empty() || std::find(argv.begin(), argv.end(), "-threads") != argv.end())
        return argv;
    std::vector<std::string> out;
    if (argv[0] == "ffprobe") {
        out = {argv[0], "-threads", "1"};
        out.insert(out.end(), argv.begin() + 1, argv.end());
        return out;
    }
    if (!ffmpegOnlyReads(argv))
        return argv;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0 && argv[i] == "-i") {
            out.push_back("-threads");
            out.push_back("1");
        }
        out.push_back(argv[i]);
    }
    return out;
}

struct AnswerKey {
    std::string text;       // program stamp, arguments and file stamps
    std::string diskFolder; // where the answer is kept on disk, empty: in this process only
};

AnswerKey answerKey(const std::vector<std::string>& argv)
{
    AnswerKey key;
    key.text = fileStamp(findInPath(argv[0]));
    bool allFixtures = true, anyFile = false;
    for (const std::string& a : argv) {
        key.text += '\0' + a;
        const std::string stamp = fileStamp(a);
        if (stamp.empty())
            continue;
        key.text += stamp;
        anyFile = true;
        const std::filesystem::path folder = std::filesystem::path(a).parent_path();
        if (a[0] != '/' || folder.filename() != "fixtures" || (!key.diskFolder.empty() && key.diskFolder != folder))
            allFixtures = false;
        else
            key.diskFolder = folder.string();
    }
    if (!anyFile || !allFixtures)
        key.diskFolder.clear();
    return key;
}

std::string answerPath(const AnswerKey& key)
{
    char tag[20];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(std::hash<std::string>()(key.text)));
    return key.diskFolder + "/.answers/" + tag;
}

void putString(std::string& to, const std::string& s)
{
    const uint64_t n = s.size();
    to.append(reinterpret_cast<const char*>(&n), sizeof n);
    to += s;
}

bool takeString(const std::vector<uint8_t>& from, size_t& at, std::string& s)
{
    uint64_t n = 0;
    if (from.size() - at < sizeof n)
        return false;
    std::memcpy(&n, from.data() + at, sizeof n);
    at += sizeof n;
    if (from.size() - at < n)
        return false;
    s.assign(reinterpret_cast<const char*>(from.data() + at), size_t(n));
    at += size_t(n);
    return true;
}

bool readAnswer(const AnswerKey& key, ProcessResult& result)
{
    const std::vector<uint8_t> bytes = readFile(answerPath(key));
    size_t at = 0;
    std::string storedKey, code;
    ProcessResult r;
    if (!takeString(bytes, at, storedKey) || storedKey != key.text || !takeString(bytes, at, code) ||
        !takeString(bytes, at, r.out) || !takeString(bytes, at, r.err) || at != bytes.size())
        return false;
    r.exitCode = std::atoi(code.c_str());
    result = r;
    return true;
}

void writeAnswer(const AnswerKey& key, const ProcessResult& result)
{
    const std::string path = answerPath(key);
    std::error_code ec;
    std::filesystem::create_directories(key.diskFolder + "/.answers", ec);
    std::string bytes;
    putString(bytes, key.text);
    putString(bytes, std::to_string(result.exitCode));
    putString(bytes, result.out);
    putString(bytes, result.err);
    const std::string part = path + ".part" + std::to_string(getpid());
    if (writeFile(part, bytes))
        publishOnce(part, path);
    else
        std::filesystem::remove(part, ec);
}

ProcessResult launch(const std::vector<std::string>& argv, const std::string& stdinData);

// The answers this process was given, by key.
std::mutex& answerLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, ProcessResult>& answers()
{
    static std::map<std::string, ProcessResult> given;
    return given;
}

}  // namespace

// The answer to a run already made (by this process, or about fixtures by another), without
// starting the program.
static bool knownAnswer(const std::vector<std::string>& argv, ProcessResult& result)
{
    if (std::getenv("REMUXEL_TEST_FRESH_ANSWERS") || !answerIsStable(argv, std::string()))
        return false;
    const AnswerKey key = answerKey(argv);
    {
        std::lock_guard<std::mutex> guard(answerLock());
        const auto found = answers().find(key.text);
        if (found != answers().end()) {
            result = found->second;
            return true;
        }
    }
    return !key.diskFolder.empty() && readAnswer(key, result);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& stdinData)
{
    static const bool fresh = std::getenv("REMUXEL_TEST_FRESH_ANSWERS") != nullptr;
    if (fresh || !answerIsStable(argv, stdinData))
        return launch(argv, stdinData);
    const AnswerKey key = answerKey(argv);
    {
        std::lock_guard<std::mutex> guard(answerLock());
        const auto found = answers().find(key.text);
        if (found != answers().end()) {
            logProcess(argv, rusage(), "memory");
            return found->second;
        }
    }
    ProcessResult result;
    // Parallel test programs often ask about one fixture at the same moment: the first asks,
    // the others wait for its answer on disk instead of starting the same program.
    std::unique_ptr<FixtureLock> asking;
    if (!key.diskFolder.empty() && !readAnswer(key, result)) {
        std::error_code ec;
        std::filesystem::create_directories(key.diskFolder + "/.answers", ec);
        asking = std::make_unique<FixtureLock>(answerPath(key));
    }
    if (!key.diskFolder.empty() && readAnswer(key, result)) {
        logProcess(argv, rusage(), "disk");
    } else {
        result = launch(argv, stdinData);
        if (result.exitCode < 0)
            return result;
        if (!key.diskFolder.empty())
            writeAnswer(key, result);
    }
    std::lock_guard<std::mutex> guard(answerLock());
    answers().emplace(key.text, result);
    return result;
}

namespace {

// ffprobe and ffmpeg spend most of a run on a small test file loading some 200 libraries. Each test
// process starts each of them once as a server of runs of itself (ForkServer.c, loaded into it), and
// every later run is forked from that loaded process: the program's own main with its own arguments,
// folder, environment and standard streams, at about half the CPU. REMUXEL_TEST_NO_FORK_SERVER, or a
// build without the server's library, starts every run as before.
class ForkServer {
public:
    // The server of `program`, started on first use; null where there is none.
    static ForkServer* of(const std::string& program)
    {
        if ((program != "ffprobe" && program != "ffmpeg") || std::getenv("REMUXEL_TEST_NO_FORK_SERVER"))
            return nullptr;
        static std::mutex lock;
        static std::map<std::string, std::unique_ptr<ForkServer>> servers;
        std::lock_guard<std::mutex> guard(lock);
        std::unique_ptr<ForkServer>& server = servers[program];
        if (!server) {
            server = std::make_unique<ForkServer>();
            server->start(program);
        }
        return server->m_socket >= 0 ? server.get() : nullptr;
    }

    // Waits for the server, so that the CPU of its runs counts as this process's children's.
    ~ForkServer()
    {
        if (m_socket < 0)
            return;
        close(m_socket);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // Asks for a run with the given standard streams; the end of the run is read from the returned
    // descriptor by `finish`. -1 where the server cannot take it (the caller starts the program itself).
    int begin(const std::vector<std::string>& argv, int in, int out, int err)
    {
        int reply[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reply) != 0)
            return -1;
        std::string payload;
        std::error_code ec;
        payload += std::filesystem::current_path(ec).string();
        payload += '\0';
        payload += std::to_string(argv.size());
        payload += '\0';
        for (const std::string& a : argv) {
            payload += a;
            payload += '\0';
        }
        for (char** e = environ; *e; ++e) {
            payload += *e;
            payload += '\0';
        }
        const int fds[4] = {in, out, err, reply[1]};
        iovec io = {payload.data(), payload.size()};
        union {
            char buffer[CMSG_SPACE(sizeof fds)];
            cmsghdr align;
        } control = {};
        msghdr message = {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(c), fds, sizeof fds);
        ssize_t sent;
        do {
            sent = sendmsg(m_socket, &message, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        close(reply[1]);
        if (sent != ssize_t(payload.size())) {
            close(reply[0]);
            return -1;
        }
        return reply[0];
    }

    // The wait status and resource usage of the run `begin` asked for; false where the server
    // ended before telling.
    static bool finish(int reply, int& status, rusage& usage)
    {
        char buffer[sizeof(int) + sizeof(rusage)];
        ssize_t got;
        do {
            got = recv(reply, buffer, sizeof buffer, 0);
        } while (got < 0 && errno == EINTR);
        close(reply);
        if (got != ssize_t(sizeof buffer))
            return false;
        std::memcpy(&status, buffer, sizeof status);
        std::memcpy(&usage, buffer + sizeof status, sizeof usage);
        return true;
    }

private:
    void start(const std::string& program)
    {
        // The library lies in the build tree's lib folder, beside the bin folder of the test programs.
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::filesystem::path library = self.parent_path().parent_path() / "lib" / "libremuxel_fork_server.so";
        if (ec || !std::filesystem::exists(library, ec))
            return;
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        // The server's end becomes its descriptor 3 and it keeps no other of this process's: it lives
        // as long as this process, and a descriptor it held (a pipe's end, a locked file) would be held
        // as long.
        if (ends[1] == kServerFd) {
            const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kServerFd + 1);
            close(ends[1]);
            ends[1] = moved;
            if (moved < 0) {
                close(ends[0]);
                return;
            }
        }
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
                environment.push_back(*e);
        }
        environment.push_back("LD_PRELOAD=" + library.string());
        environment.push_back("REMUXEL_FORK_SERVER_FD=" + std::to_string(kServerFd));
        std::vector<char*> env;
        for (std::string& e : environment)
            env.push_back(e.data());
        env.push_back(nullptr);
        std::string name = program;
        char* args[] = {name.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], kServerFd);
        posix_spawn_file_actions_addclosefrom_np(&actions, kServerFd + 1);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (rc != 0) {
            close(ends[0]);
            return;
        }
        // The server ends when this process closes its end of the socket, at its exit at the latest.
        m_socket = ends[0];
        m_pid = pid;
    }

    static constexpr int kServerFd = 3;
    int m_socket = -1;
    pid_t m_pid = -1;
};

ProcessResult launch(const std::vector<std::string>& asked, const std::string& stdinData)
{
    ProcessResult result;
    if (asked.empty())
        return result;
    const std::vector<std::string> argv = withOneDecoderThread(asked);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]); close(inPipe[1]);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]); close(inPipe[1]); close(outPipe[0]); close(outPipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    ForkServer* server = ForkServer::of(argv[0]);
    const int served = server ? server->begin(argv, inPipe[0], outPipe[1], errPipe[1]) : -1;
    int rc = served >= 0 ? 0 : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]); close(outPipe[0]); close(errPipe[0]);
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }

    // Feed stdin and drain both outputs together so that no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = inPipe[1];
    if (stdinData.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
        if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
        if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t r = read(outPipe[0], buf, sizeof buf);
            if (r > 0) result.out.append(buf, size_t(r)); else outOpen = false;
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            ssize_t r = read(errPipe[0], buf, sizeof buf);
            if (r > 0) result.err.append(buf, size_t(r)); else errOpen = false;
        }
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t w = write(inFd, stdinData.data() + written, stdinData.size() - written);
            if (w > 0) written += size_t(w);
            if (w <= 0 || written == stdinData.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);

    int status = 0;
    rusage usage = {};
    if (served >= 0) {
        if (!ForkServer::finish(served, status, usage)) {
            result.err += std::string("\nthe server of ") + argv[0] + " ended before the run did";
            return result;
        }
    } else {
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    logProcess(argv, usage);
    return result;
}

}  // namespace

bool haveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-v", "error"};
    const std::vector<std::string> recipe = deterministicFfmpegArgs(args);
    argv.insert(argv.end(), recipe.begin(), recipe.end());
    ProcessResult r = runProcess(argv);
    if (r.exitCode != 0) {
        std::string cmd;
        for (const auto& a : argv)
            cmd += a + " ";
        ADD_FAILURE() << "ffmpeg failed (" << r.exitCode << "): " << cmd << "\n" << r.err;
        return false;
    }
    return true;
}

nlohmann::json ffprobeJson(const std::vector<std::string>& args)
{
    FfprobeAnswer answer = ffprobeAnswer(args);
    return answer.exitCode == 0 ? std::move(answer.json) : nlohmann::json::object();
}

FfprobeAnswer ffprobeAnswer(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv);
    FfprobeAnswer answer;
    answer.exitCode = r.exitCode;
    answer.errors = r.err;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return answer;
    // Asked for packets and frames at once, ffprobe lists both in one array in reading order:
    // handed on as the two arrays that two runs would have given, each in its own order.
    if (j.contains("packets_and_frames")) {
        nlohmann::json packets = nlohmann::json::array(), frames = nlohmann::json::array();
        for (nlohmann::json& entry : j["packets_and_frames"]) {
            const std::string type = entry.value("type", "");
            entry.erase("type");
            (type == "frame" ? frames : packets).push_back(std::move(entry));
        }
        j.erase("packets_and_frames");
        j["packets"] = std::move(packets);
        j["frames"] = std::move(frames);
    }
    answer.json = std::move(j);
    return answer;
}

namespace {

// ffmpeg decoding `path`: to `outputArgs` on the standard output where they are given, every stream it
// picks by default to the null format where `all` is set.
std::vector<std::string> decodingRun(const std::string& path, const std::vector<std::string>& inputOptions,
                                     const std::vector<std::string>& outputArgs, bool all)
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    argv.insert(argv.end(), {"-i", path});
    if (!outputArgs.empty()) {
        argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
        argv.push_back("-");
    }
    if (all)
        argv.insert(argv.end(), {"-f", "null", "-"});
    return argv;
}

const std::vector<std::string> kVideoMd5s = {"-map", "0:v:0", "-f", "framemd5"};

// The decoding runs this process made with an output beside the null one, by file and input
// options: ffmpegDecodeErrors looks there before it decodes a file again.
std::string decodingKey(const std::string& path, const std::vector<std::string>& inputOptions)
{
    std::string key = path;
    for (const std::string& o : inputOptions)
        key += '\0' + o;
    return key;
}

std::mutex& decodingLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::vector<std::vector<std::string>>>& decodingRuns()
{
    static std::map<std::string, std::vector<std::vector<std::string>>> runs;
    return runs;
}

}  // namespace

std::string ffmpegDecodeErrors(const std::string& path, const std::vector<std::string>& inputOptions)
{
    // The video digests' run is looked for on disk too (a fixture another test program decoded).
    std::vector<std::vector<std::string>> earlier = {decodingRun(path, inputOptions, kVideoMd5s, true)};
    {
        const std::lock_guard<std::mutex> guard(decodingLock());
        const auto found = decodingRuns().find(decodingKey(path, inputOptions));
        if (found != decodingRuns().end())
            earlier.insert(earlier.end(), found->second.begin(), found->second.end());
    }
    ProcessResult r;
    bool known = false;
    for (const std::vector<std::string>& argv : earlier)
        if ((known = knownAnswer(argv, r) && r.exitCode == 0))
            break;
    if (!known)
        r = runProcess(decodingRun(path, inputOptions, {}, true));
    if (r.exitCode != 0 && r.err.empty())
        return "ffmpeg exited with " + std::to_string(r.exitCode);
    return r.err;
}

ProcessResult ffmpegDecodedOutput(const std::string& path, const std::vector<std::string>& outputArgs,
                                  const std::vector<std::string>& inputOptions)
{
    const std::vector<std::string> argv = decodingRun(path, inputOptions, outputArgs, true);
    const ProcessResult both = runProcess(argv);
    if (both.exitCode != 0)
        return runProcess(decodingRun(path, inputOptions, outputArgs, false));
    const std::lock_guard<std::mutex> guard(decodingLock());
    std::vector<std::vector<std::string>>& runs = decodingRuns()[decodingKey(path, inputOptions)];
    if (std::find(runs.begin(), runs.end(), argv) == runs.end())
        runs.push_back(argv);
    return both;
}

ProcessResult ffmpegVideoMd5s(const std::string& path, const std::vector<std::string>& inputOptions)
{
    return ffmpegDecodedOutput(path, kVideoMd5s, inputOptions);
}

std::string cachedFixtureIn(const std::string& folder, const std::string& name,
                            const std::vector<std::string>& ffmpegArgs)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The recipe as ffmpeg runs it is part of the name, so two recipes never share a file, and a
    // change to the rules that make it the same everywhere makes it anew; the private name keeps
    // the extension, from which ffmpeg may take the format.
    std::vector<std::string> run = ffmpegArgs;
    run.push_back("-");
    const std::string tag = recipeTag(deterministicFfmpegArgs(run), folder);
    const std::string path = folder + "/" + tag + "-" + name;
    if (std::filesystem::exists(path, ec))
        return path;
    // Shards of one program start together and ask for the same fixtures: the first makes it
    // while the others wait on its lock, instead of each running the same ffmpeg.
    const FixtureLock lock(path);
    std::string made;
    if (std::filesystem::exists(path, ec)) {
        made = path;
    } else {
        const std::string part = folder + "/.part" + std::to_string(getpid()) + "-" + tag + "-" + name;
        std::vector<std::string> args = ffmpegArgs;
        args.push_back(part);
        // The recipe stands beside the fixture, for scripts/fixture-digests.sh to make it again.
        const std::string recipePart = part + ".recipe";
        if (ffmpeg(args) && writeFile(recipePart, recipeText(ffmpegArgs, folder))) {
            std::filesystem::rename(recipePart, path + ".recipe", ec);
            made = publishOnce(part, path) ? path : std::string();
        } else {
            std::filesystem::remove(part, ec);
            std::filesystem::remove(recipePart, ec);
        }
    }
    return made;
}

bool copyFixture(const std::string& fixture, const std::string& path)
{
    std::error_code ec;
    const bool copied = !fixture.empty() &&
                        std::filesystem::copy_file(fixture, path, std::filesystem::copy_options::overwrite_existing, ec);
    if (!copied)
        ADD_FAILURE() << "cannot copy " << fixture << " to " << path << ": " << ec.message();
    return copied;
}

namespace {

uint32_t Be32At(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

void PutBe32At(std::vector<uint8_t>* b, size_t at, uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A box of an MP4 file: where it starts, where its children or fields start, where it ends.
struct Mp4Box {
    size_t start = 0;
    size_t body = 0;
    size_t end = 0;
};

// The children of [from, to) named `type`.
std::vector<Mp4Box> Mp4Children(const std::vector<uint8_t>& b, size_t from, size_t to, const char* type)
{
    std::vector<Mp4Box> found;
    size_t at = from;
    while (at + 8 <= to) {
        uint64_t size = Be32At(b, at);
        size_t header = 8;
        if (size == 1 && at + 16 <= to) {
            size = (uint64_t(Be32At(b, at + 8)) << 32) | Be32At(b, at + 12);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at)
            break;
        if (std::memcmp(&b[at + 4], type, 4) == 0)
            found.push_back({at, at + header, at + static_cast<size_t>(size)});
        at += static_cast<size_t>(size);
    }
    return found;
}

// The first box along a path of types below [from, to).
bool Mp4Path(const std::vector<uint8_t>& b, size_t from, size_t to, std::initializer_list<const char*> path, Mp4Box* out)
{
    for (const char* type : path) {
        const std::vector<Mp4Box> boxes = Mp4Children(b, from, to, type);
        if (boxes.empty())
            return false;
        *out = boxes.front();
        from = out->body;
        to = out->end;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> mp4WithNalLengthSize(const std::vector<uint8_t>& mp4, int lengthSize)
{
    if (lengthSize < 1 || lengthSize > 3)
        return {};
    const std::vector<Mp4Box> mdats = Mp4Children(mp4, 0, mp4.size(), "mdat");
    const std::vector<Mp4Box> moovs = Mp4Children(mp4, 0, mp4.size(), "moov");
    if (mdats.size() != 1 || moovs.size() != 1 || moovs[0].start < mdats[0].end)
        return {};
    const Mp4Box mdat = mdats[0];
    std::vector<uint8_t> out = mp4;
    // The tracks' chunk offset tables, and the video track's sample table.
    std::vector<Mp4Box> chunkTables;
    Mp4Box stsz, stsc, stco, config;
    bool video = false;
    size_t configByte = 0;
    for (const Mp4Box& trak : Mp4Children(mp4, moovs[0].body, moovs[0].end, "trak")) {
        Mp4Box stbl, hdlr, offsets;
        if (!Mp4Path(mp4, trak.body, trak.end, {"mdia", "minf", "stbl"}, &stbl) ||
            !Mp4Path(mp4, trak.body, trak.end, {"mdia", "hdlr"}, &hdlr))
            return {};
        if (!Mp4Path(mp4, stbl.body, stbl.end, {"stco"}, &offsets))
            return {};  // 64-bit chunk offsets ("co64") are not rewritten here
        chunkTables.push_back(offsets);
        if (std::memcmp(&mp4[hdlr.body + 8], "vide", 4) != 0)
            continue;
        Mp4Box stsd;
        if (!Mp4Path(mp4, stbl.body, stbl.end, {"stsd"}, &stsd) || !Mp4Path(mp4, stbl.body, stbl.end, {"stsz"}, &stsz) ||
            !Mp4Path(mp4, stbl.body, stbl.end, {"stsc"}, &stsc))
            return {};
        stco = offsets;
        // The sample entry (avc1, hvc1, ...) holds its record after 78 bytes of its own fields.
        const size_t entry = stsd.body + 8;
        for (const char* type : {"avcC", "hvcC"}) {
            const std::vector<Mp4Box> records = Mp4Children(mp4, entry + 8 + 78, Be32At(mp4, entry) + entry, type);
            if (!records.empty()) {
                config = records.front();
                configByte = config.body + (type[0] == 'a' ? 4 : 21);
            }
        }
        video = configByte != 0;
    }
    if (!video || Be32At(mp4, stsz.body + 4) != 0)
        return {};
    // Where every video sample lies: chunk by chunk, as many samples as the chunk's
    // sample-to-chunk run says.
    const size_t samples = Be32At(mp4, stsz.body + 8);
    const size_t chunks = Be32At(mp4, stco.body + 4);
    const size_t runs = Be32At(mp4, stsc.body + 4);
    std::vector<std::pair<size_t, size_t>> placed;  // offset, sample index
    size_t sample = 0;
    for (size_t c = 0; c < chunks && sample < samples; ++c) {
        uint32_t perChunk = 0;
        for (size_t r = 0; r < runs; ++r)
            if (Be32At(mp4, stsc.body + 8 + r * 12) <= c + 1)
                perChunk = Be32At(mp4, stsc.body + 8 + r * 12 + 4);
        size_t at = Be32At(mp4, stco.body + 8 + c * 4);
        for (uint32_t k = 0; k < perChunk && sample < samples; ++k, ++sample) {
            placed.emplace_back(at, sample);
            at += Be32At(mp4, stsz.body + 12 + sample * 4);
        }
    }
    std::sort(placed.begin(), placed.end());
    // The media data anew; each removed stretch is remembered where it was.
    std::vector<uint8_t> media(mp4.begin() + static_cast<long>(mdat.start), mp4.begin() + static_cast<long>(mdat.body));
    std::vector<std::pair<size_t, size_t>> removed;  // a sample's old offset, bytes removed before it
    size_t copied = mdat.body;
    size_t gone = 0;
    for (const auto& [offset, index] : placed) {
        const size_t size = Be32At(mp4, stsz.body + 12 + index * 4);
        if (offset < copied || offset + size > mdat.end)
            return {};
        media.insert(media.end(), mp4.begin() + static_cast<long>(copied), mp4.begin() + static_cast<long>(offset));
        removed.emplace_back(offset, gone);
        size_t p = offset;
        size_t written = 0;
        while (p + 4 <= offset + size) {
            const uint32_t n = Be32At(mp4, p);
            if (n == 0 || n > offset + size - p - 4 || (lengthSize < 4 && n >> (8 * lengthSize) != 0))
                return {};
            for (int i = lengthSize - 1; i >= 0; --i)
                media.push_back(static_cast<uint8_t>(n >> (8 * i)));
            media.insert(media.end(), mp4.begin() + static_cast<long>(p + 4), mp4.begin() + static_cast<long>(p + 4 + n));
            written += static_cast<size_t>(lengthSize) + n;
            p += 4 + n;
        }
        if (p != offset + size)
            return {};
        gone += size - written;
        PutBe32At(&out, stsz.body + 12 + index * 4, written);
        copied = offset + size;
    }
    media.insert(media.end(), mp4.begin() + static_cast<long>(copied), mp4.begin() + static_cast<long>(mdat.end));
    // Every chunk moves back by what was removed before it.
    for (const Mp4Box& table : chunkTables) {
        const size_t count = Be32At(mp4, table.body + 4);
        for (size_t c = 0; c < count; ++c) {
            const size_t old = Be32At(mp4, table.body + 8 + c * 4);
            // What the samples wholly before the chunk lost.
            const auto first = std::lower_bound(removed.begin(), removed.end(), std::make_pair(old, size_t(0)));
            const size_t before = first != removed.end() ? first->second : gone;
            PutBe32At(&out, table.body + 8 + c * 4, old - before);
        }
    }
    out[configByte] = static_cast<uint8_t>((out[configByte] & 0xFC) | (lengthSize - 1));
    if (mdat.body - mdat.start == 16) {
        const uint64_t size = media.size();
        PutBe32At(&media, 8, size >> 32);
        PutBe32At(&media, 12, size);
    } else {
        PutBe32At(&media, 0, media.size());
    }
    std::vector<uint8_t> file(out.begin(), out.begin() + static_cast<long>(mdat.start));
    file.insert(file.end(), media.begin(), media.end());
    file.insert(file.end(), out.begin() + static_cast<long>(mdat.end), out.end());
    return file;
}

bool moveTsPesStamp(std::vector<uint8_t>* ts, uint16_t pid, size_t n, int64_t delta)
{
    size_t seen = 0;
    for (size_t at = 0; at + 188 <= ts->size(); at += 188) {
        uint8_t* p = ts->data() + at;
        if (p[0] != 0x47 || (p[1] & 0x40) == 0 || (((p[1] & 0x1F) << 8) | p[2]) != pid || seen++ != n) {
            continue;
        }
        const size_t header = 4 + (((p[3] >> 4) & 3) == 3 ? 1u + p[4] : 0u);
        if (header + 14 > 188 || p[header] != 0 || p[header + 1] != 0 || p[header + 2] != 1 ||
            (p[header + 7] & 0x80) == 0) {
            return false;
        }
        uint8_t* b = p + header + 9;
        const uint64_t old = (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) |
                             (uint64_t(b[2] >> 1) << 15) | (uint64_t(b[3]) << 7) | uint64_t(b[4] >> 1);
        const uint64_t v = (old + static_cast<uint64_t>(delta)) & ((uint64_t(1) << 33) - 1);
        b[0] = static_cast<uint8_t>((b[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
        b[1] = static_cast<uint8_t>(v >> 22);
        b[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
        b[3] = static_cast<uint8_t>(v >> 7);
        b[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
        return true;
    }
    return false;
}

size_t cutTsPes(std::vector<uint8_t>* ts, uint16_t pid, size_t first, size_t count)
{
    // The PES a packet of `pid` belongs to: counted at each packet that starts one.
    std::vector<uint8_t> kept;
    kept.reserve(ts->size());
    size_t started = 0;
    size_t cut = 0;
    bool cutting = false;
    for (size_t at = 0; at + 188 <= ts->size(); at += 188) {
        const uint8_t* p = ts->data() + at;
        if (p[0] == 0x47 && (((p[1] & 0x1F) << 8) | p[2]) == pid) {
            if ((p[1] & 0x40) != 0) {
                cutting = started >= first && started < first + count;
                cut += cutting ? 1 : 0;
                ++started;
            }
            if (cutting)
                continue;
        }
        kept.insert(kept.end(), p, p + 188);
    }
    ts->swap(kept);
    return cut;
}

size_t stripTsPesStamps(std::vector<uint8_t>* ts, uint16_t pid, bool keepRandomAccess)
{
    size_t stripped = 0;
    for (size_t at = 0; at + 188 <= ts->size(); at += 188) {
        uint8_t* p = ts->data() + at;
        if (p[0] != 0x47 || (p[1] & 0x40) == 0 || (((p[1] & 0x1F) << 8) | p[2]) != pid)
            continue;
        const bool adaptation = ((p[3] >> 4) & 3) == 3;
        if (keepRandomAccess && adaptation && p[4] > 0 && (p[5] & 0x40) != 0)
            continue;
        const size_t header = 4 + (adaptation ? 1u + p[4] : 0u);
        if (header + 9 > 188 || p[header] != 0 || p[header + 1] != 0 || p[header + 2] != 1)
            continue;
        const uint8_t flags = p[header + 7] & 0xC0;
        const size_t length = p[header + 8];
        const size_t times = flags == 0xC0 ? 10 : flags == 0x80 ? 5 : 0;
        if (times == 0 || times > length || header + 9 + length > 188)
            continue;
        uint8_t* data = p + header + 9;
        std::copy(data + times, data + length, data);
        std::fill(data + length - times, data + length, uint8_t(0xFF));
        p[header + 7] &= 0x3F;
        ++stripped;
    }
    return stripped;
}

std::vector<uint8_t> joinTsWithNewPmt(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                                      uint16_t pmtPid)
{
    std::vector<uint8_t> joined = joinRecordings(first, second);
    for (size_t at = first.size(); at + 188 <= joined.size(); at += 188) {
        uint8_t* p = joined.data() + at;
        if ((((p[1] & 0x1F) << 8) | p[2]) != pmtPid || (p[1] & 0x40) == 0 || ((p[3] >> 4) & 3) != 1)
            continue;
        uint8_t* section = p + 5 + p[4];
        const size_t length = 3 + (((section[1] & 0x0F) << 8) | section[2]);
        if (section + length <= p + 188 && length >= 12) {
            section[5] = uint8_t((section[5] & 0xC1) | ((((section[5] >> 1) + 1) & 0x1F) << 1));
            const uint32_t crc = mpegCrc32(section, length - 4);
            for (int k = 0; k < 4; ++k)
                section[length - 4 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        }
    }
    return joined;
}

FixtureLock::FixtureLock(const std::string& fixturePath)
{
    const std::size_t slash = fixturePath.rfind('/');
    const std::string lockPath = slash == std::string::npos
                                     ? ".lock-" + fixturePath
                                     : fixturePath.substr(0, slash + 1) + ".lock-" + fixturePath.substr(slash + 1);
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd >= 0) {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

FixtureLock::~FixtureLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool publishOnce(const std::string& part, const std::string& path)
{
    // Encoders with threads do not give the same bytes twice: when two test
    // programs make one fixture at once, the first finished copy stays and the
    // second is dropped, so nobody sees the file change under it.
    const bool linked = ::link(part.c_str(), path.c_str()) == 0 || errno == EEXIST;
    ::unlink(part.c_str());
    return linked;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool writeFile(const std::string& path, const std::string& data)
{
    return writeFile(path, std::vector<uint8_t>(data.begin(), data.end()));
}

static std::string firstWord(const std::string& s)
{
    size_t end = s.find_first_of(" \t\n");
    return s.substr(0, end);
}

std::string md5sumOf(const std::string& path)
{
    return firstWord(runProcess({"md5sum", "-b", path}).out);
}

std::string sha256sumOf(const std::string& path)
{
    return firstWord(runProcess({"sha256sum", "-b", path}).out);
}

std::string md5sumOf(const std::vector<uint8_t>& data)
{
    return firstWord(runProcess({"md5sum", "-b", "-"}, std::string(data.begin(), data.end())).out);
}

std::string hex(const uint8_t* data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

std::string hex(const std::vector<uint8_t>& data)
{
    return hex(data.data(), data.size());
}

std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;  // blanks and separators are allowed between bytes
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

uint64_t Rng::next()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
}

uint32_t mpegCrc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> Rng::bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(next() >> 24);
    return v;
}

namespace {

constexpr uint64_t kClock33 = uint64_t(1) << 33;

// a - b modulo 2^33, as a signed distance.
int64_t ClockDistance(uint64_t a, uint64_t b)
{
    const uint64_t d = (a - b) & (kClock33 - 1);
    return d >= kClock33 / 2 ? int64_t(d) - int64_t(kClock33) : int64_t(d);
}

uint64_t MpegTime(const uint8_t* p)
{
    return (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
           (uint64_t(p[3]) << 7) | (p[4] >> 1);
}

void AddFault(std::string& faults, size_t& count, const std::string& line)
{
    if (++count <= 10)
        faults += line + "\n";
}

}  // namespace

std::string psClockFaults(const std::vector<uint8_t>& ps, size_t* packs)
{
    struct Pack {
        size_t at;
        uint64_t scr;
        uint64_t rate;  // bytes per second
        bool stamped = false;
        uint64_t decodeAt = 0;
    };
    std::vector<Pack> found;
    std::string faults;
    size_t count = 0;
    size_t at = 0;
    while (at + 6 <= ps.size()) {
        const uint8_t* p = ps.data() + at;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            AddFault(faults, count, "no start code at " + std::to_string(at));
            break;
        }
        size_t length = 0;
        if (p[3] == 0xBA) {
            if (at + 14 > ps.size())
                break;
            const uint64_t scr = (uint64_t((p[4] >> 3) & 7) << 30) | (uint64_t(p[4] & 3) << 28) |
                                 (uint64_t(p[5]) << 20) | (uint64_t(p[6] >> 3) << 15) | (uint64_t(p[6] & 3) << 13) |
                                 (uint64_t(p[7]) << 5) | (p[8] >> 3);
            const uint64_t rate = ((uint64_t(p[10]) << 14) | (uint64_t(p[11]) << 6) | (p[12] >> 2)) * 50;
            found.push_back({at, scr, rate});
            length = 14 + (p[13] & 7);
        } else {
            length = 6 + ((size_t(p[4]) << 8) | p[5]);
            const bool pes = p[3] >= 0xC0 && p[3] <= 0xEF;
            if (pes && !found.empty() && !found.back().stamped && at + 19 <= ps.size() && (p[7] & 0x80)) {
                found.back().stamped = true;
                found.back().decodeAt = MpegTime(p + ((p[7] & 0x40) ? 14 : 9));
            }
        }
        at += length;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        const Pack& k = found[i];
        const std::string where = "pack " + std::to_string(i) + " at " + std::to_string(k.at);
        if (k.stamped && ClockDistance(k.scr, k.decodeAt) > 0)
            AddFault(faults, count, where + ": SCR " + std::to_string(k.scr) + " after its decoding time " +
                                        std::to_string(k.decodeAt));
        if (i + 1 == found.size())
            break;
        const Pack& next = found[i + 1];
        const int64_t step = ClockDistance(next.scr, k.scr);
        if (step < 0) {
            AddFault(faults, count, where + ": SCR goes back by " + std::to_string(-step));
            continue;
        }
        const uint64_t bytes = next.at - k.at;
        if (k.rate == 0 || bytes * 90000 > uint64_t(step) * k.rate)
            AddFault(faults, count, where + ": " + std::to_string(bytes) + " bytes at " + std::to_string(k.rate) +
                                        " bytes/s run past the next SCR, " + std::to_string(step) + " ticks on");
    }
    if (packs)
        *packs = found.size();
    return faults;
}

std::string tsClockFaults(const std::vector<uint8_t>& ts, size_t* pcrs, uint64_t maxStep)
{
    // A step on this far is a jump of the time line, not the clock's own run.
    constexpr int64_t kJumpTicks = 5 * 90000;
    std::string faults;
    size_t count = 0;
    int pmtPid = -1;
    int pcrPid = -1;
    std::map<int, size_t> pcrsOn;
    bool seen = false;
    uint64_t last = 0;
    size_t total = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const bool adaptation = (p[3] & 0x20) != 0;
        if (adaptation && p[4] >= 7 && (p[5] & 0x10)) {
            const uint64_t pcr = (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) |
                                 (uint64_t(p[9]) << 1) | (p[10] >> 7);
            const bool discontinuity = (p[5] & 0x80) != 0;
            ++total;
            ++pcrsOn[pid];
            if (pid != pcrPid)
                AddFault(faults, count, "PCR on PID " + std::to_string(pid) + " at " + std::to_string(at) +
                                            "; the PCR_PID is " + std::to_string(pcrPid));
            const int64_t step = seen ? ClockDistance(pcr, last) : 0;
            if (seen && !discontinuity && step < 0)
                AddFault(faults, count, "PCR goes back by " + std::to_string(-step) + " at " + std::to_string(at));
            else if (seen && !discontinuity && step > kJumpTicks)
                AddFault(faults, count, "PCR jumps on by " + std::to_string(step) + " at " + std::to_string(at) +
                                            " without the discontinuity_indicator");
            else if (seen && !discontinuity && maxStep != 0 && step > int64_t(maxStep))
                AddFault(faults, count, "PCR steps on by " + std::to_string(step) + " at " + std::to_string(at));
            seen = true;
            last = pcr;
        }
        if (!(p[1] & 0x40) || !(p[3] & 0x10))
            continue;
        const size_t payload = 4 + (adaptation ? 1 + p[4] : 0);
        if (payload + 14 <= 188 && p[payload] == 0 && p[payload + 1] == 0 && p[payload + 2] == 1 &&
            p[payload + 3] >= 0xC0 && p[payload + 3] <= 0xEF && (p[payload + 7] & 0x80)) {
            // A PES must be in before it is decoded: its decoding time (DTS,
            // else PTS) not behind the clock when it starts.
            const bool withDts = (p[payload + 7] & 0x40) != 0 && payload + 19 <= 188;
            const uint64_t decodeAt = MpegTime(p + payload + (withDts ? 14 : 9));
            if (seen && ClockDistance(decodeAt, last) < 0)
                AddFault(faults, count, "PES on PID " + std::to_string(pid) + " at " + std::to_string(at) +
                                            " starts " + std::to_string(ClockDistance(last, decodeAt)) +
                                            " ticks after its decoding time");
            continue;
        }
        if (payload >= 188 || payload + 1 + p[payload] + 12 > 188)
            continue;
        const uint8_t* section = p + payload + 1 + p[payload];
        if (pid == 0 && section[0] == 0x00)
            pmtPid = ((section[10] & 0x1F) << 8) | section[11];
        else if (pid == pmtPid && section[0] == 0x02)
            pcrPid = ((section[8] & 0x1F) << 8) | section[9];
    }
    if (pcrPid >= 0 && pcrPid != 0x1FFF && pcrsOn[pcrPid] == 0)
        AddFault(faults, count, "the PCR_PID " + std::to_string(pcrPid) + " carries no PCR");
    if (pcrs)
        *pcrs = total;
    return faults;
}

}  // namespace remuxel_test
