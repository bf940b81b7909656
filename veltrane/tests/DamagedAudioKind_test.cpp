// Damage that reads as a change of the sound's codec. In a transport stream
// of H.264 and AAC whose bytes damage flipped, the first ADTS header of a PES
// often reads as that of another codec (a flipped layer bit gives MPEG audio's
// sync) or rate. Such a PES is a damaged frame of the AAC stream, not a
// change of it: every target writes one audio stream (TS on one PID, whose
// map is never versioned anew for it; PS one stream id), the run names the
// damaged AAC frames and answers 2, and ffprobe reads the output. A PES of
// another codec that goes on is a real change, and the change is taken; the
// tests of the verdict (HonestVerdict) cover those.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Ten seconds of 320x240 H.264 and AAC at 44.1 kHz (where a flipped layer
// bit of an ADTS header gives a header of MPEG audio that holds), one AAC
// frame a PES as many cameras send it, made alike on any machine; or, as
// ffmpeg fills them by default, several frames a PES.
std::string H264AacTs(bool framesTogether = false)
{
    const std::vector<std::string> pes =
        framesTogether ? std::vector<std::string>{} : std::vector<std::string>{"-pes_payload_size", "0"};
    return cachedFixture(framesTogether ? "audio_kind_h264_aac_10s_pes.ts" : "audio_kind_h264_aac_10s.ts",
                         Cat({LavfiPicture("10", "25", "320x240", "testsrc"), LavfiTone("10", "44100"),
                              {"-threads", "1", "-cpuflags", "0"},
                              X264Video("25", "0", {"-x264-params", "cpu-independent=1"}), AacAudio("96k"),
                              kBitExactOutput, pes, {"-f", "mpegts"}}));
}

// 1 % of the bytes flipped, at positions drawn from a fixed seed; the sync
// bytes stay, so that the file stays a stream of whole packets, and so does
// the first of the PAT and PMT that tell what it is.
Bytes Flipped(Bytes ts, uint64_t seed)
{
    constexpr size_t kHead = 2 * 188;
    remuxel_test::Rng rng(seed);
    const size_t flips = ts.size() / 100;
    for (size_t i = 0; i < flips;) {
        const size_t at = kHead + static_cast<size_t>(rng.below(ts.size() - kHead));
        if (at % 188 == 0)
            continue;
        ts[at] ^= static_cast<uint8_t>(1 + rng.below(255));
        ++i;
    }
    return ts;
}

// What the program maps of a transport stream list: each version number,
// and every PID of a stream that is not video.
struct TsMaps {
    std::set<int> versions;
    std::set<int> audioPids;
};

TsMaps MapsOf(const Bytes& ts)
{
    TsMaps maps;
    std::set<int> pmtPids;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (p[0] != 0x47 || (p[1] & 0x40) == 0 || (pid != 0 && pmtPids.count(pid) == 0))
            continue;
        const size_t payload = (p[3] & 0x20) ? 5u + p[4] : 4u;
        if (payload >= 188)
            continue;
        const size_t start = payload + 1 + p[payload];
        const uint8_t* s = p + start;
        if (start + 12 > 188)
            continue;
        const size_t length = static_cast<size_t>(((s[1] & 0x0F) << 8) | s[2]);
        if (start + 3 + length > 188)
            continue;
        const size_t end = 3 + length - 4;  // before the CRC
        if (pid == 0) {
            for (size_t e = 8; e + 4 <= end; e += 4)
                if (((s[e] << 8) | s[e + 1]) != 0)
                    pmtPids.insert(((s[e + 2] & 0x1F) << 8) | s[e + 3]);
            continue;
        }
        maps.versions.insert((s[5] >> 1) & 0x1F);
        const size_t info = static_cast<size_t>(((s[10] & 0x0F) << 8) | s[11]);
        for (size_t e = 12 + info; e + 5 <= end; e += 5 + static_cast<size_t>(((s[e + 3] & 0x0F) << 8) | s[e + 4])) {
            const int type = s[e];
            const bool video = type == 0x01 || type == 0x02 || type == 0x10 || type == 0x1B || type == 0x24;
            if (!video)
                maps.audioPids.insert(((s[e + 1] & 0x1F) << 8) | s[e + 2]);
        }
    }
    return maps;
}

class DamagedAudioKind : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedAudioKind, DamagedHeadersAreDamagedFramesOfTheOneAudioStream)
{
    const std::string target = GetParam();
    const std::string clean = H264AacTs();
    ASSERT_FALSE(clean.empty());
    TempDir dir("audio_kind");
    // Seeds whose damage, taken as it reads, moved the sound to new PIDs
    // (two and four times).
    for (const uint64_t seed : {4u, 15u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string source =
            WriteScratch(dir, "flipped" + std::to_string(seed) + ".ts", Flipped(remuxel_test::readFile(clean), seed));
        const std::string out = dir.file("out" + std::to_string(seed) + "." + target);
        const ProcessResult run = RunTool({source, out, target});
        SCOPED_TRACE(run.err.substr(0, 3000));
        // The damage is named, the damaged sound as frames of the AAC
        // stream; no other codec is named, nor a stream left out.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("audio frame(s) (AAC"), std::string::npos);
        EXPECT_NE(run.err.find("could not be converted (damaged"), std::string::npos);
        for (const char* absent : {"MPEG audio", "not carried", "changed to it", "sample rate or channels change"})
            EXPECT_EQ(run.err.find(absent), std::string::npos) << absent;
        // Our MVQ is read back into a TS, which names the pictures the
        // damaged source lacked again.
        std::string judged = out;
        if (target == "mvq") {
            judged = dir.file("back" + std::to_string(seed) + ".ts");
            const ProcessResult back = RunTool({out, judged, "ts"});
            ASSERT_TRUE(back.exitCode == 0 || back.exitCode == 2) << back.err;
        }
        const nlohmann::json probe = remuxel_test::ffprobeJson({"-show_entries", "stream=codec_type,codec_name", judged});
        int video = 0;
        int audio = 0;
        for (const auto& s : probe.value("streams", nlohmann::json::array())) {
            video += s.value("codec_type", "") == "video" ? 1 : 0;
            audio += s.value("codec_type", "") == "audio" ? 1 : 0;
        }
        EXPECT_EQ(video, 1);
        EXPECT_EQ(audio, 1);
        if (target == "ts") {
            const TsMaps maps = MapsOf(remuxel_test::readFile(out));
            EXPECT_EQ(maps.versions.size(), 1u);
            EXPECT_EQ(maps.audioPids.size(), 1u);
        }
    }
}

// The ADTS frame `frame` (0 the first, -1 the last) of each PES packet
// `which` (counted from 1 on the audio PID) made to say 88200 Hz, as a
// flipped bit of the sampling index does; its length and payload stay, so
// that a reader walks on to the frames after it. The frames of a PES are
// walked by their lengths across the transport packets that carry it. With
// `breakSync` the frame's sync word is broken instead: its bytes begin no
// frame, and a reader finds the frame after it by looking for the next one.
Bytes WithRateFlipped(Bytes ts, uint16_t audioPid, std::set<int> which, int frame = 0, bool breakSync = false)
{
    // The file offsets of one PES's bytes, in order.
    std::vector<size_t> pesBytes;
    int pes = 0;
    auto flip = [&]() {
        if (pesBytes.size() < 9 || which.count(pes) == 0)
            return;
        auto byte = [&](size_t i) -> uint8_t& { return ts[pesBytes[i]]; };
        std::vector<size_t> headers;
        for (size_t at = 9 + byte(8); at + 7 <= pesBytes.size();) {
            if (byte(at) != 0xFF || (byte(at + 1) & 0xF0) != 0xF0)
                break;
            headers.push_back(at);
            at += static_cast<size_t>(((byte(at + 3) & 0x03) << 11) | (byte(at + 4) << 3) | (byte(at + 5) >> 5));
        }
        const long k = frame >= 0 ? frame : static_cast<long>(headers.size()) + frame;
        ASSERT_TRUE(k >= 0 && k < static_cast<long>(headers.size())) << "PES " << pes;
        if (breakSync) {
            byte(headers[static_cast<size_t>(k)]) = 0x00;
            return;
        }
        uint8_t& index = byte(headers[static_cast<size_t>(k)] + 2);
        index = static_cast<uint8_t>((index & 0xC3) | (1 << 2));
    };
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (p[0] != 0x47 || pid != audioPid || (p[3] & 0x10) == 0)
            continue;
        if ((p[1] & 0x40) != 0) {
            flip();
            pesBytes.clear();
            ++pes;
        }
        for (size_t b = (p[3] & 0x20) ? 5u + p[4] : 4u; b < 188; ++b)
            pesBytes.push_back(at + b);
    }
    flip();
    return ts;
}

// AAC frames whose headers say another sample rate, amid frames of the
// stream's own: damage, named as damaged frames of the AAC stream, not as a
// change of its rate. A PES of one frame (TS and PS name it too: the kind of
// a PES is judged by its first header); the first frame of a PES of several,
// which the one after it shows to be damage; and a frame inside such a PES,
// and the last one of a PES, which targets that state one rate a track
// (MP4, AVI, FLV, ASF) cut off with the frames after it in the PES, while TS,
// PS and MVQ carry the PES as it came. A frame inside a PES whose sync damage
// broke is no frame to any reader: it is named, and the whole frames after it
// in the PES go on in every target. Every frame is in the output or named.
TEST_P(DamagedAudioKind, AStrayRateIsDamageNotAChange)
{
    const std::string target = GetParam();
    const bool oneRateATrack = target == "mp4" || target == "avi" || target == "flv" || target == "asf";
    // ffmpeg puts about ten frames into a PES of its own filling.
    const struct {
        const char* name;
        bool framesTogether;
        std::set<int> pes;
        int frame;
        int64_t named;  // damaged frames named, -1 some; 0 none
        bool breakSync;
    } rows[] = {
        {"one_frame_a_pes", false, {50, 200}, 0, 2, false},
        {"first_of_a_pes", true, {5, 20}, 0, -1, false},
        {"inside_a_pes", true, {5, 20}, 1, oneRateATrack ? -1 : 0, false},
        {"last_of_a_pes", true, {5, 20}, -1, oneRateATrack ? -1 : 0, false},
        {"sync_broken_inside_a_pes", true, {5, 20}, 1, oneRateATrack ? 2 : 0, true},
    };
    TempDir dir("audio_rate");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string clean = H264AacTs(row.framesTogether);
        ASSERT_FALSE(clean.empty());
        const std::string source = WriteScratch(
            dir, std::string(row.name) + ".ts",
            WithRateFlipped(remuxel_test::readFile(clean), 0x101, row.pes, row.frame, row.breakSync));
        ASSERT_TRUE(remuxel_test::readFile(source) != remuxel_test::readFile(clean));
        const std::string out = dir.file(std::string("out_") + row.name + "." + target);
        const ProcessResult run = RunTool({source, out, target});
        EXPECT_EQ(run.exitCode, row.named != 0 ? 2 : 0) << run.err;
        const int64_t said = CountSaid(run.err, "audio");
        if (row.named > 0) {
            EXPECT_EQ(said, row.named) << run.err;
        }
        if (row.named != 0) {
            EXPECT_NE(run.err.find("audio frame(s) (AAC) of " + source + " could not be converted (damaged"),
                      std::string::npos)
                << run.err;
        }
        for (const char* absent : {"Hz", "sample rate or channels change"})
            EXPECT_EQ(run.err.find(absent), std::string::npos) << absent << ": " << run.err;
        // Each AAC frame of the source is in the output or named (AVI,
        // which times its sound by its place, holds silence in place of
        // those named).
        const std::string judged = FfmpegReadable(out, target, dir.file(std::string(row.name) + "_back.ts"));
        ASSERT_FALSE(judged.empty());
        EXPECT_EQ(ProbeCounts(judged).audioPackets + (target == "avi" ? 0 : said), ProbeCounts(clean).audioPackets)
            << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, DamagedAudioKind, ::testing::Values("ts", "ps", "mp4", "flv", "avi", "asf", "mvq"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
