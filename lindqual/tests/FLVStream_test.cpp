// The FLV stream parser against files ffmpeg makes: every packet ffprobe
// lists comes out as one frame with the same payload, key flag and time,
// however the input is cut, through the parser and through a stream handle.
// Hand-made tags cover what ffmpeg does not write (parameter sets that
// change, start-code payloads, composition offsets, damaged sizes, odd codec
// ids); cut and damaged files must neither crash nor hang; FLV written by
// our own packager reads back frame for frame.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LQStreamTestSupport.h"
#include "MPEG2TestSupport.h"
#include "SorvaneAPI.h"
#include "StreamAnalzyer/FLVStream/CFlvStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
using mpeg2test::Bytes;
using mpeg2test::Feed;
using mpeg2test::FixedCuts;
using mpeg2test::Frame;
using mpeg2test::Keys;
using mpeg2test::RandomCuts;
namespace rt = remuxel_test;

namespace {

// ---------------------------------------------------------------- helpers

void Append(Bytes* to, const Bytes& more)
{
    to->insert(to->end(), more.begin(), more.end());
}

// Joins the parts in the order given. The hand-made cases use it to set whole tags one behind
// another and also to put a codec byte in front of a payload.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        Append(&out, p);
    return out;
}

// Appends the low bytes of the value, most significant first, and drops what lies above them.
// PutBE(&t, 0x010203, 3) adds 01 02 03, so a caller that wants a masked or 24-bit field gets it
// from the byte count alone.
void PutBE(Bytes* to, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        to->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A new parser for each call keeps one stream's parameter sets and clock out of the next. The
// result of the single piece is the reference that ExpectSplitsAgree holds the other cuts against.
std::vector<Frame> ParseWhole(const Bytes& data, bool flush = true)
{
    CFlvStream parser;
    return Feed(parser, data, {data.size()}, false, flush);
}

// The cuts every stream is fed with: the engine's blocks, one piece, single
// bytes and random pieces.
std::vector<std::pair<std::string, std::vector<size_t>>> Splits(size_t size)
{
    return {{"1000", FixedCuts(size, 1000)},        {"102400", FixedCuts(size, 102400)},
            {"1", FixedCuts(size, 1)},              {"random 1", RandomCuts(size, 1)},
            {"random 2", RandomCuts(size, 2, 300)}, {"random 3", RandomCuts(size, 3, 40000)}};
}

// However the input is cut, the same frames come out.
void ExpectSplitsAgree(const Bytes& data, const std::vector<Frame>& whole)
{
    for (const auto& [name, cuts] : Splits(data.size())) {
        SCOPED_TRACE("cut " + name);
        CFlvStream parser;
        const std::vector<Frame> frames = Feed(parser, data, cuts);
        EXPECT_EQ(Keys(frames), Keys(whole));
        // The check of the keys above goes on after a mismatch, so the sizes must stop the helper
        // here; otherwise the loop could index past the end of whole. ASSERT leaves this function
        // and not the calling test.
        ASSERT_EQ(frames.size(), whole.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].sequence, whole[i].sequence);
    }
}

// ---------------------------------------------------------------- ffprobe

// The bytes of ffprobe's hex dump ("00000000: 0000 02ac ...  ascii").
Bytes FromHexDump(const std::string& dump)
{
    Bytes out;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        // substr(10) throws on a line shorter than 10 characters, and the dump can hold blank
        // lines, so those are passed over first.
        if (line.size() < 10)
            continue;
        // Holds the upper half of a byte until its lower half comes; -1 means none is waiting. It
        // starts anew on each line, so an odd digit cannot shift the bytes of the next line.
        int high = -1;
        // The offset, colon and space fill the first 10 columns. The hex digits follow in 8 groups
        // of 4 with 7 spaces between them, 39 columns for 16 bytes. Stopping there keeps letters
        // such as "a" or "f" in the text column from being read as digits. "0000 02ac" gives 00 00
        // 02 AC.
        for (char c : line.substr(10, 39)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                continue;
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<uint8_t>(high << 4 | v));
                high = -1;
            }
        }
    }
    return out;
}

struct ProbeStream {
    std::string type;
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    int width = 0;
    int height = 0;
    Bytes extradata;
};

// One packet as ffprobe lists it. The stream pointer leads into the streams vector of the Probe
// that holds the packet, so a packet must not outlive that Probe.
struct ProbePacket {
    const ProbeStream* stream;
    long pts;
    long pos;
    long size;
    bool key;
    Bytes data;
};

// The packets point into streams. Returning or moving a Probe keeps the vector's storage and so
// the pointers; a copy would still point into the original, and adding a stream later could leave
// them dangling.
struct Probe {
    std::vector<ProbeStream> streams;
    std::vector<ProbePacket> packets;
};

Probe ProbeFile(const std::string& path)
{
    const nlohmann::json j = rt::ffprobeJson({"-show_streams", "-show_packets", "-show_data", path});
    Probe probe;
    for (const auto& s : j["streams"]) {
        ProbeStream ps;
        ps.type = s.value("codec_type", "");
        ps.codec = s.value("codec_name", "");
        // ffprobe writes the sample rate as a string and leaves it out for video, hence the test
        // for the key and the stoi; 0 stands for a stream without one.
        ps.sampleRate = s.contains("sample_rate") ? std::stoi(s["sample_rate"].get<std::string>()) : 0;
        ps.channels = s.value("channels", 0);
        ps.width = s.value("width", 0);
        ps.height = s.value("height", 0);
        ps.extradata = FromHexDump(s.value("extradata", ""));
        probe.streams.push_back(ps);
    }
    // The packets are read after the last stream is stored, because a push_back on streams may
    // move its elements and break the addresses taken here.
    for (const auto& p : j["packets"]) {
        ProbePacket pp;
        pp.stream = &probe.streams.at(p["stream_index"].get<size_t>());
        pp.pts = p["pts"].get<long>();
        // pts comes as a JSON number, while pos and size come as strings of digits, so these two
        // go through stol.
        pp.pos = std::stol(p["pos"].get<std::string>());
        pp.size = std::stol(p["size"].get<std::string>());
        pp.key = p["flags"].get<std::string>().find('K') != std::string::npos;
        pp.data = FromHexDump(p.value("data", ""));
        probe.packets.push_back(pp);
    }
    return probe;
}

// What our frames carry for an ffprobe codec name; tagHeader is the bytes of
// the tag data in front of ffprobe's packet.
struct CodecRow {
    // The three columns are ffprobe's codec name, the encodeType our frames must carry for it, and
    // the bytes between the 11-byte tag header and the packet. H.264 has 5 of them (frame kind and
    // codec, packet type, three bytes of composition offset), AAC has 2 and the others 1.
    const char* codec;
    int encodeType;
    int tagHeader;
};

const CodecRow kCodecs[] = {{"h264", 4, 5},      {"flv1", 46, 1},      {"aac", 26, 2},
                            {"mp3", 31, 1},      {"pcm_alaw", 14, 1},  {"pcm_mulaw", 22, 1},
                            {"pcm_s16le", 16, 1}, {"pcm_u8", 7, 1},    {"adpcm_swf", 13, 1}};

const CodecRow& RowOf(const std::string& codec)
{
    for (const CodecRow& row : kCodecs)
        if (codec == row.codec)
            return row;
    // An unknown name fails the test but still returns a row, so that the caller keeps a valid
    // reference and its remaining checks can run.
    ADD_FAILURE() << "no row for " << codec;
    return kCodecs[0];
}

const Bytes kStartCode = {0, 0, 0, 1};

// Length-prefixed NAL units (4-byte lengths) to start codes.
Bytes AnnexB(const Bytes& avcc)
{
    // Walks length by length: 00 00 00 02 09 F0 becomes 00 00 00 01 09 F0. Fewer than 4 bytes left
    // over at the end are dropped without a failure.
    Bytes out;
    size_t pos = 0;
    while (pos + 4 <= avcc.size()) {
        const size_t n = size_t(avcc[pos]) << 24 | size_t(avcc[pos + 1]) << 16 | size_t(avcc[pos + 2]) << 8 | avcc[pos + 3];
        pos += 4;
        EXPECT_LE(pos + n, avcc.size());
        Append(&out, kStartCode);
        // A length that runs past the packet has already failed the check above; the min keeps the
        // copy inside the buffer all the same. pos then lies behind the end and the loop stops.
        out.insert(out.end(), avcc.begin() + long(pos), avcc.begin() + long(std::min(pos + n, avcc.size())));
        pos += n;
    }
    return out;
}

// The SPS and PPS of an AVCDecoderConfigurationRecord, each behind a start code.
Bytes ParameterSetsOf(const Bytes& config)
{
    Bytes out;
    // Bytes 0 to 4 hold the version, profile, compatibility, level and length size, so the count
    // of SPS units stands at offset 5.
    size_t pos = 5;
    for (int list = 0; list < 2 && pos < config.size(); ++list) {
        // The first list keeps its count in the low 5 bits, the upper three being set: 0xE1 & 0x1F
        // is 1. The PPS count takes the whole byte. Whatever follows the second list is not read.
        const int count = config[pos++] & (list == 0 ? 0x1F : 0xFF);
        for (int k = 0; k < count && pos + 2 <= config.size(); ++k) {
            const size_t n = size_t(config[pos]) << 8 | config[pos + 1];
            pos += 2;
            Append(&out, kStartCode);
            out.insert(out.end(), config.begin() + long(pos), config.begin() + long(pos + n));
            pos += n;
        }
    }
    return out;
}

// ---------------------------------------------------------------- ffmpeg files

Bytes MakeFlv(const std::string& name, const std::vector<std::string>& codecArgs, double seconds = 1.0,
              int audioRate = 48000)
{
    // The directory is static so that the files of several calls share it and live on after the
    // function returns; the name keeps them apart. A failed ffmpeg run gives empty bytes, which
    // the callers test for before they parse.
    static rt::TempDir dir("lqflv");
    const std::string path = dir.file(name + ".flv");
    std::vector<std::string> args =
        lqtest::Join(lqtest::VideoSource(seconds), lqtest::AudioSource(seconds, audioRate));
    args = lqtest::Join(args, codecArgs);
    args = lqtest::Join(args, {"-f", "flv", path});
    if (!rt::ffmpeg(args))
        return Bytes();
    return rt::readFile(path);
}

std::string Saved(const std::string& name, const Bytes& data)
{
    // ffprobe needs a path that still exists after this call, so the directory lives as long as
    // the process. Two callers with the same name would share one file.
    static rt::TempDir dir("lqflvsaved");
    const std::string path = dir.file(name);
    rt::writeFile(path, data);
    return path;
}

struct FfmpegCase {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this overload by argument lookup and prints the name of a case instead of a
// dump of its memory.
void PrintTo(const FfmpegCase& c, std::ostream* os)
{
    *os << c.name;
}

// With scene cuts off and a group of 10, key frames come at a fixed distance. Each stream of a
// second then holds several of them, and with them several places where the parameter sets have to
// be put in front.
const std::vector<std::string> kH264 = {"-c:v", "libx264", "-g", "10", "-x264-params", "scenecut=0",
                                        "-pix_fmt", "yuv420p"};

std::vector<FfmpegCase> FfmpegCases()
{
    // The names become test names as they stand, so they must be unique and made of letters,
    // digits and underscores. The case with two B-frames is the one whose pictures are stored out
    // of display order, which makes its composition offsets matter.
    return {
        {"h264_bframes_aac", lqtest::Join(kH264, {"-bf", "2", "-c:a", "aac", "-ar", "44100"})},
        // The tag header cannot name 48 kHz: ffmpeg marks it 44 kHz.
        {"h264_mp3_48k_stereo", lqtest::Join(kH264, {"-bf", "0", "-c:a", "libmp3lame", "-ar", "48000", "-ac", "2"})},
        {"h264_mp3_22k", lqtest::Join(kH264, {"-bf", "0", "-c:a", "libmp3lame", "-ar", "22050"})},
        {"flv1_alaw", {"-c:v", "flv1", "-g", "5", "-c:a", "pcm_alaw", "-ar", "8000", "-ac", "1"}},
        {"flv1_mulaw", {"-c:v", "flv1", "-g", "5", "-c:a", "pcm_mulaw", "-ar", "8000", "-ac", "1"}},
        {"flv1_pcm16_stereo", {"-c:v", "flv1", "-g", "5", "-c:a", "pcm_s16le", "-ar", "44100", "-ac", "2"}},
        {"flv1_pcm8", {"-c:v", "flv1", "-g", "5", "-c:a", "pcm_u8", "-ar", "11025"}},
        {"flv1_adpcm", {"-c:v", "flv1", "-g", "5", "-c:a", "adpcm_swf", "-ar", "22050"}},
    };
}

class FfmpegFlv : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegFlv, FramesMatchFfprobeHoweverCut)
{
    const FfmpegCase& c = GetParam();
    const Bytes flv = MakeFlv(c.name, c.args);
    ASSERT_FALSE(flv.empty());
    const std::string path = Saved(std::string(c.name) + ".flv", flv);
    const Probe probe = ProbeFile(path);
    // One second of video is 25 pictures, so 30 packets cannot be reached unless the audio is
    // there too.
    ASSERT_GE(probe.packets.size(), 30u);

    const std::vector<Frame> frames = ParseWhole(flv);
    // Frames and packets are compared by index, in file order, so a missing or added frame must
    // stop the test before the loop.
    ASSERT_EQ(frames.size(), probe.packets.size());
    std::map<int, int> sequences;
    Bytes aacBodies;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& f = frames[i];
        const ProbePacket& p = probe.packets[i];
        const CodecRow& row = RowOf(p.stream->codec);
        EXPECT_EQ(f.frameType, p.stream->type == "video" ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO);
        EXPECT_EQ(f.encodeType, row.encodeType);
        EXPECT_EQ(f.streamType, STREAM_TYPE_FLV);
        // ffprobe's FLV time base is a millisecond, so pts needs no scaling. It is the tag time
        // plus the composition offset, the time our frame must show as well.
        EXPECT_EQ(f.timestamp, p.pts);
        EXPECT_EQ(f.validity, 0);
        // Video and audio are numbered apart, each from 1: the map starts a new kind at 0 and the
        // increment comes before the comparison.
        EXPECT_EQ(f.sequence, ++sequences[f.frameType]);
        EXPECT_EQ(f.frameLength, static_cast<int>(f.body.size()));
        Bytes expected = p.data;
        if (f.frameType == FRAME_TYPE_VIDEO) {
            EXPECT_EQ(f.subType == FRAME_SUBTYPE_I, p.key);
            EXPECT_EQ(f.width, p.stream->width);
            EXPECT_EQ(f.height, p.stream->height);
            EXPECT_EQ(f.rate, 25);
            // ffprobe's packet holds length-prefixed units without parameter sets, which sit in
            // the extradata. The expected body has start codes instead, and a key frame has the
            // SPS and PPS in front so that decoding can begin there.
            if (p.stream->codec == "h264")
                expected = Cat({p.key ? ParameterSetsOf(p.stream->extradata) : Bytes(), AnnexB(p.data)});
            EXPECT_EQ(f.body, expected);
        } else {
            EXPECT_EQ(f.samplespersec, p.stream->sampleRate);
            EXPECT_EQ(f.channels, p.stream->channels);
            if (p.stream->codec == "aac") {
                // The ADTS header is judged below, against ffmpeg's.
                ASSERT_EQ(f.body.size(), p.data.size() + 7);
                EXPECT_EQ(Bytes(f.body.begin() + 7, f.body.end()), p.data);
                Append(&aacBodies, f.body);
            } else {
                EXPECT_EQ(f.body, expected);
            }
        }
    }
    // Filled by the AAC case and empty for the others. ffmpeg copies the same audio into an ADTS
    // file, so comparing the joined bodies checks every header byte, frame lengths included,
    // against a second writer.
    if (!aacBodies.empty()) {
        rt::TempDir dir("lqflvadts");
        ASSERT_TRUE(rt::ffmpeg({"-i", path, "-map", "0:a", "-c:a", "copy", "-f", "adts", dir.file("a.aac")}));
        EXPECT_EQ(aacBodies, rt::readFile(dir.file("a.aac")));
    }
    ExpectSplitsAgree(flv, frames);
}

// The stream road as the conversion library takes it: detection, the parser
// from the table, 102400-byte blocks, every answer 0, nothing left after the
// flush.
TEST_P(FfmpegFlv, StreamHandleDetectsAndDelivers)
{
    const FfmpegCase& c = GetParam();
    const Bytes flv = MakeFlv(c.name, c.args);
    ASSERT_FALSE(flv.empty());
    const std::vector<Frame> direct = ParseWhole(flv);

    // The handle finds out the format by itself, so this path must end in the same frames as a
    // CFlvStream used directly.
    const LQHandle handle = LQ_OpenStream(1048576);
    ASSERT_NE(0u, handle);
    const lqtest::HandleRun run = lqtest::FeedHandle(handle, lqtest::SplitBlocks(flv, 102400));
    EXPECT_EQ(run.streamType, STREAM_TYPE_FLV);
    for (int result : run.results)
        EXPECT_EQ(result, 0);
    ASSERT_EQ(run.frames.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i) {
        EXPECT_EQ(run.frames[i].frameType, direct[i].frameType);
        EXPECT_EQ(run.frames[i].sequence, direct[i].sequence);
        EXPECT_EQ(run.frames[i].body, direct[i].body) << "frame " << i;
    }
    EXPECT_EQ(LQ_FlushStream(handle), 0);
    LQFrameInfo info{};
    EXPECT_EQ(LQ_GetFrame(handle, &info), LQ_LIST_EMPTY);
    uint8_t* remain = nullptr;
    // Starts at -1 so that a call that answers 0 but leaves the length alone fails the check for 0
    // below.
    int remainLength = -1;
    EXPECT_EQ(LQ_GetRemainData(handle, &remain, &remainLength), 0);
    EXPECT_EQ(remainLength, 0);
    EXPECT_EQ(LQ_Close(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegFlv, ::testing::ValuesIn(FfmpegCases()),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hand-made tags

// Bit fields most significant bit first, for parameter sets and slices.
class Bits {
public:
    Bits& u(int n, uint32_t v)
    {
        // Takes the low n bits of v, the highest of them first. Returning the object lets the
        // writers below chain their fields in stream order.
        for (int i = n - 1; i >= 0; --i)
            Bit((v >> i) & 1);
        return *this;
    }
    Bits& ue(uint32_t v)
    {
        // Exp-Golomb: v + 1 in binary, behind as many zeros as it has digits after the first. For
        // v = 5, x is 6 (110), length is 2 and the bits are 00110. The sum is made in 64 bits so
        // that the largest v does not wrap to 0.
        const uint64_t x = uint64_t(v) + 1;
        int length = 0;
        while ((x >> length) > 1)
            ++length;
        for (int i = 0; i < length; ++i)
            Bit(0);
        for (int i = length; i >= 0; --i)
            Bit((x >> i) & 1);
        return *this;
    }
    // The RBSP stop bit and the alignment.
    Bytes Rbsp(Bytes head)
    {
        Bit(1);
        // Only the bits written by this object are counted, so head must be whole bytes. No
        // emulation prevention bytes are put in; the field values have to be chosen so that no
        // start code forms inside a NAL unit.
        while (m_count % 8 != 0)
            Bit(0);
        Append(&head, m_bytes);
        return head;
    }

private:
    void Bit(uint32_t b)
    {
        if (m_count % 8 == 0)
            m_bytes.push_back(0);
        // The first bit of a byte goes to the top: with m_count at 2 the shift is 5. b must be 0
        // or 1, since a larger value would spill into bits already written.
        m_bytes.back() |= static_cast<uint8_t>(b << (7 - m_count % 8));
        ++m_count;
    }
    Bytes m_bytes;
    int m_count = 0;
};

// Baseline SPS without VUI (so without a frame rate).
Bytes Sps(uint32_t id, uint32_t widthMbs, uint32_t heightMbs)
{
    // The head is the NAL byte of an SPS, then profile, compatibility and level. The sizes are
    // written as macroblocks minus one, so 11 by 9 means 176x144 with no cropping. Frame numbers
    // get their smallest width, 4 bits, and the last flag says that no VUI follows.
    return Bits().ue(id).ue(0).ue(2).ue(1).u(1, 0).ue(widthMbs - 1).ue(heightMbs - 1).u(1, 1).u(1, 1).u(1, 0).u(1, 0)
        .Rbsp({0x67, 66, 0xC0, 30});
}

Bytes Pps(uint32_t id, uint32_t spsId)
{
    // The second id ties this PPS to its SPS, through which a reader finds the picture size. The
    // rest are the plainest settings: CAVLC, one slice group, one reference and no weighting.
    return Bits().ue(id).ue(spsId).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).ue(0).ue(0).ue(0).u(1, 1)
        .u(1, 0).u(1, 0).Rbsp({0x68});
}

Bytes IdrSlice(uint32_t ppsId)
{
    return Bits().ue(0).ue(7).ue(ppsId).u(4, 0).ue(0).u(16, 0x8A5C).Rbsp({0x65, 0x88});
}

Bytes PSlice(uint32_t ppsId)
{
    return Bits().ue(0).ue(5).ue(ppsId).u(4, 1).u(16, 0x9A3B).Rbsp({0x41, 0x9A});
}

// Sorenson H.263 picture header: QCIF, picture type 0 intra or 1 inter.
Bytes SorensonPicture(uint32_t type)
{
    // The 17 bits of value 1 are the picture start code, and size code 3 is QCIF, 176x144. type is
    // also written as the temporal reference, so the intra picture has 0 and the inter picture 1.
    // Rbsp is used here just to close the last byte.
    return Bits().u(17, 1).u(5, 0).u(8, type).u(3, 3).u(2, type).u(1, 0).u(5, 10).u(1, 0).u(16, 0x5A5A).Rbsp({});
}

// kSps0 and kSps0Cif share id 0, so one takes the place of the other; kSps1 and kPps1 have id 1
// and stand beside them. These constants must stay above kSeq0 and kParams0, which are built from
// them when the program starts.
const Bytes kSps0 = Sps(0, 11, 9);       // 176x144
const Bytes kSps0Cif = Sps(0, 22, 18);   // 352x288
const Bytes kSps1 = Sps(1, 20, 15);      // 320x240
const Bytes kPps0 = Pps(0, 0);
const Bytes kPps1 = Pps(1, 1);
const Bytes kIdr0 = IdrSlice(0);
const Bytes kIdr1 = IdrSlice(1);
const Bytes kP0 = PSlice(0);

Bytes FileHeader()
{
    // Flags 5 announce audio (4) and video (1), and 9 is the header's own size. The last four
    // zeros are the PreviousTagSize in front of the first tag. Several cases leave this header out
    // and begin with a tag.
    return {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
}

// One tag with its PreviousTagSize (DataSize + 11 + trailerError).
Bytes Tag(uint8_t type, uint32_t timestamp, const Bytes& data, int trailerError = 0)
{
    Bytes t = {type};
    PutBE(&t, data.size(), 3);
    PutBE(&t, timestamp & 0xFFFFFF, 3);
    // The low 24 bits of the time come first and the top byte behind them: 0x7F000010 is stored as
    // 00 00 10 7F.
    t.push_back(static_cast<uint8_t>(timestamp >> 24));
    PutBE(&t, 0, 3);
    Append(&t, data);
    // The trailer counts the 11 header bytes and the data but not itself: 15 bytes of data give
    // 26. A trailerError other than 0 makes it disagree with the tag while the tag itself stays
    // whole.
    PutBE(&t, uint32_t(data.size() + 11 + trailerError), 4);
    return t;
}

// AVCVIDEOPACKET: frame kind, codec 7, packet type, composition offset.
Bytes Avc(uint8_t kind, uint8_t packetType, int32_t cts, const Bytes& payload)
{
    // Kind 1 gives 0x17, a key frame, and kind 2 gives 0x27, an inter frame. The offset is signed
    // and cut to 24 bits, so -40 is written as FF FF D8.
    Bytes d = {static_cast<uint8_t>(kind << 4 | 7), packetType};
    PutBE(&d, uint32_t(cts) & 0xFFFFFF, 3);
    Append(&d, payload);
    return d;
}

Bytes AvcConfig(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, uint8_t lengthSizeMinusOne = 3)
{
    // Profile, compatibility and level are copied from bytes 1 to 3 of the first SPS, so the list
    // must not be empty. The bits around the two small fields are set: a length size of 4 gives
    // 0xFF, one SPS gives 0xE1. ParameterSetsOf reads this layout back.
    Bytes c = {1, sps.front()[1], sps.front()[2], sps.front()[3], static_cast<uint8_t>(0xFC | lengthSizeMinusOne),
               static_cast<uint8_t>(0xE0 | sps.size())};
    for (const Bytes& s : sps) {
        PutBE(&c, s.size(), 2);
        Append(&c, s);
    }
    c.push_back(static_cast<uint8_t>(pps.size()));
    for (const Bytes& p : pps) {
        PutBE(&c, p.size(), 2);
        Append(&c, p);
    }
    return c;
}

Bytes LengthPrefixed(const std::vector<Bytes>& units, int lengthSize = 4)
{
    // lengthSize has to agree with the AvcConfig sent before: 2 here belongs to a
    // lengthSizeMinusOne of 1.
    Bytes out;
    for (const Bytes& u : units) {
        PutBE(&out, u.size(), lengthSize);
        Append(&out, u);
    }
    return out;
}

Bytes StartCodes(const std::vector<Bytes>& units, size_t startCodeLength = 4)
{
    Bytes out;
    for (const Bytes& u : units) {
        // Takes the tail of the 4-byte code, so a length of 3 gives 00 00 01. Lengths above 4
        // would reach in front of kStartCode.
        out.insert(out.end(), kStartCode.end() - long(startCodeLength), kStartCode.end());
        Append(&out, u);
    }
    return out;
}

Bytes SequenceTag(uint32_t timestamp, const Bytes& config)
{
    // Packet type 0 marks a configuration. It yields no frame of its own; its sets show up in
    // front of later key frames that bring none.
    return Tag(9, timestamp, Avc(1, 0, 0, config));
}

Bytes KeyTag(uint32_t timestamp, const Bytes& payload, int32_t cts = 0)
{
    return Tag(9, timestamp, Avc(1, 1, cts, payload));
}

Bytes InterTag(uint32_t timestamp, const Bytes& payload, int32_t cts = 0)
{
    return Tag(9, timestamp, Avc(2, 1, cts, payload));
}

// onMetaData with a "framerate" number.
Bytes ScriptTag(double frameRate)
{
    // The name as an AMF string (marker 2, length 10), then an array (marker 8) of one entry: a
    // key of 9 characters and the marker 0 of a number. The 8 bytes of the number and the end mark
    // 00 00 09 follow below.
    Bytes d = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 0x08, 0, 0, 0, 1,
               0x00, 0x09, 'f', 'r', 'a', 'm', 'e', 'r', 'a', 't', 'e', 0x00};
    uint64_t bits = 0;
    // Copies the bit pattern of the double as it is, NaN included, so that PutBE can write it high
    // byte first whatever the byte order of the machine.
    std::memcpy(&bits, &frameRate, sizeof bits);
    PutBE(&d, bits, 8);
    Append(&d, {0, 0, 9});
    return Tag(18, 0, d);
}

Bytes AudioTag(uint32_t timestamp, uint8_t soundByte, const Bytes& payload)
{
    // The sound byte holds the format in its upper four bits, then two bits of rate, one of sample
    // size and one for stereo. 0x34 is format 3, rate 1 (11025 Hz), 8 bits, mono; 0xAF is AAC with
    // the other three at their highest.
    return Tag(8, timestamp, Cat({{soundByte}, payload}));
}

Bytes Filled(size_t n, uint8_t seed)
{
    // Neighbouring bytes differ by 37, so a lost or shifted byte shows in a comparison, and two
    // zeros cannot follow each other to form a start code.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + 37 * i);
    return b;
}

// MPEG-1 layer III, 128 kbit/s, 48 kHz, joint stereo: 384 bytes.
Bytes Mp3Frame()
{
    // 0x94 names 128 kbit/s and 48 kHz without padding, which makes the frame 144 * 128000 / 48000
    // = 384 bytes long. The resize must keep to that figure.
    Bytes f = {0xFF, 0xFB, 0x94, 0x40};
    f.resize(384, 0);
    return f;
}

// The fields a hand-made case expects of a frame.
struct Want {
    int frameType;
    int subType;
    int encodeType;
    int timestamp;
    int validity;
    int rate;
    int width;
    int height;
    int samplespersec;
    int channels;
    int bitspersample;
    Bytes body;
};

Want Video(int subType, int timestamp, int width, int height, Bytes body, int rate = 25, int encodeType = 4,
           int validity = 0)
{
    // The default of 25 is the rate expected when neither the SPS nor the metadata gives a usable
    // one. A metadata rate of 29.97 is expected as 29, the fraction cut off. Encode type 4 is
    // H.264, as in kCodecs, and the audio fields must be 0.
    return {FRAME_TYPE_VIDEO, subType, encodeType, timestamp, validity, rate, width, height, 0, 0, 0, std::move(body)};
}

Want Audio(int encodeType, int timestamp, int rate, int channels, int bits, Bytes body, int validity = 0)
{
    // Audio frames must leave the sub type and all the picture fields at 0. The rate here is the
    // one found by the parser, which for AAC, MP3 and G.711 can differ from the sound byte of the
    // tag.
    return {FRAME_TYPE_AUDIO, 0, encodeType, timestamp, validity, 0, 0, 0, rate, channels, bits, std::move(body)};
}

// The mark of frames of a stream lost before the frame after it.
Want LostMark(int frameType, int encodeType)
{
    // Such a mark has no body, time 0 and sub type -1, but keeps the frame and encode type of the
    // stream that lost something. The test does not count it in the sequence numbers.
    return {frameType, -1, encodeType, 0, FRAME_LOST_MARK, 0, 0, 0, 0, 0, 0, {}};
}

struct HandCase {
    const char* name;
    Bytes stream;
    std::vector<Want> want;
};

void PrintTo(const HandCase& c, std::ostream* os)
{
    *os << c.name;
}

// The usual start of a case: the 176x144 sets with 4-byte lengths. kParams0 holds the same sets as
// they must appear in front of a key frame.
const Bytes kSeq0 = SequenceTag(0, AvcConfig({kSps0}, {kPps0}));
const Bytes kParams0 = StartCodes({kSps0, kPps0});

// AudioSpecificConfig: AAC LC, sampling index 9 (12000 Hz), two channels.
const Bytes kAscLc12kStereo = {0x14, 0x90};
// The same core under SBR (object type 5) and PS (29) signalled explicitly,
// 24 kHz out.
const Bytes kAscHe12kStereo = {0x2C, 0x93, 0x08, 0x00};
// Differs from the line above in its first five bits alone: 11101 is 29 where 00101 is 5. Behind
// them stand index 9, two channels, index 6 for the 24 kHz output and object type 2 for the core.
const Bytes kAscPs12kStereo = {0xEC, 0x93, 0x08, 0x00};
// Its ADTS header for a frame of 10 raw bytes (17 bytes in all).
const Bytes kAdts12kStereo17 = {0xFF, 0xF1, 0x64, 0x80, 0x02, 0x3F, 0xFC};

// Each row gives a name, the bytes of the stream and the frames expected in order. Header, script
// and configuration tags have no entry in the last list; they show in the fields and bodies of the
// frames after them.
std::vector<HandCase> HandCases()
{
    // The length is tied to kAdts12kStereo17: 7 header bytes and these 10 make the 17 that the
    // header states. Another length here needs another header there.
    const Bytes raw = Filled(10, 3);
    // For G.711 at 8 kHz, 160 bytes are 20 ms, which matches the times 0 and 20 in that case.
    const Bytes pcm = Filled(160, 9);
    Bytes damagedSize = KeyTag(40, LengthPrefixed({kIdr0}));
    // Byte 3 is the low byte of the 24-bit DataSize, 15 for this tag (5 of AVC header, 4 of
    // length, 6 of slice). It becomes 24 with no carry into the bytes above.
    damagedSize[3] += 9;  // DataSize grows by 9: the tag no longer ends where it says
    const Bytes cutTag = KeyTag(0, LengthPrefixed({kIdr0}));
    // In the cases about tag times a step is 40 ms, one picture at 25 per second. After 80 a
    // damaged time is thus expected as 120, and a second one as 160. A jump to 600000 stays
    // because 600040 follows it. Going back from 80 to 50 gives 81, the least that still moves on.
    // A composition offset of 1000000 is dropped and leaves 1040, while -40 on 1000 gives 960.
    return {
        {"sps-free key frame gets the kept parameter sets",
         Cat({FileHeader(), kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0}))}},
        {"metadata frame rate fills in for an SPS without one",
         Cat({FileHeader(), ScriptTag(29.97), kSeq0, KeyTag(0, LengthPrefixed({kIdr0})),
              InterTag(40, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})}), 29),
          Video(1, 40, 176, 144, StartCodes({kP0}), 29)}},
        {"metadata that is no number leaves the rate alone",
         Cat({FileHeader(), ScriptTag(std::nan("")), ScriptTag(-3), ScriptTag(1e300), kSeq0,
              KeyTag(0, LengthPrefixed({kIdr0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})}))}},
        {"a second header with other ids adds its sets",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), SequenceTag(40, AvcConfig({kSps1}, {kPps1})),
              KeyTag(40, LengthPrefixed({kIdr1}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})),
          Video(0, 40, 320, 240, Cat({kParams0, StartCodes({kSps1, kPps1, kIdr1})}))}},
        {"a repeated header replaces the sets of its ids",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), SequenceTag(40, AvcConfig({kSps0Cif}, {kPps0})),
              KeyTag(40, LengthPrefixed({kIdr0})), kSeq0, kSeq0, KeyTag(80, LengthPrefixed({kIdr0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})),
          Video(0, 40, 352, 288, StartCodes({kSps0Cif, kPps0, kIdr0})),
          Video(0, 80, 176, 144, Cat({kParams0, StartCodes({kIdr0})}))}},
        {"a key frame with its own sets gets none added",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kSps0Cif, kPps0, kIdr0}))}),
         {Video(0, 0, 352, 288, StartCodes({kSps0Cif, kPps0, kIdr0}))}},
        {"start-code payloads pass unchanged",
         Cat({kSeq0, KeyTag(0, StartCodes({kSps0, kPps0, kIdr0})), InterTag(40, StartCodes({kP0}, 3)),
              InterTag(80, StartCodes({kP0}))}),
         {Video(0, 0, 176, 144, StartCodes({kSps0, kPps0, kIdr0})), Video(1, 40, 176, 144, StartCodes({kP0}, 3)),
          Video(1, 80, 176, 144, StartCodes({kP0}))}},
        {"one-byte NAL units do not turn the conversion off",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({{0x09, 0xF0}, kIdr0, {0x0A}})),
              InterTag(40, LengthPrefixed({{0x0A}, kP0})), InterTag(80, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({{0x09, 0xF0}, kIdr0, {0x0A}})})),
          Video(1, 40, 176, 144, StartCodes({{0x0A}, kP0})), Video(1, 80, 176, 144, StartCodes({kP0}))}},
        {"two-byte NAL lengths from the configuration",
         Cat({SequenceTag(0, AvcConfig({kSps0}, {kPps0}, 1)), KeyTag(0, LengthPrefixed({kIdr0}, 2)),
              InterTag(40, LengthPrefixed({kP0, kP0}, 2))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0, kP0}))}},
        {"composition offsets",
         Cat({kSeq0, KeyTag(1000, LengthPrefixed({kIdr0}), -40), InterTag(1040, LengthPrefixed({kP0}), 1000000),
              InterTag(1080, LengthPrefixed({kP0}), 80)}),
         {Video(0, 960, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 1040, 176, 144, StartCodes({kP0})),
          Video(1, 1160, 176, 144, StartCodes({kP0}))}},
        {"timestamp extension byte",
         Cat({kSeq0, KeyTag(0x7F000010, LengthPrefixed({kIdr0}))}),
         {Video(0, 0x7F000010, 176, 144, Cat({kParams0, StartCodes({kIdr0})}))}},
        {"inter frames before the first key frame take its empty values",
         Cat({InterTag(0, LengthPrefixed({kP0})), kSeq0, KeyTag(40, LengthPrefixed({kIdr0}))}),
         {Video(1, 0, 0, 0, StartCodes({kP0}), 0, 0), Video(0, 40, 176, 144, Cat({kParams0, StartCodes({kIdr0})}))}},
        {"codecs without a parser, info frames and short tags give nothing",
         Cat({Tag(9, 0, Cat({{0x14}, Filled(30, 1)})), Tag(9, 0, Cat({{0x15}, Filled(30, 2)})),
              Tag(9, 0, Cat({{0x1C}, Filled(30, 3)})), Tag(9, 0, Avc(5, 1, 0, LengthPrefixed({kIdr0}))),
              Tag(9, 0, {0x17}), Tag(9, 0, {0x17, 1}), Tag(9, 0, {0x17, 1, 0, 0}), Tag(9, 0, {0x17, 1, 0, 0, 0}),
              Tag(9, 0, {0x22}), Tag(8, 0, {0xAF}), Tag(8, 0, {0xAF, 1}), Tag(8, 0, {0x2F}),
              SequenceTag(0, {1, 0x42, 0xC0}), SequenceTag(0, {1, 0x42, 0xC0, 30, 0xFF, 0xE1, 0x40, 0x00, 0x67}),
              KeyTag(0, {0, 0, 0, 9, 0x65}), kSeq0, KeyTag(40, LengthPrefixed({kIdr0}))}),
         {Video(0, 40, 176, 144, Cat({kParams0, StartCodes({kIdr0})}))}},
        {"Sorenson pictures are handed out in place",
         Cat({Tag(9, 0, Cat({{0x12}, SorensonPicture(0)})), Tag(9, 40, Cat({{0x22}, SorensonPicture(1)}))}),
         {Video(0, 0, 176, 144, SorensonPicture(0), 25, 46), Video(1, 40, 176, 144, SorensonPicture(1), 25, 46)}},
        {"AAC gets ADTS headers from its configuration",
         Cat({AudioTag(0, 0xAF, Cat({{0}, kAscLc12kStereo})), AudioTag(0, 0xAF, Cat({{1}, raw})),
              AudioTag(85, 0xAF, Cat({{1}, raw}))}),
         {Audio(26, 0, 12000, 2, 16, Cat({kAdts12kStereo17, raw})),
          Audio(26, 85, 12000, 2, 16, Cat({kAdts12kStereo17, raw}))}},
        {"HE-AAC configurations give the ADTS header of their AAC core",
         Cat({AudioTag(0, 0xAF, Cat({{0}, kAscHe12kStereo})), AudioTag(0, 0xAF, Cat({{1}, raw})),
              AudioTag(85, 0xAF, Cat({{0}, kAscPs12kStereo})), AudioTag(85, 0xAF, Cat({{1}, raw}))}),
         {Audio(26, 0, 12000, 2, 16, Cat({kAdts12kStereo17, raw})),
          Audio(26, 85, 12000, 2, 16, Cat({kAdts12kStereo17, raw}))}},
        {"AAC before its configuration yields nothing",
         Cat({AudioTag(0, 0xAF, Cat({{1}, raw})), AudioTag(10, 0xAF, Cat({{0}, kAscLc12kStereo})),
              AudioTag(20, 0xAF, Cat({{1}, raw}))}),
         {Audio(26, 20, 12000, 2, 16, Cat({kAdts12kStereo17, raw}))}},
        {"MP3 rate and channels from its frame header",
         Cat({AudioTag(0, 0x2E, Mp3Frame()), AudioTag(24, 0xE2, Mp3Frame())}),
         {Audio(31, 0, 48000, 2, 16, Mp3Frame()), Audio(31, 24, 48000, 2, 16, Mp3Frame())}},
        {"G.711 is 8 kHz mono whatever the tag says",
         Cat({AudioTag(0, 0x7C, pcm), AudioTag(20, 0x8F, pcm)}),
         {Audio(14, 0, 8000, 1, 16, pcm), Audio(22, 20, 8000, 1, 16, pcm)}},
        {"PCM and ADPCM rates, sizes and channels",
         Cat({AudioTag(0, 0x34, pcm), AudioTag(1, 0x0F, pcm), AudioTag(2, 0x3A, pcm), AudioTag(3, 0x13, pcm),
              AudioTag(4, 0x61, pcm)}),
         {Audio(7, 0, 11025, 1, 8, pcm), Audio(16, 1, 44100, 2, 16, pcm), Audio(16, 2, 22050, 1, 16, pcm),
          Audio(13, 3, 5512, 2, 16, pcm), Audio(0, 4, 5512, 2, 8, pcm)}},
        {"a wrong PreviousTagSize before another tag: validity 2",
         Cat({kSeq0, Tag(9, 0, Avc(1, 1, 0, LengthPrefixed({kIdr0})), 5), InterTag(40, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})}), 25, 4, 2),
          Video(1, 40, 176, 144, StartCodes({kP0}))}},
        {"a wrong PreviousTagSize at the end of the stream: validity 2",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), Tag(9, 40, Avc(2, 1, 0, LengthPrefixed({kP0})), -1)}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})),
          Video(1, 40, 176, 144, StartCodes({kP0}), 25, 4, 2)}},
        // The picture at 40 is lost, and its stream's clock (the rate the
        // stream states) counts it.
        {"a damaged DataSize does not swallow the tags behind it",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), damagedSize, InterTag(80, LengthPrefixed({kP0})),
              AudioTag(80, 0x7C, pcm)}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), LostMark(FRAME_TYPE_VIDEO, 4),
          Video(1, 80, 176, 144, StartCodes({kP0})), Audio(14, 80, 8000, 1, 16, pcm)}},
        {"a stream that starts inside a tag",
         Cat({Bytes(cutTag.begin() + 7, cutTag.end()), kSeq0,
              KeyTag(40, LengthPrefixed({kIdr0}))}),
         {Video(0, 40, 176, 144, Cat({kParams0, StartCodes({kIdr0})}))}},
        {"a tag time damage threw far is placed one step after the one before",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), InterTag(0x7F000078, LengthPrefixed({kP0})),
              InterTag(160, LengthPrefixed({kP0})), InterTag(200, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 120, 176, 144, StartCodes({kP0})),
          Video(1, 160, 176, 144, StartCodes({kP0})), Video(1, 200, 176, 144, StartCodes({kP0}))}},
        {"a clock that moved keeps the far time the next tag agrees with",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), InterTag(600000, LengthPrefixed({kP0})),
              InterTag(600040, LengthPrefixed({kP0})), InterTag(600080, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 600000, 176, 144, StartCodes({kP0})),
          Video(1, 600040, 176, 144, StartCodes({kP0})), Video(1, 600080, 176, 144, StartCodes({kP0}))}},
        {"a far time that is the stream's last is placed one step on",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), InterTag(0x7F000078, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 120, 176, 144, StartCodes({kP0}))}},
        {"a time moved ahead that the next tag goes back behind is placed one step on",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), InterTag(230, LengthPrefixed({kP0})),
              InterTag(160, LengthPrefixed({kP0})), InterTag(200, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 120, 176, 144, StartCodes({kP0})),
          Video(1, 160, 176, 144, StartCodes({kP0})), Video(1, 200, 176, 144, StartCodes({kP0}))}},
        // Bytes lost after 80, then a tag whose time damage threw ahead of
        // the gap's end: a clock that jumped goes on forward, so the next
        // tag going back behind it shows the far time was damage, and the
        // loss is counted from the next one.
        {"a far time the next tag goes back behind is damage, not a jump",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), Bytes(50, 0x33), InterTag(2500, LengthPrefixed({kP0})),
              InterTag(1600, LengthPrefixed({kP0})), InterTag(1640, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 120, 176, 144, StartCodes({kP0})),
          Video(1, 1600, 176, 144, StartCodes({kP0})), LostMark(FRAME_TYPE_VIDEO, 4),
          Video(1, 1640, 176, 144, StartCodes({kP0}))}},
        {"a time moved back behind the frame before never sends the times back",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), InterTag(50, LengthPrefixed({kP0})),
              InterTag(160, LengthPrefixed({kP0})), InterTag(200, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 81, 176, 144, StartCodes({kP0})),
          Video(1, 160, 176, 144, StartCodes({kP0})), Video(1, 200, 176, 144, StartCodes({kP0}))}},
        {"two far times in a row that damage threw apart are each placed one step on",
         Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0})),
              InterTag(80, LengthPrefixed({kP0})), InterTag(0x7F000078, LengthPrefixed({kP0})),
              InterTag(0x00A000A0, LengthPrefixed({kP0})), InterTag(200, LengthPrefixed({kP0}))}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Video(1, 40, 176, 144, StartCodes({kP0})),
          Video(1, 80, 176, 144, StartCodes({kP0})), Video(1, 120, 176, 144, StartCodes({kP0})),
          Video(1, 160, 176, 144, StartCodes({kP0})), Video(1, 200, 176, 144, StartCodes({kP0}))}},
        {"a chance header with a huge DataSize waits for the end, then is passed over",
         Cat({{9, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0}, kSeq0, KeyTag(0, LengthPrefixed({kIdr0})),
              AudioTag(0, 0x7C, pcm)}),
         {Video(0, 0, 176, 144, Cat({kParams0, StartCodes({kIdr0})})), Audio(14, 0, 8000, 1, 16, pcm)}},
    };
}

class HandMadeFlv : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMadeFlv, FramesAsExpectedHoweverCut)
{
    const HandCase& c = GetParam();
    const std::vector<Frame> frames = ParseWhole(c.stream);
    // Guards the indexing of c.want below. Marks for lost frames are entries of their own in both
    // lists and count here.
    ASSERT_EQ(frames.size(), c.want.size());
    std::map<int, int> sequences;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& f = frames[i];
        const Want& w = c.want[i];
        EXPECT_EQ(f.frameType, w.frameType);
        EXPECT_EQ(f.subType, w.subType);
        EXPECT_EQ(f.encodeType, w.encodeType);
        EXPECT_EQ(f.timestamp, w.timestamp);
        EXPECT_EQ(f.validity, w.validity);
        EXPECT_EQ(f.rate, w.rate);
        EXPECT_EQ(f.width, w.width);
        EXPECT_EQ(f.height, w.height);
        EXPECT_EQ(f.samplespersec, w.samplespersec);
        EXPECT_EQ(f.channels, w.channels);
        EXPECT_EQ(f.bitspersample, w.bitspersample);
        // Compared as hex text so that a failure shows readable bytes.
        EXPECT_EQ(rt::hex(f.body), rt::hex(w.body));
        EXPECT_EQ(f.streamType, STREAM_TYPE_FLV);
        // Numbered from 1 per kind, counting only frames handed out.
        if (f.validity != FRAME_LOST_MARK) {
            EXPECT_EQ(f.sequence, ++sequences[f.frameType]);
        }
    }
    ExpectSplitsAgree(c.stream, frames);
}

INSTANTIATE_TEST_SUITE_P(Tags, HandMadeFlv, ::testing::ValuesIn(HandCases()),
                         [](const ::testing::TestParamInfo<HandCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so "sps-free key frame" becomes "sps_free_key_frame". Two
                             // sentences that differ just in punctuation would end up with the
                             // same name.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---------------------------------------------------------------- input handling

TEST(FlvStream, NullArgumentsAnswerBadParameter)
{
    CFlvStream parser;
    CLogicData input;
    mpeg2test::CollectingSink sink;
    // Each call has one null pointer and is otherwise valid, so the answer can be put down to that
    // argument.
    EXPECT_EQ(parser.ParseData(nullptr, &sink), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.ParseData(&input, nullptr), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.Flush(nullptr, &sink), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.GetStreamType(), STREAM_TYPE_FLV);
}

// Returns how many bytes the parser has left in the input. The length starts at -1 so that a call
// that does not set it cannot pass for an empty input.
int RemainAfterParse(CLogicData& input)
{
    uint8_t* data = nullptr;
    int length = -1;
    EXPECT_EQ(input.GetRemainData(&data, &length), 0);
    return length;
}

// A block that ends right behind a tag's PreviousTagSize: its tags all come
// out in that pass and nothing of them stays buffered (a byte kept back would
// be scanned again as a possible tag start).
TEST(FlvStream, BlocksEndingAtTagEndsLeaveNothingBehind)
{
    const std::vector<Bytes> blocks = {Cat({FileHeader(), kSeq0, KeyTag(0, LengthPrefixed({kIdr0}))}),
                                       InterTag(40, LengthPrefixed({kP0})),
                                       Cat({AudioTag(40, 0x7C, Filled(160, 1)), InterTag(80, LengthPrefixed({kP0}))})};
    // Frames per block: the file header and the configuration in the first block yield none, which
    // leaves its one picture; the last block has an audio tag and a picture.
    const size_t expected[] = {1, 1, 2};
    CFlvStream parser;
    CLogicData input;
    mpeg2test::CollectingSink sink;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Parser and input are the same for all blocks, so a byte left over by one round would
        // stand in front of the next block. The sink also keeps collecting, hence the count taken
        // before the parse.
        ASSERT_EQ(input.InputData(blocks[i].data(), static_cast<int>(blocks[i].size())), 0);
        const size_t before = sink.frames.size();
        EXPECT_EQ(parser.ParseData(&input, &sink), 0);
        EXPECT_EQ(sink.frames.size() - before, expected[i]) << "block " << i;
        EXPECT_EQ(RemainAfterParse(input), 0) << "block " << i;
    }
}

// A tag whose data the end of the data cuts stays in the input after the
// flush, so that the conversion counts it as lost; the tags before it all
// come out. A tag whose data is whole and only its PreviousTagSize is
// missing (a live capture's end) is whole.
TEST(FlvStream, CutLastTagStaysUnconsumed)
{
    const Bytes whole = Cat({kSeq0, KeyTag(0, LengthPrefixed({kIdr0})), InterTag(40, LengthPrefixed({kP0}))});
    const Bytes last = InterTag(40, LengthPrefixed({kP0}));
    // Runs from a single byte of the last tag up to all but its final one. The tag has 30 bytes:
    // 11 of header, 15 of data and 4 of PreviousTagSize.
    for (size_t keep = 1; keep < last.size(); ++keep) {
        SCOPED_TRACE("bytes of the last tag: " + std::to_string(keep));
        // The last 4 bytes are the PreviousTagSize, so from 26 kept bytes on the data is complete.
        // The flush must then hand out the second picture and leave nothing; below that, exactly
        // the kept bytes remain.
        const bool dataWhole = keep >= last.size() - 4;
        const Bytes cut(whole.begin(), whole.end() - long(last.size() - keep));
        CFlvStream parser;
        CLogicData input;
        mpeg2test::CollectingSink sink;
        input.InputData(cut.data(), static_cast<int>(cut.size()));
        EXPECT_EQ(parser.ParseData(&input, &sink), 0);
        EXPECT_EQ(parser.Flush(&input, &sink), 0);
        EXPECT_EQ(sink.frames.size(), dataWhole ? 2u : 1u);
        EXPECT_EQ(RemainAfterParse(input), dataWhole ? 0 : static_cast<int>(keep));
    }
}

// Without the end of the stream a chance header that announces more bytes
// than have come holds the tags behind it back; the flush lets them out.
TEST(FlvStream, ChanceHeaderHoldsBackUntilFlush)
{
    // The first 11 bytes read as a video tag header with a DataSize of 0x100000, 1048576 bytes,
    // far more than the stream holds. While more input may come, the parser cannot tell it from a
    // real large tag.
    const Bytes stream = Cat({{9, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kSeq0, KeyTag(0, LengthPrefixed({kIdr0}))});
    CFlvStream parser;
    // The last argument leaves out the flush. The same bytes with a flush, one line down, give the
    // one picture behind the false header.
    EXPECT_TRUE(Feed(parser, stream, {stream.size()}, false, false).empty());
    EXPECT_EQ(ParseWhole(stream).size(), 1u);
}

// Recorders write MPEG-4 part 2 under video codec id 9: the pictures of an
// ffmpeg-made elementary stream, one tag each, come out as ffprobe cuts them.
TEST(FlvStream, Mpeg4UnderCodecNine)
{
    static rt::TempDir dir("lqflvm4v");
    const std::string path = dir.file("source.m4v");
    ASSERT_TRUE(rt::ffmpeg(lqtest::Join(lqtest::VideoSource(1.0), {"-c:v", "mpeg4", "-g", "5", "-f", "m4v", path})));
    const Probe probe = ProbeFile(path);
    // One packet per picture for one second of video. Another count would upset the times of 40 *
    // i given to the tags below.
    ASSERT_EQ(probe.packets.size(), 25u);
    Bytes stream = FileHeader();
    for (size_t i = 0; i < probe.packets.size(); ++i) {
        const uint8_t kind = probe.packets[i].key ? 1 : 2;
        // The codec byte is 0x19 for a key picture and 0x29 for the others. The data goes in just
        // as ffprobe cut it, so each body must come back unchanged.
        Append(&stream, Tag(9, uint32_t(40 * i), Cat({{static_cast<uint8_t>(kind << 4 | 9)}, probe.packets[i].data})));
    }
    const std::vector<Frame> frames = ParseWhole(stream);
    ASSERT_EQ(frames.size(), probe.packets.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].encodeType, 1);
        EXPECT_EQ(frames[i].subType == FRAME_SUBTYPE_I, probe.packets[i].key);
        EXPECT_EQ(frames[i].width, 176);
        EXPECT_EQ(frames[i].height, 144);
        EXPECT_EQ(frames[i].rate, 25);
        EXPECT_EQ(frames[i].timestamp, static_cast<int>(40 * i));
        EXPECT_EQ(frames[i].body, probe.packets[i].data);
    }
    ExpectSplitsAgree(stream, frames);
}

// ---------------------------------------------------------------- cut and damaged files

// A cut file gives exactly the frames of the tags that lie whole before the
// cut, equal to the whole file's first frames.
TEST(FlvCutAndDamage, CutFileGivesThePrefixOfTheWholeFile)
{
    const Bytes flv = MakeFlv("cut_h264_aac", lqtest::Join(kH264, {"-bf", "2", "-c:a", "aac"}));
    ASSERT_FALSE(flv.empty());
    const Probe probe = ProbeFile(Saved("cut.flv", flv));
    const std::vector<Frame> whole = ParseWhole(flv);
    ASSERT_EQ(whole.size(), probe.packets.size());
    std::vector<long> ends;
    for (const ProbePacket& p : probe.packets)
        ends.push_back(p.pos + 11 + p.size + RowOf(p.stream->codec).tagHeader + 4);
    rt::Rng rng(7);
    for (int k = 0; k < 30; ++k) {
        // The first five cuts fall right at the end of tags 0, 14 and 28 and one byte behind tags
        // 7 and 21; the rest are random. The fixed seed gives the same cuts on each run.
        const size_t cut = k < 5 ? static_cast<size_t>(ends[static_cast<size_t>(k) * 7] + (k % 2)) :
                                   1 + static_cast<size_t>(rng.below(flv.size() - 1));
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes part(flv.begin(), flv.begin() + long(cut));
        CFlvStream parser;
        const std::vector<Frame> frames = Feed(parser, part, FixedCuts(part.size(), 1000));
        // A tag that ends exactly at the cut counts as whole, hence the <=.
        const size_t wholeBefore = static_cast<size_t>(
            std::count_if(ends.begin(), ends.end(), [&](long e) { return e <= static_cast<long>(cut); }));
        ASSERT_EQ(frames.size(), wholeBefore);
        const std::vector<std::string> keys = Keys(frames);
        const std::vector<std::string> wholeKeys = Keys(whole);
        // Compares over the length of the shorter list. The size check above has already ensured
        // that it is not longer than the list of the whole file.
        EXPECT_TRUE(std::equal(keys.begin(), keys.end(), wholeKeys.begin()));
    }
}

// Damaged bytes: no crash, no hang, and still the same frames however the
// input is cut (the sanitizers judge every span handed out).
TEST(FlvCutAndDamage, DamagedFilesParseTheSameHoweverCut)
{
    const Bytes flv = MakeFlv("damage_h264_aac", lqtest::Join(kH264, {"-bf", "2", "-c:a", "aac"}), 0.5);
    ASSERT_FALSE(flv.empty());
    const std::vector<Frame> clean = ParseWhole(flv);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rt::Rng rng(seed);
        Bytes damaged = flv;
        // Between 1 and 30 bytes are overwritten. The same place may be hit twice, and a random
        // value may equal the old one, so this is an upper bound on the damage.
        const uint64_t flips = 1 + rng.below(30);
        for (uint64_t i = 0; i < flips; ++i)
            damaged[static_cast<size_t>(rng.below(damaged.size()))] = static_cast<uint8_t>(rng.next());
        // Damage may change what comes out, so the single-piece parse of the damaged bytes is the
        // reference and not the clean frames.
        const std::vector<Frame> whole = ParseWhole(damaged);
        // Allows one frame more than the clean file for each byte written, as damage can also add
        // marks for lost frames. It keeps a parser that finds false tags everywhere from passing.
        EXPECT_LE(whole.size(), clean.size() + flips);
        for (const auto& cuts : {FixedCuts(damaged.size(), 1000), RandomCuts(damaged.size(), seed, 3000)}) {
            CFlvStream parser;
            EXPECT_EQ(Keys(Feed(parser, damaged, cuts)), Keys(whole));
        }
    }
}

TEST(FlvCutAndDamage, NoiseAndTagLikeNoiseEnd)
{
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rt::Rng rng(seed);
        Bytes noise = rng.bytes(60000);
        // Every few hundred bytes something that looks like a tag header.
        for (size_t at = 0; at + 11 < noise.size(); at += 100 + rng.below(400)) {
            // Odd seeds plant video headers and even seeds audio headers, so both kinds are
            // covered by the eight runs.
            const uint8_t type = seed % 2 ? 9 : 8;
            // The size field is at most 0x2FF, 767 bytes, with time and stream id at 0. The
            // announced ends therefore fall inside the noise, and many of these tags overlap the
            // next planted header.
            const Bytes head = {type, 0, static_cast<uint8_t>(rng.below(3)), static_cast<uint8_t>(rng.next()), 0, 0,
                                0, 0, 0, 0, 0};
            std::copy(head.begin(), head.end(), noise.begin() + long(at));
        }
        // No number of frames is expected of noise. What is tested is that the parse ends and that
        // random cuts lead to the same result.
        const std::vector<Frame> whole = ParseWhole(noise);
        CFlvStream parser;
        EXPECT_EQ(Keys(Feed(parser, noise, RandomCuts(noise.size(), seed, 2000))), Keys(whole));
    }
}

// ---------------------------------------------------------------- our own writer

struct Written {
    Bytes bytes;
};

int32_t Receive(const SVOutputData* block, void* user)
{
    Bytes& out = static_cast<Written*>(user)->bytes;
    // The packager either names a position counted from the start, as needed for filling in a part
    // already written, or has the block appended behind what is there.
    const size_t at = block->offset_type == SV_OFFSET_BEGIN ? static_cast<size_t>(block->offset) : out.size();
    // The buffer grows and is not cut down, so a block written into its middle leaves the bytes
    // behind it alone. The resize must come before the memcpy, which needs the room.
    if (out.size() < at + block->length)
        out.resize(at + block->length);
    std::memcpy(out.data() + at, block->data, block->length);
    return 0;
}

// The NAL units of a start-code payload.
std::vector<Bytes> NalUnits(const Bytes& b)
{
    std::vector<Bytes> units;
    size_t i = 0;
    // npos means that no start code has been seen yet, so bytes in front of the first one belong
    // to no unit.
    size_t start = std::string::npos;
    while (i + 3 <= b.size()) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                // Drops zeros in front of the next start code: the extra one of a 4-byte code and
                // any padding. 00 00 00 01 09 F0 00 00 01 41 gives the units 09 F0 and 41,
                // whichever code lengths were used. A NAL unit does not itself end in a zero byte.
                while (end > start && b[end - 1] == 0)
                    --end;
                units.emplace_back(b.begin() + long(start), b.begin() + long(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit has no start code behind it and runs to the end of the payload.
    if (start != std::string::npos)
        units.emplace_back(b.begin() + long(start), b.end());
    return units;
}

class OwnWriter : public ::testing::TestWithParam<SVPackageType> {};

// Frames of an ffmpeg transport stream through our FLV packager (file and
// stream kind) and back through the parser: every picture with its key flag
// and NAL units, every AAC frame with its bytes.
TEST_P(OwnWriter, ReadsBackFrameForFrame)
{
    static rt::TempDir dir("lqflvwriter");
    const Bytes ts = lqtest::MakeSample(
        dir, "source.ts",
        lqtest::Join(lqtest::Join(lqtest::VideoSource(2.0), lqtest::AudioSource(2.0, 48000)),
                     {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"}));
    ASSERT_FALSE(ts.empty());
    CTSStream tsParser;
    const std::vector<Frame> source = Feed(tsParser, ts, {ts.size()});
    // Two seconds at 25 pictures per second are 50 pictures, so fewer frames mean that the source
    // itself is not usable.
    ASSERT_GE(source.size(), 50u);

    Written written;
    SVCreateParam create{};
    create.size = sizeof create;
    // Receive gets this pointer back with each block, so written must live until the handle is
    // destroyed.
    create.user = &written;
    create.output = &Receive;
    SVHandle handle = SV_CreateHandle(GetParam(), &create);
    ASSERT_NE(handle, nullptr);
    Bytes sourceAudio;
    // Points into source, which must stay unchanged until the comparison at the end. It also tells
    // the loop whether the first picture has been seen yet.
    std::vector<const Frame*> sourceVideo;
    for (const Frame& f : source) {
        // The packager starts a file with its first picture.
        if (f.frameType == FRAME_TYPE_AUDIO && sourceVideo.empty())
            continue;
        SVFrameInfo info{};
        info.size = sizeof info;
        info.frame_pointer = f.body.data();
        info.frame_size = static_cast<uint32_t>(f.body.size());
        info.frame_type = f.frameType;
        info.frame_sub_type = f.subType;
        info.encodetype = f.encodeType;
        info.timestamp = static_cast<uint32_t>(f.timestamp);
        info.width = f.width;
        info.height = f.height;
        info.frame_rate = static_cast<uint32_t>(f.rate);
        info.samplespersec = f.samplespersec;
        info.bitspersample = 16;
        info.channels = f.channels;
        ASSERT_EQ(SV_InputFrame(handle, &info), SV_OK);
        if (f.frameType == FRAME_TYPE_VIDEO)
            sourceVideo.push_back(&f);
        else
            Append(&sourceAudio, f.body);
    }
    // The tail is written before the handle goes away, and the bytes are read after both calls,
    // when no further block can arrive.
    ASSERT_EQ(SV_CreateTailer(handle), SV_OK);
    SV_DestroyHandle(handle);

    const std::vector<Frame> back = ParseWhole(written.bytes);
    std::vector<const Frame*> video;
    Bytes audio;
    for (const Frame& f : back) {
        // Fails on a wrong PreviousTagSize (validity 2) from our writer as well as on a mark for
        // lost frames.
        EXPECT_EQ(f.validity, 0);
        if (f.frameType == FRAME_TYPE_VIDEO)
            video.push_back(&f);
        else
            Append(&audio, f.body);
    }
    ASSERT_EQ(video.size(), sourceVideo.size());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(video[i]->subType == FRAME_SUBTYPE_I, sourceVideo[i]->subType == FRAME_SUBTYPE_I);
        EXPECT_EQ(video[i]->encodeType, 4);
        EXPECT_EQ(video[i]->width, 176);
        EXPECT_EQ(video[i]->height, 144);
        // The times must run from 0 in steps of 40 ms, whatever time the transport stream began
        // at.
        EXPECT_EQ(video[i]->timestamp, static_cast<int>(40 * i));
        // The units are compared and not the bodies, because the start codes may differ in length
        // between the two parsers.
        EXPECT_EQ(NalUnits(video[i]->body), NalUnits(sourceVideo[i]->body));
    }
    // Compared as one run of bytes. FLV stores AAC without ADTS headers and the parser makes them
    // again from the configuration, so this also checks that they come out as in the source.
    EXPECT_EQ(audio, sourceAudio);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OwnWriter, ::testing::Values(SV_PACKAGE_FLV, SV_PACKAGE_FLV_STREAM),
                         [](const ::testing::TestParamInfo<SVPackageType>& info) {
                             return info.param == SV_PACKAGE_FLV ? std::string("file") : std::string("stream");
                         });

}  // namespace
