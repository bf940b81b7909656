// The streams a source announces ahead of their frames, asked through the
// flat interface when the first frame is handed out: stream handles fed in
// small blocks, file handles from their first frame callback. The
// announcement must name the codecs that the frames of the video stream and
// of audio channel 0 then carry, audio that starts late into the source
// included, and a stream a header lists that never delivers a frame. Sources
// whose format announces nothing answer an empty record.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LQFileAPI.h"
#include "LQStreamTestSupport.h"
#include "MPEG2TestSupport.h"

namespace {

using namespace lqtest;

// What a check needs of a frame handed out.
struct Handed {
    int32_t frameType;
    int32_t encodeType;
    int32_t samplespersec;
    int32_t channels;
    int32_t audioChannel;  // macurchannel
};

Handed Of(const LQFrameInfo& info)
{
    return {info.frameType, info.encodeType, info.samplespersec, info.channels, info.macurchannel};
}

struct Run {
    bool asked = false;
    LQAnnouncedStreams atFirstFrame{};
    std::vector<Handed> frames;
};

struct Case {
    const char* name;
    std::function<std::string()> source;  // the source file's path; empty when it could not be made
    int32_t fileType;                     // file road: the front end's stream type
    LQAnnouncedStreams expected;
    bool audioComes;  // frames of audio channel 0 follow
    bool audioLate;   // ... and the first frame handed out is a picture
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// ---------------------------------------------------------------- sources

std::string Made(const std::string& name, const std::vector<std::string>& args)
{
    return rt::cachedFixture(name, args);
}

// 2 s of pictures; the tone `audioOffset` seconds in (its own clock says so,
// and the muxers place its packets there).
std::vector<std::string> Sources(double audioOffset, int audioRate)
{
    std::vector<std::string> args = VideoSource(2, "96x64");
    if (audioOffset > 0) {
        args.insert(args.end(), {"-itsoffset", std::to_string(audioOffset)});
    }
    return Join(args, AudioSource(2 - audioOffset, audioRate));
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"};

std::string AviH264Mp3Late()
{
    return Made("announce_h264_mp3_late.avi",
                Join(Join(Sources(1, 44100), kH264), {"-c:a", "libmp3lame", "-ac", "1", "-f", "avi"}));
}

std::string FlvH264AacLate()
{
    return Made("announce_h264_aac_late.flv", Join(Join(Sources(1, 48000), kH264), {"-c:a", "aac", "-f", "flv"}));
}

// The bytes written to a scratch file of the build tree.
std::string Written(const std::string& name, const std::function<Bytes()>& make)
{
    const std::string path = std::string(REMUXEL_SCRATCH_DIR) + "/announce_" + name;
    const Bytes bytes = make();
    return !bytes.empty() && rt::writeFile(path, bytes) ? path : std::string();
}

// Our hand-made program stream: a map before every key picture.
std::string ProgramStream(const std::string& name, const mpeg2test::PsLayout& layout)
{
    return Written(name, [&] {
        const std::vector<mpeg2test::AccessUnit>& video = mpeg2test::SmallH264();
        const std::vector<mpeg2test::AccessUnit>& audio = mpeg2test::SmallMp2();
        return video.empty() || audio.empty() ? Bytes() : mpeg2test::BuildPs(layout, video, audio);
    });
}

void PutBE16(Bytes* b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}

// The maker's descriptors as its program stream writer lays them out: tag,
// version 1, codec, then the values 0x100 above what they say.
Bytes QxesVideo(uint16_t codec, int width, int height)
{
    Bytes d = {'Q', 'X', 'E', 'S'};
    PutBE16(&d, 1);
    PutBE16(&d, codec);
    PutBE16(&d, static_cast<uint32_t>(width + 0x100));
    PutBE16(&d, static_cast<uint32_t>(height + 0x100));
    PutBE16(&d, 250);
    PutBE16(&d, 10);
    d.insert(d.end(), 4, 0);
    return d;
}

Bytes QxesAudio(uint16_t encodeType, uint32_t rate, int bits, int channels)
{
    Bytes d = {'Q', 'X', 'E', 'S'};
    PutBE16(&d, 1);
    PutBE16(&d, encodeType);
    PutBE16(&d, (rate + 0x100) >> 16);
    PutBE16(&d, (rate + 0x100) & 0xFFFF);
    PutBE16(&d, static_cast<uint32_t>(bits + 0x100));
    PutBE16(&d, static_cast<uint32_t>(channels + 0x100));
    d.insert(d.end(), 4, 0);
    return d;
}

// The maker's descriptors in the map: codec id 8 is H.264; MPEG audio at
// 48 kHz, two channels.
std::string QxesProgramStream()
{
    mpeg2test::PsLayout layout;
    layout.videoDescriptors = QxesVideo(8, 96, 64);
    layout.audioDescriptors = QxesAudio(31, 48000, 16, 2);
    return ProgramStream("qxes.ps", layout);
}

// ---------------------------------------------------------------- roads

// Fed in blocks of 1000 bytes, every frame taken after each block; the
// announcement asked as the first frame comes out.
Run RunStream(const std::string& path)
{
    Run run;
    const LQHandle handle = LQ_OpenStream(1048576);
    EXPECT_NE(0u, handle);
    auto take = [&] {
        LQFrameInfo info{};
        while (LQ_GetFrame(handle, &info) == 0) {
            if (!run.asked) {
                EXPECT_EQ(0, LQ_GetAnnouncedStreams(handle, &run.atFirstFrame));
                run.asked = true;
            }
            run.frames.push_back(Of(info));
            info = LQFrameInfo{};
        }
    };
    for (const Bytes& block : SplitBlocks(rt::readFile(path), 1000)) {
        LQ_InputData(handle, block.data(), static_cast<int>(block.size()));
        take();
    }
    LQ_FlushStream(handle);
    take();
    EXPECT_EQ(0, LQ_Close(handle));
    return run;
}

struct FileRun {
    LQHandle handle = 0;
    std::mutex lock;
    Run run;
    bool ended = false;
};

int OnFileFrame(void*, LQFrameInfo* info, LQIndexEntry*, int, void* user)
{
    auto* seen = static_cast<FileRun*>(user);
    std::lock_guard<std::mutex> guard(seen->lock);
    if (info == nullptr) {
        seen->ended = true;
        return 0;
    }
    if (!seen->run.asked) {
        EXPECT_EQ(0, LQ_GetFileAnnouncedStreams(seen->handle, &seen->run.atFirstFrame));
        seen->run.asked = true;
    }
    seen->run.frames.push_back(Of(*info));
    return 0;
}

// The handle is known before the indexing starts, so that the first frame
// callback can ask it.
Run RunFile(int32_t fileType, const std::string& path)
{
    FileRun seen;
    seen.handle = LQ_OpenFileDeferred(fileType, path.c_str());
    EXPECT_NE(0u, seen.handle);
    if (seen.handle == 0) {
        return Run();
    }
    EXPECT_EQ(0, LQ_SetFileCallbacks(seen.handle, &OnFileFrame, nullptr, &seen));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(seen.lock);
            if (seen.ended) {
                break;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the indexing did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(0, LQ_Close(seen.handle));
    std::lock_guard<std::mutex> guard(seen.lock);
    return seen.run;
}

// ---------------------------------------------------------------- checks

void ExpectAnnouncementHeld(const Case& c, const Run& run)
{
    ASSERT_FALSE(run.frames.empty());
    ASSERT_TRUE(run.asked);
    const LQAnnouncedStreams& a = run.atFirstFrame;
    const LQAnnouncedStreams& e = c.expected;
    EXPECT_EQ(e.videoPresent, a.videoPresent);
    EXPECT_EQ(e.videoEncodeType, a.videoEncodeType);
    EXPECT_EQ(e.audioPresent, a.audioPresent);
    EXPECT_EQ(e.audioEncodeType, a.audioEncodeType);
    EXPECT_EQ(e.audioSamplesPerSec, a.audioSamplesPerSec);
    EXPECT_EQ(e.audioChannels, a.audioChannels);

    // The frames then carry what was announced; of the audio, the track a
    // converter keeps: the channel of the first audio frame.
    size_t pictures = 0;
    size_t sounds = 0;
    int kept = -1;
    for (const Handed& f : run.frames)
        if (kept < 0 && f.frameType == FRAME_TYPE_AUDIO)
            kept = f.audioChannel;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const Handed& f = run.frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        if (f.frameType == FRAME_TYPE_VIDEO) {
            ++pictures;
            if (a.videoEncodeType != 0) {
                EXPECT_EQ(a.videoEncodeType, f.encodeType);
            }
        } else if (f.frameType == FRAME_TYPE_AUDIO && f.audioChannel == kept) {
            ++sounds;
            if (a.audioEncodeType != 0) {
                EXPECT_EQ(a.audioEncodeType, f.encodeType);
            }
            if (a.audioSamplesPerSec != 0) {
                EXPECT_EQ(a.audioSamplesPerSec, f.samplespersec);
            }
            if (a.audioChannels != 0) {
                EXPECT_EQ(a.audioChannels, f.channels);
            }
        }
    }
    if (e.videoPresent != 0) {
        EXPECT_GT(pictures, 0u);
    }
    EXPECT_EQ(c.audioComes, sounds > 0);
    if (c.audioLate) {
        // The announcement came with a picture, ahead of the audio.
        EXPECT_EQ(FRAME_TYPE_VIDEO, run.frames.front().frameType);
    }
}

LQAnnouncedStreams Announced(int video, int videoEncode, int audio, int audioEncode, int rate, int channels)
{
    return {video, videoEncode, audio, audioEncode, rate, channels};
}

// ---------------------------------------------------------------- stream road

class AnnouncedOnStreamRoad : public ::testing::TestWithParam<Case> {};

TEST_P(AnnouncedOnStreamRoad, AnnouncementAtTheFirstFrameNamesTheFramesCodecs)
{
    const Case& c = GetParam();
    const std::string path = c.source();
    ASSERT_FALSE(path.empty());
    ExpectAnnouncementHeld(c, RunStream(path));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AnnouncedOnStreamRoad,
    ::testing::Values(
        Case{"avi_h264_mp3_late", &AviH264Mp3Late, 0, Announced(1, 2, 1, 33, 44100, 1), true, true},
        Case{"avi_h264_alaw",
             [] {
                 return Made("announce_h264_alaw.avi",
                             Join(Join(Sources(0, 8000), kH264), {"-c:a", "pcm_alaw", "-f", "avi"}));
             },
             0, Announced(1, 2, 1, 14, 8000, 1), true, false},
        // The AAC sequence header, ahead of the frames, names rate and channels.
        Case{"flv_h264_aac_late", &FlvH264AacLate, 0, Announced(1, 4, 1, 26, 48000, 1), true, true},
        // Without metadata the header's flags tell the streams are there, and
        // the AAC sequence header the audio's codec, rate and channels.
        Case{"flv_flags_only",
             [] {
                 return Made("announce_h264_aac_nometa.flv",
                             Join(Join(Sources(0, 48000), kH264),
                                  {"-c:a", "aac", "-flvflags", "no_metadata", "-f", "flv"}));
             },
             0, Announced(1, 0, 1, 26, 48000, 1), true, false},
        Case{"ts_h264_aac_late",
             [] {
                 return Made("announce_h264_aac_late.ts",
                             Join(Join(Sources(1, 48000), kH264), {"-c:a", "aac", "-f", "mpegts"}));
             },
             0, Announced(1, 4, 1, 26, 0, 0), true, true},
        // The track the map lists first is handed on as channel 0, although
        // the second one's frames come first; which is kept is known only
        // once the first listed sends within its wait, so their codecs
        // differing, no audio is announced at the first frame.
        Case{"ts_two_audio_tracks_first_listed",
             [] {
                 return Made("announce_h264_mp2_aac.ts",
                             Join(Join(Join(VideoSource(2, "96x64"), {"-itsoffset", "1"}),
                                       Join(AudioSource(1, 48000), AudioSource(2, 44100))),
                                  Join(Join({"-map", "0:v", "-map", "1:a", "-map", "2:a"}, kH264),
                                       {"-c:a:0", "mp2", "-c:a:1", "aac", "-f", "mpegts"})));
             },
             0, Announced(1, 4, 0, 0, 0, 0), true, false},
        // The map lists an audio stream no packet of which follows.
        Case{"ts_audio_never_comes",
             [] {
                 return Made("announce_h264_aac_none.ts", Join(Join(Sources(0, 48000), kH264),
                                                               {"-c:a", "aac", "-frames:a", "0", "-f", "mpegts"}));
             },
             0, Announced(1, 4, 1, 26, 0, 0), false, false},
        // Every audio stream's chunks go out as channel 0 in the format read
        // last: where the streams differ, no codec can be announced.
        Case{"avi_two_audio_formats",
             [] {
                 return Made("announce_h264_alaw_mp3.avi",
                             Join(Join(Join(VideoSource(2, "96x64"), AudioSource(2, 8000)), AudioSource(2, 44100)),
                                  Join(Join({"-map", "0:v", "-map", "1:a", "-map", "2:a"}, kH264),
                                       {"-c:a:0", "pcm_alaw", "-c:a:1", "libmp3lame", "-f", "avi"})));
             },
             0, Announced(1, 2, 1, 0, 0, 0), true, false},
        Case{"ps_stream_map", [] { return ProgramStream("map.ps", mpeg2test::PsLayout()); }, 0,
             Announced(1, 4, 1, 31, 0, 0), true, false},
        Case{"ps_qxes_descriptors", &QxesProgramStream, 0, Announced(1, 4, 1, 31, 48000, 2), true, false},
        Case{"h264_elementary_stream_announces_nothing",
             [] { return Made("announce_raw.h264", Join(VideoSource(2), Join(kH264, {"-f", "h264"}))); },
             0, Announced(0, 0, 0, 0, 0, 0), false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- file road

class AnnouncedOnFileRoad : public ::testing::TestWithParam<Case> {};

TEST_P(AnnouncedOnFileRoad, AnnouncementAtTheFirstCallbackNamesTheFramesCodecs)
{
    const Case& c = GetParam();
    const std::string path = c.source();
    ASSERT_FALSE(path.empty());
    ExpectAnnouncementHeld(c, RunFile(c.fileType, path));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AnnouncedOnFileRoad,
    ::testing::Values(
        // The audio track's empty edit delays it by a second.
        Case{"mp4_h264_aac_late",
             [] {
                 return Made("announce_h264_aac_late.mp4",
                             Join(Join(Sources(1, 48000), kH264), {"-c:a", "aac", "-f", "mp4"}));
             },
             STREAM_TYPE_MP4, Announced(1, 4, 1, 26, 48000, 1), true, true},
        // The first audio track is handed on as channel 0, but it starts
        // later than the second: a converter that keeps one track keeps the
        // second, whose frame comes first, and that one is announced.
        Case{"mp4_two_audio_tracks_first",
             [] {
                 return Made("announce_h264_aac48_aac44.mp4",
                             Join(Join(Join(VideoSource(2, "96x64"), {"-itsoffset", "1"}),
                                       Join(AudioSource(1, 48000), AudioSource(2, 44100))),
                                  Join(Join({"-map", "0:v", "-map", "1:a", "-map", "2:a"}, kH264),
                                       {"-c:a", "aac", "-f", "mp4"})));
             },
             STREAM_TYPE_MP4, Announced(1, 4, 1, 26, 44100, 1), true, false},
        Case{"mov_h264_alaw",
             [] {
                 return Made("announce_h264_alaw.mov",
                             Join(Join(Sources(0, 8000), kH264), {"-c:a", "pcm_alaw", "-f", "mov"}));
             },
             STREAM_TYPE_MP4, Announced(1, 4, 1, 14, 8000, 1), true, false},
        Case{"asf_h264_aac",
             [] {
                 return Made("announce_h264_aac.asf",
                             Join(Join(Sources(0, 48000), kH264), {"-c:a", "aac", "-f", "asf"}));
             },
             STREAM_TYPE_ASF, Announced(1, 4, 1, 26, 48000, 1), true, false},
        // The stream parsers behind the file front ends answer there too.
        Case{"avi_file", &AviH264Mp3Late, STREAM_TYPE_AVI, Announced(1, 2, 1, 33, 44100, 1), true, true},
        Case{"flv_file", &FlvH264AacLate, STREAM_TYPE_FLV, Announced(1, 4, 1, 26, 48000, 1), true, true},
        // The maker's program stream, read by its own parser: the
        // descriptors name codec, rate and channels.
        Case{"qxps_descriptors", &QxesProgramStream, STREAM_TYPE_QXPS, Announced(1, 4, 1, 31, 48000, 2), true, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
