// MVQ both ways: ffmpeg-made H.264 and G.711 frames written by the MVQ writer
// (every extension record it has, a gap in the sequence numbers, custom data,
// data frames, an enciphered span) and read back by the parsing library's MVQ
// parser, fed in 102400-byte blocks and in random pieces. What comes back must
// be what went in; the video bodies joined again are the source file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CLogicData.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "StreamAnalzyer/CQXAVStream.h"

using namespace Tavemo::Lindqual;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBaseTime = 1600000000;  // 2020-09-13 12:26:40 UTC

// What one frame should read back as.
struct Expect {
    int frameType = 0;
    int subType = 0;
    int validity = 0;
    int sequence = 0;
    int timestamp = 0;
    uint32_t time = 0;  // 0: not compared
    Bytes body;
    bool keyFrame = false;
    bool enciphered = false;
    int encryptOffset = 0;
    int encryptLength = 0;
};

struct Got {
    FrameRecord fr{};
    FrameExtRecord ext{};
    Bytes body;
    Bytes user;
    Bytes blockTable;
};

class Sink : public IFrameCallBack {
public:
    std::vector<Got> frames;
    int OnFrame(FrameRecord* fr, FrameExtRecord* ext) override
    {
        Got g;
        g.fr = *fr;
        g.ext = *ext;
        if (fr->body && fr->bodyLength > 0)
            g.body.assign(fr->body, fr->body + fr->bodyLength);
        if (ext->userData)
            g.user.assign(ext->userData, ext->userData + ext->userDataLength);
        if (fr->frame && ext->blockTableLength &&
            ext->blockTableOffset + ext->blockTableLength <= static_cast<uint32_t>(fr->frameLength))
            g.blockTable.assign(fr->frame + ext->blockTableOffset,
                                fr->frame + ext->blockTableOffset + ext->blockTableLength);
        frames.push_back(std::move(g));
        return 0;
    }
};

int32_t Collect(const SVOutputData* block, void* user)
{
    auto* out = static_cast<Bytes*>(user);
    EXPECT_EQ(block->offset_type, static_cast<uint32_t>(SV_OFFSET_CURRENT));
    out->insert(out->end(), block->data, block->data + block->length);
    return 0;
}

std::vector<Got> Read(const Bytes& stream, const Bytes& key, const std::vector<size_t>& pieces)
{
    CQXAVStream parser;
    EXPECT_EQ(parser.SetKey(KEY_TYPE_LQ_AES, key.data(), static_cast<int>(key.size())), 0);
    CLogicData input;
    Sink sink;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t n = std::min(stream.size() - at, i < pieces.size() ? pieces[i] : stream.size());
        EXPECT_EQ(input.InputData(stream.data() + at, static_cast<int>(n)), 0);
        at += n;
        parser.ParseData(&input, &sink);
    }
    return sink.frames;
}

class MvqRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

TEST_F(MvqRoundTrip, FfmpegFramesThroughWriterAndParser)
{
    if (!remuxel_test::haveProgram("ffmpeg") || !remuxel_test::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir("mvqrt");
    const std::string h264 = dir.file("v.h264");
    const std::string alaw = dir.file("a.alaw");
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "60", "-c:v",
                                      "libx264", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p", h264}));
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "2.4",
                                      "-c:a", "pcm_alaw", "-f", "alaw", alaw}));
    const Bytes source = remuxel_test::readFile(h264);
    const std::vector<sorvane_test::EsFrame> video = sorvane_test::CutFrames(h264);
    const Bytes audio = remuxel_test::readFile(alaw);
    ASSERT_EQ(video.size(), 60u);
    ASSERT_EQ(audio.size(), 19200u);
    {
        Bytes joined;
        for (const auto& f : video)
            joined.insert(joined.end(), f.bytes.begin(), f.bytes.end());
        ASSERT_EQ(joined, source) << "the cut covers the file";
    }

    Bytes stream;
    SVCreateParam param{};
    param.size = sizeof param;
    param.user = &stream;
    param.output = &Collect;
    SVHandle h = SV_CreateHandle(SV_PACKAGE_MVQ, &param);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SV_CreateHeader(h, nullptr), SV_OK);
    const Bytes key = remuxel_test::Rng(31).bytes(16);
    ASSERT_EQ(SV_SetEncryptKey(h, 0, key.data(), 16), SV_OK);

    const Bytes custom = {'c', 'a', 'm', '-', '0', '1'};
    const std::vector<SVBlockEntry> blocks = {{0, 0, 175, 287, 0, 0}, {176, 0, 351, 287, 4096, 0}};
    std::vector<Expect> expected;
    std::vector<Bytes> texts;
    uint32_t videoSequence = 1, audioSequence = 1;
    size_t audioAt = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        const uint32_t ts = static_cast<uint32_t>(i * 40);
        // Audio up to this picture's time, 20 ms (160 bytes) a frame.
        for (; audioAt < audio.size() && audioAt / 8 <= ts + 20; audioAt += 160) {
            const Bytes piece(audio.begin() + static_cast<long>(audioAt), audio.begin() + static_cast<long>(audioAt) + 160);
            SVFrameInfo a = sorvane_test::MakeFrame(SV_FRAME_AUDIO, 0, 14, piece, static_cast<uint32_t>(audioAt / 8));
            a.samplespersec = 8000;
            a.channels = 1;
            a.bitspersample = 16;
            a.bitrate = 64000;
            a.time = kBaseTime + static_cast<uint32_t>(audioAt / 8000);
            a.matotalchannels = 2;
            a.macurchannel = 1;
            ASSERT_EQ(SV_InputFrame(h, &a), SV_OK);
            Expect e;
            e.frameType = FRAME_TYPE_AUDIO;
            e.sequence = static_cast<int>(audioSequence++);
            e.timestamp = static_cast<int>(audioAt / 8);
            e.time = a.time;
            e.body = piece;
            expected.push_back(e);
        }

        const bool keyFrame = video[i].key;
        SVFrameInfo v = sorvane_test::MakeFrame(SV_FRAME_VIDEO, keyFrame ? 0 : 1, 4, video[i].bytes, ts);
        v.width = 352;
        v.height = 288;
        v.frame_rate = 25;
        v.time = kBaseTime + static_cast<uint32_t>(i / 25);
        v.encrypt_offset = 4;
        v.encrypt_length = 200;
        v.rotationangle = 90;
        v.tpcompanytype = 3;
        v.tpstreamheaderlen = 40;
        v.ext_value1 = 2;  // two SVC layers, this is layer 0
        if (keyFrame) {
            v.fisheye_install_style = 1;
            v.fisheye_correct_mode = 2;
            v.fisheye_correct_mode_circleX = 176;
            v.fisheye_correct_mode_circleY = 144;
            v.fisheye_radius = 100;
            v.block_list_present = 1;
            v.n_slice = 2;
            v.m_slice = 1;
            v.block_list = blocks.data();
            if (i == 0) {
                v.custom_data = custom.data();
                v.custom_data_length = static_cast<uint32_t>(custom.size());
            }
        }
        if (i == 30) {
            // Two sequence numbers go missing here.
            v.sequence = videoSequence + 2;
            Expect marker;
            marker.frameType = FRAME_TYPE_VIDEO;
            marker.validity = 7;
            marker.sequence = static_cast<int>(videoSequence + 1);
            marker.timestamp = static_cast<int>(ts);
            expected.push_back(marker);
            videoSequence += 2;
        }
        ASSERT_EQ(SV_InputFrame(h, &v), SV_OK);
        Expect e;
        e.frameType = FRAME_TYPE_VIDEO;
        e.subType = keyFrame ? 0 : 1;
        e.sequence = static_cast<int>(videoSequence++);
        e.timestamp = static_cast<int>(ts);
        e.time = v.time;
        e.body = video[i].bytes;
        e.keyFrame = keyFrame;
        const int span = std::min<int>(200, static_cast<int>(video[i].bytes.size()) - 4);
        e.enciphered = span >= 16;
        e.encryptOffset = 4;
        e.encryptLength = span;
        expected.push_back(e);

        if (i % 20 == 10) {
            texts.push_back(Bytes{'p', 'i', 'c', 't', 'u', 'r', 'e', ' ', static_cast<uint8_t>('0' + i / 10)});
            SVFrameInfo d = sorvane_test::MakeFrame(SV_FRAME_EXTENSION, 4, 0, texts.back(), ts + 1);
            ASSERT_EQ(SV_InputFrame(h, &d), SV_OK);
            Expect t;
            t.frameType = FRAME_TYPE_DATA;
            t.subType = 4;
            t.timestamp = static_cast<int>(ts + 1);
            t.body = texts.back();
            // Data frames count on their own.
            t.sequence = static_cast<int>(texts.size());
            expected.push_back(t);
        }
    }
    {
        // Sub type 11 is written as data kind 15, which reads back as 0.
        SVFrameInfo d = sorvane_test::MakeFrame(SV_FRAME_EXTENSION, 11, 0, custom, 5000);
        ASSERT_EQ(SV_InputFrame(h, &d), SV_OK);
        Expect t;
        t.frameType = FRAME_TYPE_DATA;
        t.subType = 0;
        t.timestamp = 5000;
        t.body = custom;
        t.sequence = static_cast<int>(texts.size() + 1);
        expected.push_back(t);
    }
    ASSERT_EQ(SV_CreateTailer(h), SV_OK);
    ASSERT_EQ(SV_DestroyHandle(h), SV_OK);

    remuxel_test::Rng rng(99);
    std::vector<size_t> random;
    for (size_t total = 0; total < stream.size();) {
        random.push_back(1 + rng.below(rng.below(4) == 0 ? 30 : 9000));
        total += random.back();
    }
    struct Feeding {
        const char* name;
        std::vector<size_t> pieces;
    };
    const Feeding feedings[] = {
        {"102400-byte blocks", std::vector<size_t>(stream.size() / 102400 + 1, 102400)},
        {"random pieces", random},
    };
    for (const Feeding& feeding : feedings) {
        SCOPED_TRACE(feeding.name);
        const std::vector<Got> got = Read(stream, key, feeding.pieces);
        ASSERT_EQ(got.size(), expected.size());
        Bytes joined;
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k);
            const Got& g = got[k];
            const Expect& e = expected[k];
            EXPECT_EQ(g.fr.frameType, e.frameType);
            EXPECT_EQ(g.fr.validity, e.validity);
            EXPECT_EQ(g.fr.sequence, e.sequence);
            EXPECT_EQ(g.fr.timestamp, e.timestamp);
            if (e.validity == 7)
                continue;
            EXPECT_EQ(g.fr.subType, e.subType);
            EXPECT_TRUE(g.body == e.body) << "body of " << e.body.size() << " bytes";
            if (e.time) {
                std::tm t{};
                const time_t when = e.time;
                gmtime_r(&when, &t);
                EXPECT_EQ(g.fr.year, t.tm_year + 1900);
                EXPECT_EQ(g.fr.month, t.tm_mon + 1);
                EXPECT_EQ(g.fr.day, t.tm_mday);
                EXPECT_EQ(g.fr.hour, t.tm_hour);
                EXPECT_EQ(g.fr.minute, t.tm_min);
                EXPECT_EQ(g.fr.second, t.tm_sec);
            }
            if (e.frameType == FRAME_TYPE_VIDEO) {
                joined.insert(joined.end(), g.body.begin(), g.body.end());
                EXPECT_EQ(g.fr.encodeType, 4);
                EXPECT_EQ(g.fr.width, 352);
                EXPECT_EQ(g.fr.height, 288);
                EXPECT_EQ(g.fr.rate, 25);
                EXPECT_EQ(g.fr.deinterlace, 0);
                EXPECT_EQ(g.fr.rotationangle, 90);
                EXPECT_EQ(g.fr.tpcompanytype, 3);
                EXPECT_EQ(g.fr.tpstreamheaderlen, 40);
                EXPECT_EQ(g.fr.svcalllevels, 2);
                EXPECT_EQ(g.fr.streamType, STREAM_TYPE_SVC);
                EXPECT_EQ(g.fr.encrypttype, e.enciphered ? KEY_TYPE_LQ_AES : 0);
                EXPECT_EQ(g.fr.decrypted, e.enciphered ? 1 : 0);
                if (e.enciphered) {
                    EXPECT_EQ(g.fr.encryptoffset, e.encryptOffset);
                    EXPECT_EQ(g.fr.encryptlen, e.encryptLength);
                }
                if (e.keyFrame) {
                    EXPECT_EQ(g.ext.fishinstallstyle, 1);
                    EXPECT_EQ(g.ext.fisheyecorrectmode, 2);
                    EXPECT_EQ(g.ext.fisheyecircle_x, 176);
                    EXPECT_EQ(g.ext.fisheyecircle_y, 144);
                    EXPECT_EQ(g.ext.fisheyeradius, 100);
                    EXPECT_EQ(g.user, custom) << "custom data stays on every key frame";
                    EXPECT_EQ(g.ext.n_slice, 2);
                    EXPECT_EQ(g.ext.m_slice, 1);
                    EXPECT_EQ(g.ext.sliceWidth, 352);
                    EXPECT_EQ(g.ext.sliceHeight, 288);
                    ASSERT_EQ(g.blockTable.size(), 32u);
                    EXPECT_EQ(g.blockTable[16 + 0], 176);          // second entry: left
                    EXPECT_EQ(g.blockTable[16 + 9], 0x10);         // data offset 4096
                }
            } else if (e.frameType == FRAME_TYPE_AUDIO) {
                EXPECT_EQ(g.fr.encodeType, 14);
                EXPECT_EQ(g.fr.samplespersec, 8000);
                EXPECT_EQ(g.fr.channels, 1);
                EXPECT_EQ(g.fr.bitspersec, 64000);
                EXPECT_EQ(g.fr.matotalchannels, 2);
                EXPECT_EQ(g.fr.macurchannel, 1);
                EXPECT_EQ(g.fr.streamType, STREAM_TYPE_QXAV);
            }
        }
        EXPECT_TRUE(joined == source) << "the video bodies are the source file again";
    }

    // Without the key the enciphered frames keep their bytes, and their check
    // values (over the enciphered blocks only) do not match the stored payload.
    CQXAVStream keyless;
    CLogicData input;
    Sink sink;
    ASSERT_EQ(input.InputData(stream.data(), static_cast<int>(stream.size())), 0);
    keyless.ParseData(&input, &sink);
    ASSERT_EQ(sink.frames.size(), expected.size());
    int marked = 0;
    for (size_t k = 0; k < expected.size(); ++k)
        if (expected[k].enciphered) {
            EXPECT_EQ(sink.frames[k].fr.validity, 4);
            ++marked;
        }
    EXPECT_GT(marked, 0);
}
