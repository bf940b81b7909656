// remux-file: converts one recording the way the program's conversion worker
// does, without a user interface. A developer and benchmark tool.
//
//   remux-file [--pause-at BYTES]... SRC DST FORMAT
//   remux-file --help
//
// FORMAT is one of ps, ts, mvq, mp4, flv, avi, asf (any case). The converters
// are made through the component registry with the source name "UNKNOWN" and
// the target name ("MP464" for mp4). PS, TS and MVQ go through StreamToStream,
// whose output blocks the tool writes itself; the others through StreamToFile,
// which writes the destination. The source is read in blocks of 102400 bytes.
// Each --pause-at ends a run after the block that crosses that many bytes,
// as a pause does (destination closed, converters kept), and the next run
// resumes from the byte reached. Sources that the parsing library reads only
// as whole files (MP4, ASF, AAC, MP3) go through the FileToFile component
// instead, which parses the whole file on the library's own thread; they cannot
// be paused. A source that is a pipe or a device is opened once and read as
// its bytes come, on the stream road; it cannot be paused either.
//
// The output is written under a temporary name in the destination's folder
// (the destination's name with ".part-XXXXXX" before its extension) and
// takes the destination's name only when the run succeeds: a failed run
// leaves an earlier file of that name as it was, and a killed one only the
// temporary file. A destination that exists and is no regular file (a
// device, a pipe) is written as it stands.
//
// Exit status, the conversion library's verdict (ConvOutcome.h) as the
// program's tasks get it too: 0 when the conversion finished with every frame
// converted; 2 when the output was written but frames or whole streams were
// lost (the reason, naming each dropped stream and its codec, or the count of
// damaged frames, on standard error), or where pictures are shown later than
// their time because the target keeps one picture rate (AVI) and the source's
// pictures come faster (the count and how late); 1 when the conversion failed (the
// reason on standard error: a failed write names the system's reason, such as
// a full disk), in which case the output this run made is removed. A source
// whose video the target cannot hold (read from the source's first blocks) is
// refused with 1 before the destination is created. A source that ends inside
// a frame converts up to it, with a warning line. SIGINT and SIGTERM stop the
// reading; what was converted is finished as a playable file under the
// destination's name, and the status is 130 (SIGINT) or 143 (SIGTERM).
// The terminal shows the tool's own lines and the libraries' errors only.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Baskel3/CThread.h"
#include "Baskel3/Error.h"
#include "Baskel3/Log.h"
#include "Baskel3/PathName.h"
#include "Baskel3/StdioFile.h"
#include "CodecTable.h"
#include "ConvOutcome.h"
#include "Component/CComponentHelper.h"
#include "Component/IClient.h"
#include "Component/TComPtr.h"
#include "IFileToFile.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"
#include "Memory/LargeBlocks.h"
#include "StreamOutput.h"
#include "Veltrane.h"
#include "VeltraneTargets.h"

namespace {

using Tavemo::Baskel::StdioFile;
using Tavemo::Component::CComponentHelper;
using Tavemo::Component::IClient;
using Tavemo::Component::IFactoryUnknown;
using Tavemo::Component::TComPtr;
using namespace Tavemo::Veltrane;

constexpr size_t kBlockSize = 102400;
constexpr const char* kProgram = "remux-file";
constexpr int kExitFailed = 1;
constexpr int kExitWithLosses = 2;
// Blocks of the source's head that go through a probe before the destination
// is touched.
constexpr size_t kProbeBlocks = 10;

struct Options {
    std::vector<int64_t> pauses;
    std::string source;
    std::string destination;
    const OfferedTarget* format = nullptr;
    bool help = false;
};

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return kExitFailed;
}

// SIGINT and SIGTERM only note that the run is to stop: the reading loops
// look at the note between blocks, and the output is finished as at the end
// of the source. A byte into the wake pipe ends the wait of a read on a pipe
// or device, whenever the signal comes.
volatile sig_atomic_t g_stopSignal = 0;
int g_wakePipe[2] = {-1, -1};

extern "C" void NoteStopSignal(int number)
{
    if (g_stopSignal == 0)
        g_stopSignal = number;
    if (g_wakePipe[1] >= 0) {
        const int saved = errno;
        const char byte = 0;
        (void)!::write(g_wakePipe[1], &byte, 1);
        errno = saved;
    }
}

void InstallStopSignals()
{
    if (::pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_wakePipe[0] = g_wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = &NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART the open of a pipe that waits for its writer
    // returns at the signal.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_stopSignal != 0; }

int InterruptedStatus() { return 128 + g_stopSignal; }

std::string StopSignalName() { return g_stopSignal == SIGINT ? "SIGINT" : "SIGTERM"; }

// Threads inherit the signal mask of the thread that starts them: the
// libraries' threads, started inside this scope, never take the stop
// signals, whose note the main thread reads.
class StopSignalsBlocked {
public:
    StopSignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};

// The name the codec table gives a frame's encode type (kind 0 video, 1
// audio), as messages give it.
std::string CodecName(int frameKind, int64_t encodeType)
{
    if (encodeType == 0)
        return "a codec this program does not know";
    const int32_t kind = frameKind == 0 ? Tavemo::Media::kFrameVideo : Tavemo::Media::kFrameAudio;
    const Tavemo::Media::CodecDescriptor* codec =
        encodeType > 0 && encodeType <= INT32_MAX ? Tavemo::Media::FindCodec(kind, static_cast<int32_t>(encodeType))
                                                  : nullptr;
    if (codec != nullptr)
        return codec->name;
    return "encode type " + std::to_string(encodeType);
}

// The offered formats that pass the filter, "a, b or c": "ps, ts, mvq, mp4, flv, avi or
// asf" for all of them.
std::string FormatList(bool (*accept)(const OfferedTarget&) = nullptr)
{
    std::vector<const char*> names;
    for (size_t i = 0; i < offeredTargetCount(); ++i)
        if (!accept || accept(offeredTarget(i)))
            names.push_back(offeredTarget(i).name);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

void Usage()
{
    std::fprintf(stderr, "usage: %s [--pause-at BYTES]... SRC DST FORMAT\n"
                         "       FORMAT: %s (%s --help tells more)\n",
                 kProgram, FormatList().c_str(), kProgram);
}

void Help()
{
    std::printf(
        "usage: %s [--pause-at BYTES]... SRC DST FORMAT\n"
        "       %s --help\n"
        "\n"
        "Converts the recording SRC into DST. FORMAT: %s (any case).\n"
        "\n"
        "  --pause-at BYTES  end a run after the block that crosses BYTES of SRC and resume from there,\n"
        "                    as the program's pause does; may be given several times\n"
        "  --help            this text\n"
        "\n"
        "DST is written under a temporary name in its own folder (its name with \".part-XXXXXX\" before\n"
        "the extension) and takes its name when the run ends with status 0 or 2, or after SIGINT or\n"
        "SIGTERM: a failed run leaves an earlier DST as it was. A DST that exists and is no regular\n"
        "file (a device, a pipe) is written as it stands. SRC may be a pipe or a device: it is then\n"
        "read once, as its bytes come, and cannot be paused.\n"
        "\n"
        "Exit status:\n"
        "  0    every frame converted\n"
        "  2    DST written, but frames or whole streams were lost (the reason on standard error)\n"
        "  1    the conversion failed (the reason on standard error, such as a full disk); an earlier\n"
        "       DST is left as it was\n"
        "  130  stopped by SIGINT (Ctrl+C)\n"
        "  143  stopped by SIGTERM\n"
        "On SIGINT or SIGTERM the reading of SRC stops, what was converted is finished as a playable\n"
        "file and renamed to DST. SIGKILL leaves only the temporary file.\n",
        kProgram, kProgram, FormatList().c_str());
}

bool ParseCount(const char* text, int64_t& value)
{
    if (!text || !*text || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed <= 0)
        return false;
    value = parsed;
    return true;
}

// Answers 0, or 1 after printing the reason.
int ParseArguments(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return 0;
        }
        if (argument == "--pause-at") {
            int64_t bytes = 0;
            if (i + 1 >= argc || !ParseCount(argv[i + 1], bytes)) {
                Usage();
                return Fail("--pause-at needs a byte count of 1 or more");
            }
            options.pauses.push_back(bytes);
            ++i;
        } else if (argument == "--") {
            for (++i; i < argc; ++i)
                positional.push_back(argv[i]);
        } else if (argument.size() > 1 && argument[0] == '-') {
            Usage();
            return Fail("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 3) {
        Usage();
        return Fail("expected SRC DST FORMAT");
    }
    options.source = positional[0];
    options.destination = positional[1];
    options.format = findOfferedTarget(positional[2].c_str());
    if (!options.format) {
        Usage();
        return Fail("unknown format " + positional[2]);
    }
    std::sort(options.pauses.begin(), options.pauses.end());
    return 0;
}

std::string ConvErrorText(int code)
{
    switch (code) {
    case ConvErrorHandle: return "no conversion handle";
    case ConvErrorTarget: return "no converter for this source or target";
    case ConvErrorInput: return "the source is not a recording this program can read";
    case ConvErrorOpenFile: return "the destination cannot be opened";
    case ConvErrorShortWrite: return "writing the destination failed";
    case ConvErrorNoMemory: return "out of memory";
    case ConvErrorKeyMismatch: return "frames are encrypted with another key or cannot be decrypted";
    case ConvErrorParam: return "bad argument";
    default: return "conversion error " + std::to_string(code);
    }
}

template <class Interface>
TComPtr<Interface> MakeConverter(const char* interfaceName, const char* targetName)
{
    IClient* client = nullptr;
    IFactoryUnknown* found = CComponentHelper::getComponentFactory(interfaceName, Tavemo::Component::localClassID,
                                                                   Tavemo::Component::defaultServerInfo, client);
    auto* factory = dynamic_cast<typename Interface::IFactory*>(found);
    if (!factory)
        return TComPtr<Interface>();
    Tavemo::Component::IUnknown* object = CComponentHelper::completeObject(factory->create("UNKNOWN", targetName));
    return TComPtr<Interface>(dynamic_cast<Interface*>(object), client);
}

// Where the converters write, and how that output takes the destination's
// name. A regular destination (or none yet) is written under a temporary
// name beside it, so that only a run that succeeds replaces what was there.
// The MP4 target's further files (DST_1.mp4, ...) come with their temporary
// twins, named from the temporary name the same way.
class Output {
public:
    explicit Output(const std::string& destination) : m_final(destination) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Makes the file the converters write (mode 0666 less the umask); false
    // with errno set.
    bool Create()
    {
        struct stat st {};
        if (::stat(m_final.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return false;
            }
            if (!S_ISREG(st.st_mode)) {
                m_direct = true;
                m_working = m_final;
                return true;
            }
            // Through a symbolic link the file it names is replaced, not the link.
            if (char* resolved = ::realpath(m_final.c_str(), nullptr)) {
                m_replaced = resolved;
                std::free(resolved);
            }
        }
        const std::string& target = m_replaced.empty() ? m_final : m_replaced;
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string mark = ".part-";
            for (int i = 0; i < 6; ++i)
                mark += kLetters[pick(random)];
            const std::string candidate = Tavemo::Baskel::PathName::markedName(target, mark);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                m_working = candidate;
                m_made = true;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    const std::string& path() const { return m_working; }
    bool made() const { return m_made; }

    // Gives the written files their names; false after printing the reason.
    bool Commit(int fileCount)
    {
        if (m_direct || !m_made)
            return true;
        const std::string& target = m_replaced.empty() ? m_final : m_replaced;
        for (int i = 0; i < std::max(fileCount, 1); ++i) {
            const std::string from = i == 0 ? m_working : Tavemo::Baskel::PathName::numberedName(m_working, i);
            const std::string to = i == 0 ? target : Tavemo::Baskel::PathName::numberedName(target, i);
            if (std::rename(from.c_str(), to.c_str()) != 0) {
                Fail("cannot rename " + from + " to " + to + ": " + std::strerror(errno));
                return false;
            }
        }
        m_made = false;
        return true;
    }

    // Removes what this run wrote; a device or pipe written in place stays.
    void Discard(int fileCount)
    {
        if (m_direct || !m_made)
            return;
        for (int i = 0; i < std::max(fileCount, 1); ++i)
            std::remove((i == 0 ? m_working : Tavemo::Baskel::PathName::numberedName(m_working, i)).c_str());
        m_made = false;
    }

private:
    std::string m_final;
    std::string m_replaced;  // the file a symbolic link at the destination names
    std::string m_working;
    bool m_direct = false;
    bool m_made = false;
};

// The state a task keeps between its runs.
struct Task {
    explicit Task(const Options& o) : options(o), output(o.destination) {}
    Options options;
    Output output;
    TComPtr<IStreamToStream> streamConv;
    TComPtr<IStreamToFile> fileConv;
    // A pipe or a device: opened once, read once, never reopened or sought.
    int streamFd = -1;
    // The first blocks, read for the probe; a stream's runs take them first.
    std::vector<uint8_t> head;
    size_t headUsed = 0;
    int64_t doneBytes = 0;
    int64_t size = 0;
    bool finished = false;   // the source was read to its end, or the run stopped
    bool writeFailed = false;
    int fileCount = 1;
    size_t nextPause = 0;
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlockSize);
};

// A call the converter answered false for. What became of the frames is the
// conversion's verdict; a write that failed also ends the feeding, since the
// destination takes no more.
void NoteFailure(Task& task)
{
    if (Tavemo::Baskel::getThreadError() == ConvErrorShortWrite)
        task.writeFailed = true;
}

// True when a pause point lies within what has been fed; drops the points passed.
bool PauseReached(Task& task)
{
    bool reached = false;
    while (task.nextPause < task.options.pauses.size() && task.options.pauses[task.nextPause] <= task.doneBytes) {
        reached = true;
        ++task.nextPause;
    }
    return reached;
}

// Reads up to `length` bytes of a pipe or device as they come, until its
// writer closes it or a stop signal comes. False when reading failed (errno
// tells why).
bool ReadStream(int fd, uint8_t* buffer, size_t length, size_t& got)
{
    got = 0;
    while (got < length && !Interrupted()) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
        if (::poll(waits, g_wakePipe[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (waits[0].revents == 0)
            continue;
        const ssize_t n = ::read(fd, buffer + got, length - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0)
            return true;
        else if (errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

// The next block: the head kept from the probe first (bytes read already
// are converted, stop signal or not), then the source. 0 at the end of the
// source or once a stop signal came; false when reading failed.
bool ReadBlock(Task& task, FILE* source, uint8_t* into, size_t& got)
{
    got = 0;
    if (task.headUsed < task.head.size()) {
        got = std::min(kBlockSize, task.head.size() - task.headUsed);
        std::memcpy(into, task.head.data() + task.headUsed, got);
        task.headUsed += got;
        return true;
    }
    if (Interrupted())
        return true;
    if (task.streamFd >= 0)
        return ReadStream(task.streamFd, into, kBlockSize, got);
    got = std::fread(into, 1, kBlockSize, source);
    return !std::ferror(source);
}

// Reads the next block and hands it to the converter: straight into the
// converter's input where it lends room for it (the block is not copied
// again), else through task.block. False when reading failed; got is 0 at
// the end of the source or once a stop signal came.
template <class Conv>
bool FeedBlock(Task& task, FILE* source, Conv& conv, size_t& got)
{
    uint8_t* const space = conv->inputSpace(static_cast<int>(kBlockSize));
    uint8_t* const into = space ? space : task.block.data();
    if (!ReadBlock(task, source, into, got))
        return false;
    if (got == 0)
        return true;
    if (!(space ? conv->commitInput(static_cast<int>(got)) : conv->inputData(into, static_cast<int>(got))))
        NoteFailure(task);
    return true;
}

int WriteFailed(Task& task, int error)
{
    return Fail("cannot write " + task.options.destination + ": " + std::strerror(error));
}

// One run of the stream road; answers 0 or 1 (after the message).
int RunStreamRoad(Task& task, FILE* source)
{
    StdioFile destination(task.output.path(), task.doneBytes == 0 ? "wb" : "ab+");
    if (!destination.get())
        return Fail("cannot open " + task.options.destination + ": " + std::strerror(errno));
    for (;;) {
        size_t got = 0;
        if (!FeedBlock(task, source, task.streamConv, got))
            return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
        if (got == 0) {
            // The end of the source, or a stop signal: the frames still held
            // inside go out too, a frame the stop cut short left out. (What
            // became of every frame is the conversion's verdict.)
            if (const int error = finishStreamOutput(task.streamConv, destination.get(), Interrupted()))
                return WriteFailed(task, error);
            task.finished = true;
            break;
        }
        task.doneBytes += static_cast<int64_t>(got);
        if (const int error = writeStreamOutput(task.streamConv, destination.get()))
            return WriteFailed(task, error);
        if (PauseReached(task))
            break;
    }
    if (!destination.close())
        return Fail("cannot write " + task.options.destination + ": " + std::strerror(errno));
    return 0;
}

int RunFileRoad(Task& task, FILE* source)
{
    if (task.doneBytes == 0) {
        if (!task.fileConv || !task.fileConv->openToFile(task.output.path().c_str())) {
            const int code = Tavemo::Baskel::getThreadError();
            return Fail("cannot convert to " + std::string(task.options.format->name) + ": " + ConvErrorText(code));
        }
    }
    for (;;) {
        size_t got = 0;
        if (!FeedBlock(task, source, task.fileConv, got))
            return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
        if (got == 0) {
            task.finished = true;
            break;
        }
        task.doneBytes += static_cast<int64_t>(got);
        // The destination cannot take more: feeding on only loses the rest.
        if (task.writeFailed) {
            task.finished = true;
            break;
        }
        if (PauseReached(task))
            break;
    }
    return 0;
}

int Run(Task& task)
{
    if (task.streamFd >= 0)
        return task.options.format->streamRoad ? RunStreamRoad(task, nullptr) : RunFileRoad(task, nullptr);
    StdioFile source(task.options.source, "rb");
    if (!source.get())
        return Fail("cannot open " + task.options.source + ": " + std::strerror(errno));
    if (fseeko(source.get(), 0, SEEK_END) != 0 || (task.size = ftello(source.get())) < 0 ||
        fseeko(source.get(), task.doneBytes, SEEK_SET) != 0)
        return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
    return task.options.format->streamRoad ? RunStreamRoad(task, source.get()) : RunFileRoad(task, source.get());
}

std::string Joined(const std::string& a, const std::string& b, const char* between = "; ")
{
    return a.empty() ? b : b.empty() ? a : a + between + b;
}

const char* KindWord(int kind) { return kind == 0 ? "video" : "audio"; }

// The streams of the outcome that lost frames; streams of a kind that has
// several are told apart by their track numbers (from 1).
struct NamedStreams {
    explicit NamedStreams(const ConvOutcome& o)
    {
        for (const ConvStreamOutcome& s : o.streams)
            if ((s.kind == 0 || s.kind == 1) && s.program == 0) {
                rows.push_back(s);
                ++ofKind[s.kind];
            }
    }
    // "99 video frame(s) (H.264)", "187 audio frame(s) (AAC, track 2)".
    std::string Count(const ConvStreamOutcome& s, int64_t count) const
    {
        std::string what;
        if (s.codec != 0)
            what = CodecName(s.kind, s.codec);
        if (ofKind[s.kind] > 1)
            what = Joined(what, "track " + std::to_string(s.track + 1), ", ");
        return std::to_string(count) + " " + KindWord(s.kind) + " frame(s)" + (what.empty() ? "" : " (" + what + ")");
    }
    std::vector<ConvStreamOutcome> rows;
    int ofKind[2] = {0, 0};
};

// "99 video frame(s) (H.264) and 187 audio frame(s) (AAC)": each stream's
// count of one kind of loss; without named streams (an outcome that names
// none), the totals per kind.
template <class Count>
std::string CountsOf(const NamedStreams& named, const int64_t totals[2], Count count)
{
    std::string text;
    int64_t said[2] = {0, 0};
    for (const ConvStreamOutcome& s : named.rows) {
        const int64_t n = count(s);
        if (n <= 0)
            continue;
        said[s.kind] += n;
        text = Joined(text, named.Count(s, n), " and ");
    }
    for (int kind = 0; kind < 2; ++kind)
        if (totals[kind] > said[kind])
            text = Joined(text, std::to_string(totals[kind] - said[kind]) + " " + KindWord(kind) + " frame(s)" +
                                    (said[kind] > 0 ? " more" : ""), " and ");
    return text;
}

// "the audio (E-AC-3) of SRC is not carried by mp4 ..." for each stream the
// target does not carry; empty when there is none.
std::string NotCarriedStreams(const Options& options, const ConvOutcome& o)
{
    std::string text;
    for (int kind = 0; kind < 2; ++kind) {
        if (o.notCarried[kind] == 0)
            continue;
        std::vector<ConvStreamOutcome> streams;
        for (const ConvStreamOutcome& s : o.streams)
            if (s.kind == kind && s.notCarried > 0)
                streams.push_back(s);
        if (streams.empty()) {
            ConvStreamOutcome whole;
            whole.kind = kind;
            whole.codec = o.notCarriedCodec[kind];
            whole.notCarried = o.notCarried[kind];
            streams.push_back(whole);
        }
        for (const ConvStreamOutcome& s : streams) {
            // Video is never re-encoded; audio is where the target needs it.
            // A stream that changed codec keeps the one it began with.
            const std::string why = s.codecChanged ? " after the stream changed to it (the target keeps the codec "
                                                     "the stream began with): "
                                    : kind == 1    ? " and cannot be re-encoded to it: "
                                                   : ": ";
            text = Joined(text, "the " + std::string(KindWord(kind)) +
                                    (streams.size() > 1 ? " track " + std::to_string(s.track + 1) : std::string()) +
                                    " (" + CodecName(kind, s.codec) + ") of " + options.source +
                                    " is not carried by " + options.format->name + why +
                                    std::to_string(s.notCarried) + " " + KindWord(kind) + " frame(s) dropped");
        }
    }
    return text;
}

// "99 video frame(s) (H.264) and 187 audio frame(s) (AAC) of SRC are
// missing: stretches of it were lost or could not be read"; empty when
// none is.
std::string MissingFrames(const Options& options, const ConvOutcome& o)
{
    const std::string counts =
        CountsOf(NamedStreams(o), o.missing, [](const ConvStreamOutcome& s) { return s.missing; });
    if (counts.empty())
        return counts;
    return counts + " of " + options.source + " are missing: stretches of it were lost or could not be read";
}

// "12 movie fragment(s) of SRC were not read (fragmented MP4 files are read
// from their movie box only): 275 video frame(s) (H.264) and 519 audio
// frame(s) (AAC) left out"; empty when every part was read.
std::string NotReadParts(const Options& options, const ConvOutcome& o)
{
    if (o.notReadParts <= 0)
        return std::string();
    std::string counts =
        CountsOf(NamedStreams(o), o.notRead, [](const ConvStreamOutcome& s) { return s.notRead; });
    if (o.notReadOther > 0)
        counts = Joined(counts, std::to_string(o.notReadOther) + " frame(s) of tracks that are not read",
                        " and ");
    return std::to_string(o.notReadParts) + " movie fragment(s) of " + options.source +
           " were not read (fragmented MP4 files are read from their movie box only)" +
           (counts.empty() ? std::string() : ": " + counts + " left out");
}

// "3 video frame(s) (H.264) and 2 audio frame(s) (AAC) of SRC could not be
// converted (damaged)"; empty when none was.
std::string DamagedFrames(const Options& options, const ConvOutcome& o)
{
    const NamedStreams named(o);
    std::string counts = CountsOf(named, o.damaged, [](const ConvStreamOutcome& s) { return s.damaged; });
    if (o.damagedOther > 0)
        counts = Joined(counts, std::to_string(o.damagedOther) + " frame(s)", " and ");
    if (counts.empty())
        return counts;
    // Frames of a codec not known here cannot be told from damaged ones.
    const bool unknownCodec = std::any_of(named.rows.begin(), named.rows.end(), [](const ConvStreamOutcome& s) {
        return s.codec == 0 && s.damaged > 0;
    });
    return counts + " of " + options.source + " could not be converted (damaged" +
           (unknownCodec ? ", or of a codec this program does not know)" : ")");
}

// "6 video frame(s) (H.264) of SRC are damaged and were written as they
// are (...)"; empty when none was.
std::string WrittenDamaged(const Options& options, const ConvOutcome& o)
{
    const std::string counts =
        CountsOf(NamedStreams(o), o.damagedWritten, [](const ConvStreamOutcome& s) { return s.damagedWritten; });
    if (counts.empty())
        return counts;
    return counts + " of " + options.source +
           " are damaged and were written as they are (key pictures whose parameter sets hold: they start the "
           "pictures after them and play with their damage)";
}

// "2 more audio track(s) (MPEG audio) of SRC left out: ts carries one audio
// track: 250 audio frame(s) dropped (track 2: 125, track 3: 125)", and the
// same of video tracks (every target carries one); empty when no track was
// left out.
std::string OtherTracks(const Options& options, const ConvOutcome& o)
{
    std::string text;
    for (int kind = 0; kind < 2; ++kind) {
        if (o.otherTrackFrames[kind] <= 0)
            continue;
        std::string each;
        for (const ConvStreamOutcome& s : o.streams)
            if (s.kind == kind && s.leftOut > 0)
                each = Joined(each, "track " + std::to_string(s.track + 1) + ": " + std::to_string(s.leftOut), ", ");
        const std::string word = KindWord(kind);
        text = Joined(text, std::to_string(o.otherTracks[kind]) + " more " + word + " track(s) (" +
                                CodecName(kind, o.otherTrackCodec[kind]) + ") of " + options.source + " left out: " +
                                options.format->name + " carries one " + word + " track: " +
                                std::to_string(o.otherTrackFrames[kind]) + " " + word + " frame(s) dropped" +
                                (o.otherTracks[kind] > 1 && !each.empty() ? " (" + each + ")" : ""));
    }
    return text;
}

// "1 more program(s) of SRC left out: ts carries one program: program 2:
// 250 video frame(s) (H.264) and 469 audio frame(s) (AAC) dropped", each
// program named with its streams; empty when no program was left out.
std::string OtherPrograms(const Options& options, const ConvOutcome& o)
{
    if (o.otherProgramFrames[0] + o.otherProgramFrames[1] <= 0)
        return std::string();
    std::vector<int32_t> programs;
    for (const ConvStreamOutcome& s : o.streams)
        if (s.program != 0 && std::find(programs.begin(), programs.end(), s.program) == programs.end())
            programs.push_back(s.program);
    std::string each;
    int64_t said[2] = {0, 0};
    for (const int32_t program : programs) {
        int ofKind[2] = {0, 0};
        for (const ConvStreamOutcome& s : o.streams)
            if (s.program == program && (s.kind == 0 || s.kind == 1))
                ++ofKind[s.kind];
        std::string streams;
        for (const ConvStreamOutcome& s : o.streams) {
            if (s.program != program || (s.kind != 0 && s.kind != 1) || s.leftOut <= 0)
                continue;
            said[s.kind] += s.leftOut;
            std::string what = CodecName(s.kind, s.codec);
            if (ofKind[s.kind] > 1)
                what += ", track " + std::to_string(s.track + 1);
            streams = Joined(streams, std::to_string(s.leftOut) + " " + KindWord(s.kind) + " frame(s) (" + what + ")",
                             " and ");
        }
        each = Joined(each, "program " + std::to_string(program) + ": " + streams, "; ");
    }
    // Programs beyond the streams an outcome names: their totals.
    std::string rest;
    for (int kind = 0; kind < 2; ++kind)
        if (o.otherProgramFrames[kind] > said[kind])
            rest = Joined(rest, std::to_string(o.otherProgramFrames[kind] - said[kind]) + " " + KindWord(kind) +
                                    " frame(s)", " and ");
    if (!rest.empty())
        each = Joined(each, (programs.empty() ? "" : "other programs: ") + rest, "; ");
    return std::to_string(o.otherPrograms) + " more program(s) of " + options.source + " left out: " +
           options.format->name + " carries one program: " + each + " dropped";
}

// "94 audio frame(s) (AAC, 44100 Hz, 2 channels) of SRC left out: the
// audio's sample rate or channels change there, and mp4 states one for a
// whole track (played by it they would sound at a wrong speed)"; empty when
// none was.
std::string FormatChangedAudio(const Options& options, const ConvOutcome& o)
{
    if (o.formatChanged <= 0)
        return std::string();
    std::string format = "AAC";
    if (o.formatChangedRate > 0)
        format += ", " + std::to_string(o.formatChangedRate) + " Hz";
    if (o.formatChangedChannels > 0)
        format += ", " + std::to_string(o.formatChangedChannels) + " channel(s)";
    return std::to_string(o.formatChanged) + " audio frame(s) (" + format + ") of " + options.source +
           " left out: the audio's sample rate or channels change there, and " + options.format->name +
           " states one for a whole track (played by it they would sound at a wrong speed)";
}

// "130 video frame(s) of SRC are shown up to 2.9 s later than their time:
// avi keeps one picture rate (13 a second) for the whole file, and the
// source's pictures come faster"; empty when none is.
std::string LatePictures(const Options& options, const ConvOutcome& o)
{
    if (o.latePictures <= 0)
        return std::string();
    char late[32];
    std::snprintf(late, sizeof late, "%.1f", double(o.lateMs) / 1000.0);
    char rate[32] = "";
    if (o.lateRateNum > 0 && o.lateRateDen > 0)
        std::snprintf(rate, sizeof rate, " (%.4g a second)", double(o.lateRateNum) / o.lateRateDen);
    return std::to_string(o.latePictures) + " video frame(s) of " + options.source + " are shown up to " + late +
           " s later than their time: " + options.format->name + " keeps one picture rate" + rate +
           " for the whole file, and the source's pictures come faster";
}

// Every loss the outcome names, one part each.
std::string Losses(const Options& options, const ConvOutcome& o)
{
    return Joined(Joined(Joined(Joined(Joined(Joined(NotCarriedStreams(options, o), OtherTracks(options, o)),
                                              NotReadParts(options, o)),
                                       OtherPrograms(options, o)),
                                FormatChangedAudio(options, o)),
                         Joined(MissingFrames(options, o), DamagedFrames(options, o))),
                  Joined(WrittenDamaged(options, o), LatePictures(options, o)));
}

void DiscardOutput(Tavemo::Component::PropertyMap&, IVeltraneData&) {}

// Video is never re-encoded: when the target takes none of the source's first
// video frames (a codec it cannot hold), the whole run would only write an
// output without its pictures. The head of the source goes through a converter
// of the same target whose output goes nowhere, so such a run is refused
// before the destination is touched. Answers the refusal, or empty.
std::string RefusedUpFront(const Options& options, const std::vector<uint8_t>& head)
{
    TComPtr<IStreamToFile> probe = MakeConverter<IStreamToFile>(streamToFileInterfaceName(), options.format->targetName);
    if (!probe || !probe->openToProc(DataProc(&DiscardOutput)))
        return std::string();
    for (size_t at = 0; at < head.size(); at += kBlockSize)
        probe->inputData(head.data() + at, static_cast<int>(std::min(kBlockSize, head.size() - at)));
    probe->close();
    const ConvOutcome o = readConvOutcome(probe);
    if (o.converted[0] != 0 || o.notCarried[0] == 0)
        return std::string();
    return "the video (" + CodecName(0, o.notCarriedCodec[0]) + ") of " + options.source + " is not carried by " +
           options.format->name + " and video is never re-encoded; nothing was written";
}

// The conversion library's verdict, told as the exit status and the message.
int Report(const Options& options, const ConvOutcome& o)
{
    const std::string notCarried =
        Joined(Joined(NotCarriedStreams(options, o), OtherTracks(options, o)), OtherPrograms(options, o));
    const std::string damaged = Joined(MissingFrames(options, o), DamagedFrames(options, o));
    // A recording that stops inside a frame (a power loss) converts up to
    // it; the frames it cuts are named beside any other loss.
    auto tellCut = [&]() {
        if (o.cut > 0)
            std::fprintf(stderr,
                         "%s: warning: %s ends inside a frame; the %" PRId64 " frame(s) it cuts short were left out\n",
                         kProgram, options.source.c_str(), o.cut);
    };
    if (o.verdict == ConvVerdictFinished) {
        tellCut();
        return 0;
    }
    if (o.verdict == ConvVerdictLosses) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Losses(options, o).c_str());
        tellCut();
        return kExitWithLosses;
    }
    switch (o.cause) {
    case ConvCauseError:
        return Fail((o.converted[0] + o.converted[1] == 0 ? "no frame of " + options.source + " could be converted: "
                                                           : std::string()) +
                    ConvErrorText(o.error));
    case ConvCauseNotCarried:
        return Fail("nothing converted: " + Joined(notCarried, damaged));
    case ConvCauseNotRead:
        return Fail("nothing converted: " + NotReadParts(options, o));
    case ConvCauseNoPicture: {
        // The file targets write nothing without a picture: such an output
        // holds no stream at all.
        const std::string why = Joined(notCarried, o.damaged[0] + o.missing[0] > 0 ? damaged : std::string());
        return Fail(options.source + " gives no video that " + options.format->name + " can carry" +
                    (why.empty() ? std::string() : " (" + why + ")") + "; " + options.format->name +
                    " files need a video stream (audio-only sources convert to " + FormatList(&holdsAudioAlone) +
                    ")");
    }
    default:
        // Whatever the target: the format is not one this program knows, or
        // no frame of it could be read.
        return Fail("no frame of " + options.source + " could be read: " + ConvErrorText(ConvErrorInput) +
                    " (its format is not known here, or it is damaged)" +
                    (damaged.empty() ? std::string() : "; " + damaged));
    }
}

int64_t ReadCount(Task& task, const char* name)
{
    int64_t value = 0;
    if (task.options.format->streamRoad)
        task.streamConv->getParam(name, &value);
    else if (task.fileConv)
        task.fileConv->getParam(name, &value);
    return value;
}

std::string WriteFailure(const Options& options, int64_t error)
{
    return "cannot write " + options.destination + ": " + std::strerror(static_cast<int>(error));
}

int FinalCheck(Task& task)
{
    if (!task.options.format->streamRoad && task.fileConv) {
        // Finishing writes the index and the headers: a full disk shows here.
        // A stop signal ended the reading inside the source.
        if (Interrupted())
            task.fileConv->setParam(kOptionReadingStopped, 1);
        if (!task.fileConv->close())
            task.writeFailed = true;
        task.fileCount = static_cast<int>(std::max<int64_t>(1, ReadCount(task, "filecount")));
        const int64_t error = ReadCount(task, kOptionWriteErrno);
        if (error != 0)
            return Fail(WriteFailure(task.options, error));
    }
    if (task.writeFailed)
        return Fail(WriteFailure(task.options, EIO));
    if (task.streamFd >= 0 && !Interrupted())
        task.size = task.doneBytes;
    if (task.size == 0 && task.doneBytes == 0 && !Interrupted())
        return Fail(task.options.source + " is empty");
    if (task.doneBytes < task.size && !Interrupted())
        return Fail(task.options.source + " was not read to its end");
    StdioFile check(task.output.path(), "rb");
    if (!check.get())
        return Fail(task.options.destination + " was not written: " + std::strerror(errno));
    if (!task.options.format->streamRoad && !task.fileConv)
        return Fail("the conversion components are not available");
    const ConvOutcome o =
        task.options.format->streamRoad ? readConvOutcome(task.streamConv) : readConvOutcome(task.fileConv);
    if (o.converted[0] + o.converted[1] == 0 && Interrupted())
        return Fail("stopped by " + StopSignalName() + " before a frame of " + task.options.source +
                    " was converted; nothing was written");
    return Report(task.options, o);
}

// The whole-file road: FileToFile converts the source on its own thread;
// the tool waits for the end. Answers the exit status.
int RunWholeFile(Task& task)
{
    const Options& options = task.options;
    if (!options.pauses.empty())
        return Fail(options.source + " is read as a whole file and cannot be paused (--pause-at)");
    TComPtr<IFileToFile> conv = MakeConverter<IFileToFile>(fileToFileInterfaceName(), options.format->targetName);
    if (!conv)
        return Fail("the conversion components are not available");
    if (!task.output.Create())
        return Fail("cannot create " + options.destination + ": " + std::strerror(errno));
    if (!conv->openToFile(options.source.c_str(), task.output.path().c_str())) {
        const int code = Tavemo::Baskel::getThreadError();
        return Fail("cannot convert to " + std::string(options.format->name) + ": " + ConvErrorText(code));
    }
    bool started = false;
    {
        const StopSignalsBlocked blocked;
        started = conv->start(StatusProc());
    }
    if (!started) {
        conv->stop();
        return Fail("the conversion cannot start");
    }
    int percent = 0;
    while (!Interrupted() && conv->getProgress(&percent) && percent < 100)
        Tavemo::Baskel::CThread::sleepMs(5);
    // Before the end (a stop signal) this finishes the container with what
    // was converted so far.
    conv->stop();
    int64_t files = 0;
    int64_t writeError = 0;
    conv->getParam("filecount", &files);
    conv->getParam(kOptionWriteErrno, &writeError);
    task.fileCount = static_cast<int>(std::max<int64_t>(1, files));
    if (writeError != 0)
        return Fail(WriteFailure(options, writeError));
    StdioFile check(task.output.path(), "rb");
    if (!check.get())
        return Fail(options.destination + " was not written: " + std::strerror(errno));
    const ConvOutcome o = readConvOutcome(conv);
    if (o.converted[0] + o.converted[1] == 0 && Interrupted())
        return Fail("stopped by " + StopSignalName() + " before a frame of " + options.source +
                    " was converted; nothing was written");
    // A failed run leaves no output of its own behind (Conclude discards it).
    return Report(options, o);
}

// The output takes its name when the run succeeded; a failed run leaves no
// output of its own behind. A stop signal gives its own status.
int Conclude(Task& task, int status)
{
    if (status == kExitFailed || !task.output.Commit(task.fileCount)) {
        if (task.fileConv)
            task.fileConv->close();
        task.output.Discard(task.fileCount);
        return Interrupted() ? InterruptedStatus() : kExitFailed;
    }
    if (Interrupted()) {
        std::fprintf(stderr, "%s: stopped by %s after %" PRId64 " byte(s) of %s; %s holds what was converted\n",
                     kProgram, StopSignalName().c_str(), task.doneBytes, task.options.source.c_str(),
                     task.options.destination.c_str());
        return InterruptedStatus();
    }
    return status;
}

// A pipe or a device as the source: opened once, its head read for the
// probe and kept for the runs. Answers 0, or the status after the message.
int OpenStream(Task& task)
{
    if (!task.options.pauses.empty())
        return Fail(task.options.source + " can be read only once (a pipe or a device) and cannot be paused "
                    "(--pause-at)");
    // Opening a pipe waits for its writer; a stop signal ends the wait.
    task.streamFd = Interrupted() ? -1 : ::open(task.options.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (task.streamFd < 0) {
        if (Interrupted())
            return Fail("stopped by " + StopSignalName() + " while waiting for " + task.options.source);
        return Fail("cannot open " + task.options.source + ": " + std::strerror(errno));
    }
    task.head.resize(kProbeBlocks * kBlockSize);
    size_t got = 0;
    if (!ReadStream(task.streamFd, task.head.data(), task.head.size(), got))
        return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
    task.head.resize(got);
    return 0;
}

// The first blocks of a regular source, for the probe.
std::vector<uint8_t> ReadHead(const std::string& path)
{
    std::vector<uint8_t> head(kProbeBlocks * kBlockSize);
    StdioFile source(path, "rb");
    head.resize(source.get() ? std::fread(head.data(), 1, head.size(), source.get()) : 0);
    return head;
}

int Convert(Task& task)
{
    const Options& options = task.options;
    struct stat st {};
    const bool regular = ::stat(options.source.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    if (regular) {
        // Capability 2: the parsing library reads this source only as a whole file.
        if (probeSourceFile(options.source.c_str()) == 2)
            return RunWholeFile(task);
        task.head = ReadHead(options.source);
    } else {
        const int opened = OpenStream(task);
        if (opened != 0)
            return opened;
    }
    // Refused before the destination is created or touched.
    const std::string refused = RefusedUpFront(options, task.head);
    if (!refused.empty())
        return Fail("cannot convert to " + std::string(options.format->name) + ": " + refused);
    // A regular source is read again from its start: the head's memory is
    // not kept for the whole run.
    if (regular)
        std::vector<uint8_t>().swap(task.head);
    const char* target = options.format->targetName;
    task.streamConv = MakeConverter<IStreamToStream>(streamToStreamInterfaceName(), target);
    task.fileConv = MakeConverter<IStreamToFile>(streamToFileInterfaceName(), target);
    if (!task.streamConv)
        return Fail("the conversion components are not available");
    if (regular) {
        // The parser may read ahead in the file (an AVI's index, to keep the
        // frames after a stretch of lost movie data at their times).
        const std::string& path = options.source;
        task.streamConv->setParamData(kOptionSourcePath, path.data(), static_cast<int>(path.size()));
        if (task.fileConv)
            task.fileConv->setParamData(kOptionSourcePath, path.data(), static_cast<int>(path.size()));
    }
    if (!task.output.Create())
        return Fail("cannot create " + options.destination + ": " + std::strerror(errno));
    int status = 0;
    while (!task.finished && status == 0)
        status = Run(task);
    if (status == 0)
        status = FinalCheck(task);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Tavemo::Memory::ReturnLargeBlocksToSystem();
    Options options;
    if (ParseArguments(argc, argv, options) != 0)
        return 1;
    if (options.help) {
        Help();
        return 0;
    }
    // Writing the output over the source would destroy the source as it is read.
    if (sameFile(options.source.c_str(), options.destination.c_str()))
        return Fail(options.destination + " is the source itself; choose another destination");
    InstallStopSignals();
    // The terminal shows this tool's own lines and the libraries' errors; the
    // libraries' warnings on what the source holds (damage passed over,
    // pictures before the first key picture) are told by the verdict's
    // message instead.
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_ERROR);
    {
        const StopSignalsBlocked blocked;
        initLibrary();
    }
    Task task(options);
    const int status = Convert(task);
    const int concluded = Conclude(task, status);
    if (task.streamFd >= 0)
        ::close(task.streamFd);
    return concluded;
}
