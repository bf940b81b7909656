// Sound whose first times lie just below the wrap of the 33-bit clock (2^33
// ticks of 90 kHz) while the first picture's is 0: ffmpeg's transport stream
// of a recording whose sound starts before its pictures, every PCR, PTS and
// DTS moved back so that the first picture's PTS is 0 (the pictures' first PES
// come before the sound's); and our program stream of it, its first two packs
// (the first sound, then the first pictures) swapped and every SCR, PTS and
// DTS moved alike; and that program stream with its first sound unstamped.
// Every frame is kept in every target, the sound ahead of the pictures by as
// much as in the source, as ffprobe reads them; our transport and program
// streams (and our transport stream of the MVQ) start their clock where no
// stamp lies below 0 (ffprobe reads a time just below the wrap at the start
// as one before 0, other readers as one 26.5 hours on), nor their first PCR
// or SCR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPacket = 188;
constexpr uint64_t kClock = uint64_t(1) << 33;

// Three seconds of H.264 with AAC that starts about 60 ms before the first
// picture.
std::string SoundAhead()
{
    return cachedFixture("clock_wrap_sound_ahead.ts",
                         Cat({{"-threads", "1", "-cpuflags", "0", "-itsoffset", "0.0213"},
                              LavfiPicture("3", "25", "320x240", "testsrc"), LavfiTone("3"),
                              {"-map", "0:v", "-map", "1:a"},
                              X264Video("25", "0", {"-x264-params", "cpu-independent=1"}), AacAudio("96k"),
                              kBitExactOutput, {"-f", "mpegts"}}));
}

uint64_t ReadStamp(const uint8_t* p)
{
    return (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
           (uint64_t(p[3]) << 7) | (p[4] >> 1);
}

void WriteStamp(uint8_t* p, uint64_t v)
{
    v &= kClock - 1;
    p[0] = static_cast<uint8_t>((p[0] & 0xF1) | ((v >> 29) & 0x0E));
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

// Calls `each` with every PCR base's and every PTS's and DTS's place in the
// packets (`pcr` for the PCR's).
template <typename Each>
void ForEachStamp(Bytes& ts, Each each)
{
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        uint8_t* p = ts.data() + at;
        const int control = (p[3] >> 4) & 3;
        size_t payload = 4;
        if (control & 2) {
            if (p[4] > 0 && (p[5] & 0x10) != 0)
                each(p + 6, true);
            payload = 5 + p[4];
        }
        uint8_t* pes = p + payload;
        if ((p[1] & 0x40) == 0 || (control & 1) == 0 || payload + 19 > kPacket || pes[0] != 0 || pes[1] != 0 ||
            pes[2] != 1)
            continue;
        const int flags = pes[7] >> 6;
        if (flags & 2)
            each(pes + 9, false);
        if (flags == 3)
            each(pes + 14, false);
    }
}

uint64_t ReadPcrBase(const uint8_t* s)
{
    return (uint64_t(s[0]) << 25) | (uint64_t(s[1]) << 17) | (uint64_t(s[2]) << 9) | (uint64_t(s[3]) << 1) |
           (s[4] >> 7);
}

uint64_t ReadScr(const uint8_t* s)
{
    return (uint64_t((s[0] >> 3) & 7) << 30) | (uint64_t(s[0] & 3) << 28) | (uint64_t(s[1]) << 20) |
           (uint64_t(s[2] >> 3) << 15) | (uint64_t(s[2] & 3) << 13) | (uint64_t(s[3]) << 5) | (s[4] >> 3);
}

// The recording with every time moved so that its first picture's PTS is 0.
Bytes FirstPictureAtZero(Bytes ts)
{
    uint64_t first = kClock;
    for (size_t at = 0; at + kPacket <= ts.size() && first == kClock; at += kPacket) {
        const uint8_t* p = ts.data() + at;
        const size_t payload = ((p[3] >> 4) & 2) ? 5 + p[4] : 4;
        if ((p[1] & 0x40) != 0 && payload + 14 <= kPacket && p[payload + 3] == 0xE0 && (p[payload + 7] & 0x80))
            first = ReadStamp(p + payload + 9);
    }
    EXPECT_NE(first, kClock) << "no picture with a PTS";
    ForEachStamp(ts, [&](uint8_t* s, bool pcr) {
        if (!pcr) {
            WriteStamp(s, ReadStamp(s) + kClock - first);
            return;
        }
        const uint64_t base = (ReadPcrBase(s) + kClock - first) & (kClock - 1);
        s[0] = static_cast<uint8_t>(base >> 25);
        s[1] = static_cast<uint8_t>(base >> 17);
        s[2] = static_cast<uint8_t>(base >> 9);
        s[3] = static_cast<uint8_t>(base >> 1);
        s[4] = static_cast<uint8_t>((s[4] & 0x7F) | ((base & 1) << 7));
    });
    return ts;
}

// The program stream's packs and packets: calls `each` with every SCR's
// (`scr`), PTS's and DTS's place; answers where its second pack begins.
template <typename Each>
size_t ForEachPsStamp(Bytes& ps, Each each)
{
    size_t second = 0;
    size_t packs = 0;
    size_t at = 0;
    while (at + 14 <= ps.size()) {
        uint8_t* p = ps.data() + at;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++at;
            continue;
        }
        if (p[3] == 0xBA) {
            if (++packs == 2)
                second = at;
            each(p + 4, true);
            at += 14 + (p[13] & 7);
        } else if (p[3] >= 0xBB) {
            if ((p[3] & 0xE0) == 0xC0 || (p[3] & 0xF0) == 0xE0) {
                const int flags = p[7] >> 6;
                if (flags & 2)
                    each(p + 9, false);
                if (flags == 3)
                    each(p + 14, false);
            }
            at += 6 + ((p[4] << 8) | p[5]);
        } else {
            at += 4;
        }
    }
    return second;
}

// Our program stream of the recording with its first two packs swapped and
// every time moved so that its first picture's PTS is 0.
Bytes PsFirstPictureAtZero(Bytes ps)
{
    uint64_t first = kClock;
    const size_t second = ForEachPsStamp(ps, [](uint8_t*, bool) {});
    for (size_t at = second; at + 14 <= ps.size() && first == kClock; ++at)
        if (ps[at] == 0 && ps[at + 1] == 0 && ps[at + 2] == 1 && ps[at + 3] == 0xE0 && (ps[at + 7] & 0x80))
            first = ReadStamp(&ps[at + 9]);
    EXPECT_NE(first, kClock) << "no picture with a PTS in the second pack";
    size_t third = second;
    for (size_t at = second + 4; at + 4 <= ps.size() && third == second; ++at)
        if (ps[at] == 0 && ps[at + 1] == 0 && ps[at + 2] == 1 && ps[at + 3] == 0xBA)
            third = at;
    Bytes swapped(ps.begin() + static_cast<std::ptrdiff_t>(second), ps.begin() + static_cast<std::ptrdiff_t>(third));
    swapped.insert(swapped.end(), ps.begin(), ps.begin() + static_cast<std::ptrdiff_t>(second));
    swapped.insert(swapped.end(), ps.begin() + static_cast<std::ptrdiff_t>(third), ps.end());
    ForEachPsStamp(swapped, [&](uint8_t* s, bool scr) {
        if (!scr) {
            WriteStamp(s, ReadStamp(s) + kClock - first);
            return;
        }
        const uint64_t v = (ReadScr(s) + kClock - first) & (kClock - 1);
        s[0] = static_cast<uint8_t>((s[0] & 0xC4) | ((v >> 27) & 0x38) | ((v >> 28) & 3));
        s[1] = static_cast<uint8_t>(v >> 20);
        s[2] = static_cast<uint8_t>((s[2] & 0x04) | ((v >> 12) & 0xF8) | ((v >> 13) & 3));
        s[3] = static_cast<uint8_t>(v >> 5);
        s[4] = static_cast<uint8_t>((s[4] & 0x07) | ((v << 3) & 0xF8));
    });
    return swapped;
}

// The program stream with its first audio PES left without a time stamp, as
// GStreamer's program stream muxer writes its first AAC frame: the stamp's
// bytes become stuffing.
Bytes FirstSoundUnstamped(Bytes ps)
{
    for (size_t at = 0; at + 14 <= ps.size(); ++at) {
        uint8_t* p = ps.data() + at;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[3] & 0xE0) != 0xC0 || (p[7] & 0x80) == 0)
            continue;
        p[7] &= 0x3F;
        std::fill(p + 9, p + 9 + p[8], uint8_t(0xFF));
        return ps;
    }
    ADD_FAILURE() << "no audio PES with a time stamp";
    return ps;
}

// Our transport stream (or program stream): its first PCR (SCR) and every
// stamp clear of the last minute below the wrap, where a reader takes a time
// at the start of a stream for one before 0.
void ExpectNothingBelowZero(const std::string& path, bool ps)
{
    Bytes bytes = ReadSource(path);
    const auto belowZero = [](uint64_t v) { return v >= kClock - 60 * 90000; };
    bool clocked = false;
    uint64_t firstClock = 0;
    size_t stamps = 0, below = 0;
    const auto each = [&](uint8_t* s, bool clock) {
        if (!clock) {
            ++stamps;
            below += belowZero(ReadStamp(s)) ? 1 : 0;
        } else if (!clocked) {
            clocked = true;
            firstClock = ps ? ReadScr(s) : ReadPcrBase(s);
        }
    };
    if (ps)
        ForEachPsStamp(bytes, each);
    else
        ForEachStamp(bytes, each);
    ASSERT_TRUE(clocked) << "no clock reference in " << path;
    EXPECT_FALSE(belowZero(firstClock)) << "the first " << (ps ? "SCR " : "PCR ") << firstClock;
    EXPECT_EQ(below, 0u) << "stamps below 0, of " << stamps;
}

// Packets of each kind and how far the first audio packet's time lies after
// the first picture's, in seconds (presentation times, decoding times where a
// target states no others), from one ffprobe run.
struct Starts {
    Packets packets;
    double audioAfterVideo = 0;
    double lowest = NAN;  // the lowest presentation or decoding time
};

Starts StartsIn(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-show_entries", "stream=index,codec_type:packet=stream_index,pts_time,dts_time", path});
    std::vector<std::string> kinds;
    for (const auto& s : j.value("streams", nlohmann::json::array()))
        kinds.push_back(s.value("codec_type", ""));
    Starts starts;
    double video = NAN;
    double audio = NAN;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        const size_t index = static_cast<size_t>(p.value("stream_index", -1));
        for (const char* key : {"pts_time", "dts_time"})
            if (p.value(key, "N/A") != "N/A" && !(std::stod(p.value(key, "")) >= starts.lowest))
                starts.lowest = std::stod(p.value(key, ""));
        const std::string time = p.value("pts_time", "N/A") != "N/A" ? p.value("pts_time", "") : p.value("dts_time", "");
        if (index >= kinds.size() || time.empty() || time == "N/A")
            continue;
        const double t = std::stod(time);
        if (kinds[index] == "video") {
            ++starts.packets.video;
            video = std::isnan(video) ? t : std::min(video, t);
        } else if (kinds[index] == "audio") {
            ++starts.packets.audio;
            audio = std::isnan(audio) ? t : std::min(audio, t);
        }
    }
    starts.audioAfterVideo = audio - video;
    return starts;
}

struct WrapCase {
    const char* source;  // "ts", "ps", or "ps_first_unstamped" (the first sound without a time)
    const char* target;
};

class SoundBelowTheWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(SoundBelowTheWrap, EveryFrameKeptTheSoundAhead)
{
    const std::string kind = GetParam().source;
    const std::string target = GetParam().target;
    const Starts source = StartsIn(SoundAhead());
    ASSERT_LT(source.audioAfterVideo, -0.04);
    TempDir dir("clockwrap");
    std::string wrapped;
    if (kind == "ts") {
        wrapped = WriteScratch(dir, "source.ts", FirstPictureAtZero(ReadSource(SoundAhead())));
    } else {
        Bytes ps = PsFirstPictureAtZero(ReadSource(ConvertedFixture(SoundAhead(), "ps")));
        if (kind == "ps_first_unstamped")
            ps = FirstSoundUnstamped(std::move(ps));
        wrapped = WriteScratch(dir, "source.ps", ps);
    }
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({wrapped, out, target});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const Starts got = StartsIn(judged);
    EXPECT_EQ(got.packets.video, source.packets.video);
    EXPECT_EQ(got.packets.audio, source.packets.audio);
    // AVI places a stream's start in whole frames of it.
    EXPECT_NEAR(got.audioAfterVideo, source.audioAfterVideo, target == "avi" ? 0.025 : 0.002);
    if (target == "ts" || target == "ps" || target == "mvq") {
        EXPECT_GE(got.lowest, 0.0);
        ExpectNothingBelowZero(judged, target == "ps");
    }
}

std::vector<WrapCase> WrapCases()
{
    std::vector<WrapCase> cases;
    for (const char* kind : {"ts", "ps", "ps_first_unstamped"})
        for (const char* target : {"ts", "ps", "mp4", "avi", "flv", "asf", "mvq"})
            cases.push_back({kind, target});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundBelowTheWrap, ::testing::ValuesIn(WrapCases()),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                             return SourceToTargetName(info.param.source, info.param.target);
                         });

}  // namespace
