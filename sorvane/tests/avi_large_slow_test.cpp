// One real AVI file just past 1 GiB, written to the scratch folder and read
// back by ffprobe, which must find every frame through the OpenDML indexes
// and say nothing at -v error. The frames are real H.264 access units made
// large by a filler-data NAL unit of repeated 0xFF bytes, which decoders skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "SorvaneAPI.h"
#include "TestSupport.h"

using patch_test::Audio;
using patch_test::FileReceiver;
using patch_test::Video;

namespace {

TEST(SVAviSlow, RealFileJustPastOneGibOpensWithEveryFrame)
{
    remuxel_test::TempDir dir("avilarge");
    const int frames = 140;
    std::vector<sorvane_test::EsFrame> video = patch_test::MakeVideo(dir, Video::H264, frames);
    ASSERT_EQ(video.size(), size_t(frames));
    std::vector<std::vector<uint8_t>> audio = patch_test::MakeAudio(dir, Audio::Aac);
    ASSERT_GT(audio.size(), 80u);

    // 7.5 MiB per frame: 140 frames are a little over 1 GiB.
    const size_t frameSize = 15u << 19;
    std::vector<uint8_t> big;
    big.reserve(frameSize);
    const std::string path = dir.file("large.avi");
    size_t audioFed = 0;
    {
        FileReceiver receiver(path);
        ASSERT_GE(receiver.fd, 0);
        SVCreateParam param = receiver.Param();
        SVHandle h = SV_CreateHandle(SV_PACKAGE_AVI, &param);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(SV_CreateHeader(h, nullptr), SV_OK);
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t>& au = video[i].bytes;
            ASSERT_LT(au.size() + 6, frameSize);
            big.assign(au.begin(), au.end());
            big.insert(big.end(), {0, 0, 0, 1, 0x0C});  // filler data NAL unit
            big.resize(frameSize - 1, 0xFF);
            big.push_back(0x80);  // rbsp trailing bits
            SVFrameInfo f = sorvane_test::MakeFrame(1, video[i].key ? 0 : 1, 2, big, uint32_t(40 * i));
            f.frame_rate = 25;
            f.width = 320;
            f.height = 240;
            ASSERT_EQ(SV_InputFrame(h, &f), SV_OK) << i;
            // The AAC frames of this 40 ms.
            while (audioFed < audio.size() && audioFed * 1024 * 1000 / 44100 < uint64_t(40) * (i + 1)) {
                SVFrameInfo a = sorvane_test::MakeFrame(2, 0, 26, audio[audioFed], 0);
                a.samplespersec = 44100;
                a.bitspersample = 16;
                a.channels = 1;
                ASSERT_EQ(SV_InputFrame(h, &a), SV_OK);
                ++audioFed;
            }
        }
        ASSERT_EQ(SV_CreateTailer(h), SV_OK);
        ASSERT_EQ(SV_DestroyHandle(h), SV_OK);
        EXPECT_GT(receiver.end, 1ull << 30);
    }

    remuxel_test::ProcessResult r = remuxel_test::runProcess(
        {"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", "-of",
         "json", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    ASSERT_EQ(j["streams"].size(), 2u) << r.out;
    for (const auto& st : j["streams"]) {
        const std::string type = st.value("codec_type", "");
        const std::string count = st.value("nb_read_packets", "");
        if (type == "video")
            EXPECT_EQ(count, std::to_string(frames));
        else
            EXPECT_EQ(count, std::to_string(audioFed));
    }

    // A seek to 5.5 s goes through the index to the key frame before it and
    // decodes on into the extension segment, which holds frames 137 to 139.
    std::vector<std::string> seeked = patch_test::FrameHashes(path, "v", {"-ss", "5.5"});
    ASSERT_FALSE(seeked.empty());
    std::vector<std::string> source = patch_test::FrameHashes(dir.file("v.h264"), "v");
    ASSERT_EQ(source.size(), size_t(frames));
    EXPECT_EQ(patch_test::FrameHashes(path, "v"), source) << "every picture decodes, both segments";
    auto at = std::find(source.begin(), source.end(), seeked.front());
    ASSERT_NE(at, source.end());
    EXPECT_GE(at - source.begin(), 137) << "a picture from the AVIX segment";
}

}  // namespace
