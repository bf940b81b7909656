// remux-file: converts one recording the way the program's conversion worker
// does, without a user interface. A developer and benchmark tool.
//
//   remux-file [--pause-at BYTES]... SRC DST FORMAT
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
// be paused.
//
// Exit status: 0 when the conversion finished with every frame converted;
// 2 when the output was written but frames or whole streams were lost (the
// reason, naming each dropped stream and its codec, on standard error); 1 when
// the conversion failed (the reason on standard error), in which case the
// output this run made is removed. A source whose video the target cannot
// hold (read from the source's first blocks) is refused with 1 before the
// destination is created. A source that ends inside a frame converts up to
// it, with a warning line.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Baskel3/CThread.h"
#include "Baskel3/Error.h"
#include "CStreamConvManager.h"
#include "CVTFile.h"
#include "Component/CComponentHelper.h"
#include "Component/IClient.h"
#include "Component/TComPtr.h"
#include "IFileToFile.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"
#include "LindqualAPI.h"
#include "Veltrane.h"

namespace {

using Tavemo::Component::CComponentHelper;
using Tavemo::Component::IClient;
using Tavemo::Component::IFactoryUnknown;
using Tavemo::Component::TComPtr;
using namespace Tavemo::Veltrane;

constexpr size_t kBlockSize = 102400;
constexpr const char* kProgram = "remux-file";
constexpr int kExitFailed = 1;
constexpr int kExitWithLosses = 2;

struct FormatRow {
    const char* name;
    const char* targetName;
    bool streamRoad;  // StreamToStream; the others write through StreamToFile
};

const FormatRow kFormats[] = {
    {"ps", "ps", true},    {"ts", "ts", true},    {"mvq", "mvq", true},  {"mp4", "MP464", false},
    {"flv", "flv", false}, {"avi", "avi", false}, {"asf", "asf", false},
};

struct Options {
    std::vector<int64_t> pauses;
    std::string source;
    std::string destination;
    const FormatRow* format = nullptr;
};

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return kExitFailed;
}

// Names of the codecs a frame's encode type stands for, as messages give them.
std::string CodecName(int frameKind, int64_t encodeType)
{
    struct Row {
        int kind;  // 0 video, 1 audio
        int code;
        const char* name;
    };
    static const Row kNames[] = {
        {0, 1, "MPEG-4 part 2"}, {0, 2, "H.264"},       {0, 3, "MJPEG"},         {0, 4, "H.264"},
        {0, 6, "Motion JPEG 2000"}, {0, 8, "H.264"},    {0, 9, "MPEG-1/2 video"}, {0, 11, "SVAC"},
        {0, 12, "H.265"},        {0, 35, "H.263"},      {0, 46, "Sorenson H.263"}, {0, 52, "raw YUV"},
        {1, 8, "G.722"},         {1, 14, "G.711 A-law"}, {1, 15, "G.726"},         {1, 16, "PCM"},
        {1, 22, "G.711 mu-law"}, {1, 25, "MP3"},        {1, 26, "AAC"},           {1, 31, "MPEG audio"},
        {1, 33, "MP3"},          {1, 34, "G.722.1"},    {1, 49, "AC-3"},          {1, 50, "E-AC-3"},
    };
    for (const Row& row : kNames)
        if (row.kind == frameKind && row.code == encodeType)
            return row.name;
    if (encodeType == 0)
        return "a codec this program does not know";
    return "encode type " + std::to_string(encodeType);
}

void Usage()
{
    std::fprintf(stderr, "usage: %s [--pause-at BYTES]... SRC DST FORMAT\n"
                         "       FORMAT: ps, ts, mvq, mp4, flv, avi or asf\n",
                 kProgram);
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
    std::string format = positional[2];
    for (char& c : format)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatRow& row : kFormats)
        if (format == row.name)
            options.format = &row;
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

class File {
public:
    File(const std::string& path, const char* mode) : m_file(std::fopen(path.c_str(), mode)) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    FILE* get() const { return m_file; }
    bool close()
    {
        FILE* file = m_file;
        m_file = nullptr;
        return !file || std::fclose(file) == 0;
    }

private:
    FILE* m_file;
};

// The state a task keeps between its runs.
struct Task {
    Options options;
    TComPtr<IStreamToStream> streamConv;
    TComPtr<IStreamToFile> fileConv;
    int64_t doneBytes = 0;
    int64_t size = 0;
    int firstError = 0;      // first failure answered by the converters
    bool finished = false;   // the source was read to its end
    bool outputMade = false; // this run created (or emptied) the destination
    size_t nextPause = 0;
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlockSize);
};

void NoteFailure(Task& task)
{
    const int code = Tavemo::Baskel::getThreadError();
    if (task.firstError == 0)
        task.firstError = code != 0 ? code : ConvErrorInput;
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

int WriteOutput(Task& task, FILE* destination)
{
    Tavemo::Memory::TSharedPtr<IVeltraneData> out;
    while (task.streamConv->getOutput(out)) {
        const size_t length = static_cast<size_t>(out->getSize());
        if (length && (std::fwrite(out->getData(), 1, length, destination) != length || std::fflush(destination) != 0))
            return Fail("cannot write " + task.options.destination + ": " + std::strerror(errno));
        out.reset();
    }
    return 0;
}

// One run of the stream road; answers 0 or 1 (after the message).
int RunStreamRoad(Task& task, FILE* source)
{
    File destination(task.options.destination, task.doneBytes == 0 ? "wb" : "ab+");
    if (!destination.get())
        return Fail("cannot open " + task.options.destination + ": " + std::strerror(errno));
    task.outputMade = true;
    for (;;) {
        const size_t got = std::fread(task.block.data(), 1, kBlockSize, source);
        if (got == 0) {
            if (std::ferror(source))
                return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
            // End of the source: the frames still held inside go out too.
            if (!task.streamConv->setParam(kOptionFlush, 1))
                NoteFailure(task);
            if (WriteOutput(task, destination.get()) != 0)
                return 1;
            task.finished = true;
            break;
        }
        if (!task.streamConv->inputData(task.block.data(), static_cast<int>(got)))
            NoteFailure(task);
        task.doneBytes += static_cast<int64_t>(got);
        if (WriteOutput(task, destination.get()) != 0)
            return 1;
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
        File created(task.options.destination, "wb");
        if (created.get())
            task.outputMade = true;
        if (!created.get() || !created.close())
            return Fail("cannot create " + task.options.destination + ": " + std::strerror(errno));
        if (!task.fileConv || !task.fileConv->openToFile(task.options.destination.c_str())) {
            const int code = Tavemo::Baskel::getThreadError();
            return Fail("cannot convert to " + std::string(task.options.format->name) + ": " + ConvErrorText(code));
        }
    }
    for (;;) {
        const size_t got = std::fread(task.block.data(), 1, kBlockSize, source);
        if (got == 0) {
            if (std::ferror(source))
                return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
            task.finished = true;
            break;
        }
        if (!task.fileConv->inputData(task.block.data(), static_cast<int>(got)))
            NoteFailure(task);
        task.doneBytes += static_cast<int64_t>(got);
        if (PauseReached(task))
            break;
    }
    return 0;
}

int Run(Task& task)
{
    File source(task.options.source, "rb");
    if (!source.get())
        return Fail("cannot open " + task.options.source + ": " + std::strerror(errno));
    if (fseeko(source.get(), 0, SEEK_END) != 0 || (task.size = ftello(source.get())) < 0 ||
        fseeko(source.get(), task.doneBytes, SEEK_SET) != 0)
        return Fail("cannot read " + task.options.source + ": " + std::strerror(errno));
    return task.options.format->streamRoad ? RunStreamRoad(task, source.get()) : RunFileRoad(task, source.get());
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

// What the converters counted, per kind and in all.
struct Outcome {
    int64_t converted = 0;
    int64_t skipped = 0;
    int64_t kindConverted[2] = {0, 0};
    int64_t kindRefused[2] = {0, 0};
    int64_t refusedCodec[2] = {-1, -1};
    int64_t otherTrackFrames = 0;
    int64_t otherTracks = 0;
    int64_t otherTrackCodec = -1;
};

Outcome ReadOutcome(Task& task)
{
    Outcome o;
    o.converted = ReadCount(task, kOptionFramesConverted);
    o.skipped = ReadCount(task, kOptionFramesSkipped);
    o.kindConverted[0] = ReadCount(task, kOptionVideoFramesConverted);
    o.kindConverted[1] = ReadCount(task, kOptionAudioFramesConverted);
    o.kindRefused[0] = ReadCount(task, kOptionVideoFramesRefused);
    o.kindRefused[1] = ReadCount(task, kOptionAudioFramesRefused);
    o.refusedCodec[0] = ReadCount(task, kOptionVideoCodecRefused);
    o.refusedCodec[1] = ReadCount(task, kOptionAudioCodecRefused);
    o.otherTrackFrames = ReadCount(task, kOptionOtherTrackFrames);
    o.otherTracks = ReadCount(task, kOptionOtherTracks);
    o.otherTrackCodec = ReadCount(task, kOptionOtherTrackCodec);
    return o;
}

// "2 more audio track(s) (MPEG audio) of SRC left out: ts carries one audio
// track: 250 audio frame(s) dropped"; empty when no track was left out.
std::string OtherTracks(const std::string& source, const char* format, int64_t tracks, int64_t frames, int64_t codec)
{
    if (frames <= 0)
        return std::string();
    return std::to_string(tracks) + " more audio track(s) (" + CodecName(1, codec) + ") of " + source +
           " left out: " + format + " carries one audio track: " + std::to_string(frames) +
           " audio frame(s) dropped";
}

// "the audio (E-AC-3) of SRC is not carried by mp4 ..." for each kind the
// target refused; empty when it refused nothing.
std::string RefusedStreams(const Task& task, const Outcome& o)
{
    std::string text;
    const char* kinds[2] = {"video", "audio"};
    for (int kind = 0; kind < 2; ++kind) {
        if (o.kindRefused[kind] == 0)
            continue;
        if (!text.empty())
            text += "; ";
        // Video is never re-encoded; audio is where the target needs it.
        text += "the " + std::string(kinds[kind]) + " (" + CodecName(kind, o.refusedCodec[kind]) + ") of " +
                task.options.source + " is not carried by " + task.options.format->name +
                (kind == 1 ? " and cannot be re-encoded to it: " : ": ") + std::to_string(o.kindRefused[kind]) + " " +
                kinds[kind] + " frame(s) dropped";
    }
    return text;
}

void DiscardOutput(Tavemo::Component::PropertyMap&, IVeltraneData&) {}

// Video is never re-encoded: when the target takes none of the source's first
// video frames (a codec it cannot hold), the whole run would only write an
// output without its pictures. The head of the source goes through a converter
// of the same target whose output goes nowhere, so such a run is refused
// before the destination is touched. Answers the refusal, or empty.
std::string RefusedUpFront(const Options& options)
{
    constexpr size_t kProbeBlocks = 10;
    TComPtr<IStreamToFile> probe = MakeConverter<IStreamToFile>(streamToFileInterfaceName(), options.format->targetName);
    if (!probe || !probe->openToProc(DataProc(&DiscardOutput)))
        return std::string();
    File source(options.source, "rb");
    if (!source.get())
        return std::string();
    std::vector<uint8_t> block(kBlockSize);
    for (size_t i = 0; i < kProbeBlocks; ++i) {
        const size_t got = std::fread(block.data(), 1, kBlockSize, source.get());
        if (got == 0)
            break;
        probe->inputData(block.data(), static_cast<int>(got));
    }
    probe->close();
    int64_t converted = 0;
    int64_t refused = 0;
    int64_t codec = -1;
    probe->getParam(kOptionVideoFramesConverted, &converted);
    probe->getParam(kOptionVideoFramesRefused, &refused);
    probe->getParam(kOptionVideoCodecRefused, &codec);
    if (converted != 0 || refused == 0)
        return std::string();
    return "the video (" + CodecName(0, codec) + ") of " + options.source + " is not carried by " +
           options.format->name + " and video is never re-encoded; nothing was written";
}

// The file targets write nothing without a video stream: such an output
// holds no stream at all.
std::string NoVideoMessage(const Options& options, const std::string& refused)
{
    return options.source + " gives no video that " + options.format->name + " can carry" +
           (refused.empty() ? std::string() : " (" + refused + ")") + "; " + options.format->name +
           " files need a video stream (audio-only sources convert to ts or ps)";
}

int FinalCheck(Task& task)
{
    if (!task.options.format->streamRoad && task.fileConv)
        task.fileConv->close();
    if (task.size == 0)
        return Fail(task.options.source + " is empty");
    if (task.doneBytes < task.size)
        return Fail(task.options.source + " was not read to its end");
    File check(task.options.destination, "rb");
    if (!check.get())
        return Fail(task.options.destination + " was not written: " + std::strerror(errno));
    const Outcome o = ReadOutcome(task);
    const std::string refused = RefusedStreams(task, o);
    if (o.converted == 0 && !refused.empty())
        return Fail("nothing converted: " + refused);
    if (o.converted == 0 && task.firstError != 0 && task.firstError != ConvErrorInput)
        return Fail("no frame of " + task.options.source + " could be converted: " + ConvErrorText(task.firstError));
    // Whatever the target: the format is not one this program knows, or no
    // frame of it could be read.
    if (o.converted == 0)
        return Fail("no frame of " + task.options.source + " could be read: " + ConvErrorText(ConvErrorInput) +
                    " (its format is not known here, or it is damaged)");
    if (!task.options.format->streamRoad && o.kindConverted[0] == 0)
        return Fail(NoVideoMessage(task.options, refused));
    if (task.firstError != 0 && task.firstError != ConvErrorTarget)
        return Fail(ConvErrorText(task.firstError));
    std::string losses = refused;
    const std::string others =
        OtherTracks(task.options.source, task.options.format->name, o.otherTracks, o.otherTrackFrames, o.otherTrackCodec);
    if (!others.empty())
        losses += (losses.empty() ? "" : "; ") + others;
    const int64_t damaged = o.skipped - o.kindRefused[0] - o.kindRefused[1];
    if (damaged > 0) {
        if (!losses.empty())
            losses += "; ";
        losses += std::to_string(damaged) + " frame(s) of " + task.options.source + " could not be converted (damaged)";
    }
    if (!losses.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, losses.c_str());
        return kExitWithLosses;
    }
    // A recording that stops inside a frame (a power loss) converts up to it.
    const int64_t cut = ReadCount(task, kOptionFramesCut);
    if (cut > 0)
        std::fprintf(stderr, "%s: warning: %s ends inside a frame; the %" PRId64 " frame(s) it cuts short were left out\n",
                     kProgram, task.options.source.c_str(), cut);
    return 0;
}

// The whole-file road: FileToFile converts the source on its own thread;
// the tool waits for the end. Answers the exit status.
int RunWholeFile(const Options& options)
{
    if (!options.pauses.empty())
        return Fail(options.source + " is read as a whole file and cannot be paused (--pause-at)");
    TComPtr<IFileToFile> conv = MakeConverter<IFileToFile>(fileToFileInterfaceName(), options.format->targetName);
    if (!conv)
        return Fail("the conversion components are not available");
    if (!conv->openToFile(options.source.c_str(), options.destination.c_str())) {
        const int code = Tavemo::Baskel::getThreadError();
        std::remove(options.destination.c_str());
        return Fail("cannot convert to " + std::string(options.format->name) + ": " + ConvErrorText(code));
    }
    if (!conv->start(StatusProc())) {
        conv->stop();
        std::remove(options.destination.c_str());
        return Fail("the conversion cannot start");
    }
    int percent = 0;
    while (conv->getProgress(&percent) && percent < 100)
        Tavemo::Baskel::CThread::sleepMs(5);
    conv->stop();
    int64_t converted = 0;
    int64_t skipped = 0;
    conv->getParam(kOptionFramesConverted, &converted);
    conv->getParam(kOptionFramesSkipped, &skipped);
    File check(options.destination, "rb");
    if (!check.get())
        return Fail(options.destination + " was not written: " + std::strerror(errno));
    int64_t video = 0;
    conv->getParam(kOptionVideoFramesConverted, &video);
    if (!options.format->streamRoad && video == 0) {
        std::remove(options.destination.c_str());
        return Fail(NoVideoMessage(options, std::string()));
    }
    if (converted == 0) {
        // A failed run leaves no partial output behind.
        std::remove(options.destination.c_str());
        return Fail("no frame of " + options.source + " could be converted (damaged or not carried by " +
                    options.format->name + ")");
    }
    int64_t otherFrames = 0;
    int64_t otherTracks = 0;
    int64_t otherCodec = -1;
    conv->getParam(kOptionOtherTrackFrames, &otherFrames);
    conv->getParam(kOptionOtherTracks, &otherTracks);
    conv->getParam(kOptionOtherTrackCodec, &otherCodec);
    std::string losses = OtherTracks(options.source, options.format->name, otherTracks, otherFrames, otherCodec);
    if (skipped > 0)
        losses += (losses.empty() ? "" : "; ") + std::to_string(skipped) + " frame(s) of " + options.source +
                  " could not be converted (damaged or not carried by " + options.format->name + ")";
    if (!losses.empty()) {
        Fail(losses);
        return kExitWithLosses;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Task task;
    if (ParseArguments(argc, argv, task.options) != 0)
        return 1;
    // Writing the output over the source would destroy the source as it is read.
    if (CVTFile::SameFile(task.options.source.c_str(), task.options.destination.c_str()))
        return Fail(task.options.destination + " is the source itself; choose another destination");
    initLibrary();
    // Capability 2: the parsing library reads this source only as a whole file.
    if (CStreamConvManager::instance().ProbeSourceFile(task.options.source.c_str()) == 2)
        return RunWholeFile(task.options);
    // Refused before the destination is created or touched.
    const std::string refused = RefusedUpFront(task.options);
    if (!refused.empty())
        return Fail("cannot convert to " + std::string(task.options.format->name) + ": " + refused);
    const char* target = task.options.format->targetName;
    task.streamConv = MakeConverter<IStreamToStream>(streamToStreamInterfaceName(), target);
    task.fileConv = MakeConverter<IStreamToFile>(streamToFileInterfaceName(), target);
    if (!task.streamConv)
        return Fail("the conversion components are not available");
    int status = 0;
    while (!task.finished && status == 0)
        status = Run(task);
    if (status == 0)
        status = FinalCheck(task);
    // A failed run leaves no partial output behind.
    if (status == kExitFailed && task.outputMade) {
        if (task.fileConv)
            task.fileConv->close();
        std::remove(task.options.destination.c_str());
    }
    return status;
}
