// Test-side helpers of the conversion library's tests: ffmpeg-made sources
// cached in the scratch folder, conversion through the components with any
// block size, the judges built on ffprobe and ffmpeg, and a walker and editor
// of MVQ frames that lets a test add extension records to frames our own
// writer made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Baskel3/Error.h"
#include "Component/CComponentHelper.h"
#include "Component/IClient.h"
#include "Component/TComPtr.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"
#include "StampEdit.h"
#include "TestSupport.h"
#include "Veltrane.h"

namespace veltrane_test {

using Tavemo::Component::TComPtr;
using Tavemo::Veltrane::IStreamToFile;
using Tavemo::Veltrane::IStreamToStream;
using Tavemo::Veltrane::IVeltraneData;

using remuxel_test::cachedFixture;

struct SourceRecipe {
    const char* name;
    const char* videoCodec;  // libx264 or libx265
    const char* audioCodec;  // aac or mp2
};

// Two seconds of 320x240 at 25 frames per second, one key frame a second,
// no B-frames (as recorders send), with a 48 kHz tone.
inline std::string TsSource(const SourceRecipe& recipe)
{
    std::vector<std::string> args = {"-f",     "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                      "-f",     "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                      "-c:v",   recipe.videoCodec, "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"};
    if (std::string(recipe.videoCodec) == "libx265") {
        args.push_back("-x265-params");
        args.push_back("log-level=error:bframes=0");
    }
    const std::vector<std::string> tail = {"-c:a", recipe.audioCodec, "-b:a", "96k", "-f", "mpegts"};
    args.insert(args.end(), tail.begin(), tail.end());
    return cachedFixture(std::string(recipe.name) + ".ts", args);
}

template <class Interface>
TComPtr<Interface> MakeComponent(const char* interfaceName, const char* source, const char* target)
{
    Tavemo::Veltrane::initLibrary();
    Tavemo::Component::IClient* client = nullptr;
    Tavemo::Component::IFactoryUnknown* found = Tavemo::Component::CComponentHelper::getComponentFactory(
        interfaceName, Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client);
    auto* factory = dynamic_cast<typename Interface::IFactory*>(found);
    if (!factory)
        return TComPtr<Interface>();
    auto* object = Tavemo::Component::CComponentHelper::completeObject(factory->create(source, target));
    return TComPtr<Interface>(dynamic_cast<Interface*>(object), client);
}

inline TComPtr<IStreamToStream> MakeStreamToStream(const char* target, const char* source = "UNKNOWN")
{
    return MakeComponent<IStreamToStream>("StreamToStream", source, target);
}

inline TComPtr<IStreamToFile> MakeStreamToFile(const char* target, const char* source = "UNKNOWN")
{
    return MakeComponent<IStreamToFile>("StreamToFile", source, target);
}

// ffmpeg arguments put together from parts.
inline std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Parts of the recipes of ffmpeg-made sources. `seconds` of lavfi's test
// pictures (testsrc2, or another `source` of its), `rate` a second.
inline std::vector<std::string> LavfiPicture(const std::string& seconds, const std::string& rate = "25",
                                             const std::string& size = "160x96", const std::string& source = "testsrc2")
{
    return {"-f", "lavfi", "-i", source + "=size=" + size + ":rate=" + rate + ":duration=" + seconds};
}

// `seconds` of a 440 Hz tone at `sampleRate` Hz.
inline std::vector<std::string> LavfiTone(const std::string& seconds, const std::string& sampleRate = "48000")
{
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + sampleRate + ":duration=" + seconds};
}

// H.264 by x264, a key picture every `gop` pictures, up to `bPictures` B
// pictures in a row; `options` stand after the encoder's name.
inline std::vector<std::string> X264Video(const std::string& gop, const std::string& bPictures = "0",
                                          const std::vector<std::string>& options = {})
{
    return Cat({{"-c:v", "libx264"}, options, {"-bf", bPictures, "-g", gop, "-pix_fmt", "yuv420p"}});
}

inline std::vector<std::string> AacAudio(const std::string& bitRate) { return {"-c:a", "aac", "-b:a", bitRate}; }

// Muxers and encoders that write no version of their own and no metadata.
inline const std::vector<std::string> kBitExactOutput = {"-fflags", "+bitexact", "-flags:v", "+bitexact",
                                                         "-flags:a", "+bitexact", "-map_metadata", "-1"};

// An ffmpeg recipe of a test's table, by the name its rows use.
struct NamedRecipe {
    const char* name;
    std::vector<std::string> args;
};

// The source made by the recipe named `name`, cached as `prefix` and that
// name; empty, and the test failed, where no recipe has the name.
template <size_t N>
std::string RecipeFixture(const NamedRecipe (&recipes)[N], const std::string& prefix, const std::string& name)
{
    for (const NamedRecipe& r : recipes)
        if (name == r.name)
            return cachedFixture(prefix + r.name, r.args);
    ADD_FAILURE() << "no recipe " << name;
    return std::string();
}

#ifdef REMUXEL_REMUX_FILE
// The name gtest shows for the case of a source converted to a target:
// "<source>_to_<target>", every character but letters and digits as '_'.
inline std::string SourceToTargetName(const std::string& source, const std::string& target)
{
    std::string name = source + "_to_" + target;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// A case of a table whose rows name their `source` and list their targets:
// a row and one of its targets. gtest names it and prints it as
// SourceToTargetName does.
template <typename Row>
struct RowTarget {
    const Row* row;
    std::string target;
};

template <typename Row>
std::string CaseName(const RowTarget<Row>& c)
{
    return SourceToTargetName(c.row->source, c.target);
}

template <typename Row>
void PrintTo(const RowTarget<Row>& c, std::ostream* os)
{
    *os << CaseName(c);
}

// The name generator of INSTANTIATE_TEST_SUITE_P for such cases.
struct RowTargetName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<RowTarget<Row>>& info) const
    {
        return CaseName(info.param);
    }
};

// The cases of a table whose rows list their targets: one a row and target.
template <typename Row, size_t N>
std::vector<RowTarget<Row>> CasesOfRows(const Row (&rows)[N])
{
    std::vector<RowTarget<Row>> cases;
    for (const Row& row : rows)
        for (const char* target : row.targets)
            cases.push_back(RowTarget<Row>{&row, target});
    return cases;
}

// Runs the remux-file tool as a user would; a run that hangs ends with 124
// instead of holding the suite.
inline remuxel_test::ProcessResult RunTool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"timeout", "120", REMUXEL_REMUX_FILE};
    argv.insert(argv.end(), args.begin(), args.end());
    return remuxel_test::runProcess(argv);
}

// The file ffprobe and ffmpeg judge for our output `out` of format `target`: the output itself,
// or for MVQ (which they do not read) its conversion by our parser into the TS at `backPath`.
// Empty when that conversion fails (the test is failed then).
inline std::string FfmpegReadable(const std::string& out, const std::string& target, const std::string& backPath)
{
    if (target != "mvq")
        return out;
    const remuxel_test::ProcessResult back = RunTool({out, backPath, "ts"});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    return back.exitCode == 0 ? backPath : std::string();
}

// A fixture converted by remux-file to `target`, made once per build of the tool beside the
// fixture (a rebuilt tool converts it anew): rows that start from our own conversion of a
// source share one run. Empty when the conversion fails (the test is failed then).
inline std::string ConvertedFixture(const std::string& fixture, const std::string& target)
{
    struct stat tool = {};
    if (::stat(REMUXEL_REMUX_FILE, &tool) != 0) {
        ADD_FAILURE() << "no " << REMUXEL_REMUX_FILE;
        return std::string();
    }
    const std::string stamp = fixture + "\n" + std::to_string(tool.st_size) + "." +
                              std::to_string(tool.st_mtim.tv_sec) + "." + std::to_string(tool.st_mtim.tv_nsec);
    char tag[20];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(std::hash<std::string>()(stamp)));
    const std::string path = fixture + "." + tag + "." + target;
    const remuxel_test::FixtureLock lock(path);
    if (std::filesystem::exists(path))
        return path;
    const std::string part = path + ".part" + std::to_string(getpid());
    const remuxel_test::ProcessResult run = RunTool({fixture, part, target});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.exitCode != 0) {
        std::filesystem::remove(part);
        return std::string();
    }
    return remuxel_test::publishOnce(part, path) ? path : std::string();
}

// The count of a kind remux-file's message names ("12 video frame(s)"); 0 when none.
inline int64_t CountSaid(const std::string& err, const char* kind)
{
    std::smatch m;
    const std::regex pattern(std::string("([0-9]+) ") + kind + " frame\\(s\\)");
    return std::regex_search(err, m, pattern) ? std::stoll(m[1].str()) : 0;
}
#endif

inline void Collect(IStreamToStream& conv, std::vector<uint8_t>& out)
{
    Tavemo::Memory::TSharedPtr<IVeltraneData> block;
    while (conv.getOutput(block)) {
        out.insert(out.end(), block->getData(), block->getData() + block->getSize());
        block.reset();
    }
}

struct Conversion {
    std::vector<uint8_t> output;
    bool allInputAccepted = true;  // every inputData answered true
    int firstError = 0;            // last error of the first refused push
    bool flushed = false;
    int flushError = 0;
    int64_t converted = 0;
    int64_t skipped = 0;
};

struct Option {
    const char* name;
    int64_t value;
};

// Pushes `data` in blocks of `blockSize` bytes (0: all at once) into a
// StreamToStream made for `target`, pulling the output after every block,
// then flushes.
inline Conversion ConvertBytes(const std::vector<uint8_t>& data, const char* target, size_t blockSize,
                               const std::vector<Option>& options = {}, const std::vector<uint8_t>& key = {})
{
    Conversion c;
    TComPtr<IStreamToStream> conv = MakeStreamToStream(target);
    EXPECT_TRUE(conv);
    if (!conv)
        return c;
    for (const Option& o : options) {
        EXPECT_TRUE(conv->setParam(o.name, o.value));
    }
    if (!key.empty()) {
        EXPECT_TRUE(conv->setParamData("encryptkey_aes", key.data(), static_cast<int>(key.size())));
    }
    const size_t step = blockSize ? blockSize : data.size();
    for (size_t at = 0; at < data.size(); at += step) {
        const size_t n = std::min(step, data.size() - at);
        if (!conv->inputData(data.data() + at, static_cast<int>(n))) {
            if (c.allInputAccepted)
                c.firstError = Tavemo::Baskel::getThreadError();
            c.allInputAccepted = false;
        }
        Collect(*conv.operator->(), c.output);
    }
    c.flushed = conv->setParam(Tavemo::Veltrane::kOptionFlush, 1);
    if (!c.flushed)
        c.flushError = Tavemo::Baskel::getThreadError();
    Collect(*conv.operator->(), c.output);
    conv->getParam(Tavemo::Veltrane::kOptionFramesConverted, &c.converted);
    conv->getParam(Tavemo::Veltrane::kOptionFramesSkipped, &c.skipped);
    return c;
}

// A source made by the test itself, written once per test program into the
// scratch folder's fixtures (under a private name, then renamed into place,
// as test programs run side by side).
inline std::string ScratchFixture(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/fixtures";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    const std::string part = path + ".part" + std::to_string(getpid());
    EXPECT_TRUE(remuxel_test::writeFile(part, bytes));
    std::filesystem::rename(part, path);
    return path;
}

inline std::string WriteScratch(const remuxel_test::TempDir& dir, const std::string& name,
                                const std::vector<uint8_t>& bytes)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(remuxel_test::writeFile(path, bytes));
    return path;
}

// A transport stream whose PMT (on `pmtPid`, one section a packet, as
// ffmpeg writes it) declares the streams of stream type `from` as `to`,
// its CRC made again.
inline std::vector<uint8_t> RetypePmtStreams(std::vector<uint8_t> ts, uint16_t pmtPid, uint8_t from, uint8_t to)
{
    for (size_t k = 0; k + 188 <= ts.size(); k += 188) {
        uint8_t* p = &ts[k];
        if ((((p[1] & 0x1F) << 8) | p[2]) != pmtPid || !(p[1] & 0x40))
            continue;
        const size_t pointer = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        const size_t s = pointer + 1 + p[pointer];
        const size_t end = s + 3 + (((p[s + 1] & 0x0F) << 8) | p[s + 2]) - 4;
        for (size_t e = s + 12 + (((p[s + 10] & 0x0F) << 8) | p[s + 11]); e + 5 <= end;
             e += 5 + (((p[e + 3] & 0x0F) << 8) | p[e + 4]))
            if (p[e] == from)
                p[e] = to;
        const uint32_t crc = remuxel_test::mpegCrc32(p + s, end - s);
        for (int b = 0; b < 4; ++b)
            p[end + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
    }
    return ts;
}

// The packets of `pid` in a transport stream become null packets (PID 0x1FFF):
// the stream its program map lists sends nothing. Answers how many did.
inline size_t NullPidPackets(std::vector<uint8_t>& ts, uint16_t pid)
{
    size_t nulled = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        if ((((ts[at + 1] & 0x1F) << 8) | ts[at + 2]) == pid) {
            ts[at + 1] = static_cast<uint8_t>((ts[at + 1] & 0xE0) | 0x1F);
            ts[at + 2] = 0xFF;
            ++nulled;
        }
    }
    return nulled;
}

// Each tag of an FLV file: where it starts, its type (8 audio, 9 video, 18
// script data; the filter bit left out), its data size and its time (ms).
struct FlvTagPlace {
    size_t at;
    uint8_t type;
    size_t size;
    uint32_t ms;
};

inline std::vector<FlvTagPlace> FlvTagPlaces(const std::vector<uint8_t>& flv)
{
    std::vector<FlvTagPlace> tags;
    // After the file header (its length in bytes 5 to 8) and PreviousTagSize 0.
    size_t at = flv.size() >= 9 ? (size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8]) + 4 : 0;
    while (at != 0 && at + 11 < flv.size()) {
        const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
        const uint32_t ms =
            uint32_t(flv[at + 7]) << 24 | uint32_t(flv[at + 4]) << 16 | uint32_t(flv[at + 5]) << 8 | flv[at + 6];
        tags.push_back({at, uint8_t(flv[at] & 0x1F), size, ms});
        at += 11 + size + 4;
    }
    return tags;
}

// How many audio chunks ("01wb") open an AVI's movie data with silence: the
// place our AVI writer holds from the first picture to sound that starts
// after it. Frames of AAC silence (a few bytes, each the same) or a chunk of
// one sample value throughout (G.711 A-law 0xD5, mu-law 0xFF, PCM 0).
inline size_t AviLeadingSilence(const std::vector<uint8_t>& avi)
{
    const auto le32 = [&](size_t at) {
        return uint32_t(avi[at]) | uint32_t(avi[at + 1]) << 8 | uint32_t(avi[at + 2]) << 16 | uint32_t(avi[at + 3]) << 24;
    };
    size_t at = 12;
    while (at + 12 <= avi.size() && !(std::memcmp(&avi[at], "LIST", 4) == 0 && std::memcmp(&avi[at + 8], "movi", 4) == 0))
        at += 8 + ((le32(at + 4) + 1) & ~1u);
    size_t silent = 0;
    std::vector<uint8_t> first;
    for (at += 12; at + 8 <= avi.size(); at += 8 + ((le32(at + 4) + 1) & ~1u)) {
        if (std::memcmp(&avi[at], "01wb", 4) != 0)
            continue;
        const size_t size = std::min<size_t>(le32(at + 4), avi.size() - at - 8);
        const std::vector<uint8_t> payload(avi.begin() + long(at + 8), avi.begin() + long(at + 8 + size));
        const bool oneValue = !payload.empty() && std::count(payload.begin(), payload.end(), payload[0]) == long(size) &&
                              (payload[0] == 0xD5 || payload[0] == 0xFF || payload[0] == 0);
        const bool aacSilence = size > 0 && size <= 8 && (first.empty() || payload == first);
        if (!oneValue && !aacSilence)
            break;
        if (first.empty())
            first = payload;
        ++silent;
        if (oneValue && !aacSilence)
            break;  // one chunk holds all the samples of silence
    }
    return silent;
}

// ---------------------------------------------------------------- judges

// What GStreamer's player (playbin) decodes of a file, which it ends by the
// file's own clock and stated length: the pictures, and the sound in
// seconds. `ran` is false where gst-launch failed or is missing.
struct GstDecoded {
    bool ran = false;
    size_t pictures = 0;
    double audioSeconds = 0;
};

inline GstDecoded GstreamerDecoded(const std::string& path, const remuxel_test::TempDir& dir)
{
    // Each picture scaled to 8x8 grey bytes and the sound to 8 kHz mono, so
    // that the sizes of what the sinks wrote count them.
    const std::string video = dir.file("gst-video.raw");
    const std::string audio = dir.file("gst-audio.raw");
    std::filesystem::remove(video);
    std::filesystem::remove(audio);
    const remuxel_test::ProcessResult r = remuxel_test::runProcess(
        {"timeout", "120", "gst-launch-1.0", "-q", "playbin",
         "uri=file://" + std::filesystem::absolute(path).string(),
         "video-sink=videoconvert ! videoscale ! video/x-raw,format=GRAY8,width=8,height=8 ! filesink location=" +
             video,
         "audio-sink=audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! filesink "
         "location=" +
             audio});
    GstDecoded decoded;
    std::error_code error;
    const uintmax_t videoBytes = std::filesystem::file_size(video, error);
    const uintmax_t audioBytes = error ? 0 : std::filesystem::file_size(audio, error);
    decoded.ran = r.exitCode == 0 && !error;
    EXPECT_TRUE(decoded.ran) << r.err << r.out;
    decoded.pictures = static_cast<size_t>(videoBytes / 64);
    decoded.audioSeconds = double(audioBytes) / 2 / 8000;
    return decoded;
}

// The time (s) at which GStreamer's AVI demuxer, which takes every stream
// from the file's start (not from its header's start), gives the first
// picture; -1 when it gives none.
inline double GstFirstAviPictureSeconds(const std::string& path)
{
    const remuxel_test::ProcessResult r = remuxel_test::runProcess(
        {"timeout", "120", "gst-launch-1.0", "-v", "filesrc", "location=" + path, "!", "avidemux", "name=d",
         "d.video_0", "!", "fakesink", "silent=false", "num-buffers=1", "sync=false"});
    // "chain ... (8694 bytes, dts: 0:00:04.040000000, pts: 0:00:04.040000000, ..."
    const size_t at = r.out.find("pts: ");
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    if (at == std::string::npos || std::sscanf(r.out.c_str() + at + 5, "%d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

struct StreamCounts {
    std::string videoCodec;
    std::string audioCodec;
    int64_t videoFrames = -1;
    int64_t audioPackets = -1;
    std::vector<double> audioTimes;  // with audioTimes asked for: the audio packets' times, file order
};

inline StreamCounts ProbeCounts(const std::string& path, bool audioTimes = false)
{
    StreamCounts counts;
    nlohmann::json j = remuxel_test::ffprobeJson(
        {"-count_frames", "-count_packets", "-show_entries",
         audioTimes ? "stream=index,codec_type,codec_name,nb_read_frames,nb_read_packets:packet=stream_index,pts_time"
                    : "stream=codec_type,codec_name,nb_read_frames,nb_read_packets",
         path});
    int audioIndex = -1;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const std::string type = s.value("codec_type", "");
        if (type == "audio" && audioIndex < 0)
            audioIndex = s.value("index", -1);
        auto number = [&](const char* key) -> int64_t {
            return s.contains(key) ? std::stoll(s[key].get<std::string>()) : -1;
        };
        if (type == "video") {
            counts.videoCodec = s.value("codec_name", "");
            counts.videoFrames = number("nb_read_frames");
        } else if (type == "audio") {
            counts.audioCodec = s.value("codec_name", "");
            counts.audioPackets = number("nb_read_packets");
        }
    }
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        if (p.value("stream_index", -2) == audioIndex && p.contains("pts_time"))
            counts.audioTimes.push_back(std::stod(p["pts_time"].get<std::string>()));
    return counts;
}

// A transport or program stream made of an MPEG source starts where the
// source starts, as ffprobe reads both (a program stream a second later: its
// writer's lead), unless a stamp of its would then lie below 0 (a time just
// below the 33-bit wrap at the start, which ffprobe reads as one before 0 and
// other readers as one 26.5 hours on), or its PCR, which runs 10 ms ahead of
// the decoding times: then it starts only so much later that the first PCR
// lies at 0. Whatever the source, no stamp of a TS or PS lies below that.
inline void ExpectStartsWhereSourceStarts(const std::string& source, const std::string& out, const std::string& target)
{
    if (target != "ts" && target != "ps")
        return;
    struct Start {
        double at = NAN;      // the format's start
        double lowest = NAN;  // the lowest decoding or presentation time
        double opening = NAN;  // the lowest of them among the first packets (a clock that breaks
                               // further on may go lower there)
    };
    const auto start = [](const std::string& path) {
        const nlohmann::json j =
            remuxel_test::ffprobeJson({"-show_entries", "format=start_time:packet=pts_time,dts_time", path});
        Start s;
        const std::string at = j.value("format", nlohmann::json::object()).value("start_time", "N/A");
        s.at = at == "N/A" ? NAN : std::stod(at);
        constexpr size_t kOpening = 32;
        size_t packet = 0;
        for (const auto& p : j.value("packets", nlohmann::json::array())) {
            for (const char* key : {"pts_time", "dts_time"}) {
                const std::string t = p.value(key, "N/A");
                if (t != "N/A" && !(std::stod(t) >= s.lowest))
                    s.lowest = std::stod(t);
                if (t != "N/A" && packet < kOpening && !(std::stod(t) >= s.opening))
                    s.opening = std::stod(t);
            }
            ++packet;
        }
        return s;
    };
    constexpr double kPcrLead = 0.010;
    const Start got = start(out);
    EXPECT_GE(got.lowest, kPcrLead - 1e-6) << "the output's lowest stamp";
    if (remuxel_test::mpegMuxOf(remuxel_test::readFile(source)) == remuxel_test::MpegMux::kUnknown)
        return;
    const Start from = start(source);
    if (target == "ps") {
        EXPECT_NEAR(got.at - 1.0, from.at, 0.001) << "the output's start";
    } else if (from.opening >= kPcrLead) {
        EXPECT_NEAR(got.at, from.at, 0.001) << "the output's start";
    } else {
        EXPECT_GE(got.at, from.at) << "the output's start";
        EXPECT_LT(got.lowest, kPcrLead + 0.0015) << "the output's start, moved further than its PCR needs";
    }
}

// A source's bytes; a test fails where there are none.
inline std::vector<uint8_t> ReadSource(const std::string& path)
{
    const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}

// Two recordings joined end to end, as `cat` joins them.
inline std::vector<uint8_t> Concatenated(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Packets {
    int64_t video = 0;
    int64_t audio = 0;
    // The audio streams ffprobe finds, those without a packet too (a TS
    // whose program map lists them).
    int64_t audioStreams = 0;
};

// ffprobe's packets of each kind in a file, all streams of the kind added up.
inline Packets PacketsIn(const std::string& path)
{
    Packets n;
    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", path});
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const int64_t count = std::stoll(s.value("nb_read_packets", "0"));
        if (s.value("codec_type", "") == "video") {
            n.video += count;
        } else if (s.value("codec_type", "") == "audio") {
            n.audio += count;
            ++n.audioStreams;
        }
    }
    return n;
}

// Audio packet n lies n frames of `frameSamples` at `rate` after the first,
// within a millisecond: frame times that drift (a frame's duration counted
// in whole milliseconds) leave it.
inline void ExpectOnSampleGrid(const std::vector<double>& times, int frameSamples, int rate)
{
    ASSERT_FALSE(times.empty());
    for (size_t n = 0; n < times.size(); ++n) {
        const double want = times[0] + static_cast<double>(n) * frameSamples / rate;
        ASSERT_NEAR(times[n], want, 0.001) << "audio packet " << n << " of " << times.size();
    }
}

// Samples by which a layer II decoder's output trails the encoder's input
// (the analysis and synthesis filter banks). Sound we re-encode into layer II
// is stamped that far ahead of the source's: it is heard at stamp + delay,
// and its last frame goes on by as much so that its last samples are heard.
constexpr int kLayer2DelaySamples = 481;

// That delay in seconds for the output's rate where `codec` is layer II that
// we re-encoded from `sourceCodec`; 0 for any other sound (carried as it is).
inline double ReencodedLayer2Delay(const std::string& codec, const std::string& sourceCodec, int rate)
{
    return codec == "mp2" && sourceCodec != "mp2" && rate > 0 ? double(kLayer2DelaySamples) / rate : 0;
}

// The first sample of decoded 16-bit little-endian mono audio whose magnitude
// exceeds `level` (where a tone starts after silence); -1 when none does.
inline int64_t FirstSampleAbove(const std::string& s16le, int level)
{
    for (size_t i = 0; i + 1 < s16le.size(); i += 2) {
        const auto v = static_cast<int16_t>(static_cast<uint8_t>(s16le[i]) | (static_cast<uint8_t>(s16le[i + 1]) << 8));
        if (std::abs(v) > level)
            return static_cast<int64_t>(i / 2);
    }
    return -1;
}

// Where a tone starts in a file's decoded sound, on the file's clock (s):
// the first decoded frame's time and the samples decoded before the tone;
// NaN where there is none. (The first packets: an MP4's priming frame, left
// out whole, gives no frame.)
inline double ToneOnsetSeconds(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", "a:0", "-read_intervals", "%+#3", "-show_entries", "frame=pts_time", path});
    const nlohmann::json frames = j.value("frames", nlohmann::json::array());
    const std::string first = frames.empty() ? "" : frames[0].value("pts_time", "");
    const remuxel_test::ProcessResult pcm =
        remuxel_test::ffmpegDecodedOutput(path, {"-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "s16le"});
    const int64_t onset = FirstSampleAbove(pcm.out, 2000);
    if (first.empty() || first == "N/A" || pcm.exitCode != 0 || onset < 0)
        return NAN;
    return std::stod(first) + double(onset) / 8000;
}

// Each line of ffmpeg's framemd5 output, in order.
inline void ForEachFrameMd5Line(const std::string& framemd5, const std::function<void(const std::string&)>& take)
{
    size_t at = 0;
    while (at < framemd5.size()) {
        size_t end = framemd5.find('\n', at);
        if (end == std::string::npos)
            end = framemd5.size();
        take(framemd5.substr(at, end - at));
        at = end + 1;
    }
}

// The digest that ends a frame's line of framemd5 output.
inline std::string FrameMd5OfLine(const std::string& line)
{
    std::string md5 = line.substr(line.rfind(',') + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    return md5;
}

// The digests of ffmpeg's framemd5 output, in output order (time stamps left out).
inline std::vector<std::string> FrameMd5sOf(const std::string& framemd5)
{
    std::vector<std::string> md5s;
    ForEachFrameMd5Line(framemd5, [&](const std::string& line) {
        if (!line.empty() && line[0] != '#' && line.rfind(',') != std::string::npos)
            md5s.push_back(FrameMd5OfLine(line));
    });
    return md5s;
}

// A decoded picture: its time (s, as ffmpeg's framemd5 states it) and digest.
struct TimedPicture {
    double time;
    std::string md5;
};

// The pictures of ffmpeg's framemd5 output of one stream, in output order.
inline std::vector<TimedPicture> TimedPicturesOf(const std::string& framemd5)
{
    std::vector<TimedPicture> pictures;
    double unit = 0;
    ForEachFrameMd5Line(framemd5, [&](const std::string& line) {
        long num = 0, den = 0;
        if (std::sscanf(line.c_str(), "#tb 0: %ld/%ld", &num, &den) == 2 && den > 0)
            unit = double(num) / double(den);
        if (line.empty() || line[0] == '#')
            return;
        long long stream = 0, dts = 0, pts = 0;
        if (std::sscanf(line.c_str(), "%lld, %lld, %lld", &stream, &dts, &pts) != 3)
            return;
        pictures.push_back({double(pts) * unit, FrameMd5OfLine(line)});
    });
    return pictures;
}

// The decoded video frames' digests, in output order (time stamps left out).
inline std::vector<std::string> VideoFrameMd5s(const std::string& path)
{
    remuxel_test::ProcessResult r = remuxel_test::ffmpegVideoMd5s(path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return FrameMd5sOf(r.out);
}

// ---------------------------------------------------------------- MVQ frames

// Little-endian helpers for hand edits of MVQ frames.
inline uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// One MVQ frame: 24-byte header, E extension bytes (header byte 22), payload,
// 8-byte trailer "qxav" + total length.
struct MvqFrame {
    std::vector<uint8_t> bytes;

    uint8_t type() const { return bytes[4]; }
    bool isVideoKey() const { return bytes[4] == 0xFD; }
    bool isVideoP() const { return bytes[4] == 0xFC; }
    bool isAudio() const { return bytes[4] == 0xF0; }
    int extLength() const { return bytes[22]; }
    size_t payloadOffset() const { return 24 + size_t(extLength()); }
    size_t payloadLength() const { return bytes.size() - payloadOffset() - 8; }
    uint8_t* payload() { return bytes.data() + payloadOffset(); }

    // Header sum, total length in the header and in the trailer.
    void Seal()
    {
        PutLe32(&bytes[12], uint32_t(bytes.size()));
        uint8_t sum = 0;
        for (int i = 0; i < 23; ++i)
            sum = uint8_t(sum + bytes[i]);
        bytes[23] = sum;
        PutLe32(&bytes[bytes.size() - 4], uint32_t(bytes.size()));
    }
    // Appends a record to the extension area.
    void AddRecord(const std::vector<uint8_t>& record)
    {
        ASSERT_LE(extLength() + record.size(), 255u);
        bytes.insert(bytes.begin() + payloadOffset(), record.begin(), record.end());
        bytes[22] = uint8_t(extLength() + record.size());
        Seal();
    }
    void SetPayload(const std::vector<uint8_t>& payload)
    {
        const size_t at = payloadOffset();
        bytes.erase(bytes.begin() + at, bytes.end() - 8);
        bytes.insert(bytes.begin() + at, payload.begin(), payload.end());
        Seal();
    }
};

inline std::vector<MvqFrame> SplitMvq(const std::vector<uint8_t>& data)
{
    std::vector<MvqFrame> frames;
    size_t at = 0;
    while (at + 32 <= data.size()) {
        EXPECT_EQ(std::string(data.begin() + at, data.begin() + at + 4), "QXAV") << "frame at " << at;
        const uint32_t total = Le32(&data[at + 12]);
        if (total < 32 || at + total > data.size()) {
            ADD_FAILURE() << "bad MVQ frame length at " << at;
            break;
        }
        frames.push_back(MvqFrame{std::vector<uint8_t>(data.begin() + at, data.begin() + at + total)});
        at += total;
    }
    EXPECT_EQ(at, data.size());
    return frames;
}

inline std::vector<uint8_t> JoinMvq(const std::vector<MvqFrame>& frames)
{
    std::vector<uint8_t> out;
    for (const MvqFrame& f : frames)
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    return out;
}

// The writer stamps frames without a date of their own with the clock; the
// date word and the header sum that covers it are masked for comparisons.
inline std::vector<uint8_t> MaskMvqClock(const std::vector<uint8_t>& data)
{
    std::vector<MvqFrame> frames = SplitMvq(data);
    for (MvqFrame& f : frames) {
        for (int i = 16; i < 20; ++i)
            f.bytes[i] = 0;
        f.bytes[23] = 0;
    }
    return JoinMvq(frames);
}

// MVQ options that make the writer's output depend on nothing but the input:
// frame times from the time stamps against a fixed base, no body checks.
inline std::vector<Option> DeterministicMvqOptions()
{
    return {{"package_mvq_use_extern_time", 1},
            {"package_mvq_extern_time_base_time", 1600000000},
            {"package_mvq_unable_ext_header_data_check", 1}};
}

// The value a key check expects, computed apart from the library: the key's
// MD5 by coreutils, in upper case, the MVQ magic and the two check bytes, and
// their CRC-32 as gzip's trailer carries it.
inline uint32_t ExpectedKeyCheckValue(const std::string& key, uint8_t a, uint8_t b)
{
    std::string md5 = remuxel_test::md5sumOf(std::vector<uint8_t>(key.begin(), key.end()));
    for (char& c : md5)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string block = md5 + "QXAV";
    block.push_back(static_cast<char>(a));
    block.push_back(static_cast<char>(b));
    remuxel_test::ProcessResult gz = remuxel_test::runProcess({"gzip", "-c", "-n"}, block);
    EXPECT_EQ(gz.exitCode, 0);
    if (gz.out.size() < 8)
        return 0;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(gz.out.data()) + gz.out.size() - 8;
    return Le32(t);
}

}  // namespace veltrane_test
