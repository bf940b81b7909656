// Frames of silence that the writers put where a recording's sound has a gap
// (AVI counts its audio by frames): AAC of every channel configuration (and of
// channels a program config element describes) and
// MPEG audio of Layers II and III. ffmpeg decodes streams with them put
// between frames it encoded: without a complaint, to zero samples, and the
// frames after the silence as it decodes them without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "SVAdts.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "SVMpegAudioSilence.h"
#include "TestSupport.h"
#include "codec/MpegAudioHeader.h"

using remuxel_test::TempDir;
using Tavemo::Sorvane::ReadAdtsFrames;
using Tavemo::Sorvane::SilentAacRawBlock;
using Tavemo::Sorvane::SVAacSilence;
using Tavemo::Sorvane::SVMpegAudioSilence;
namespace Codec = Tavemo::Codec;

namespace {

// A 300 Hz tone at 48 kHz, encoded by ffmpeg with `encode` into `name`.
std::vector<uint8_t> Encoded(const std::string& name, const std::vector<std::string>& encode,
                             const char* seconds = "1")
{
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     std::string("sine=frequency=300:sample_rate=48000:duration=") + seconds};
    args.insert(args.end(), encode.begin(), encode.end());
    const std::string made = remuxel_test::cachedFixture("silence-" + name, args);
    EXPECT_FALSE(made.empty());
    return made.empty() ? std::vector<uint8_t>() : remuxel_test::readFile(made);
}

// The 16-bit samples ffmpeg decodes from a file, all channels interleaved.
std::vector<int16_t> Decoded(const std::string& path, const std::string& format)
{
    const remuxel_test::ProcessResult r = remuxel_test::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-f", format, "-i", path, "-f", "s16le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int16_t> samples(r.out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(uint8_t(r.out[2 * i]) | (uint8_t(r.out[2 * i + 1]) << 8));
    return samples;
}

int MaxAbs(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int m = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i)
        m = std::max(m, std::abs(int(s[i])));
    return m;
}

}  // namespace

TEST(SVGapSilence, AacOfEveryChannelConfigurationDecodesToZero)
{
    struct Case {
        const char* layout;  // ffmpeg's channel layout
        uint8_t config;
        size_t channels;
    };
    const Case cases[] = {
        {"mono", 1, 1}, {"stereo", 2, 2}, {"3.0", 3, 3}, {"4.0", 4, 4},
        {"5.0", 5, 5},  {"5.1", 6, 6},    {"7.1", 7, 8},
        // Layouts of no configuration: a program config element leads every
        // raw data block and lists the channel elements.
        {"quad", 0, 4}, {"6.1", 0, 7},
    };
    TempDir dir("gapsilence");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::vector<uint8_t> source =
            Encoded(std::string("aac-") + c.layout + ".aac",
                    {"-af", std::string("aformat=channel_layouts=") + c.layout, "-c:a", "aac", "-f", "adts"});
        const auto frames = ReadAdtsFrames(source.data(), static_cast<uint32_t>(source.size()));
        ASSERT_GT(frames.size(), 20u);
        ASSERT_EQ(frames[0].channelConfig, c.config);
        // Ten frames of the tone, six of silence, the rest of the tone.
        constexpr size_t kBefore = 10, kSilent = 6;
        SVAacSilence silence;
        for (size_t i = 0; i < kBefore; ++i)
            silence.Add(source.data() + frames[i].RawOffset(), frames[i].RawLength(), frames[i].channelConfig);
        const std::vector<uint8_t> silent = silence.Frame();
        ASSERT_FALSE(silent.empty());
        if (c.config != 0) {
            EXPECT_EQ(silent, SilentAacRawBlock(c.config));
        }
        std::vector<uint8_t> stream(source.begin(), source.begin() + frames[kBefore].offset);
        for (size_t i = 0; i < kSilent; ++i) {
            const std::vector<uint8_t> adts =
                patch_test::MakeAdts(silent, false, false, frames[0].profile, frames[0].samplingIndex, c.config);
            stream.insert(stream.end(), adts.begin(), adts.end());
        }
        stream.insert(stream.end(), source.begin() + frames[kBefore].offset, source.end());
        const std::string path = dir.file(std::string("gap-") + c.layout + ".aac");
        ASSERT_TRUE(remuxel_test::writeFile(path, stream));

        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-f", "aac"}), "");
        const std::vector<int16_t> pcm = Decoded(path, "aac");
        const size_t frame = 1024 * c.channels;
        ASSERT_EQ(pcm.size(), (frames.size() + kSilent) * frame);
        // The first silent frame still carries the tone's overlap, the
        // frame after the silence starts the tone again.
        EXPECT_EQ(MaxAbs(pcm, (kBefore + 1) * frame, (kBefore + kSilent) * frame), 0);
        EXPECT_GT(MaxAbs(pcm, (kBefore + kSilent + 1) * frame, (kBefore + kSilent + 2) * frame), 1000);
    }
}

TEST(SVGapSilence, MpegAudioSilenceKeepsTheFrameAfterItWhole)
{
    struct Case {
        const char* name;
        std::vector<std::string> encode;
        int layer;
        size_t gapFrames;
    };
    const std::vector<std::string> mp3 = {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"};
    auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const Case cases[] = {
        // The frame after the gap takes its start from the silent frames.
        {"mp3_128k_stereo", with(mp3, {"-ac", "2", "-b:a", "128k", "-f", "mp3"}), Codec::kMpegAudioLayer3, 8},
        // At a low rate the last silent frame has too little room for the
        // reservoir: it takes a higher rate.
        {"mp3_32k_mono_one", with(mp3, {"-b:a", "32k", "-f", "mp3"}), Codec::kMpegAudioLayer3, 1},
        {"mp3_32k_mono", with(mp3, {"-b:a", "32k", "-f", "mp3"}), Codec::kMpegAudioLayer3, 5},
        // MPEG-2 Layer III: 576 samples a frame, one granule.
        {"mp3_24khz", with(mp3, {"-ar", "24000", "-b:a", "24k", "-f", "mp3"}), Codec::kMpegAudioLayer3, 4},
        {"mp2", {"-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}, Codec::kMpegAudioLayer2, 4},
    };
    TempDir dir("gapsilence");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> source = Encoded(std::string(c.name) + ".mpa", c.encode, "2");
        std::vector<std::vector<uint8_t>> frames;
        Codec::MpegAudioHeader h;
        for (size_t at = 0; Codec::ReadMpegAudioHeader(source.data() + at, source.size() - at, &h) &&
                            h.frameLength > 0 && at + size_t(h.frameLength) <= source.size();
             at += size_t(h.frameLength))
            frames.emplace_back(source.begin() + long(at), source.begin() + long(at) + h.frameLength);
        ASSERT_GT(frames.size(), 60u);
        ASSERT_EQ(h.layer, c.layer);
        const size_t spf = size_t(h.samplesPerFrame) * size_t(h.channels);

        // Frames [0, kBefore), the silence, then the others; and the frames
        // alone, for the decoding they give without the gap. By then the
        // Layer III frames reach far back into the reservoir.
        constexpr size_t kBefore = 40;
        SVMpegAudioSilence silence;
        std::vector<uint8_t> stream, plain;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i == kBefore) {
                for (size_t k = 0; k < c.gapFrames; ++k) {
                    const std::vector<uint8_t> s = silence.Frame(k + 1 == c.gapFrames);
                    ASSERT_FALSE(s.empty());
                    ASSERT_TRUE(Codec::ReadMpegAudioHeader(s.data(), s.size(), &h));
                    EXPECT_EQ(size_t(h.frameLength), s.size());
                    EXPECT_EQ(h.protection, 1);
                    stream.insert(stream.end(), s.begin(), s.end());
                }
            }
            silence.Add(frames[i].data(), uint32_t(frames[i].size()));
            stream.insert(stream.end(), frames[i].begin(), frames[i].end());
            plain.insert(plain.end(), frames[i].begin(), frames[i].end());
        }
        const std::string gapPath = dir.file(std::string(c.name) + "-gap.mpa");
        const std::string plainPath = dir.file(std::string(c.name) + "-plain.mpa");
        ASSERT_TRUE(remuxel_test::writeFile(gapPath, stream));
        ASSERT_TRUE(remuxel_test::writeFile(plainPath, plain));

        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(gapPath, {"-f", "mp3"}), "");
        const std::vector<int16_t> gap = Decoded(gapPath, "mp3");
        const std::vector<int16_t> without = Decoded(plainPath, "mp3");
        ASSERT_EQ(gap.size(), without.size() + c.gapFrames * spf);
        // The decoder's delay (under a frame) and the overlap of the frame
        // before the gap leave the silent frames' second ones on silent.
        if (c.gapFrames > 2) {
            EXPECT_EQ(MaxAbs(gap, (kBefore + 2) * spf, (kBefore + c.gapFrames) * spf), 0);
        }
        // From the second frame after the gap on, the samples are those of
        // the stream without it: the first one found its main data.
        size_t differing = 0;
        for (size_t i = (kBefore + 2) * spf; i < without.size(); ++i)
            differing += gap[i + c.gapFrames * spf] != without[i];
        EXPECT_EQ(differing, 0u);
    }
}

// MP3 in chunks cut anywhere (some AVI files store it so) through the AVI
// writer, with the sound's times jumping at a piece: the writer cuts whole
// frames out of the pieces, and silent frames follow the frame the gap found
// half written (or leave it out where its rest was lost). ffprobe finds every frame at the place the AVI counts for it,
// and ffmpeg decodes the sound without a complaint, the gap to zero and the
// rest as without the gap.
TEST(SVGapSilence, Mp3InPiecesKeepsItsPlaceAfterAGapInAvi)
{
    struct Case {
        const char* name;
        size_t piece;     // bytes of each payload
        size_t gapPiece;  // the first payload after the gap
        uint32_t gapMs;
        bool restLost = false;  // the bytes from the gap's piece to the next frame are lost
    };
    // 128 kbit/s mono at 48 kHz: frames of 384 bytes, 24 ms, no padding.
    constexpr size_t kFrame = 384;
    constexpr uint32_t kFrameMs = 24;
    const Case cases[] = {
        // Pieces shorter than a frame; the gap's piece continues a frame.
        {"pieces_300", 300, 40, 20 * kFrameMs},
        // The rest of the frame the gap cut is lost: the half written frame
        // is left out, and its time held with silence too.
        {"pieces_300_rest_lost", 300, 40, 20 * kFrameMs, true},
        // Pieces of two and a half frames, a short gap.
        {"pieces_960", 960, 9, 5 * kFrameMs},
        // Whole frames, two a payload.
        {"whole_frames", 2 * kFrame, 12, 8 * kFrameMs},
    };
    const std::vector<uint8_t> source = Encoded(
        "mp3_128k_48k_mono.mpa",
        {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0", "-b:a", "128k", "-f", "mp3"}, "2");
    ASSERT_EQ(source.size() % kFrame, 0u);
    const size_t frames = source.size() / kFrame;
    TempDir dir("gapsilence");
    const std::string plainPath = dir.file("pieces-plain.mp3");
    ASSERT_TRUE(remuxel_test::writeFile(plainPath, source));
    const std::vector<int16_t> without = Decoded(plainPath, "mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        patch_test::ImageReceiver receiver;
        SVCreateParam param = receiver.Param();
        SVHandle h = SV_CreateHandle(SV_PACKAGE_AVI, &param);
        ASSERT_NE(h, nullptr);
        SVHeaderInfo header = sorvane_test::MakeHeader(2, 33, -1, 25);
        header.audio_channels = 1;
        header.audio_bitspersample = 16;
        header.audio_samplespersec = 48000;
        ASSERT_EQ(SV_CreateHeader(h, &header), SV_OK);
        // One picture opens the file; the sound is judged alone.
        const std::vector<uint8_t> picture = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
        SVFrameInfo v = sorvane_test::MakeFrame(1, 0, 2, picture, 0);
        v.frame_rate = 25;
        v.width = 160;
        v.height = 120;
        ASSERT_EQ(SV_InputFrame(h, &v), SV_OK);
        // Each piece's time is its first byte's: 16 bytes a millisecond.
        for (size_t at = 0, i = 0; at < source.size(); at += c.piece, ++i) {
            if (i == c.gapPiece && c.restLost)
                at = (at + kFrame - 1) / kFrame * kFrame;
            const std::vector<uint8_t> piece(source.begin() + long(at),
                                             source.begin() + long(std::min(at + c.piece, source.size())));
            SVFrameInfo f = sorvane_test::MakeFrame(2, 0, 33, piece, uint32_t(at / 16 + (i >= c.gapPiece ? c.gapMs : 0)));
            f.samplespersec = 48000;
            f.bitspersample = 16;
            f.channels = 1;
            ASSERT_EQ(SV_InputFrame(h, &f), SV_OK) << "piece " << i;
        }
        ASSERT_EQ(SV_CreateTailer(h), SV_OK);
        SV_DestroyHandle(h);
        const std::string avi = dir.file(std::string(c.name) + ".avi");
        ASSERT_TRUE(remuxel_test::writeFile(avi, receiver.image));

        // The first frame after the gap begins in the gap's piece.
        const size_t gapFrame = (c.gapPiece * c.piece + kFrame - 1) / kFrame;
        const size_t gapFrames = c.gapMs / kFrameMs;
        const remuxel_test::ProcessResult probe =
            remuxel_test::runProcess({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                      "packet=pts_time", "-of", "csv=p=0", avi});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        std::vector<double> times;
        for (size_t at = 0, end; (end = probe.out.find('\n', at)) != std::string::npos; at = end + 1)
            times.push_back(std::atof(probe.out.substr(at, end - at).c_str()));
        ASSERT_EQ(times.size(), frames + gapFrames);
        for (size_t k = 0; k < times.size(); ++k)
            ASSERT_NEAR(times[k], k * kFrameMs / 1000.0, 1e-6) << "packet " << k;

        // The sound alone, as an MP3 stream, for the decoding.
        const std::string mp3 = dir.file(std::string(c.name) + ".mp3");
        const remuxel_test::ProcessResult copy = remuxel_test::runProcess(
            {"ffmpeg", "-nostdin", "-v", "quiet", "-i", avi, "-map", "0:a", "-c", "copy", "-write_xing", "0",
             "-id3v2_version", "0", "-f", "mp3", "-y", mp3});
        ASSERT_EQ(copy.exitCode, 0);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(mp3, {"-f", "mp3"}), "");
        const std::vector<int16_t> gap = Decoded(mp3, "mp3");
        constexpr size_t spf = 1152;
        ASSERT_EQ(gap.size(), without.size() + gapFrames * spf);
        EXPECT_EQ(MaxAbs(gap, (gapFrame + 2) * spf, (gapFrame + gapFrames) * spf), 0);
        size_t differing = 0;
        const size_t differFrom = c.restLost ? gapFrame - 1 : gapFrame;
        for (size_t i = 0; i < without.size(); ++i)
            if (i < differFrom * spf || i >= (gapFrame + 2) * spf)
                differing += gap[i < gapFrame * spf ? i : i + gapFrames * spf] != without[i];
        EXPECT_EQ(differing, 0u);
    }
}
