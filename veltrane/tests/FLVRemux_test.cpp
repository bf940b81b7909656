// FLV recordings end to end through remux-file, as a user converts them:
// ffmpeg-made FLV (H.264 with AAC or MP3) to TS and MP4, and FLV written by
// our own packager read back into a transport stream. The judge is ffmpeg:
// the same codecs, frame and packet counts and decoded pictures as the
// source, decoded without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {


struct FlvRecipe {
    const char* name;
    std::vector<std::string> audio;  // audio codec arguments
};

const FlvRecipe kFlvRecipes[] = {
    {"flv_h264_aac", {"-c:a", "aac", "-b:a", "96k"}},
    {"flv_h264_mp3", {"-c:a", "libmp3lame", "-ar", "44100", "-b:a", "96k"}},
};

// Two seconds of 320x240 at 25 frames per second, a key frame a second, no
// B-frames (as recorders send), with a tone.
std::string FlvSource(const FlvRecipe& recipe)
{
    std::vector<std::string> args = {"-f",   "lavfi",   "-i",  "testsrc=size=320x240:rate=25:duration=2",
                                     "-f",   "lavfi",   "-i",  "sine=frequency=440:sample_rate=48000:duration=2",
                                     "-c:v", "libx264", "-bf", "0",
                                     "-g",   "25",      "-pix_fmt", "yuv420p"};
    args.insert(args.end(), recipe.audio.begin(), recipe.audio.end());
    args.insert(args.end(), {"-f", "flv"});
    return cachedFixture(std::string(recipe.name) + ".flv", args);
}

// Converted file and source hold the same streams, frames and pictures.
void ExpectSameContent(const std::string& converted, const std::string& source)
{
    const StreamCounts want = ProbeCounts(source);
    ASSERT_EQ(want.videoFrames, 50);
    const StreamCounts got = ProbeCounts(converted);
    EXPECT_EQ(got.videoCodec, want.videoCodec);
    EXPECT_EQ(got.videoFrames, want.videoFrames);
    EXPECT_EQ(got.audioCodec, want.audioCodec);
    EXPECT_EQ(got.audioPackets, want.audioPackets);
    EXPECT_EQ(VideoFrameMd5s(converted), VideoFrameMd5s(source));
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(converted), "");
}

struct FlvCase {
    size_t recipe;
    const char* target;
};

void PrintTo(const FlvCase& c, std::ostream* os)
{
    *os << kFlvRecipes[c.recipe].name << " to " << c.target;
}

class FlvSources : public ::testing::TestWithParam<FlvCase> {};

TEST_P(FlvSources, EveryFrameArrivesAndDecodes)
{
    const FlvCase c = GetParam();
    const std::string source = FlvSource(kFlvRecipes[c.recipe]);
    ASSERT_FALSE(source.empty());
    TempDir dir("flvsrc");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Audio the recording holds ahead of the first picture is written too.
    ExpectSameContent(out, source);
}

INSTANTIATE_TEST_SUITE_P(Targets, FlvSources,
                         ::testing::Values(FlvCase{0, "ts"}, FlvCase{0, "mp4"}, FlvCase{1, "ts"}, FlvCase{1, "mp4"}),
                         [](const ::testing::TestParamInfo<FlvCase>& info) {
                             return std::string(kFlvRecipes[info.param.recipe].name) + "_to_" + info.param.target;
                         });

// Our own FLV file (the file packager, patched at the end) read back: ffmpeg
// finds the transport stream's pictures in it, and our parser turns it into a
// transport stream with them again.
TEST(OwnFlv, TransportStreamToFlvAndBack)
{
    const SourceRecipe recipe = {"h264_aac", "libx264", "aac"};
    const std::string ts = TsSource(recipe);
    ASSERT_FALSE(ts.empty());
    TempDir dir("ownflv");
    const std::string flv = dir.file("own.flv");
    const ProcessResult toFlv = RunTool({ts, flv, "flv"});
    ASSERT_EQ(toFlv.exitCode, 0) << toFlv.err;
    ExpectSameContent(flv, ts);
    const std::string back = dir.file("back.ts");
    const ProcessResult toTs = RunTool({flv, back, "ts"});
    ASSERT_EQ(toTs.exitCode, 0) << toTs.err;
    EXPECT_EQ(toTs.err, "");
    ExpectSameContent(back, ts);
}

// A recording cut inside a tag: no crash, no hang, every whole picture comes
// out, and the lost tag is reported.
TEST(OwnFlv, CutFlvSource)
{
    const std::string source = FlvSource(kFlvRecipes[0]);
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    TempDir dir("flvcut");
    const std::string cut = WriteScratch(dir, "cut.flv", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
    const ProcessResult run = RunTool({cut, dir.file("cut.ts"), "ts"});
    // Written with a loss: status 2, the output kept.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("remux-file: "), std::string::npos) << run.err;
    const StreamCounts counts = ProbeCounts(dir.file("cut.ts"));
    EXPECT_GT(counts.videoFrames, 15);
    EXPECT_LT(counts.videoFrames, 50);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(dir.file("cut.ts")), "");
}

// FLV whose AAC sequence header signals HE-AAC explicitly (object type 5:
// SBR over an LC core). ffmpeg has no HE-AAC encoder here, so its LC frames
// at 24 kHz are kept and only the configuration is rewritten to name that
// core under SBR with 48 kHz out. Every audio frame is carried as the core
// (decoders find SBR in the raw data when there is any) and decodes.
std::vector<uint8_t> WithHeAacConfig(std::vector<uint8_t> flv)
{
    // AudioSpecificConfig: object type 5, core sampling index 6 (24 kHz),
    // one channel, output index 3 (48 kHz), core object type 2 (LC).
    const std::vector<uint8_t> heConfig = {0x2B, 0x09, 0x88, 0x00};
    const size_t dataOffset = (size_t(flv[5]) << 24) | (flv[6] << 16) | (flv[7] << 8) | flv[8];
    for (size_t pos = dataOffset + 4; pos + 11 <= flv.size();) {
        const size_t size = (size_t(flv[pos + 1]) << 16) | (flv[pos + 2] << 8) | flv[pos + 3];
        const size_t data = pos + 11;
        if (data + size + 4 > flv.size())
            break;
        if (flv[pos] == 8 && size >= 2 && (flv[data] >> 4) == 10 && flv[data + 1] == 0) {
            std::vector<uint8_t> tag(flv.begin() + long(pos), flv.begin() + long(data) + 2);
            tag.insert(tag.end(), heConfig.begin(), heConfig.end());
            const size_t newSize = 2 + heConfig.size();
            tag[1] = uint8_t(newSize >> 16);
            tag[2] = uint8_t(newSize >> 8);
            tag[3] = uint8_t(newSize);
            const size_t total = 11 + newSize;
            tag.insert(tag.end(), {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)});
            flv.erase(flv.begin() + long(pos), flv.begin() + long(data + size + 4));
            flv.insert(flv.begin() + long(pos), tag.begin(), tag.end());
            return flv;
        }
        pos = data + size + 4;
    }
    ADD_FAILURE() << "no AAC sequence header";
    return flv;
}

TEST(HeAacFlv, AudioIsCarriedAndDecodes)
{
    const std::string lc = FlvSource({"flv_h264_aac24k", {"-c:a", "aac", "-ar", "24000", "-ac", "1", "-b:a", "32k"}});
    ASSERT_FALSE(lc.empty());
    TempDir dir("heaacflv");
    const std::string source = WriteScratch(dir, "he.flv", WithHeAacConfig(remuxel_test::readFile(lc)));
    const nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", "-select_streams", "a", source});
    ASSERT_EQ(probe["streams"].size(), 1u);
    // ffmpeg reads the configuration as SBR: the output rate, twice the core's.
    ASSERT_EQ(probe["streams"][0].value("sample_rate", ""), "48000");
    for (const char* target : {"ts", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ExpectSameContent(out, source);
    }
}

// The first tags of an FLV file: type and, for audio and video, the packet
// type (0: sequence header), in file order.
std::vector<std::pair<int, int>> FirstTags(const std::vector<uint8_t>& flv, size_t count)
{
    std::vector<std::pair<int, int>> tags;
    if (flv.size() < 13)
        return tags;
    const size_t dataOffset = (size_t(flv[5]) << 24) | (flv[6] << 16) | (flv[7] << 8) | flv[8];
    for (size_t pos = dataOffset + 4; pos + 11 <= flv.size() && tags.size() < count;) {
        const size_t size = (size_t(flv[pos + 1]) << 16) | (flv[pos + 2] << 8) | flv[pos + 3];
        const size_t data = pos + 11;
        const int packetType = flv[pos] != 18 && size >= 2 && data + 1 < flv.size() ? flv[data + 1] : -1;
        tags.emplace_back(flv[pos], packetType);
        pos = data + size + 4;
    }
    return tags;
}

struct AacConfigCase {
    const char* name;
    std::string (*source)();
    bool configFirst;  // the source names the audio's rate and channels ahead of its frames
};

std::string AacFlv() { return FlvSource(kFlvRecipes[0]); }

std::string AacMp4()
{
    const std::string flv = AacFlv();
    return flv.empty() ? flv
                       : cachedFixture("flv_h264_aac.mp4", {"-i", flv, "-c", "copy", "-fflags", "+bitexact",
                                                            "-map_metadata", "-1", "-f", "mp4"});
}

std::string AacTs() { return TsSource({"h264_aac", "libx264", "aac"}); }

const AacConfigCase kAacConfigCases[] = {
    {"mp4", &AacMp4, true},
    {"flv", &AacFlv, true},
    // A transport stream's PMT names the codec only: the configuration
    // comes with the first frame.
    {"ts", &AacTs, false},
};

// Where the source names the AAC configuration ahead of the frames, the
// FLV's AAC sequence header follows the metadata at once, and once only;
// ffmpeg reads the audio as the source's and decodes every frame.
TEST(OwnFlv, AacConfigurationLeadsWhereTheSourceNamesIt)
{
    for (const AacConfigCase& c : kAacConfigCases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source();
        ASSERT_FALSE(source.empty());
        TempDir dir("flvconfig");
        const std::string out = dir.file("out.flv");
        const ProcessResult run = RunTool({source, out, "flv"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> bytes = remuxel_test::readFile(out);
        const std::vector<std::pair<int, int>> tags = FirstTags(bytes, 100000);
        ASSERT_GE(tags.size(), 4u);
        EXPECT_EQ(tags[0].first, 18);
        EXPECT_EQ(tags[1], c.configFirst ? std::make_pair(8, 0) : std::make_pair(9, 0));
        EXPECT_EQ(std::count(tags.begin(), tags.end(), std::make_pair(8, 0)), 1);
        const nlohmann::json want = remuxel_test::ffprobeJson({"-show_streams", "-select_streams", "a", source});
        const nlohmann::json got = remuxel_test::ffprobeJson({"-show_streams", "-select_streams", "a", out});
        ASSERT_EQ(got.value("streams", nlohmann::json::array()).size(), 1u);
        for (const char* key : {"codec_name", "profile", "sample_rate", "channels"})
            EXPECT_EQ(got["streams"][0][key], want["streams"][0][key]) << key;
        EXPECT_EQ(ProbeCounts(out).videoFrames, ProbeCounts(source).videoFrames);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    }
}

}  // namespace
