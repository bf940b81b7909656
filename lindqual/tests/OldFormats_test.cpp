// The maker's older frame formats through a stream handle: streams of each
// generation's "new" frames, QXPT streams and HB streams, built from the
// format's header layouts, must be recognised as the older family, handed to
// the right variant and come out frame by frame with the header's fields.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrontEndTestSupport.h"
#include "LQStreamTestSupport.h"
#include "OlderRecorderWriter.h"
#include "TestSupport.h"
#include "StreamAnalzyer/CQXOldStream.h"
#include "StreamAnalzyer/MvqFamilyCodes.h"
#include "StreamAnalzyer/QXOldFormat.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4StreamEx.h"

using namespace lqtest;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes Head(uint8_t id)
{
    return {0, 0, 1, id};
}

Bytes LE16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes LE32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes BE32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// An elementary-stream payload: a start code, then bytes that can form no
// start code and no frame head.
Bytes Payload(size_t length, uint8_t seed)
{
    Bytes p = {0, 0, 0, 1};
    for (size_t i = 4; i < length; ++i) {
        p.push_back(static_cast<uint8_t>(0x10 + (seed + i * 13) % 0x60));
    }
    return p;
}

uint32_t PackDate(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<uint32_t>(second) | (static_cast<uint32_t>(minute) << 6) | (static_cast<uint32_t>(hour) << 12) |
           (static_cast<uint32_t>(day) << 17) | (static_cast<uint32_t>(month) << 22) |
           (static_cast<uint32_t>(year - 2000) << 26);
}

// --- "new" frames -----------------------------------------------------------

struct Generation {
    const char* name;
    int32_t variant;
    uint8_t keyHeadMpeg4, keyHeadH264;      // head words of key frames by codec
    uint8_t shortHeadMpeg4, shortHeadH264;  // and of short frames
    int keyHeader;
    int shortHeader;
};

void PrintTo(const Generation& g, std::ostream* os)
{
    *os << g.name;
}

const Generation kGenerations[] = {
    {"variant4", STREAM_TYPE_NEW, 0xFB, 0xFD, 0xFA, 0xFC, 16, 8},
    {"variant192", STREAM_TYPE_NEW_VARIANT_A, 0xFA, 0xFC, 0xFB, 0xFD, 16, 8},
    {"variant193", STREAM_TYPE_NEW_VARIANT_B, 0xFB, 0xFD, 0xFA, 0xFC, 20, 12},
};

// The length field's top byte is not part of the length: recorders leave
// junk there.
Bytes LengthField(uint32_t length)
{
    return LE32((length & 0xFFFFFF) | 0xAB000000u);
}

Bytes KeyFrame(const Generation& g, bool h264, uint8_t flags, uint8_t rateAndInterlace, uint8_t width8,
               uint8_t height8, uint32_t date, const Bytes& payload)
{
    Bytes h = Cat({Head(h264 ? g.keyHeadH264 : g.keyHeadMpeg4), {flags, rateAndInterlace, width8, height8},
                   LE32(date), LengthField(static_cast<uint32_t>(payload.size()))});
    h.resize(static_cast<size_t>(g.keyHeader), 0xEE);
    return Cat({h, payload});
}

Bytes ShortFrame(const Generation& g, bool h264, const Bytes& payload)
{
    Bytes h = Cat({Head(h264 ? g.shortHeadH264 : g.shortHeadMpeg4), LengthField(static_cast<uint32_t>(payload.size()))});
    h.resize(static_cast<size_t>(g.shortHeader), 0xEE);
    return Cat({h, payload});
}

Bytes AudioFrame8(uint8_t codec, uint8_t rateIndex, const Bytes& payload)
{
    return Cat({Head(0xF0), {codec, rateIndex}, LE16(static_cast<uint16_t>(payload.size())), payload});
}

Bytes DataFrame(uint8_t kind, size_t length)
{
    Bytes f = Cat({Head(0xF1), {kind}});
    while (f.size() < length) {
        f.push_back(static_cast<uint8_t>(0x20 + f.size() % 50));
    }
    return f;
}

class NewFrames : public ::testing::TestWithParam<Generation> {};

TEST_P(NewFrames, EachGenerationGivesItsFrames)
{
    const Generation& g = GetParam();
    const uint32_t date = PackDate(2012, 5, 17, 13, 45, 30);
    const Bytes keyPayload = Payload(600, 1);
    const Bytes shortPayload1 = Payload(200, 2);
    const Bytes audioPayload(160, 0x55);
    const Bytes shortPayload2 = Payload(150, 3);
    const Bytes key2Payload = Payload(300, 4);
    const Bytes stream = Cat({
        KeyFrame(g, false, 0, 25, 176 / 8, 144 / 8, date, keyPayload),
        ShortFrame(g, false, shortPayload1),
        AudioFrame8(14, 2, audioPayload),
        ShortFrame(g, false, shortPayload2),
        DataFrame(1, 40),
        // H.264 key frame, field-coded, 704 x 576, interlace code 0
        KeyFrame(g, true, 0x12, 30, 0x58, 72, date, key2Payload),
        ShortFrame(g, true, Payload(100, 5)),
        Head(0xF0),  // the next head confirms the last frame's end
    });
    const HandleRun run = FeedNewHandle(SplitBlocks(stream, 333));
    EXPECT_EQ(STREAM_TYPE_OLD_FAMILY, run.streamType);
    ASSERT_EQ(7u, run.frames.size());

    const FrameSummary& key = run.frames[0];
    EXPECT_EQ(FRAME_TYPE_VIDEO, key.frameType);
    EXPECT_EQ(FRAME_SUBTYPE_I, key.subType);
    EXPECT_EQ(1, key.encodeType);
    EXPECT_EQ(STREAM_TYPE_NEW, key.streamType);
    EXPECT_EQ(176, key.width);
    EXPECT_EQ(144, key.height);
    EXPECT_EQ(25, key.rate);
    EXPECT_EQ(1, key.sequence);
    EXPECT_EQ(keyPayload, key.body);
    EXPECT_EQ(static_cast<size_t>(g.keyHeader) + keyPayload.size(), key.frame.size());

    const FrameSummary& p1 = run.frames[1];
    EXPECT_EQ(FRAME_SUBTYPE_P, p1.subType);
    EXPECT_EQ(1, p1.encodeType);  // from the key frame
    EXPECT_EQ(176, p1.width);
    EXPECT_EQ(2, p1.sequence);
    EXPECT_EQ(shortPayload1, p1.body);

    const FrameSummary& audio = run.frames[2];
    EXPECT_EQ(FRAME_TYPE_AUDIO, audio.frameType);
    EXPECT_EQ(14, audio.encodeType);
    EXPECT_EQ(8000, audio.samplespersec);
    EXPECT_EQ(1, audio.sequence);
    EXPECT_EQ(audioPayload, audio.body);

    const FrameSummary& data = run.frames[4];
    EXPECT_EQ(FRAME_TYPE_DATA, data.frameType);
    EXPECT_EQ(40u, data.frame.size());
    EXPECT_EQ(28u, data.body.size());  // kind 1 has a 12-byte header
    EXPECT_EQ(0, data.validity);

    const FrameSummary& key2 = run.frames[5];
    EXPECT_EQ(FRAME_SUBTYPE_I, key2.subType);
    EXPECT_EQ(4, key2.encodeType);
    EXPECT_EQ(704, key2.width);
    EXPECT_EQ(576, key2.height);
    EXPECT_EQ(30, key2.rate);
    EXPECT_EQ(4, key2.sequence);
    EXPECT_EQ(key2Payload, key2.body);
    EXPECT_EQ(4, run.frames[6].encodeType);
    EXPECT_EQ(5, run.frames[6].sequence);
}

INSTANTIATE_TEST_SUITE_P(Generations, NewFrames, ::testing::ValuesIn(kGenerations),
                         [](const ::testing::TestParamInfo<Generation>& info) { return info.param.name; });

// Fields that the summaries do not carry: dates and deinterlace.
std::vector<LQFrameInfo> FeedInfos(const Bytes& stream)
{
    const LQHandle handle = LQ_OpenStream(1048576);
    EXPECT_EQ(LQ_SUCCESS, LQ_InputData(handle, stream.data(), static_cast<int>(stream.size())));
    std::vector<LQFrameInfo> out;
    LQFrameInfo info{};
    while (LQ_GetFrame(handle, &info) == 0) {
        out.push_back(info);
        info = LQFrameInfo{};
    }
    LQ_Close(handle);
    return out;
}

TEST(NewFrames, DeinterlaceDateAndYearCorrection)
{
    struct Row {
        const char* name;
        int generation;
        bool h264;
        uint8_t flags;
        uint8_t interlace;
        uint8_t width8, height8;
        int year;
        int32_t deinterlace;
        int32_t yearOut;
    };
    const Row rows[] = {
        {"code 0 at a standard size stays 0", 0, false, 0, 0, 0x58, 72, 2012, 0, 2012},
        {"code 0 at another size becomes 2", 0, false, 0, 0, 22, 18, 2012, 2, 2012},
        {"code 1 is kept", 0, false, 0, 1, 22, 18, 2012, 1, 2012},
        {"H.264 field-coded", 0, true, 0x02, 0, 22, 18, 2012, 1, 2012},
        {"MPEG-4 ignores the field flag", 0, false, 0x02, 0, 22, 18, 2012, 2, 2012},
        {"16-byte header: year above 2049", 0, false, 0, 0, 22, 18, 2052, 2, 2010},
        {"16-byte header: year above 2019", 1, false, 0, 0, 22, 18, 2025, 2, 2009},
        {"20-byte header keeps the year", 2, false, 0, 0, 22, 18, 2052, 2, 2052},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Generation& g = kGenerations[row.generation];
        const Bytes stream = Cat({KeyFrame(g, row.h264, row.flags, static_cast<uint8_t>(25 | (row.interlace << 5)),
                                           row.width8, row.height8, PackDate(row.year, 2, 3, 4, 5, 6), Payload(64, 9)),
                                  AudioFrame8(7, 4, Bytes(16, 1)), Head(0xF0)});
        const std::vector<LQFrameInfo> frames = FeedInfos(stream);
        ASSERT_EQ(2u, frames.size());
        EXPECT_EQ(row.deinterlace, frames[0].deinterlace);
        EXPECT_EQ(row.yearOut, frames[0].year);
        EXPECT_EQ(2, frames[0].month);
        EXPECT_EQ(3, frames[0].day);
        EXPECT_EQ(4, frames[0].hour);
        EXPECT_EQ(5, frames[0].minute);
        EXPECT_EQ(6, frames[0].second);
        // The audio frame carries the key frame's date; codec 7 is 8-bit.
        EXPECT_EQ(row.yearOut, frames[1].year);
        EXPECT_EQ(6, frames[1].second);
        EXPECT_EQ(8, frames[1].bitspersample);
        EXPECT_EQ(16000, frames[1].samplespersec);
    }
}

TEST(NewFrames, DataFrameShorterThanItsHeader)
{
    // Kind 4 has a 17-byte header, but the next head comes after 12 bytes:
    // the frame is delivered whole as a frame of unknown length, never with
    // a negative body.
    const Generation& g = kGenerations[0];
    const Bytes stream = Cat({KeyFrame(g, false, 0, 25, 22, 18, 0, Payload(64, 1)), DataFrame(4, 12),
                              DataFrame(5, 30), ShortFrame(g, false, Payload(40, 2)), Head(0xF0)});
    const HandleRun run = FeedNewHandle({stream});
    ASSERT_EQ(4u, run.frames.size());
    const FrameSummary& cut = run.frames[1];
    EXPECT_EQ(FRAME_TYPE_DATA, cut.frameType);
    EXPECT_EQ(2, cut.validity);
    EXPECT_EQ(12u, cut.frame.size());
    EXPECT_EQ(cut.frame, cut.body);
    const FrameSummary& whole = run.frames[2];
    EXPECT_EQ(0, whole.validity);
    EXPECT_EQ(30u, whole.frame.size());
    EXPECT_EQ(14u, whole.body.size());  // kind 5: 16-byte header
    EXPECT_EQ(2, whole.sequence);
}

TEST(NewFrames, DamagedLengthIsCutAtTheNextHead)
{
    const Generation& g = kGenerations[0];
    Bytes shortFrame = ShortFrame(g, false, Payload(80, 2));
    shortFrame[4] = 0x10;  // claims 16 bytes of payload
    const Bytes stream = Cat({KeyFrame(g, false, 0, 25, 22, 18, 0, Payload(64, 1)), shortFrame,
                              ShortFrame(g, false, Payload(40, 3)), Head(0xF0)});
    const HandleRun run = FeedNewHandle({stream});
    ASSERT_EQ(3u, run.frames.size());
    EXPECT_EQ(2, run.frames[1].validity);
    Bytes expectedFrame = shortFrame;
    expectedFrame[7] = 0;  // the length field's top byte is cleared in place
    EXPECT_EQ(expectedFrame, run.frames[1].frame);
    EXPECT_EQ(0, run.frames[2].validity);
}

// Later recorders of the generation whose 00 00 01 FA carries a 16-byte key
// header write their A-law chunks behind that word with the 8-byte audio
// header, and small data chunks behind 00 00 01 F9. A unit behind 00 00 01 FA
// is audio only where it cannot be a picture and its audio reading ends on
// the next head.
TEST(NewFrames, AudioChunksBehindTheKeyHeadWord)
{
    const Generation& g = kGenerations[1];
    // 16 header bytes and a 10-byte payload.
    const Bytes chunkF9 = Cat({Head(0xF9), {1, 0, 10, 0}, LE32(7), LE32(1), Bytes(10, 0x42)});
    const Bytes longAudio = Payload(300, 8);  // 300 = 0x12C: a height byte of 1
    struct Row {
        const char* name;
        Bytes unit;                      // behind 00 00 01 FA
        int32_t frameType;               // of that unit; 0 when none is given
        Bytes body;
    };
    Bytes noHeadAfter = AudioFrame8(14, 2, Bytes(160, 0xD5));
    noHeadAfter[6] = 0x9F;  // claims 159 bytes: the audio reading ends before the next head
    const Row rows[] = {
        {"a 160-byte chunk reads 0 pixels high", AudioFrame8(14, 2, Bytes(160, 0xD5)), FRAME_TYPE_AUDIO,
         Bytes(160, 0xD5)},
        {"a 300-byte chunk's key length runs past the next head", AudioFrame8(14, 2, longAudio), FRAME_TYPE_AUDIO,
         longAudio},
        {"an MPEG-4 key picture stays a picture", KeyFrame(g, false, 0, 25, 22, 18, 0, Payload(64, 3)),
         FRAME_TYPE_VIDEO, Payload(64, 3)},
        {"a unit that is neither is no audio", noHeadAfter, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes unit = row.unit;
        unit[3] = 0xFA;
        const Bytes stream = Cat({KeyFrame(g, true, 0x02, 6, 40, 30, PackDate(2015, 6, 17, 9, 30, 12), Payload(500, 1)),
                                  unit, chunkF9, ShortFrame(g, true, Payload(120, 2)), Head(0xF0)});
        const HandleRun run = FeedNewHandle(SplitBlocks(stream, 97));
        EXPECT_EQ(STREAM_TYPE_OLD_FAMILY, run.streamType);
        std::vector<FrameSummary> pictures, audio, data;
        for (const FrameSummary& f : run.frames) {
            (f.frameType == FRAME_TYPE_VIDEO ? pictures : f.frameType == FRAME_TYPE_AUDIO ? audio : data).push_back(f);
        }
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(Payload(500, 1), pictures.front().body);
        EXPECT_EQ(4, pictures.front().encodeType);
        EXPECT_EQ(320, pictures.front().width);
        EXPECT_EQ(240, pictures.front().height);
        if (row.frameType == FRAME_TYPE_VIDEO) {
            ASSERT_EQ(2u, pictures.size());
            EXPECT_EQ(row.body, pictures[1].body);
            EXPECT_EQ(1, pictures[1].encodeType);
        } else {
            // Nothing broke the pictures around the unit: the P picture keeps
            // the H.264 key picture's fields.
            ASSERT_EQ(2u, pictures.size());
            EXPECT_EQ(Payload(120, 2), pictures[1].body);
            EXPECT_EQ(FRAME_SUBTYPE_P, pictures[1].subType);
            EXPECT_EQ(4, pictures[1].encodeType);
            EXPECT_EQ(320, pictures[1].width);
        }
        ASSERT_EQ(row.frameType == FRAME_TYPE_AUDIO ? 1u : 0u, audio.size());
        if (!audio.empty()) {
            EXPECT_EQ(row.body, audio[0].body);
            EXPECT_EQ(14, audio[0].encodeType);
            EXPECT_EQ(8000, audio[0].samplespersec);
            EXPECT_EQ(0, audio[0].validity);
        }
        // The F9 chunk is data, its body behind the 16 header bytes.
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(chunkF9, data[0].frame);
        EXPECT_EQ(Bytes(10, 0x42), data[0].body);
    }
}

// The same structure around ffmpeg's H.264 and A-law: every picture and every
// chunk comes out, in order, whatever the block size.
TEST(NewFrames, LaterRecorderStreamGivesEveryPictureAndChunk)
{
    rt::TempDir dir("older");
    const Bytes h264 = MakeSample(dir, "v.h264",
                                  Join(VideoSource(3.0, "176x144", 6), {"-c:v", "libx264", "-bf", "0", "-g", "6",
                                                                         "-x264-params", "aud=1", "-f", "h264"}));
    const Bytes alaw = MakeSample(dir, "a.alaw", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=3",
                                                  "-c:a", "pcm_alaw", "-f", "alaw"});
    ASSERT_FALSE(h264.empty());
    ASSERT_EQ(24000u, alaw.size());
    remuxel_test::OlderRecorderLayout layout;
    layout.width = 176;
    layout.height = 144;
    const remuxel_test::OlderRecorderStream made = remuxel_test::WriteOlderRecorderStream(h264, alaw, layout);
    ASSERT_EQ(18, made.pictures);
    ASSERT_EQ(3, made.keyPictures);
    ASSERT_EQ(150, made.audioChunks);
    for (size_t block : {size_t(1000), size_t(65536)}) {
        SCOPED_TRACE(block);
        const LQHandle handle = LQ_OpenStream(1048576);
        HandleRun run = FeedHandle(handle, SplitBlocks(made.bytes, block));
        // The last chunk is followed by no head: the end of the stream ends it.
        EXPECT_EQ(LQ_SUCCESS, LQ_FlushStream(handle));
        LQFrameInfo info{};
        while (LQ_GetFrame(handle, &info) == 0) {
            run.frames.push_back(Summarise(info));
            info = LQFrameInfo{};
        }
        EXPECT_EQ(0, LQ_Close(handle));
        Bytes pictures, audio;
        int pictureCount = 0, keys = 0, audioCount = 0, dataCount = 0;
        for (const FrameSummary& f : run.frames) {
            EXPECT_EQ(0, f.validity);
            if (f.frameType == FRAME_TYPE_VIDEO) {
                ++pictureCount;
                keys += f.subType == FRAME_SUBTYPE_I;
                EXPECT_EQ(4, f.encodeType);
                EXPECT_EQ(176, f.width);
                EXPECT_EQ(6, f.rate);
                pictures.insert(pictures.end(), f.body.begin(), f.body.end());
            } else if (f.frameType == FRAME_TYPE_AUDIO) {
                ++audioCount;
                EXPECT_EQ(14, f.encodeType);
                audio.insert(audio.end(), f.body.begin(), f.body.end());
            } else {
                ++dataCount;
            }
        }
        EXPECT_EQ(made.pictures, pictureCount);
        EXPECT_EQ(made.keyPictures, keys);
        EXPECT_EQ(made.audioChunks, audioCount);
        EXPECT_EQ(made.dataChunks, dataCount);
        EXPECT_EQ(h264, pictures);
        EXPECT_EQ(alaw, audio);
    }
}

TEST(OlderFamily, AudioBeforeVideoGoesOutOnlyWithoutAVideoHeadInTheBlock)
{
    const Generation& g = kGenerations[0];
    const Bytes audio = Cat({AudioFrame8(14, 2, Bytes(32, 1)), AudioFrame8(14, 2, Bytes(32, 2)),
                             AudioFrame8(14, 2, Bytes(32, 3))});
    const Bytes video = Cat({KeyFrame(g, false, 0, 25, 22, 18, 0, Payload(64, 1)),
                             ShortFrame(g, false, Payload(40, 2)), Head(0xF0)});

    // Audio alone: cut before any variant is known.
    HandleRun run = FeedNewHandle({audio, video});
    ASSERT_EQ(5u, run.frames.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FRAME_TYPE_AUDIO, run.frames[i].frameType);
        EXPECT_EQ(STREAM_TYPE_NEW, run.frames[i].streamType);
        EXPECT_EQ(i + 1, run.frames[i].sequence);
        EXPECT_EQ(Bytes(32, static_cast<uint8_t>(i + 1)), run.frames[i].body);
    }
    EXPECT_EQ(FRAME_SUBTYPE_I, run.frames[3].subType);

    // Audio and video in one block: the variant's parser takes the block
    // from its start.
    run = FeedNewHandle({Cat({audio, video})});
    ASSERT_EQ(5u, run.frames.size());
    EXPECT_EQ(FRAME_TYPE_AUDIO, run.frames[0].frameType);
    EXPECT_EQ(1, run.frames[0].sequence);
    EXPECT_EQ(FRAME_TYPE_VIDEO, run.frames[3].frameType);
}

// The file front end indexes the audio frames that the parser cuts before it
// knows the format (all of one read chunk, handed on together after the
// chunk's scan) each at its own place in the file, and reads each back.
TEST(OlderFamily, FileIndexKeepsEachEarlyAudioFrameAtItsOwnPlace)
{
    const Generation& g = kGenerations[0];
    // More than the front end's first read chunk of audio alone.
    const size_t payloadLength = 30000;
    const size_t audioFrames = 40;
    Bytes file;
    std::vector<size_t> starts;
    for (size_t i = 0; i < audioFrames; ++i) {
        starts.push_back(file.size());
        file = Cat({file, AudioFrame8(14, 2, Payload(payloadLength, static_cast<uint8_t>(i)))});
    }
    ASSERT_GT(file.size(), 1048576u);
    file = Cat({file, KeyFrame(g, false, 0, 25, 22, 18, 0, Payload(64, 1)), ShortFrame(g, false, Payload(40, 2)),
                Head(0xF0)});
    remuxel_test::TempDir dir("oldfile");
    const std::string path = dir.file("old.bin");
    ASSERT_TRUE(remuxel_test::writeFile(path, file));

    std::unique_ptr<FrontEndRun> run = ParseWholeFile(194, path);
    ASSERT_EQ(0, run->result);
    const std::vector<FrameSummary> back = ReadBack(*run);
    size_t audio = 0;
    for (size_t i = 0; i < run->index.entries.size(); ++i) {
        if (run->index.frames[i].frameType != FRAME_TYPE_AUDIO)
            continue;
        SCOPED_TRACE(audio);
        ASSERT_LT(audio, starts.size());
        EXPECT_EQ(static_cast<int64_t>(starts[audio]), run->index.entries[i].frameFilePos);
        EXPECT_EQ(static_cast<int64_t>(starts[audio] + 8), run->index.entries[i].bodyFilePos);
        EXPECT_EQ(Payload(payloadLength, static_cast<uint8_t>(audio)), back[i].body);
        ++audio;
    }
    EXPECT_EQ(audioFrames, audio);
}

TEST(OlderFamily, SixteenByteAudioHeadersAreRecognisedByWhatFollows)
{
    CQXOldStream parser;
    Bytes frame16 = Cat({Head(0xF0), {22, 9}, LE16(24), Bytes(8, 0), Bytes(24, 7)});
    const Bytes stream = Cat({frame16, frame16, frame16});
    const std::vector<FrameSummary> frames = ParseAlone(parser, {stream});
    ASSERT_EQ(3u, frames.size());
    for (const FrameSummary& f : frames) {
        EXPECT_EQ(STREAM_TYPE_HB, f.streamType);
        EXPECT_EQ(48000, f.samplespersec);
        EXPECT_EQ(Bytes(24, 7), f.body);
        EXPECT_EQ(0, f.validity);
    }
    EXPECT_EQ(0, parser.GetStreamType());
}

// The family's audio records name a codec and no sample width: codes 7 and
// 48 are 8-bit, every other code 16-bit, in the older formats and in MVQ.
TEST(OlderFamily, SampleWidthFollowsTheAudioCode)
{
    const struct {
        int code;
        int bits;
    } cases[] = {{7, 8}, {48, 8}, {16, 16}, {22, 16}, {35, 16}, {0, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        FrameRecord fr{};
        FillQXAudioFields(&fr, c.code, 0);
        EXPECT_EQ(c.bits, fr.bitspersample);
        EXPECT_EQ(c.code, fr.encodeType);
        EXPECT_EQ(c.bits, MvqAudioBitsPerSample(static_cast<uint8_t>(c.code)));
    }
}

// --- QXPT ---------------------------------------------------------------------

// An ffmpeg MPEG-4 stream cut into its frames.
std::vector<FrameSummary> Mpeg4Frames(const rt::TempDir& dir, const std::string& name, double seconds, int gop)
{
    const Bytes m4v = MakeSample(dir, name, Join(VideoSource(seconds), {"-c:v", "mpeg4", "-flags", "+bitexact", "-g",
                                                                        std::to_string(gop), "-f", "m4v"}));
    CRawMPEG4Stream parser;
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    input.InputData(m4v.data(), static_cast<int>(m4v.size()));
    parser.ParseData(&input, &sink);
    parser.Flush(&input, &sink);
    return sink.frames;
}

TEST(QxptFrames, VideoAndAudioFrames)
{
    rt::TempDir dir("qxpt");
    const std::vector<FrameSummary> mpeg4 = Mpeg4Frames(dir, "q.m4v", 1.0, 10);
    ASSERT_GE(mpeg4.size(), 20u);
    Bytes stream;
    const Bytes audioPayload(80, 0x44);
    for (size_t i = 0; i < mpeg4.size(); ++i) {
        const Bytes& payload = mpeg4[i].frame;
        stream = Cat({stream, {'Q', 'X', 'P', 'T'}, LE32(static_cast<uint32_t>(payload.size())), payload});
        if (i % 2 == 1) {
            // codec 14, rate index 9, length in the top half
            stream = Cat({stream, Head(0xF0), LE32(14 | (9 << 8) | (80u << 16)), audioPayload});
        }
    }
    stream = Cat({stream, {'Q', 'X', 'P', 'T'}});
    const HandleRun run = FeedNewHandle(SplitBlocks(stream, 4096));
    EXPECT_EQ(STREAM_TYPE_OLD_FAMILY, run.streamType);
    ASSERT_EQ(mpeg4.size() + mpeg4.size() / 2, run.frames.size());
    size_t next = 0;
    for (size_t i = 0; i < mpeg4.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameSummary& v = run.frames[next++];
        EXPECT_EQ(FRAME_TYPE_VIDEO, v.frameType);
        EXPECT_EQ(STREAM_TYPE_QXPT, v.streamType);
        EXPECT_EQ(1, v.encodeType);
        EXPECT_EQ(mpeg4[i].frame, v.body);
        EXPECT_EQ(mpeg4[i].subType == FRAME_SUBTYPE_I ? 0 : 1, v.subType);
        EXPECT_EQ(176, v.width);
        EXPECT_EQ(144, v.height);
        EXPECT_EQ(25, v.rate);
        EXPECT_EQ(static_cast<int32_t>(i + 1), v.sequence);
        if (i % 2 == 0) {
            continue;
        }
        const FrameSummary& a = run.frames[next++];
        EXPECT_EQ(FRAME_TYPE_AUDIO, a.frameType);
        EXPECT_EQ(STREAM_TYPE_AUDIO, a.streamType);
        EXPECT_EQ(14, a.encodeType);
        EXPECT_EQ(48000, a.samplespersec);
        EXPECT_EQ(audioPayload, a.body);
        EXPECT_EQ(static_cast<int32_t>(i / 2 + 1), a.sequence);
    }
}

// --- HB -----------------------------------------------------------------------

struct HbPiece {
    Bytes body;  // 1024 bytes of the MPEG-4 stream
    uint32_t sequence;
    int width;
    int height;
    int rate;
};

Bytes HbVideoFrame(const HbPiece& p, uint32_t seconds)
{
    const uint16_t size = static_cast<uint16_t>(((p.width / 16) << 3) | ((p.height / 16) << 9));
    return Cat({Head(0xF2), {0, static_cast<uint8_t>(p.rate << 3)}, LE16(size), BE32(seconds), LE32(p.sequence),
                p.body});
}

Bytes HbAudioFrame(const Bytes& payload)
{
    return Cat({Head(0xF0), {14, 2}, LE16(static_cast<uint16_t>(payload.size())), Bytes(8, 0), payload});
}

std::vector<HbPiece> CutIntoPieces(const Bytes& stream)
{
    std::vector<HbPiece> pieces;
    for (size_t pos = 0; pos < stream.size(); pos += 1024) {
        HbPiece p;
        p.body.assign(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                      stream.begin() + static_cast<std::ptrdiff_t>(std::min(pos + 1024, stream.size())));
        p.body.resize(1024, 0);
        p.sequence = static_cast<uint32_t>(pieces.size() + 100);
        p.width = 176;
        p.height = 144;
        p.rate = 25;
        pieces.push_back(p);
    }
    return pieces;
}

// What the HB parser should give when joining starts behind piece `from`
// (the piece that starts the joining is dropped): the MPEG-4 frames of the
// joined pieces from the first key frame on.
std::vector<Bytes> ExpectedMpeg4(const std::vector<HbPiece>& pieces, size_t from, size_t to)
{
    CRawMPEG4StreamEx parser;
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    for (size_t i = from + 1; i < to; ++i) {
        input.InputData(pieces[i].body.data(), 1024);
        parser.ParseData(&input, &sink);
    }
    std::vector<Bytes> out;
    bool keySeen = false;
    for (const FrameSummary& f : sink.frames) {
        if (f.frameType != FRAME_TYPE_VIDEO) {
            continue;
        }
        keySeen = keySeen || f.subType == FRAME_SUBTYPE_I;
        if (keySeen) {
            out.push_back(f.frame);
        }
    }
    return out;
}

std::vector<Bytes> VideoBodies(const HandleRun& run)
{
    std::vector<Bytes> out;
    for (const FrameSummary& f : run.frames) {
        if (f.frameType == FRAME_TYPE_VIDEO) {
            EXPECT_EQ(STREAM_TYPE_HB, f.streamType);
            out.push_back(f.frame);
        }
    }
    return out;
}

Bytes HbStream(const std::vector<HbPiece>& pieces, const Bytes& audio)
{
    Bytes stream;
    for (size_t i = 0; i < pieces.size(); ++i) {
        stream = Cat({stream, HbVideoFrame(pieces[i], 1300000000u + static_cast<uint32_t>(i))});
        if (i % 4 == 3) {
            stream = Cat({stream, HbAudioFrame(audio)});
        }
    }
    return Cat({stream, {0xFF, 0xFF, 0xFF, 0xFF}});
}

TEST(HbFrames, PiecesAreJoinedIntoMpeg4FramesFromTheFirstKeyFrame)
{
    rt::TempDir dir("hb");
    std::vector<FrameSummary> mpeg4 = Mpeg4Frames(dir, "hb.m4v", 2.0, 5);
    Bytes m4v;
    for (const FrameSummary& f : mpeg4) {
        m4v.insert(m4v.end(), f.frame.begin(), f.frame.end());
    }
    const std::vector<HbPiece> pieces = CutIntoPieces(m4v);
    ASSERT_GE(pieces.size(), 20u);
    const Bytes audio(64, 0x21);
    const HandleRun run = FeedNewHandle(SplitBlocks(HbStream(pieces, audio), 5000));
    EXPECT_EQ(STREAM_TYPE_OLD_FAMILY, run.streamType);

    const std::vector<Bytes> expected = ExpectedMpeg4(pieces, 0, pieces.size());
    ASSERT_GE(expected.size(), 10u);
    EXPECT_EQ(expected, VideoBodies(run));

    int audioCount = 0;
    for (const FrameSummary& f : run.frames) {
        if (f.frameType == FRAME_TYPE_AUDIO) {
            ++audioCount;
            EXPECT_EQ(audioCount, f.sequence);
            EXPECT_EQ(STREAM_TYPE_HB, f.streamType);
            EXPECT_EQ(audio, f.body);
        } else {
            EXPECT_EQ(25, f.rate);
            EXPECT_EQ(1, f.encodeType);
        }
    }
    EXPECT_EQ(static_cast<int>(pieces.size() / 4), audioCount);
}

TEST(HbFrames, SizeChangeAndSequenceBreakRestartAtTheNextKeyFrame)
{
    rt::TempDir dir("hb2");
    std::vector<FrameSummary> mpeg4 = Mpeg4Frames(dir, "hb.m4v", 3.0, 5);
    Bytes m4v;
    for (const FrameSummary& f : mpeg4) {
        m4v.insert(m4v.end(), f.frame.begin(), f.frame.end());
    }
    struct Row {
        const char* name;
        bool sizeChange;  // else a missing sequence number
    };
    for (const Row& row : {Row{"size change", true}, Row{"sequence break", false}}) {
        SCOPED_TRACE(row.name);
        std::vector<HbPiece> pieces = CutIntoPieces(m4v);
        ASSERT_GE(pieces.size(), 40u);
        const size_t at = pieces.size() / 2;
        for (size_t i = at; i < pieces.size(); ++i) {
            if (row.sizeChange) {
                pieces[i].width = 352;
            } else {
                pieces[i].sequence += 1;
            }
        }
        const HandleRun run = FeedNewHandle(SplitBlocks(HbStream(pieces, Bytes(16, 1)), 7000));
        // Frames still open when the joining stops never come out. A size
        // change makes its own piece the one that starts the joining again;
        // a piece out of sequence is dropped, and the one behind it starts
        // the joining.
        std::vector<Bytes> expected = ExpectedMpeg4(pieces, 0, at);
        const std::vector<Bytes> after = ExpectedMpeg4(pieces, row.sizeChange ? at : at + 1, pieces.size());
        ASSERT_FALSE(after.empty());
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(expected, VideoBodies(run));
    }
}

}  // namespace
