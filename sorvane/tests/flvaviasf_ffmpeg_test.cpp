// FLV, AVI and ASF files written from frames cut out of ffmpeg-made
// elementary streams: ffprobe reads them without a word at -v error, ffmpeg
// decodes exactly the pictures and samples of the sources (framemd5 hashes,
// or the md5 of all decoded samples for PCM and G.711, which demuxers cut
// into packets of their own), mediainfo recognises every file and track, and
// each format's own promises hold (FLV metadata and AAC stamps, ASF times).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "SorvaneAPI.h"
#include "TestSupport.h"

using patch_test::Audio;
using patch_test::AudioInfo;
using patch_test::ImageReceiver;
using patch_test::Video;
using patch_test::VideoInfo;

namespace {

struct Case {
    const char* name;
    SVPackageType kind;
    Video video;
    Audio audio;
    bool announce;  // pass a header record describing the streams
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* Extension(SVPackageType kind)
{
    switch (kind) {
    case SV_PACKAGE_FLV:
    case SV_PACKAGE_FLV_STREAM:
        return ".flv";
    case SV_PACKAGE_AVI:
        return ".avi";
    default:
        return ".asf";
    }
}

const char* GeneralFormat(SVPackageType kind)
{
    switch (kind) {
    case SV_PACKAGE_FLV:
    case SV_PACKAGE_FLV_STREAM:
        return "Flash Video";
    case SV_PACKAGE_AVI:
        return "AVI";
    default:
        return "Windows Media";
    }
}

bool IsAsf(SVPackageType kind);

const char* VideoFormat(SVPackageType kind, Video v)
{
    switch (v) {
    case Video::H264:
        return "AVC";
    case Video::H265:
        // mediainfo names the codec after the FourCC: AVI's "HEVC", ASF's
        // "H265".
        return IsAsf(kind) ? "H.265" : "HEVC";
    default:
        return "MPEG-4 Visual";
    }
}

bool IsAsf(SVPackageType kind) { return kind == SV_PACKAGE_ASF || kind == SV_PACKAGE_ASF_STREAM; }
bool IsFlv(SVPackageType kind) { return kind == SV_PACKAGE_FLV || kind == SV_PACKAGE_FLV_STREAM; }

// The raw audio files need their format named to be read back.
std::vector<std::string> RawAudioInput(Audio a)
{
    switch (a) {
    case Audio::Alaw:
        return {"-f", "alaw", "-ar", "8000", "-ac", "1"};
    case Audio::Mulaw:
        return {"-f", "mulaw", "-ar", "8000", "-ac", "1"};
    case Audio::Pcm16:
        return {"-f", "s16le", "-ar", "11000", "-ac", "1"};
    default:
        return {};
    }
}

struct Fed {
    bool video;
    uint32_t ms;
    const std::vector<uint8_t>* bytes;
    bool key;
};

// Writes the frames, in their order, into a new file of `kind` at `path`:
// 25-fps 320x240 video, mono audio at the audio's rate and size, each audio
// frame announcing `priming` samples; the file's bytes also in *image.
// A receiver that lends memory for the next block, as the converters' file
// runs do: fresh for each block and filled with a pattern first, so that a
// byte the writer leaves unwritten shows in the file.
struct Lender {
    std::vector<uint8_t> area;
    int lent = 0;
    static uint8_t* Lend(uint32_t length, void* user)
    {
        auto* self = static_cast<Lender*>(user);
        self->area.assign(length, 0xA5);
        ++self->lent;
        return self->area.data();
    }
};

void WriteFed(SVPackageType kind, const SVHeaderInfo* header, const std::vector<Fed>& fed, int32_t videoType,
              const AudioInfo& ai, int32_t priming, const std::string& path, std::vector<uint8_t>* image = nullptr,
              Lender* lender = nullptr)
{
    ImageReceiver receiver;
    SVCreateParam param = receiver.Param();
    SVHandle h = SV_CreateHandle(kind, &param);
    ASSERT_NE(h, nullptr);
    if (lender) {
        ASSERT_EQ(SV_SetOutputArea(h, &Lender::Lend, lender), SV_OK);
    }
    ASSERT_EQ(SV_CreateHeader(h, header), SV_OK);
    for (const Fed& f : fed) {
        const int32_t encodetype = f.video ? videoType : ai.encodetype;
        SVFrameInfo info = sorvane_test::MakeFrame(f.video ? 1 : 2, f.key ? 0 : 1, encodetype, *f.bytes, f.ms);
        info.frame_rate = 25;
        info.width = 320;
        info.height = 240;
        info.samplespersec = ai.rate;
        info.bitspersample = ai.bits;
        info.channels = 1;
        info.priming_samples = f.video ? 0 : priming;
        ASSERT_EQ(SV_InputFrame(h, &info), SV_OK) << (f.video ? "video" : "audio") << " at " << f.ms;
    }
    ASSERT_EQ(SV_CreateTailer(h), SV_OK);
    ASSERT_EQ(SV_DestroyHandle(h), SV_OK);
    ASSERT_TRUE(remuxel_test::writeFile(path, receiver.image));
    if (image)
        *image = receiver.image;
}

class SVContainerFfmpeg : public ::testing::TestWithParam<Case> {};

TEST_P(SVContainerFfmpeg, ReadsBackWhatWentIn)
{
    const Case& c = GetParam();
    remuxel_test::TempDir dir("flvaviasf");
    const VideoInfo vi = patch_test::InfoOf(c.video);
    const AudioInfo ai = patch_test::InfoOf(c.audio);
    std::vector<sorvane_test::EsFrame> video = patch_test::MakeVideo(dir, c.video);
    ASSERT_EQ(video.size(), 50u);
    std::vector<std::vector<uint8_t>> audio = patch_test::MakeAudio(dir, c.audio);
    ASSERT_GT(audio.size(), 40u);

    // Frames in time order from a first stamp of 1000 ms; at equal times the
    // video goes first, so no audio precedes the first key picture.
    const uint32_t startMs = 1000;
    std::vector<Fed> fed;
    for (size_t i = 0; i < video.size(); ++i)
        fed.push_back({true, startMs + uint32_t(40 * i), &video[i].bytes, video[i].key});
    const uint32_t samplesPerFrame = ai.chunkBytes ? ai.chunkBytes * 8 / ai.bits : 1024;
    for (size_t j = 0; j < audio.size(); ++j)
        fed.push_back({false, startMs + uint32_t(j * samplesPerFrame * 1000 / ai.rate), &audio[j], true});
    std::stable_sort(fed.begin(), fed.end(), [](const Fed& x, const Fed& y) { return x.ms < y.ms; });

    SVHeaderInfo header = sorvane_test::MakeHeader(vi.encodetype, ai.encodetype, -1, 25);
    header.video_width = 320;
    header.video_height = 240;
    header.audio_channels = 1;
    header.audio_bitspersample = ai.bits;
    header.audio_samplespersec = ai.rate;
    const std::string path = dir.file(std::string("out") + Extension(c.kind));
    std::vector<uint8_t> image;
    ASSERT_NO_FATAL_FAILURE(
        WriteFed(c.kind, c.announce ? &header : nullptr, fed, vi.encodetype, ai, 0, path, &image));

    // ffmpeg's ASF reader names no decoder for H.265 under any tag; it is
    // chosen by hand.
    std::vector<std::string> decoder;
    if (IsAsf(c.kind) && c.video == Video::H265)
        decoder = {"-c:v", "hevc"};
    EXPECT_EQ(patch_test::ProbeErrors(path), "");
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, decoder), "");
    EXPECT_EQ(patch_test::FrameHashes(path, "v", decoder), patch_test::FrameHashes(dir.file(vi.file), "v"));
    if (c.audio == Audio::Aac)
        EXPECT_EQ(patch_test::FrameHashes(path, "a"), patch_test::FrameHashes(dir.file(ai.file), "a"));
    else
        EXPECT_EQ(patch_test::DecodedAudioMd5(path), patch_test::DecodedAudioMd5(dir.file(ai.file), RawAudioInput(c.audio)));

    nlohmann::json tracks = patch_test::MediaInfoTracks(path);
    ASSERT_EQ(tracks.size(), 3u) << tracks.dump();
    EXPECT_EQ(tracks[0].value("Format", ""), GeneralFormat(c.kind));
    EXPECT_EQ(tracks[1].value("@type", ""), "Video");
    EXPECT_EQ(tracks[1].value("Format", ""), VideoFormat(c.kind, c.video));
    if (IsAsf(c.kind) && c.video == Video::H265) {
        EXPECT_EQ(tracks[1].value("CodecID", ""), "H265");
    }
    EXPECT_EQ(tracks[2].value("@type", ""), "Audio");

    nlohmann::json probe =
        remuxel_test::ffprobeJson({"-show_entries", "packet=stream_index,pts,dts:stream=index,codec_type", path});
    int audioIndex = -1;
    for (const auto& st : probe["streams"])
        if (st.value("codec_type", "") == "audio")
            audioIndex = st["index"].get<int>();
    std::vector<int64_t> videoPts, audioPts;
    for (const auto& p : probe["packets"]) {
        // AVI gives its video packets decoding times only.
        const auto& stamp = p.contains("pts") ? p["pts"] : p["dts"];
        (p["stream_index"].get<int>() == audioIndex ? audioPts : videoPts).push_back(stamp.get<int64_t>());
    }
    ASSERT_EQ(videoPts.size(), 50u);
    if (IsFlv(c.kind) || IsAsf(c.kind)) {
        // Both count video time from 0 in milliseconds at the frame rate.
        for (size_t i = 0; i < videoPts.size(); ++i)
            EXPECT_EQ(videoPts[i], int64_t(40 * i)) << i;
    }
    if (IsFlv(c.kind) && c.audio == Audio::Aac) {
        // 1024 samples at 44100 Hz: the fraction of a millisecond carries over.
        ASSERT_GE(audioPts.size(), 6u);
        std::vector<int64_t> steps;
        for (size_t i = 1; i < 6; ++i)
            steps.push_back(audioPts[i] - audioPts[i - 1]);
        EXPECT_EQ(steps, (std::vector<int64_t>{23, 23, 23, 23, 24}));
    }
    if (IsAsf(c.kind) && !audioPts.empty()) {
        EXPECT_EQ(audioPts[0], 0) << "audio starts with the first video frame";
    }
    if (c.kind == SV_PACKAGE_FLV) {
        patch_test::FlvFile flv = patch_test::ReadFlv(image);
        ASSERT_FALSE(flv.tags.empty());
        EXPECT_EQ(flv.flags, 5);
        std::map<std::string, double> meta = patch_test::ReadMetaData(flv.tags[0]);
        // AAC runs on past the last picture (2.0 s): the duration is its
        // end, its last tag's time and length; A-law ends with the pictures.
        const bool aac = c.audio == Audio::Aac;
        EXPECT_EQ(meta["duration"], aac ? 2.043 : 2.0);
        EXPECT_EQ(meta["filesize"], double(image.size()));
        nlohmann::json format = remuxel_test::ffprobeJson({"-show_entries", "format=duration", path});
        EXPECT_EQ(format["format"].value("duration", ""), aac ? "2.043000" : "2.000000");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SVContainerFfmpeg,
    ::testing::Values(Case{"flv_h264_aac", SV_PACKAGE_FLV, Video::H264, Audio::Aac, false},
                      Case{"flv_h264_alaw", SV_PACKAGE_FLV, Video::H264, Audio::Alaw, false},
                      Case{"flv_h264_mulaw", SV_PACKAGE_FLV, Video::H264, Audio::Mulaw, true},
                      Case{"flv_h264_pcm", SV_PACKAGE_FLV, Video::H264, Audio::Pcm16, false},
                      Case{"flv_stream_h264_aac", SV_PACKAGE_FLV_STREAM, Video::H264, Audio::Aac, false},
                      Case{"avi_h264_aac", SV_PACKAGE_AVI, Video::H264, Audio::Aac, false},
                      Case{"avi_h265_aac_announced", SV_PACKAGE_AVI, Video::H265, Audio::Aac, true},
                      Case{"avi_h265_alaw", SV_PACKAGE_AVI, Video::H265, Audio::Alaw, false},
                      Case{"avi_mpeg4_pcm", SV_PACKAGE_AVI, Video::Mpeg4, Audio::Pcm16, false},
                      Case{"avi_mpeg4_mulaw_announced", SV_PACKAGE_AVI, Video::Mpeg4, Audio::Mulaw, true},
                      Case{"asf_h264_aac", SV_PACKAGE_ASF, Video::H264, Audio::Aac, false},
                      Case{"asf_h265_pcm", SV_PACKAGE_ASF, Video::H265, Audio::Pcm16, false},
                      Case{"asf_mpeg4_alaw", SV_PACKAGE_ASF, Video::Mpeg4, Audio::Alaw, false},
                      Case{"asf_mpeg4_aac", SV_PACKAGE_ASF, Video::Mpeg4, Audio::Aac, false},
                      Case{"asf_stream_h264_aac", SV_PACKAGE_ASF_STREAM, Video::H264, Audio::Aac, false},
                      Case{"asf_stream_h264_mulaw_announced", SV_PACKAGE_ASF_STREAM, Video::H264, Audio::Mulaw,
                           true},
                      Case{"asf_stream_h265_pcm", SV_PACKAGE_ASF_STREAM, Video::H265, Audio::Pcm16, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Writers that put a sample together in the memory the receiver lends write
// the same bytes as from their own buffers: MP4 (also with an mdat box per
// sample, and a picture whose many 3-byte start codes outgrow the room it
// asked for), AVI and FLV, video and AAC.
TEST(SVContainerLentMemory, SameFileAsFromTheWritersOwnBuffer)
{
    remuxel_test::TempDir dir("lentmemory");
    const VideoInfo vi = patch_test::InfoOf(Video::H264);
    const AudioInfo ai = patch_test::InfoOf(Audio::Aac);
    std::vector<sorvane_test::EsFrame> video = patch_test::MakeVideo(dir, Video::H264, 24);
    ASSERT_EQ(video.size(), 24u);
    std::vector<std::vector<uint8_t>> audio = patch_test::MakeAudio(dir, Audio::Aac);
    ASSERT_GT(audio.size(), 40u);
    // 400 filler units behind 3-byte start codes: 400 bytes more as lengths.
    for (int i = 0; i < 400; ++i)
        video[5].bytes.insert(video[5].bytes.end(), {0x00, 0x00, 0x01, 0x0C, 0xFF, 0x80});
    std::vector<Fed> fed;
    for (size_t i = 0; i < video.size(); ++i)
        fed.push_back({true, uint32_t(40 * i), &video[i].bytes, video[i].key});
    for (size_t j = 0; j < audio.size() / 2; ++j)
        fed.push_back({false, uint32_t(j * 1024 * 1000 / ai.rate), &audio[j], true});
    std::stable_sort(fed.begin(), fed.end(), [](const Fed& x, const Fed& y) { return x.ms < y.ms; });

    for (SVPackageType kind : {SV_PACKAGE_MP4, SV_PACKAGE_MP4_NOSEEK, SV_PACKAGE_AVI, SV_PACKAGE_FLV}) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> own, lent, ownAgain;
        Lender lender;
        const std::string path = dir.file("out" + std::to_string(kind));
        // MP4 states the second it was written in: the lent write is compared
        // with writes of its own buffer made before and after it within one
        // second (two equal own writes bracket the lent one).
        for (int tries = 0; tries < 5 && (tries == 0 || own != ownAgain); ++tries) {
            lender = Lender();
            ASSERT_NO_FATAL_FAILURE(WriteFed(kind, nullptr, fed, vi.encodetype, ai, 0, path, &own));
            ASSERT_NO_FATAL_FAILURE(WriteFed(kind, nullptr, fed, vi.encodetype, ai, 0, path, &lent, &lender));
            ASSERT_NO_FATAL_FAILURE(WriteFed(kind, nullptr, fed, vi.encodetype, ai, 0, path, &ownAgain));
        }
        ASSERT_TRUE(own == ownAgain) << "the writer's own buffer gave two files";
        EXPECT_GE(lender.lent, int(fed.size()));
        ASSERT_GT(own.size(), 10000u);
        EXPECT_TRUE(own == lent) << own.size() << " bytes against " << lent.size();
    }
}

// An AAC stream whose first payload (three ADTS frames) announces 2048
// priming samples, an encoder's delay of two frames: FLV, AVI and ASF cannot
// place audio before the video's first frame, so they leave exactly those two
// frames out, also where a payload goes whole into one packet (ASF), and
// nothing after them (later payloads announcing priming again change
// nothing). The audio still starts with the video.
TEST(SVContainerPriming, LeadingFramesOfPrimingAreLeftOut)
{
    remuxel_test::TempDir dir("flvaviasf_priming");
    const VideoInfo vi = patch_test::InfoOf(Video::H264);
    const AudioInfo ai = patch_test::InfoOf(Audio::Aac);
    std::vector<sorvane_test::EsFrame> video = patch_test::MakeVideo(dir, Video::H264);
    ASSERT_EQ(video.size(), 50u);
    // Without noise substitution: its random state runs on from frame to
    // frame, so every frame decoded after a left-out one would differ.
    const std::string aac = dir.file("nopns.aac");
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ar",
                                      std::to_string(ai.rate), "-ac", "1", "-c:a", "aac", "-aac_pns", "0", "-b:a",
                                      "64k", "-f", "adts", aac}));
    std::vector<std::vector<uint8_t>> audio;
    for (sorvane_test::EsFrame& f : sorvane_test::CutFrames(aac))
        audio.push_back(std::move(f.bytes));
    ASSERT_GT(audio.size(), 40u);
    const std::vector<std::string> source = patch_test::FrameHashes(aac, "a");
    ASSERT_EQ(source.size(), audio.size());

    std::vector<std::vector<uint8_t>> payloads = {audio[0]};
    payloads[0].insert(payloads[0].end(), audio[1].begin(), audio[1].end());
    payloads[0].insert(payloads[0].end(), audio[2].begin(), audio[2].end());
    payloads.insert(payloads.end(), audio.begin() + 3, audio.end());
    std::vector<Fed> fed;
    for (size_t i = 0; i < video.size(); ++i)
        fed.push_back({true, uint32_t(40 * i), &video[i].bytes, video[i].key});
    for (size_t j = 0; j < payloads.size(); ++j)
        fed.push_back({false, uint32_t((j == 0 ? 0 : j + 2) * 1024 * 1000 / ai.rate), &payloads[j], true});
    std::stable_sort(fed.begin(), fed.end(), [](const Fed& x, const Fed& y) { return x.ms < y.ms; });

    for (SVPackageType kind : {SV_PACKAGE_FLV, SV_PACKAGE_AVI, SV_PACKAGE_ASF}) {
        SCOPED_TRACE(Extension(kind));
        const std::string path = dir.file(std::string("out") + Extension(kind));
        ASSERT_NO_FATAL_FAILURE(WriteFed(kind, nullptr, fed, vi.encodetype, ai, 2048, path));

        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path), "");
        // The first kept frame decodes without the overlap of the one before
        // it; every later one as in the source.
        const std::vector<std::string> written = patch_test::FrameHashes(path, "a");
        EXPECT_EQ(written.size(), source.size() - 2);
        if (written.size() == source.size() - 2) {
            EXPECT_TRUE(std::equal(written.begin() + 1, written.end(), source.begin() + 3));
        }
        nlohmann::json probe = remuxel_test::ffprobeJson({"-show_entries", "stream=codec_type,start_time", path});
        for (const auto& st : probe["streams"])
            EXPECT_EQ(st.value("start_time", ""), "0.000000") << st.value("codec_type", "");
    }
}

}  // namespace
