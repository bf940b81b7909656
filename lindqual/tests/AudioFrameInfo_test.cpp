// Audio frame headers against streams made by ffmpeg: every frame's length,
// duration, sample rate and channel count must agree with ffprobe's packets.
// The ADTS writer's output must decode in ffmpeg without a complaint.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioFrameInfo.h"
#include "BitWriter.h"
#include "MediaVocabulary.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
namespace rt = remuxel_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Picks the header type given to the parser and the checks that apply. Adts and AdtsCrc share one
// parser type and differ in the file: the latter is rewritten by AddAdtsCrc first. G726 has no
// header and takes a branch of its own.
enum class Kind { Mpeg, Adts, AdtsCrc, G726 };

// One encoding to make and measure. The name serves twice: whole as the file name in the shared
// directory, and up to its first dot as the test's name, so that part has to be unique among the
// cases and fit for an identifier.
struct AudioCase {
    const char* name;
    Kind kind;
    int sampleRate;
    int channels;
    std::vector<std::string> encode;
    std::vector<std::string> format;      // output options (muxer)
    std::vector<std::string> probeInput;  // options ffprobe needs to read the file
};

// googletest finds this by argument lookup and uses it when it prints a parameter; without it the
// struct would appear as raw bytes.
void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.name;
}

long JsonInt(const nlohmann::json& v)
{
    // ffprobe writes some numbers as JSON strings and others as plain numbers, so both forms are
    // taken. Text that is no number makes std::stol throw, which fails the test.
    return v.is_string() ? std::stol(v.get<std::string>()) : v.get<long>();
}

double JsonDouble(const nlohmann::json& v)
{
    return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
}

// CRC-16 of MPEG audio (polynomial 0x8005, start 0xFFFF) over whole bytes.
uint16_t Crc16(const uint8_t* p, size_t n, uint16_t crc = 0xFFFF)
{
    // Bits go in from the highest down. The crc argument lets a sum go on over a second buffer:
    // the result of the first call is passed as the start of the next, as AddAdtsCrc does for
    // header and payload.
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Rebuilds an ADTS stream with error-check words: protection_absent 0, a
// 16-bit CRC behind the 7 header bytes, frame lengths 2 bytes longer. The
// CRC covers the header and the first 192 bits of the raw data block; the
// decoders used as judges do not check it.
Bytes AddAdtsCrc(const Bytes& in)
{
    Bytes out;
    size_t pos = 0;
    // A pass needs the 7 header bytes in full. A header that states less than its own size, or a
    // frame that runs past the end, stops the loop, and what follows is left out of the result.
    while (pos + 7 <= in.size()) {
        // The 13-bit frame length counts the header too and lies across three bytes: 2 bits, 8
        // bits, 3 bits. For 207 they hold 0, 25 and 7, and 25 * 8 + 7 = 207.
        const size_t length = ((in[pos + 3] & 3) << 11) | (in[pos + 4] << 3) | (in[pos + 5] >> 5);
        if (length < 7 || pos + length > in.size())
            break;
        Bytes header(in.begin() + pos, in.begin() + pos + 7);
        const size_t newLength = length + 2;
        // The lowest bit of the second byte is protection_absent; cleared, it tells a reader that
        // two CRC bytes follow the header.
        header[1] &= 0xFE;
        header[3] = static_cast<uint8_t>((header[3] & 0xFC) | (newLength >> 11));
        header[4] = static_cast<uint8_t>(newLength >> 3);
        // The low five bits belong to the next field and are kept. A frame of 207 bytes becomes
        // 209, stored as 0, 26 and 1.
        header[5] = static_cast<uint8_t>((header[5] & 0x1F) | ((newLength & 7) << 5));
        const uint8_t* raw = in.data() + pos + 7;
        const size_t rawLength = length - 7;
        // The header must have its new flag and length by now, because the sum covers the bytes as
        // they are written out.
        uint16_t crc = Crc16(header.data(), header.size());
        // 24 bytes are the 192 bits; a shorter payload is summed as far as it goes.
        crc = Crc16(raw, std::min<size_t>(rawLength, 24), crc);
        out.insert(out.end(), header.begin(), header.end());
        out.push_back(static_cast<uint8_t>(crc >> 8));
        out.push_back(static_cast<uint8_t>(crc));
        out.insert(out.end(), raw, raw + rawLength);
        // The step is the old length, since pos walks the input, where the two CRC bytes do not
        // exist.
        pos += length;
    }
    return out;
}

// The tests of the suite share one scratch directory, made before the first of them and freed
// after the last, so the pointer is valid in every test body but not while the parameters are
// built.
class AudioFixtures : public ::testing::TestWithParam<AudioCase> {
protected:
    static void SetUpTestSuite() { s_dir = new rt::TempDir("audiohdr"); }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static rt::TempDir* s_dir;
};
rt::TempDir* AudioFixtures::s_dir = nullptr;

// Encodes 0.6 s of a sine, then walks ffprobe's packet list and the file's bytes in step: the
// parser is called at pos, must answer the packet's size, and pos moves on by what it used.
// Whole-stream counters are then held against the totals gathered on the way.
TEST_P(AudioFixtures, FramesAgreeWithFfprobePackets)
{
    const AudioCase& c = GetParam();
    std::string file = s_dir->file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(c.sampleRate) + ":duration=0.6",
                                     "-ac", std::to_string(c.channels)};
    // Order matters to ffmpeg: what stands between the input and the output file applies to that
    // output, so the encoder and muxer options go in before the file name is added.
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.push_back(file);
    ASSERT_TRUE(rt::ffmpeg(args));
    // The rewritten stream has to decode without a message before it is measured. From here on
    // file names the rewritten one, so ffprobe and the parser both see frames two bytes longer.
    if (c.kind == Kind::AdtsCrc) {
        const std::string withCrc = file + ".crc.aac";
        ASSERT_TRUE(rt::writeFile(withCrc, AddAdtsCrc(rt::readFile(file))));
        file = withCrc;
        EXPECT_EQ(rt::ffmpegDecodeErrors(file, {"-f", "aac"}), "");
    }

    // A raw format says nothing of itself, so the case's input options tell ffprobe how to read
    // it; for G.726 they give the code size and the sample rate.
    std::vector<std::string> probeArgs = c.probeInput;
    probeArgs.insert(probeArgs.end(), {"-show_streams", "-show_packets", "-show_entries",
                                       "stream=sample_rate,channels,bit_rate:packet=size,duration_time", file});
    const auto streams = rt::ffprobeJson(probeArgs);
    // One ffprobe call delivers both sections; this is a second name for the same document.
    const auto& packets = streams;
    ASSERT_TRUE(streams.contains("streams") && packets.contains("packets"));
    const int sampleRate = static_cast<int>(JsonInt(streams["streams"][0]["sample_rate"]));
    const int channels = streams["streams"][0]["channels"].get<int>();
    ASSERT_EQ(sampleRate, c.sampleRate);

    const Bytes data = rt::readFile(file);
    ASSERT_FALSE(data.empty());
    const uint32_t total = static_cast<uint32_t>(data.size());
    uint32_t pos = 0;
    double durationMs = 0;
    size_t count = 0;
    for (const auto& p : packets["packets"]) {
        SCOPED_TRACE("packet " + std::to_string(count));
        const long size = JsonInt(p["size"]);
        const double ms = JsonDouble(p["duration_time"]) * 1000;
        durationMs += ms;
        ++count;
        AudioFrameInfo info{};
        // The parser gets exactly one packet here, not the rest of the file, for nothing in the
        // data marks where a frame ends. It works out the code word size and writes it back into
        // params: 32000 bit/s at 8000 samples a second gives 4 bits.
        if (c.kind == Kind::G726) {
            // G.726 has no frame header: the caller says what one buffer is.
            G726Params params{JsonInt(streams["streams"][0]["bit_rate"]) > 0
                                  ? static_cast<int32_t>(JsonInt(streams["streams"][0]["bit_rate"]))
                                  : 0,
                              0, 0};
            info.details = &params;
            const uint32_t used = ParseAudioFrame(data.data() + pos, static_cast<uint32_t>(size), AUDIO_HEADER_G726, &info);
            EXPECT_EQ(used, static_cast<uint32_t>(size));
            EXPECT_EQ(params.bitsPerCodeWord, 4);
            // G.726 durations come back in seconds, those of the formats with a header in
            // milliseconds, hence the factor here and none in the check further down.
            EXPECT_NEAR(info.duration * 1000, ms, 0.001);
            EXPECT_EQ(info.frameLength, size);
            EXPECT_EQ(info.sampleRate, sampleRate);
            pos += used;
            continue;
        }
        const int type = c.kind == Kind::Mpeg ? AUDIO_HEADER_MPEG : AUDIO_HEADER_ADTS;
        // The whole rest of the stream is handed over, so the parser has to find the end of the
        // frame from its header. As no garbage lies between frames, the bytes used equal the
        // frame's length.
        const uint32_t used = ParseAudioFrame(data.data() + pos, total - pos, type, &info);
        // Fatal, because after a missed frame pos would be wrong for the packets that follow.
        ASSERT_EQ(info.status, AUDIO_FRAME_FOUND);
        EXPECT_EQ(info.frame, data.data() + pos);   // frames lie back to back
        EXPECT_EQ(info.frameLength, size);
        EXPECT_EQ(used, static_cast<uint32_t>(size));
        EXPECT_NEAR(info.duration, ms, 0.001);
        EXPECT_EQ(info.sampleRate, sampleRate);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.bitsPerSample, 16);
        if (c.kind == Kind::Mpeg) {
            EXPECT_EQ(info.bitRate, JsonInt(streams["streams"][0]["bit_rate"]));
        } else {
            // ADTS states no bit rate, so it is derived from this one frame of 1024 samples: 256
            // bytes at 48000 Hz give 256 * 48000 * 8 / 1024 = 96000. The product is taken in 64
            // bits because a long frame would exceed 32: 8191 * 48000 * 8 is above 3 * 10^9.
            EXPECT_EQ(info.bitRate, static_cast<int32_t>(static_cast<int64_t>(size) * sampleRate * 8 / 1024));
        }
        pos += used;
    }
    // The packets must fill the file to its last byte; a header or tag in between would show up as
    // a difference here.
    EXPECT_EQ(pos, total);
    // Keeps the loop above from passing on an empty or nearly empty packet list.
    ASSERT_GE(count, 3u);

    // Counting and play time over the whole stream as one frame record.
    FrameRecord rec{};
    // The record holds a pointer to writable bytes while data is const, so the cast is needed to
    // lend it the buffer; data must outlive rec.
    rec.body = const_cast<uint8_t*>(data.data());
    rec.bodyLength = static_cast<int32_t>(total);
    rec.samplespersec = sampleRate;
    if (c.kind == Kind::Mpeg) {
        EXPECT_EQ(CountMpegAudioFrames(data.data(), total, sampleRate), static_cast<int>(count));
        rec.encodeType = AUDIO_ENCODE_MPEG;
    } else if (c.kind != Kind::G726) {
        EXPECT_EQ(CountAdtsFrames(data.data(), total, CutFrame::kCounted), static_cast<int>(count));
        rec.encodeType = AUDIO_ENCODE_AAC;
    }
    if (c.kind != Kind::G726) {
        // The tolerance grows with the number of packets because each duration added up was
        // rounded to a microsecond when printed.
        EXPECT_NEAR(static_cast<double>(AudioFrameDurationMs(rec)), durationMs, 0.001 * count);
    }
}

// The sample rates reach the three MPEG versions: 44100 and 32000 are MPEG-1, 22050 and 16000
// MPEG-2, 8000 MPEG-2.5. The MP3 cases switch off the Xing frame and the ID3v2 tag, so that the
// file begins with an audio frame and ffprobe's packets account for all its bytes.
INSTANTIATE_TEST_SUITE_P(
    ffmpeg, AudioFixtures,
    ::testing::Values(
        AudioCase{"mp2_44100_stereo.mp2", Kind::Mpeg, 44100, 2, {"-c:a", "mp2", "-b:a", "128k"}, {"-f", "mp2"}, {}},
        AudioCase{"mp2_22050_mono.mp2", Kind::Mpeg, 22050, 1, {"-c:a", "mp2", "-b:a", "64k"}, {"-f", "mp2"}, {}},
        AudioCase{"mp2_32000_stereo.mp2", Kind::Mpeg, 32000, 2, {"-c:a", "mp2", "-b:a", "192k"}, {"-f", "mp2"}, {}},
        AudioCase{"mp3_44100_stereo.mp3", Kind::Mpeg, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"},
                  {"-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"}, {}},
        AudioCase{"mp3_16000_mono.mp3", Kind::Mpeg, 16000, 1, {"-c:a", "libmp3lame", "-b:a", "32k"},
                  {"-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"}, {}},
        AudioCase{"mp3_8000_mono.mp3", Kind::Mpeg, 8000, 1, {"-c:a", "libmp3lame", "-b:a", "16k"},
                  {"-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"}, {}},
        AudioCase{"aac_48000_stereo.aac", Kind::Adts, 48000, 2, {"-c:a", "aac", "-b:a", "96k"}, {"-f", "adts"}, {}},
        AudioCase{"aac_16000_mono.aac", Kind::Adts, 16000, 1, {"-c:a", "aac", "-b:a", "32k"}, {"-f", "adts"}, {}},
        AudioCase{"aac_crc_44100_stereo.aac", Kind::AdtsCrc, 44100, 2, {"-c:a", "aac", "-b:a", "64k"}, {"-f", "adts"},
                  {"-f", "aac"}},
        AudioCase{"g726_32k.g726", Kind::G726, 8000, 1, {"-c:a", "g726", "-b:a", "32k"}, {"-f", "g726"},
                  {"-f", "g726", "-code_size", "4", "-sample_rate", "8000"}}),
    [](const ::testing::TestParamInfo<AudioCase>& info) {
        // A test name may not hold a dot, so the file extension is cut off: mp2_44100_stereo.mp2
        // becomes mp2_44100_stereo.
        std::string n = info.param.name;
        return n.substr(0, n.find('.'));
    });

// ---------------------------------------------------------------- ADTS writer

TEST(WriteAdtsHeader, RawFramesFromFfmpegDecodeCleanly)
{
    // An MP4 file stores AAC frames without ADTS headers. The test lifts them out at the places
    // ffprobe reports, puts a written header before each, and lets ffmpeg and ffprobe judge the
    // result.
    rt::TempDir dir("adtsw");
    struct Case {
        int sampleRate;
        int channels;
        int samplingIndex;
    };
    // The third number is the ADTS sampling index that belongs to the rate: 3 for 48000, 11 for
    // 8000, 7 for 22050.
    for (const Case& c : std::vector<Case>{{48000, 2, 3}, {8000, 1, 11}, {22050, 2, 7}}) {
        SCOPED_TRACE(c.sampleRate);
        const std::string m4a = dir.file("in" + std::to_string(c.sampleRate) + ".m4a");
        ASSERT_TRUE(rt::ffmpeg({"-f", "lavfi", "-i",
                                "sine=frequency=300:sample_rate=" + std::to_string(c.sampleRate) + ":duration=1", "-ac",
                                std::to_string(c.channels), "-c:a", "aac", "-b:a", "48k", m4a}));
        // The raw frames, where ffprobe finds them inside the MP4 file.
        const auto packets = rt::ffprobeJson({"-show_packets", "-show_entries", "packet=pos,size", m4a});
        const Bytes file = rt::readFile(m4a);
        // AudioSpecificConfig of AAC LC: object type 2, sampling index, channels.
        const uint16_t ascWord = static_cast<uint16_t>((2 << 11) | (c.samplingIndex << 7) | (c.channels << 3));
        // The config is stored high byte first. For 48 kHz stereo the word is 4096 + 384 + 16 =
        // 0x1190, the bytes 0x11 0x90 that the tests below use as a constant.
        const uint8_t asc[2] = {static_cast<uint8_t>(ascWord >> 8), static_cast<uint8_t>(ascWord)};
        Bytes adts;
        size_t count = 0;
        for (const auto& p : packets["packets"]) {
            const size_t pos = static_cast<size_t>(JsonInt(p["pos"]));
            const size_t size = static_cast<size_t>(JsonInt(p["size"]));
            // Must hold before the copy below, which would otherwise read beyond the end of the
            // file's bytes.
            ASSERT_LE(pos + size, file.size());
            uint8_t header[7];
            // The length passed is that of the payload alone; the writer adds its 7 header bytes
            // to the field.
            ASSERT_EQ(WriteAdtsHeader(asc, 2, static_cast<int>(size), header), 0);
            adts.insert(adts.end(), header, header + 7);
            adts.insert(adts.end(), file.begin() + pos, file.begin() + pos + size);
            ++count;
        }
        ASSERT_GT(count, 5u);
        const std::string out = dir.file("out" + std::to_string(c.sampleRate) + ".aac");
        ASSERT_TRUE(rt::writeFile(out, adts));
        EXPECT_EQ(rt::ffmpegDecodeErrors(out, {"-f", "aac"}), "");
        const auto probe = rt::ffprobeJson({"-f", "aac", "-show_streams", "-show_packets", "-show_entries",
                                            "stream=sample_rate,channels,profile:packet=size", out});
        ASSERT_TRUE(probe.contains("streams"));
        EXPECT_EQ(JsonInt(probe["streams"][0]["sample_rate"]), c.sampleRate);
        EXPECT_EQ(probe["streams"][0]["channels"].get<int>(), c.channels);
        EXPECT_EQ(probe["streams"][0]["profile"].get<std::string>(), "LC");
        // One packet for each header written: a wrong length field would make the reader lose
        // frames or join them.
        EXPECT_EQ(probe["packets"].size(), count);
        EXPECT_EQ(CountAdtsFrames(adts.data(), adts.size(), CutFrame::kCounted), static_cast<int>(count));
    }
}

TEST(WriteAdtsHeader, FieldsAndRefusals)
{
    // In bits 00010 0011 0010 000: object type 2 (AAC LC), sampling index 3 (48 kHz), channel
    // configuration 2.
    const uint8_t lc48kStereo[2] = {0x11, 0x90};
    uint8_t h[7] = {};
    ASSERT_EQ(WriteAdtsHeader(lc48kStereo, 2, 100, h), 0);
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xF1);                       // MPEG-4, layer 0, no CRC
    EXPECT_EQ(h[2], 0x4C);                       // LC, index 3, channel config bit 2 = 0
    EXPECT_EQ(h[3] >> 6, 2);                     // two channels
    // The length field counts the header: 100 bytes of payload plus 7.
    EXPECT_EQ(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5), 107);
    // Buffer fullness with all 11 bits set is the standard's mark for a variable rate. The two
    // bits checked next hold the number of raw data blocks less one, so 0 means one block.
    EXPECT_EQ(((h[5] & 0x1F) << 6) | (h[6] >> 2), 0x7FF);
    EXPECT_EQ(h[6] & 3, 0);

    // Both configs end too early to be used: the first before the object type of its core, the
    // second after 7 of the 24 bits of its explicit frequency. Longer forms of both are taken, as
    // the next test shows.
    const uint8_t he[2] = {0x2B, 0x92};          // object type 5 (SBR)
    const uint8_t escapeRate[2] = {0x17, 0x90};  // sampling index 15
    struct Case {
        const char* name;
        const uint8_t* asc;
        int ascLength;
        int payload;
    };
    // The largest frame length 13 bits can hold is 8191, header included: a payload of 8185 makes
    // 8192 and is refused, while 8184 makes 8191 and passes in the last check.
    for (const Case& c : std::vector<Case>{{"null", nullptr, 2, 10}, {"short", lc48kStereo, 1, 10},
                                           {"object type 5", he, 2, 10}, {"explicit rate", escapeRate, 2, 10},
                                           {"13-bit length exceeded", lc48kStereo, 2, 8185}, {"negative", lc48kStereo, 2, -1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteAdtsHeader(c.asc, c.ascLength, c.payload, h), -1);
    }
    EXPECT_EQ(WriteAdtsHeader(lc48kStereo, 2, 8184, h), 0);
}

// HE-AAC configs (SBR or PS signalled explicitly) carry their AAC core in
// ADTS: the header equals the one of the plain LC config of the core. An
// explicit frequency that ADTS can name is taken; others are refused.
TEST(WriteAdtsHeader, HeAacAndExplicitRatesGiveTheCoresHeader)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> asc;
        std::vector<uint8_t> core;  // empty: refused
    };
    // First case in bits: 00101 (SBR), 0110 (24 kHz), 0010 (stereo), 0011 (48 kHz out), 00010
    // (core LC); the header wanted is that of 00010 0110 0010. PS differs in the leading type,
    // 11101. With index 15 the frequency follows in 24 bits: 0x00BB80 is 48000, which has an index
    // of its own, and 0x00B798 is 47000, which has none.
    const std::vector<Case> cases = {
        {"SBR, core LC 24 kHz stereo, 48 kHz out", {0x2B, 0x11, 0x88, 0x00}, {0x13, 0x10}},
        {"PS, core LC 24 kHz mono, 48 kHz out", {0xEB, 0x09, 0x88, 0x00}, {0x13, 0x08}},
        {"SBR over a core ADTS cannot name (object type 7)", {0x2B, 0x11, 0x9C, 0x00}, {}},
        {"SBR over object type 0", {0x2B, 0x11, 0x80}, {}},
        {"SBR cut before its core object type", {0x2B, 0x11}, {}},
        {"explicit 48000 Hz", {0x17, 0x80, 0x5D, 0xC0, 0x10}, {0x11, 0x90}},
        {"explicit 47000 Hz", {0x17, 0x80, 0x5B, 0xCC, 0x10}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t h[7] = {};
        const int r = WriteAdtsHeader(c.asc.data(), static_cast<int>(c.asc.size()), 100, h);
        if (c.core.empty()) {
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_EQ(r, 0);
        uint8_t want[7] = {};
        // Same payload length as above, so the two headers can differ through the configs alone.
        ASSERT_EQ(WriteAdtsHeader(c.core.data(), static_cast<int>(c.core.size()), 100, want), 0);
        EXPECT_EQ(std::vector<uint8_t>(h, h + 7), std::vector<uint8_t>(want, want + 7));
    }
}

TEST(BitWriter, WritesBigEndianAndNeverPastTheEnd)
{
    uint8_t buf[6] = {};
    BitWriter bw;
    // The writer is told of 5 bytes while the buffer has 6; the last one is a guard that must
    // still be zero at the end.
    bw.Init(buf, 5);
    bw.Put(4, 0xA);
    bw.Put(12, 0x123);
    bw.Put(20, 0xFFFFF);
    // 4 + 12 + 20 = 36 bits are taken, so 4 remain of 40: the upper half of 0x5A is stored and the
    // lower half dropped. BitsWritten still counts all 44.
    bw.Put(8, 0x5A);   // beyond the 5 bytes
    bw.Flush();
    EXPECT_EQ(rt::hex(buf, 6), "a123fffff500");   // the last 4 bits found no room
    EXPECT_TRUE(bw.Overflowed());
    EXPECT_EQ(bw.BitsWritten(), 44);
    BitWriter empty;
    // A negative size counts as no room: the first write overflows and buf is left alone.
    empty.Init(buf, -3);
    empty.Put(8, 1);
    empty.Flush();
    EXPECT_TRUE(empty.Overflowed());
}

// ---------------------------------------------------------------- hand-made headers

Bytes Mpeg1Layer2Frame(size_t total, bool padding)
{
    // The header's own frame length is 144 * 128000 / 44100 = 417 bytes, 418 with padding. The
    // total is how many bytes are returned and may be more or fewer than that, but at least 4, as
    // the header is written without a check.
    Bytes f(total, 0);
    f[0] = 0xFF;
    f[1] = 0xFD;                                          // MPEG-1, layer II, no CRC
    f[2] = static_cast<uint8_t>(0x80 | (padding << 1));   // 128 kbit/s, 44100 Hz
    f[3] = 0x04;                                          // stereo
    return f;
}

TEST(MpegAudioHeader, EdgeCases)
{
    struct Case {
        const char* name;
        Bytes data;
        int status;
        uint32_t used;
        int frameLength;
        int sampleRate;
    };
    // The last garbage byte joins the frame's first two into something that looks like a sync
    // word: FF FF FD 80 has the invalid bit-rate index 15. The parser must reject it and go on one
    // byte later, so it uses 3 + 417 = 420 bytes.
    Bytes garbage = {0x12, 0x34, 0xFF};
    Bytes shifted = Mpeg1Layer2Frame(418, false);
    shifted.insert(shifted.begin(), garbage.begin(), garbage.end());
    Bytes freeFormat = Mpeg1Layer2Frame(418, false);
    freeFormat[2] = 0x00;   // bit-rate index 0 at 44100 Hz
    // Four bytes of a free-format header directly before a real frame: they must be passed over,
    // not taken as a frame of unknown length.
    Bytes freeThenReal = Mpeg1Layer2Frame(4, false);
    freeThenReal[2] = 0x00;
    const Bytes real = Mpeg1Layer2Frame(418, true);
    freeThenReal.insert(freeThenReal.end(), real.begin(), real.end());
    // A status of -1 comes with two different answers in used: 0 for a frame begun but not
    // complete, whose bytes are still needed, and the full size where no usable header was found.
    const std::vector<Case> cases = {
        {"418 bytes, 128k 44100", Mpeg1Layer2Frame(418, false), 0, 417, 417, 44100},
        {"with padding", Mpeg1Layer2Frame(418, true), 0, 418, 418, 44100},
        {"after garbage", shifted, 0, 420, 417, 44100},
        // The program stream parser reads the first 10 bytes of a payload:
        // rates are known although the frame is not complete.
        {"first 10 bytes", Mpeg1Layer2Frame(10, false), -1, 0, 417, 44100},
        {"free format only", freeFormat, -1, 418, 0, 0},
        {"free format skipped", freeThenReal, 0, 4 + 418, 418, 44100},
        {"nothing", Bytes(50, 0x11), -1, 50, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MpegAudioHeader details{};
        AudioFrameInfo info{};
        info.details = &details;
        const uint32_t used = ParseAudioFrame(c.data.data(), static_cast<uint32_t>(c.data.size()), AUDIO_HEADER_MPEG, &info);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(info.frameLength, c.frameLength);
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        if (c.sampleRate) {
            // 1152 samples at 44100 Hz last 26.12 ms. The check holds for the incomplete frame
            // too, since the header alone gives these values.
            EXPECT_NEAR(info.duration, 26.12, 0.005);
            EXPECT_EQ(info.bitRate, 128000);
            EXPECT_EQ(info.channels, 2);
            EXPECT_EQ(details.sync, 0x7FF);
            EXPECT_EQ(details.layer, 2);
            EXPECT_EQ(details.bitrateIndex, 8);
        }
    }
    const Bytes header = rt::unhex("fffd8004");
    EXPECT_EQ(TestMpegAudioHeader(header.data(), 4), 0);
    // The third byte 0x9C has sample-rate index 3, which is reserved.
    const Bytes badRate = rt::unhex("fffd9c04");
    EXPECT_EQ(TestMpegAudioHeader(badRate.data(), 4), -1);
    // The arguments are the raw header bits, version first and then layer: version 3 is MPEG-1, 2
    // MPEG-2, 0 MPEG-2.5 and 1 reserved; layer 1 is layer III, 2 layer II and 3 layer I. Reserved
    // values answer 0, as does the layer II table when asked for another layer.
    EXPECT_EQ(MpegAudioSamplesPerFrame(3, 1), 1152);
    EXPECT_EQ(MpegAudioSamplesPerFrame(2, 1), 576);
    EXPECT_EQ(MpegAudioSamplesPerFrame(0, 1), 576);
    EXPECT_EQ(MpegAudioSamplesPerFrame(1, 2), 0);
    EXPECT_EQ(MpegAudioSamplesPerFrame(2, 3), 384);
    EXPECT_EQ(MpegAudioLayer2Kbps(3, 2, 14), 384);
    EXPECT_EQ(MpegAudioLayer2Kbps(2, 2, 14), 160);
    EXPECT_EQ(MpegAudioLayer2Kbps(3, 1, 9), 0);
    // The frame is as long as its own header says, whatever rate the caller knows.
    EXPECT_EQ(CountMpegAudioFrames(real.data(), 418, 0), 1);
}

// One ADTS frame of 207 bytes: AAC LC at 48 kHz in stereo, no CRC; empty
// where the writer refuses it.
Bytes AdtsFrame207()
{
    uint8_t h[7];
    const uint8_t lc48kStereo[2] = {0x11, 0x90};
    if (WriteAdtsHeader(lc48kStereo, 2, 200, h) != 0)
        return {};
    Bytes frame(h, h + 7);
    // The filler is not 0xFF, so no sync word can appear inside the payload; several tests below
    // rely on this.
    frame.resize(207, 0x21);
    return frame;
}

TEST(AdtsHeader, EdgeCases)
{
    const Bytes frame = AdtsFrame207();
    ASSERT_EQ(frame.size(), 207u);
    AdtsHeader details{};
    AudioFrameInfo info{};
    info.details = &details;
    EXPECT_EQ(ParseAudioFrame(frame.data(), 207, AUDIO_HEADER_ADTS, &info), 207u);
    EXPECT_EQ(info.status, 0);
    EXPECT_NEAR(info.duration, 21.33, 0.005);
    EXPECT_EQ(details.frameLength, 207);
    EXPECT_EQ(details.channelConfiguration, 2);
    EXPECT_EQ(details.protectionAbsent, 1);

    // The header is whole but the frame is not: nothing is used, yet the sample rate is already
    // filled in.
    AudioFrameInfo cut{};
    EXPECT_EQ(ParseAudioFrame(frame.data(), 100, AUDIO_HEADER_ADTS, &cut), 0u);
    EXPECT_EQ(cut.status, -1);
    EXPECT_EQ(cut.sampleRate, 48000);

    // Frame lengths below the header size are damage: the counter stops
    // there instead of stepping by nothing for ever.
    Bytes zero = frame;
    // Clears the 13 length bits and leaves the neighbouring fields as they are.
    zero[3] &= 0xFC;
    zero[4] = 0;
    zero[5] &= 0x1F;
    EXPECT_EQ(CountAdtsFrames(zero.data(), static_cast<uint32_t>(zero.size()), CutFrame::kCounted), 0);
    Bytes two = frame;
    two.insert(two.end(), frame.begin(), frame.end());
    two.insert(two.end(), zero.begin(), zero.begin() + 7);
    EXPECT_EQ(CountAdtsFrames(two.data(), static_cast<uint32_t>(two.size()), CutFrame::kCounted), 2);
    // A length of 6 is one below the header's size, the largest value that must still count as
    // damage.
    Bytes six = frame;
    six[3] &= 0xFC;
    six[4] = 0;
    six[5] = static_cast<uint8_t>((six[5] & 0x1F) | (6 << 5));
    EXPECT_EQ(CountAdtsFrames(six.data(), static_cast<uint32_t>(six.size()), CutFrame::kCounted), 0);
    AudioFrameInfo sixInfo{};
    // Unlike the counter, the parser searches on behind the damaged header; finding no other, it
    // uses up all 207 bytes.
    EXPECT_EQ(ParseAudioFrame(six.data(), static_cast<uint32_t>(six.size()), AUDIO_HEADER_ADTS, &sixInfo), 207u);
    EXPECT_EQ(sixInfo.status, -1);
    EXPECT_EQ(TestAdtsStart(frame.data(), 3), 0);
    const Bytes badIndex = rt::unhex("fff13c");
    EXPECT_EQ(TestAdtsStart(badIndex.data(), 3), -1);
    const Bytes index7350 = rt::unhex("fff170");
    EXPECT_EQ(TestAdtsStart(index7350.data(), 3), 0) << "sampling index 12 is 7350 Hz";
}

// A frame record's body counts a last frame cut short (it still plays); a
// PES counts only the frames it holds whole, and the bytes they fill.
TEST(CountAdtsFrames, AFrameTheDataEndsInside)
{
    const Bytes frame = AdtsFrame207();
    ASSERT_EQ(frame.size(), 207u);
    Bytes three;
    for (int i = 0; i < 3; ++i)
        three.insert(three.end(), frame.begin(), frame.end());
    struct Case {
        const char* name;
        size_t length;
        int counted;  // CutFrame::kCounted
        int whole;    // CutFrame::kLeftOut
    };
    // The length field ends in the sixth byte of a header. Hence 2 * 207 + 6 bytes show a third
    // frame that is cut, while 2 * 207 + 5 show none.
    const Case cases[] = {
        {"three whole", 3 * 207, 3, 3},
        {"third cut after its header", 2 * 207 + 7, 3, 2},
        {"third cut inside its header, its length still readable", 2 * 207 + 6, 3, 2},
        {"third cut before its length", 2 * 207 + 5, 2, 2},
        {"first cut", 100, 1, 0},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Started at 1, and frames below at -1, so that an answer of 0 is seen to have been
        // written.
        uint64_t counted = 1, whole = 1;
        EXPECT_EQ(CountAdtsFrames(three.data(), c.length, CutFrame::kCounted, &counted), c.counted);
        EXPECT_EQ(CountAdtsFrames(three.data(), c.length, CutFrame::kLeftOut, &whole), c.whole);
        EXPECT_EQ(counted, 207u * static_cast<uint64_t>(c.whole)) << "a cut frame's bytes are not whole";
        EXPECT_EQ(whole, 207u * static_cast<uint64_t>(c.whole));
        int64_t frames = -1;
        EXPECT_EQ(Mpeg2WholeAudioFrames(three.data(), static_cast<int64_t>(c.length), Tavemo::Media::Audio::kAac,
                                        &frames),
                  207 * c.whole);
        EXPECT_EQ(frames, c.whole);
        // This estimate never goes below one frame, even for a body that holds no whole one, hence
        // the maximum.
        EXPECT_EQ(Mpeg2AudioFramesIn(three.data(), static_cast<int64_t>(c.length), Tavemo::Media::Audio::kAac),
                  std::max(c.whole, 1));
    }
}

// The rest of a PES whose head was lost: the whole frames that end it are
// found behind the piece of a frame before them, and only frames of the
// stream the next PES goes on with that reach its last byte.
TEST(CountAdtsFrames, WholeFramesThatEndAPesWithoutItsHead)
{
    const Bytes frame = AdtsFrame207();
    ASSERT_EQ(frame.size(), 207u);
    Bytes other = frame;
    // Flips the lowest bit of the sampling index, 3 to 2, so the header stays valid but states 64
    // kHz.
    other[2] = static_cast<uint8_t>(other[2] ^ 0x04);  // another sampling index
    struct Case {
        const char* name;
        size_t piece;     // bytes of a frame's end before the whole frames
        int frames;       // whole frames after it
        bool cutLast;     // the last of them lacks its last byte
        bool sameStream;  // the next PES's frame states the same sampling
        int64_t from;     // where the answer says the whole frames begin
    };
    const Case cases[] = {
        {"a piece, then two frames", 100, 2, false, true, 100},
        {"a piece that holds a false header, then one frame", 150, 1, false, true, 150},
        {"two frames alone", 0, 2, false, true, 0},
        {"the last frame lacks a byte", 100, 2, true, true, -1},
        {"the next PES states another sampling", 100, 2, false, false, -1},
        {"only a piece", 100, 0, false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(frame.end() - static_cast<long>(c.piece), frame.end());
        // The false header at 20 claims 207 bytes and so points to 227, inside the real frame that
        // runs from 150 to 357, where no header stands. The search must drop it and still find the
        // frame at 150.
        if (c.piece == 150) {
            // A frame header inside the piece, whose length lands inside the frame after it.
            std::copy(frame.begin(), frame.begin() + 7, data.begin() + 20);
        }
        for (int i = 0; i < c.frames; ++i)
            data.insert(data.end(), frame.begin(), frame.end());
        if (c.cutLast)
            data.pop_back();
        const Bytes& next = c.sameStream ? frame : other;
        const int64_t size = static_cast<int64_t>(data.size());
        // If no run of whole frames reaches the last byte, the answer is the size itself: an empty
        // tail. That is what -1 in the table stands for.
        EXPECT_EQ(Mpeg2WholeAudioTail(data.data(), size, Tavemo::Media::Audio::kAac, next.data(),
                                      static_cast<int64_t>(next.size())),
                  c.from < 0 ? size : c.from);
    }
}

TEST(G72xHeaders, Parameters)
{
    struct Case {
        const char* name;
        int type;
        Bytes data;
        int status;
        int frameLength;
        int sampleRate;
        double duration;
    };
    // Frame sizes follow from bit rate and duration: G.722.1 at 48000 bit/s for 20 ms is 120
    // bytes, G.729 for 10 ms is 10 bytes at 8000 and 8 at 6400. The table keeps the addresses of
    // these locals, so they must live as long as it does.
    G7221Params wide{14000, 48000}, badWide{7000, 48000};
    G729Params g729{8000}, g729low{6400}, g729bad{16000};
    // The status tells the refusals apart: -1 for too few bytes, -2 for parameters absent or not
    // supported, -3 for a G.723 frame type that is refused. The two low bits of the first byte
    // choose the G.723 size: 24, 20 or 4 bytes. An unknown type takes the whole buffer as one
    // frame without a rate.
    const std::vector<std::pair<Case, void*>> cases = {
        {{"G.722.1 14k 48000", AUDIO_HEADER_G7221, Bytes(200, 1), 0, 120, 32000, 20}, &wide},
        {{"G.722.1 short", AUDIO_HEADER_G7221, Bytes(100, 1), -1, 0, 0, 0}, &wide},
        {{"G.722.1 7k 48000", AUDIO_HEADER_G7221, Bytes(200, 1), -2, 0, 0, 0}, &badWide},
        {{"G.722.1 without parameters", AUDIO_HEADER_G7221, Bytes(200, 1), -2, 0, 0, 0}, nullptr},
        {{"G.723 6.3k", AUDIO_HEADER_G723, Bytes(30, 0x00), 0, 24, 8000, 30}, nullptr},
        {{"G.723 5.3k", AUDIO_HEADER_G723, Bytes(30, 0x01), 0, 20, 8000, 30}, nullptr},
        {{"G.723 silence", AUDIO_HEADER_G723, Bytes(30, 0x02), 0, 4, 8000, 30}, nullptr},
        {{"G.723 bad", AUDIO_HEADER_G723, Bytes(30, 0x03), -3, 0, 0, 0}, nullptr},
        {{"G.723 short", AUDIO_HEADER_G723, Bytes(10, 0x00), -1, 0, 0, 0}, nullptr},
        {{"G.729 8k", AUDIO_HEADER_G729, Bytes(30, 0), 0, 10, 8000, 10}, &g729},
        {{"G.729 6.4k", AUDIO_HEADER_G729, Bytes(30, 0), 0, 8, 8000, 10}, &g729low},
        {{"G.729 16k", AUDIO_HEADER_G729, Bytes(30, 0), -2, 0, 0, 0}, &g729bad},
        {{"other type", 99, Bytes(33, 0), 0, 33, 0, 0}, nullptr},
    };
    for (const auto& entry : cases) {
        const Case& c = entry.first;
        SCOPED_TRACE(c.name);
        AudioFrameInfo info{};
        info.details = entry.second;
        ParseAudioFrame(c.data.data(), static_cast<uint32_t>(c.data.size()), c.type, &info);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.frameLength, c.frameLength);
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_DOUBLE_EQ(info.duration, c.duration);
    }
    G726Params g726{24000, 80, 0};   // 80 code words of 3 bits: 240
    AudioFrameInfo info{};
    info.details = &g726;
    const Bytes buf(240, 0);
    EXPECT_EQ(ParseAudioFrame(buf.data(), 240, AUDIO_HEADER_G726, &info), 240u);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(g726.bitsPerCodeWord, 3);
    // 240 bytes hold 640 code words of 3 bits, which last 0.08 s at 8000 a second.
    EXPECT_DOUBLE_EQ(info.duration, 0.08);
    // g726 is reused through the pointer in details, so each change here alters the next call's
    // input; the count of 100 stays in force for the last call, where 64000 bit/s is refused as a
    // rate.
    g726.count = 100;
    g726.bitRate = 40000;   // 100 code words of 5 bits are more than 240
    AudioFrameInfo more{};
    more.details = &g726;
    ParseAudioFrame(buf.data(), 240, AUDIO_HEADER_G726, &more);
    EXPECT_EQ(more.status, -1);
    g726.bitRate = 64000;
    AudioFrameInfo bad{};
    bad.details = &g726;
    ParseAudioFrame(buf.data(), 240, AUDIO_HEADER_G726, &bad);
    EXPECT_EQ(bad.status, -2);
}

TEST(AudioFrameDuration, ByCodec)
{
    Bytes pcm(3200, 0);
    struct Case {
        int encodeType;
        int rate;
        long double ms;
    };
    // The body is 3200 bytes throughout. Type 16 takes two bytes a sample, 1600 samples at 16000
    // Hz or 100 ms; 14, 22 and 7 take one, so 3200 samples last 400 ms at 8000 Hz and 200 ms at
    // 16000. A rate of 0 must give 0 and not a division by zero, and type 34 gives 0 even with a
    // rate.
    for (const Case& c : std::vector<Case>{{16, 16000, 100}, {14, 8000, 400}, {22, 8000, 400}, {7, 16000, 200},
                                           {16, 0, 0}, {34, 16000, 0}}) {
        SCOPED_TRACE(c.encodeType);
        FrameRecord rec{};
        rec.encodeType = c.encodeType;
        rec.body = pcm.data();
        rec.bodyLength = static_cast<int32_t>(pcm.size());
        rec.samplespersec = c.rate;
        EXPECT_NEAR(static_cast<double>(AudioFrameDurationMs(rec)), static_cast<double>(c.ms), 1e-9);
    }
}

}  // namespace
