// AVI streams. ffmpeg-made files must come out as the packets ffprobe lists
// (kinds, sizes, bytes, file positions, key flags, times), whatever the
// blocks the input is cut into, through the parser alone and through a
// stream handle. Hand-made files cover the header rules, the index chunks,
// damaged sizes and the end of the stream; damaged and cut files must not
// crash or hang. remux-file turns an ffmpeg AVI into TS and MP4 that ffmpeg
// decodes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Baskel3/Log.h"
#include "FileAnalzyer/FileParserTable.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "LQStreamTestSupport.h"
#include "StreamAnalzyer/AVIStream/CAVIStream.h"

using namespace lqtest;

namespace {

// ---------------------------------------------------------------- what a run gives

// The fields every stream test compares, and the times, rates and sound
// fields the AVI headers give.
struct AviFrame : FrameSummary {
    int32_t timestamp = 0;
    uint16_t ratevalue = 0;
    uint16_t ratedenominator = 0;
    int32_t channels = 0;
    int32_t bitspersample = 0;
    int64_t bodyPos = -1;  // file positions; only the parser-alone runs know them
    int64_t framePos = -1;
    int32_t lostFrames = 0;  // of a mark of lost frames

    bool operator==(const AviFrame& o) const
    {
        return FrameSummary::operator==(o) && timestamp == o.timestamp && ratevalue == o.ratevalue &&
               ratedenominator == o.ratedenominator && channels == o.channels && bitspersample == o.bitspersample;
    }
};

std::ostream& operator<<(std::ostream& os, const AviFrame& f)
{
    return os << static_cast<const FrameSummary&>(f) << " ts " << f.timestamp;
}

// FrameRecord and LQFrameInfo name these fields alike.
template <class Record>
AviFrame Summary(const Record& r)
{
    AviFrame f;
    static_cast<FrameSummary&>(f) = Summarise(r);
    f.timestamp = r.timestamp;
    f.lostFrames = r.lostFrames;
    f.ratevalue = r.ratevalue;
    f.ratedenominator = r.ratedenominator;
    f.channels = r.channels;
    f.bitspersample = r.bitspersample;
    return f;
}

class AviSink : public IFrameCallBack {
public:
    explicit AviSink(CLogicData* input) : m_input(input) {}
    int OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/) override
    {
        AviFrame f = Summary(*frame);
        m_input->GetFramePos(&f.bodyPos, &f.framePos);
        frames.push_back(f);
        return 0;
    }
    std::vector<AviFrame> frames;

private:
    CLogicData* m_input;
};

struct AviRun {
    std::vector<AviFrame> frames;
    std::vector<int> results;  // one answer per block
    int flushResult = 0;
    int streamType = 0;
    size_t remain = 0;         // bytes the input keeps at the end
    size_t framesBeforeFlush = 0;
};

// `indexOf`: a file whose legacy index the parser follows, read ahead as the
// file front end reads it.
AviRun RunParser(const std::vector<Bytes>& blocks, bool flush = true, const std::string& indexOf = std::string())
{
    AviRun run;
    CAVIStream parser;
    if (!indexOf.empty()) {
        LQFileHolder file = LQFileHolder::FromPath(indexOf.c_str(), 0);
        if (file) {
            parser.IndexPlan().ReadFrom(*file);
        }
    }
    CLogicData input;
    input.Init(0);
    AviSink sink(&input);
    for (const Bytes& block : blocks) {
        EXPECT_EQ(0, input.InputData(block.data(), static_cast<int>(block.size())));
        run.results.push_back(parser.ParseData(&input, &sink));
    }
    run.framesBeforeFlush = sink.frames.size();
    if (flush) {
        run.flushResult = parser.Flush(&input, &sink);
    }
    run.frames = sink.frames;
    run.streamType = parser.GetStreamType();
    uint8_t* remain = nullptr;
    int length = 0;
    input.GetRemainData(&remain, &length);
    run.remain = static_cast<size_t>(std::max(length, 0));
    return run;
}

void Drain(LQHandle handle, std::vector<AviFrame>* frames)
{
    LQFrameInfo info{};
    while (LQ_GetFrame(handle, &info) == 0) {
        frames->push_back(Summary(info));
        info = LQFrameInfo{};
    }
}

// As the conversion library drives a stream handle: the type is judged from
// the bytes, every block's frames are taken before the next block, and the
// stream is flushed at its end.
// `sourcePath`: the path the handle is told the bytes come from.
AviRun RunHandle(const std::vector<Bytes>& blocks, const std::string& sourcePath = std::string())
{
    AviRun run;
    const LQHandle handle = LQ_OpenStream(1048576);
    EXPECT_NE(0u, handle);
    if (!sourcePath.empty()) {
        std::string path = sourcePath;
        EXPECT_EQ(0, LQ_SetParamBlock(handle, LQ_PARAMBLOCK_SOURCE_PATH, &path[0], unsigned(path.size())));
    }
    for (const Bytes& block : blocks) {
        run.results.push_back(LQ_InputData(handle, block.data(), static_cast<int>(block.size())));
        Drain(handle, &run.frames);
    }
    run.framesBeforeFlush = run.frames.size();
    run.flushResult = LQ_FlushStream(handle);
    Drain(handle, &run.frames);
    LQ_GetStreamType(handle, &run.streamType);
    uint8_t* remain = nullptr;
    int length = 0;
    LQ_GetRemainData(handle, &remain, &length);
    run.remain = static_cast<size_t>(std::max(length, 0));
    EXPECT_EQ(0, LQ_Close(handle));
    return run;
}

std::vector<Bytes> RandomSplit(const Bytes& data, uint64_t seed, size_t maxBlock)
{
    rt::Rng rng(seed);
    std::vector<Bytes> out;
    for (size_t pos = 0; pos < data.size();) {
        const size_t n = std::min<size_t>(1 + rng.below(maxBlock), data.size() - pos);
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                         data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    return out;
}

struct Split {
    const char* name;
    std::function<std::vector<Bytes>(const Bytes&)> cut;
};

const std::vector<Split>& Splits()
{
    static const std::vector<Split> splits = {
        {"whole", [](const Bytes& d) { return std::vector<Bytes>{d}; }},
        {"1000", [](const Bytes& d) { return SplitBlocks(d, 1000); }},
        {"102400", [](const Bytes& d) { return SplitBlocks(d, 102400); }},
        {"7", [](const Bytes& d) { return SplitBlocks(d, 7); }},
        {"random up to 64", [](const Bytes& d) { return RandomSplit(d, 11, 64); }},
        {"random up to 5000", [](const Bytes& d) { return RandomSplit(d, 12, 5000); }},
    };
    return splits;
}

// ---------------------------------------------------------------- ffprobe's view

struct ProbedPacket {
    std::string kind;  // "video" or "audio"
    long size = 0;
    long pos = 0;      // of the payload
    bool key = false;
    bool timed = false;
    double ms = 0;
    double sourceMs = 0;  // the presentation time, else the decoding time (ffmpeg leaves out H.264's)
};

std::vector<ProbedPacket> ProbePackets(const std::string& path)
{
    const nlohmann::json streams =
        rt::ffprobeJson({"-show_entries", "stream=index,codec_type:packet=stream_index,size,pos,flags,pts_time,dts_time", path});
    std::map<int, std::string> kinds;
    for (const auto& s : streams.value("streams", nlohmann::json::array())) {
        kinds[s.value("index", -1)] = s.value("codec_type", "");
    }
    const nlohmann::json& j = streams;
    std::vector<ProbedPacket> out;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        ProbedPacket packet;
        packet.kind = kinds[p.value("stream_index", -1)];
        packet.size = std::stol(p.value("size", "0"));
        packet.pos = std::stol(p.value("pos", "0"));
        packet.key = p.value("flags", "").find('K') != std::string::npos;
        const std::string time = p.value("pts_time", "N/A");
        packet.timed = time != "N/A";
        packet.ms = packet.timed ? std::stod(time) * 1000.0 : 0;
        const std::string decoded = p.value("dts_time", "N/A");
        packet.sourceMs = packet.timed ? packet.ms : decoded != "N/A" ? std::stod(decoded) * 1000.0 : -1;
        if (packet.size > 0) {
            out.push_back(packet);
        }
    }
    std::sort(out.begin(), out.end(), [](const ProbedPacket& a, const ProbedPacket& b) { return a.pos < b.pos; });
    return out;
}

// ---------------------------------------------------------------- ffmpeg-made files

struct Recipe {
    const char* name;
    std::vector<std::string> encode;  // after the two lavfi inputs
    int audioRate;
    int32_t videoEncodeType;
    int32_t audioEncodeType;
    int32_t channels;
    int32_t bitsPerSample;
    bool adts;  // AAC: the parser puts an ADTS header in front of each payload
};

void PrintTo(const Recipe& r, std::ostream* os)
{
    *os << r.name;
}

const Recipe kRecipes[] = {
    {"h264_pcm16", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-c:a", "pcm_s16le"}, 8000, 2, 16, 1, 16, false},
    {"h264_aac", {"-c:v", "libx264", "-bf", "0", "-g", "25", "-c:a", "aac"}, 48000, 2, 26, 1, 16, true},
    {"mpeg4_aac", {"-c:v", "mpeg4", "-c:a", "aac"}, 44100, 1, 26, 1, 16, true},
    {"mpeg4_mp2_stereo", {"-c:v", "mpeg4", "-c:a", "mp2", "-ac", "2"}, 48000, 1, 31, 2, 16, false},
    {"mpeg4_bframes_alaw", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "pcm_alaw"}, 8000, 1, 14, 1, 8, false},
    {"mjpeg_alaw", {"-c:v", "mjpeg", "-c:a", "pcm_alaw"}, 8000, 3, 14, 1, 8, false},
    {"h264_mp3", {"-c:v", "libx264", "-c:a", "libmp3lame"}, 44100, 2, 33, 1, 16, false},
    {"mpeg2_mulaw", {"-c:v", "mpeg2video", "-c:a", "pcm_mulaw"}, 8000, 9, 22, 1, 8, false},
    {"hevc_pcm8", {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0", "-tag:v", "HEVC", "-c:a", "pcm_u8"},
     8000, 12, 7, 1, 8, false},
    {"h264_pcm16_stereo", {"-c:v", "libx264", "-c:a", "pcm_s16le", "-ac", "2"}, 22050, 2, 16, 2, 16, false},
};

const Recipe& RecipeNamed(const std::string& name)
{
    for (const Recipe& r : kRecipes) {
        if (name == r.name) {
            return r;
        }
    }
    ADD_FAILURE() << "no recipe " << name;
    return kRecipes[0];
}

struct Sample {
    std::string path;
    Bytes data;
};

// One second of 176x144 at 25 frames per second with a tone, made once per
// test process.
const Sample& MakeAvi(const Recipe& r)
{
    static rt::TempDir dir("avi");
    static std::map<std::string, Sample> made;
    auto found = made.find(r.name);
    if (found != made.end()) {
        return found->second;
    }
    Sample s;
    s.path = dir.file(std::string(r.name) + ".avi");
    std::vector<std::string> args = Join(VideoSource(1.0), AudioSource(1.0, r.audioRate));
    args.insert(args.end(), r.encode.begin(), r.encode.end());
    args.insert(args.end(), {"-f", "avi"});
    s.data = MakeSample(dir, std::string(r.name) + ".avi", args);
    return made.emplace(r.name, s).first->second;
}

int AdtsFrameLength(const Bytes& b)
{
    return ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
}

// The frames against ffprobe's packets, one by one in file order.
void ExpectProbedFrames(const Recipe& r, const Sample& s, const std::vector<AviFrame>& frames)
{
    const std::vector<ProbedPacket> packets = ProbePackets(s.path);
    ASSERT_GE(packets.size(), 30u);
    ASSERT_EQ(packets.size(), frames.size());
    int32_t videoCount = 0;
    int32_t audioCount = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const ProbedPacket& p = packets[i];
        const AviFrame& f = frames[i];
        const Bytes payload(s.data.begin() + p.pos, s.data.begin() + p.pos + p.size);
        EXPECT_EQ(STREAM_TYPE_AVI, f.streamType);
        EXPECT_EQ(0, f.validity);
        EXPECT_EQ(p.pos, f.framePos + 8);
        EXPECT_EQ(p.pos, f.bodyPos);
        ASSERT_EQ(static_cast<size_t>(p.size) + 8, f.frame.size());
        EXPECT_EQ(payload, Bytes(f.frame.begin() + 8, f.frame.end()));
        if (p.kind == "video") {
            EXPECT_EQ(FRAME_TYPE_VIDEO, f.frameType);
            EXPECT_EQ(++videoCount, f.sequence);
            EXPECT_EQ(payload, f.body);
            EXPECT_EQ(p.key, f.subType == FRAME_SUBTYPE_I) << "sub type " << f.subType;
            EXPECT_EQ(r.videoEncodeType, f.encodeType);
            EXPECT_EQ(176, f.width);
            EXPECT_EQ(144, f.height);
            EXPECT_EQ(25, f.rate);
            EXPECT_EQ(25, f.ratevalue);
            EXPECT_EQ(1, f.ratedenominator);
            if (p.timed) {
                EXPECT_EQ(std::lround(p.ms), f.timestamp);
            }
        } else {
            ASSERT_EQ("audio", p.kind);
            EXPECT_EQ(FRAME_TYPE_AUDIO, f.frameType);
            EXPECT_EQ(++audioCount, f.sequence);
            EXPECT_EQ(r.audioEncodeType, f.encodeType);
            EXPECT_EQ(r.audioRate, f.samplespersec);
            EXPECT_EQ(r.channels, f.channels);
            EXPECT_EQ(r.bitsPerSample, f.bitspersample);
            if (r.adts) {
                ASSERT_EQ(static_cast<size_t>(p.size) + 7, f.body.size());
                EXPECT_EQ(0xFF, f.body[0]);
                EXPECT_EQ(0xF0, f.body[1] & 0xF6);  // sync, MPEG-4, layer 0
                EXPECT_EQ(static_cast<int>(f.body.size()), AdtsFrameLength(f.body));
                EXPECT_EQ(payload, Bytes(f.body.begin() + 7, f.body.end()));
            } else {
                EXPECT_EQ(payload, f.body);
            }
            if (p.timed) {
                EXPECT_NEAR(p.ms, f.timestamp, 1.0);
            }
        }
    }
}

class AviFromFfmpeg : public ::testing::TestWithParam<Recipe> {};

TEST_P(AviFromFfmpeg, FramesAreFfprobesPacketsForEveryCut)
{
    const Recipe& r = GetParam();
    const Sample& s = MakeAvi(r);
    ASSERT_FALSE(s.data.empty());

    const AviRun reference = RunParser({s.data});
    ExpectProbedFrames(r, s, reference.frames);

    for (const Split& split : Splits()) {
        SCOPED_TRACE(split.name);
        const std::vector<Bytes> blocks = split.cut(s.data);
        for (const bool handle : {false, true}) {
            SCOPED_TRACE(handle ? "stream handle" : "parser alone");
            const AviRun run = handle ? RunHandle(blocks) : RunParser(blocks);
            EXPECT_EQ(STREAM_TYPE_AVI, run.streamType);
            // Blocks too short to tell the type answer 15 until it is known.
            const auto judged = std::find_if(run.results.begin(), run.results.end(), [](int v) { return v != 15; });
            EXPECT_TRUE(std::all_of(judged, run.results.end(), [](int v) { return v == 0; }));
            EXPECT_EQ(0, run.flushResult);
            EXPECT_EQ(0u, run.remain) << "a clean file leaves nothing behind";
            ASSERT_EQ(reference.frames.size(), run.frames.size());
            for (size_t i = 0; i < run.frames.size(); ++i) {
                ASSERT_EQ(reference.frames[i], run.frames[i]) << "frame " << i;
                if (!handle) {
                    EXPECT_EQ(reference.frames[i].bodyPos, run.frames[i].bodyPos);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, AviFromFfmpeg, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe>& info) { return info.param.name; });

// ---------------------------------------------------------------- hand-made files

Bytes LE16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes LE32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A chunk with its declared size (normally the payload's) and a pad byte
// after an odd payload.
Bytes ChunkSized(const std::string& id, uint32_t declared, const Bytes& payload)
{
    Bytes out = Cat({Text(id), LE32(declared), payload});
    if (payload.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

Bytes Chunk(const std::string& id, const Bytes& payload)
{
    return ChunkSized(id, static_cast<uint32_t>(payload.size()), payload);
}

Bytes ListOf(const std::string& kind, const std::string& type, const Bytes& content)
{
    return Cat({Text(kind), LE32(static_cast<uint32_t>(content.size() + 4)), Text(type), content});
}

Bytes Strh(const std::string& type, uint32_t scale, uint32_t rate)
{
    return Cat({Text(type), Bytes(16, 0), LE32(scale), LE32(rate), Bytes(28, 0)});
}

Bytes Bih(int32_t width, int32_t height, const std::string& fourcc)
{
    return Cat({LE32(40), LE32(static_cast<uint32_t>(width)), LE32(static_cast<uint32_t>(height)), LE16(1), LE16(24),
                fourcc.empty() ? LE32(0) : Text(fourcc), Bytes(20, 0)});
}

// A wave format; with `extra` null the format stops before the extra size,
// as ffmpeg writes plain PCM.
Bytes Wfx(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes* extra)
{
    const uint16_t align = static_cast<uint16_t>(std::max(1, channels * bits / 8));
    Bytes out = Cat({LE16(tag), LE16(channels), LE32(rate), LE32(rate * align), LE16(align), LE16(bits)});
    if (extra != nullptr) {
        out = Cat({out, LE16(static_cast<uint16_t>(extra->size())), *extra});
    }
    return out;
}

Bytes Strl(const Bytes& strh, const Bytes& strf, const Bytes& more = {})
{
    return ListOf("LIST", "strl", Cat({Chunk("strh", strh), Chunk("strf", strf), more}));
}

Bytes Hdrl(std::initializer_list<Bytes> strls)
{
    return ListOf("LIST", "hdrl", Cat({Chunk("avih", Bytes(56, 0)), Cat(strls)}));
}

Bytes VideoStrl(uint32_t scale = 1, uint32_t rate = 25, const std::string& fourcc = "MJPG", const Bytes& more = {})
{
    return Strl(Strh("vids", scale, rate), Bih(64, 48, fourcc), more);
}

Bytes AudioStrl(const Bytes& wfx, const Bytes& more = {})
{
    return Strl(Strh("auds", 1, 8000), wfx, more);
}

Bytes Pcm16Mono()
{
    return Wfx(1, 1, 8000, 16, nullptr);
}

// Payloads that hold no chunk code.
Bytes Payload(size_t n, uint8_t fill = 0xA5)
{
    return Bytes(n, fill);
}

Bytes Movi(const Bytes& chunks)
{
    return ListOf("LIST", "movi", chunks);
}

Bytes Avi(const Bytes& hdrl, const Bytes& movi, const Bytes& after = {})
{
    return ListOf("RIFF", "AVI ", Cat({hdrl, movi, after}));
}

// An index that names the chunks as the frames' own codes do.
Bytes Idx1(int entries)
{
    Bytes content;
    for (int i = 0; i < entries; ++i) {
        content = Cat({content, Text(i % 2 ? "01wb" : "00dc"), LE32(0x10), LE32(4 + 8 * i), LE32(100)});
    }
    return Chunk("idx1", content);
}

// An OpenDML standard or super index for stream "00dc".
Bytes OdmlIndex(const std::string& id, int entries)
{
    Bytes content = Cat({LE16(2), Bytes{0, 1}, LE32(static_cast<uint32_t>(entries)), Text("00dc"), Bytes(12, 0)});
    for (int i = 0; i < entries; ++i) {
        content = Cat({content, LE32(static_cast<uint32_t>(100 * i)), LE32(100)});
    }
    return Chunk(id, content);
}

// The three chunks most rows use: a video frame, an audio frame, a video frame.
Bytes ThreeFrames()
{
    return Cat({Chunk("00dc", Payload(100)), Chunk("01wb", Payload(160)), Chunk("00dc", Payload(101))});
}

Bytes PlainHeader()
{
    return Hdrl({VideoStrl(), AudioStrl(Pcm16Mono())});
}

// What a row expects of one frame.
struct Expect {
    int32_t frameType;
    int32_t subType;
    int32_t encodeType;
    size_t bodyLength;
    int32_t validity;
    int32_t timestamp;
    int32_t sequence;
};

Expect V(int32_t sub, int32_t enc, size_t length, int32_t ts, int32_t seq, int32_t validity = 0)
{
    return {FRAME_TYPE_VIDEO, sub, enc, length, validity, ts, seq};
}

Expect A(int32_t sub, int32_t enc, size_t length, int32_t ts, int32_t seq, int32_t validity = 0)
{
    return {FRAME_TYPE_AUDIO, sub, enc, length, validity, ts, seq};
}

// Picture and sound fields every frame of its kind must carry.
struct Fields {
    int32_t width = 64;
    int32_t height = 48;
    int32_t rate = 25;
    uint16_t ratevalue = 25;
    uint16_t ratedenominator = 1;
    int32_t samplespersec = 8000;
    int32_t channels = 1;
    int32_t bitspersample = 16;
};

struct HandMadeCase {
    const char* name;
    Bytes data;
    std::vector<Expect> frames;
    Fields fields;
};

Fields NoHeaderFields()
{
    Fields f;
    f.width = f.height = f.rate = f.samplespersec = f.channels = f.bitspersample = 0;
    f.ratevalue = f.ratedenominator = 0;
    return f;
}

Fields WithRate(int32_t rate, uint16_t value, uint16_t denominator)
{
    Fields f;
    f.rate = rate;
    f.ratevalue = value;
    f.ratedenominator = denominator;
    return f;
}

std::vector<HandMadeCase> HandMadeCases()
{
    const Bytes header = PlainHeader();
    const Bytes whole = Avi(header, Movi(ThreeFrames()), Idx1(3));
    const std::vector<Expect> three = {V(0, 3, 100, 0, 1), A(1, 16, 160, 0, 1), V(0, 3, 101, 40, 2)};
    const Bytes asc = {0x12, 0x10};  // AAC LC, 44100 Hz, 2 channels
    const Bytes odmlHeader = Hdrl({VideoStrl(1, 25, "MJPG", OdmlIndex("indx", 2)), AudioStrl(Pcm16Mono())});
    const Bytes fourFrames = Cat({Chunk("00dc", Payload(10)), Chunk("00dc", Payload(11)), Chunk("00dc", Payload(12)),
                                  Chunk("00dc", Payload(13))});
    std::vector<HandMadeCase> cases = {
        {"header, frames, legacy index", whole, three, {}},
        {"starts at the header list", Bytes(whole.begin() + 12, whole.end()), three, {}},
        {"starts inside the movie data", Cat({ThreeFrames(), Idx1(3)}),
         {V(0, 0, 100, 0, 1), A(1, 0, 160, 0, 1), V(0, 0, 101, 40, 2)}, NoHeaderFields()},
        {"audio before the first video frame has sub type -1",
         Avi(header, Movi(Cat({Chunk("01wb", Payload(160)), Chunk("00db", Payload(20)), Chunk("01wb", Payload(160))})),
             Idx1(3)),
         {A(-1, 16, 160, 0, 1), V(0, 3, 20, 0, 1), A(0, 16, 160, 10, 2)}, {}},
        {"nothing after the legacy index counts",
         Avi(header, Movi(ThreeFrames()), Cat({Idx1(3), Chunk("00dc", Payload(30)), Chunk("01wb", Payload(30))})),
         three, {}},
        {"OpenDML: index chunks and padding are skipped, a second RIFF goes on",
         Cat({Avi(odmlHeader, Movi(Cat({ThreeFrames(), OdmlIndex("ix00", 3), OdmlIndex("ix02", 2)})),
                  Cat({Chunk("JUNK", Cat({Text("00dc"), LE32(4), Payload(8)})), Idx1(3)})),
              ListOf("RIFF", "AVIX", Movi(Cat({Chunk("01wb", Payload(160)), Chunk("00dc", Payload(50)),
                                               OdmlIndex("ix00", 1), OdmlIndex("ix01", 1)})))}),
         {V(0, 3, 100, 0, 1), A(1, 16, 160, 0, 1), V(0, 3, 101, 40, 2), A(1, 16, 160, 10, 2), V(0, 3, 50, 80, 3)},
         {}},
        {"a size that reaches into the next chunk",
         Avi(header, Movi(Cat({ChunkSized("00dc", 150, Payload(100)), Chunk("01wb", Payload(160))})), Idx1(2)),
         {V(0, 3, 100, 0, 1, 2), A(1, 16, 160, 0, 1)}, {}},
        {"a negative size", Avi(header, Movi(Cat({ChunkSized("00dc", 0xFFFFFFF0u, Payload(60)), ThreeFrames()})), Idx1(4)),
         {V(0, 3, 60, 0, 1, 2), V(0, 3, 100, 40, 2), A(1, 16, 160, 0, 1), V(0, 3, 101, 80, 3)}, {}},
        {"a size beyond any picture",
         Avi(header, Movi(Cat({ChunkSized("00dc", 0x7FFFFFF0u, Payload(60)), ThreeFrames()})), Idx1(4)),
         {V(0, 3, 60, 0, 1, 2), V(0, 3, 100, 40, 2), A(1, 16, 160, 0, 1), V(0, 3, 101, 80, 3)}, {}},
        {"padding with a size beyond any chunk is scanned over",
         Avi(header, Movi(Cat({ChunkSized("JUNK", 0xFFFFFFF8u, Payload(8, 0)), ThreeFrames()})), Idx1(3)), three, {}},
        {"an empty chunk keeps its time slot",
         Avi(header, Movi(Cat({Chunk("00dc", Payload(10)), Chunk("00dc", {}), Chunk("00dc", Payload(12))})), Idx1(3)),
         {V(0, 3, 10, 0, 1), V(0, 3, 12, 80, 2)}, {}},
        {"rate 30000/1001", Avi(Hdrl({VideoStrl(1001, 30000)}), Movi(fourFrames), Idx1(4)),
         {V(0, 3, 10, 0, 1), V(0, 3, 11, 33, 2), V(0, 3, 12, 66, 3), V(0, 3, 13, 100, 4)}, WithRate(30, 30000, 1001)},
        {"rate 3000000/100100 is brought into 16 bits",
         Avi(Hdrl({VideoStrl(100100, 3000000)}), Movi(fourFrames), Idx1(4)),
         {V(0, 3, 10, 0, 1), V(0, 3, 11, 33, 2), V(0, 3, 12, 66, 3), V(0, 3, 13, 100, 4)}, WithRate(30, 30000, 1001)},
        {"rate 70000/7 cannot be brought into 16 bits", Avi(Hdrl({VideoStrl(7, 70000)}), Movi(fourFrames), Idx1(4)),
         {V(0, 3, 10, 0, 1), V(0, 3, 11, 0, 2), V(0, 3, 12, 0, 3), V(0, 3, 13, 0, 4)},
         WithRate(10000, static_cast<uint16_t>(70000), 7)},
        {"stereo PCM frames last by their sample pairs",
         Avi(Hdrl({VideoStrl(), AudioStrl(Wfx(1, 2, 8000, 16, nullptr))}),
             Movi(Cat({Chunk("01wb", Payload(320)), Chunk("01wb", Payload(320))})), Idx1(2)),
         {A(-1, 16, 320, 0, 1), A(-1, 16, 320, 10, 2)}, [] { Fields f; f.channels = 2; return f; }()},
        {"8-bit PCM",
         Avi(Hdrl({VideoStrl(), AudioStrl(Wfx(1, 1, 8000, 8, nullptr))}),
             Movi(Cat({Chunk("01wb", Payload(80)), Chunk("01wb", Payload(80))})), Idx1(2)),
         {A(-1, 7, 80, 0, 1), A(-1, 7, 80, 10, 2)}, [] { Fields f; f.bitspersample = 8; return f; }()},
        {"24-bit PCM is no codec of the library",
         Avi(Hdrl({VideoStrl(), AudioStrl(Wfx(1, 1, 8000, 24, nullptr))}),
             Movi(Cat({Chunk("01wb", Payload(240)), Chunk("01wb", Payload(240))})), Idx1(2)),
         {A(-1, 0, 240, 0, 1), A(-1, 0, 240, 0, 2)}, [] { Fields f; f.samplespersec = f.channels = f.bitspersample = 0; return f; }()},
        {"AAC frames get an ADTS header from the codec data",
         Avi(Hdrl({VideoStrl(), AudioStrl(Wfx(0xFF, 2, 44100, 16, &asc))}),
             Movi(Cat({Chunk("01wb", Payload(200)), Chunk("01wb", Payload(201))})), Idx1(2)),
         {A(-1, 26, 207, 0, 1), A(-1, 26, 208, 23, 2)},
         [] { Fields f; f.samplespersec = 44100; f.channels = 2; return f; }()},
        {"AAC without codec data stays raw",
         Avi(Hdrl({VideoStrl(), AudioStrl(Wfx(0xFF, 2, 44100, 16, nullptr))}),
             Movi(Cat({Chunk("01wb", Payload(200)), Chunk("01wb", Payload(201))})), Idx1(2)),
         {A(-1, 26, 200, 0, 1), A(-1, 26, 201, 0, 2)},
         [] { Fields f; f.samplespersec = 44100; f.channels = 2; return f; }()},
        {"a short PCM format before the video list",
         Avi(Hdrl({AudioStrl(Pcm16Mono(), Chunk("JUNK", Payload(40, 0))), VideoStrl()}), Movi(ThreeFrames()), Idx1(3)),
         three, {}},
    };
    return cases;
}

void ExpectFrames(const HandMadeCase& c, const std::vector<AviFrame>& frames)
{
    ASSERT_EQ(c.frames.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Expect& e = c.frames[i];
        const AviFrame& f = frames[i];
        EXPECT_EQ(e.frameType, f.frameType);
        EXPECT_EQ(e.subType, f.subType);
        EXPECT_EQ(e.encodeType, f.encodeType);
        EXPECT_EQ(e.bodyLength, f.body.size());
        EXPECT_EQ(e.validity, f.validity);
        EXPECT_EQ(e.timestamp, f.timestamp);
        EXPECT_EQ(e.sequence, f.sequence);
        EXPECT_EQ(STREAM_TYPE_AVI, f.streamType);
        if (f.frameType == FRAME_TYPE_VIDEO) {
            EXPECT_EQ(c.fields.width, f.width);
            EXPECT_EQ(c.fields.height, f.height);
            EXPECT_EQ(c.fields.rate, f.rate);
            EXPECT_EQ(c.fields.ratevalue, f.ratevalue);
            EXPECT_EQ(c.fields.ratedenominator, f.ratedenominator);
        } else {
            EXPECT_EQ(c.fields.samplespersec, f.samplespersec);
            EXPECT_EQ(c.fields.channels, f.channels);
            EXPECT_EQ(c.fields.bitspersample, f.bitspersample);
        }
        // A whole chunk: its header and the payload (with an ADTS header in
        // front for AAC).
        ASSERT_GE(f.frame.size(), 8u);
        if (f.validity == 0) {
            EXPECT_TRUE(f.body.size() == f.frame.size() - 8 || f.body.size() == f.frame.size() - 1);
        } else {
            // A frame whose size was not believed ends right before the next chunk code.
            EXPECT_LE(f.body.size() + 8, f.frame.size());
        }
    }
}

TEST(AviHandMade, FramesForEveryCut)
{
    for (const HandMadeCase& c : HandMadeCases()) {
        SCOPED_TRACE(c.name);
        const AviRun reference = RunParser({c.data});
        ExpectFrames(c, reference.frames);
        EXPECT_EQ(0u, reference.remain);
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            const AviRun run = RunParser(split.cut(c.data));
            EXPECT_TRUE(std::all_of(run.results.begin(), run.results.end(), [](int v) { return v == 0; }));
            EXPECT_EQ(reference.frames, run.frames);
        }
    }
}

uint32_t ReadLE32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// An ffmpeg file made into an OpenDML one: the space ffmpeg keeps for the
// super index holds one (when asked), the movie data is split over
// "RIFF AVI " and "RIFF AVIX", and standard indexes follow each half.
Bytes SplitIntoTwoRiffs(const Bytes& avi, bool superIndex)
{
    const Bytes movi = Text("movi");
    const size_t moviList = static_cast<size_t>(std::search(avi.begin(), avi.end(), movi.begin(), movi.end()) -
                                                avi.begin()) - 8;
    const Bytes junk = Text("JUNK");
    const size_t reserved = static_cast<size_t>(std::search(avi.begin(), avi.end(), junk.begin(), junk.end()) -
                                                avi.begin());
    std::vector<Bytes> chunks;
    size_t at = moviList + 12;
    const size_t moviEnd = moviList + 8 + ReadLE32(avi, moviList + 4);
    while (at + 8 <= moviEnd) {
        const size_t size = ReadLE32(avi, at + 4);
        const size_t whole = 8 + size + (size & 1);
        chunks.emplace_back(avi.begin() + static_cast<std::ptrdiff_t>(at),
                            avi.begin() + static_cast<std::ptrdiff_t>(at + whole));
        at += whole;
    }
    Bytes header(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(moviList));
    if (superIndex) {
        const Bytes indx = Text("indx");
        std::copy(indx.begin(), indx.end(), header.begin() + static_cast<std::ptrdiff_t>(reserved));
    }
    Bytes first;
    Bytes second;
    for (size_t i = 0; i < chunks.size(); ++i) {
        Bytes& half = i < chunks.size() / 2 ? first : second;
        half = Cat({half, chunks[i]});
    }
    const Bytes riff = ListOf("RIFF", "AVI ", Cat({Bytes(header.begin() + 12, header.end()),
                                                   Movi(Cat({first, OdmlIndex("ix00", 4)})), Idx1(8)}));
    return Cat({riff, ListOf("RIFF", "AVIX", Movi(Cat({second, OdmlIndex("ix00", 4), OdmlIndex("ix01", 4)})))});
}

TEST(AviOpenDml, FramesOfBothRiffsAreTheOriginalFilesFrames)
{
    for (const char* name : {"h264_aac", "mjpeg_alaw"}) {
        SCOPED_TRACE(name);
        const Sample& s = MakeAvi(RecipeNamed(name));
        ASSERT_FALSE(s.data.empty());
        const AviRun original = RunParser({s.data});
        const Bytes odml = SplitIntoTwoRiffs(s.data, true);
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            const AviRun run = RunHandle(split.cut(odml));
            EXPECT_EQ(original.frames, run.frames);
            EXPECT_EQ(0u, run.remain);
        }
        // Without the super index the legacy index ends the movie data: the
        // frames of the first RIFF only, and the frames the stream headers
        // declare beyond them marked lost at the end.
        AviRun legacy = RunParser({SplitIntoTwoRiffs(s.data, false)});
        // (Audio whose length counts samples is not counted.)
        int64_t marked = 0;
        int64_t markedVideo = 0;
        while (!legacy.frames.empty() && legacy.frames.back().validity == FRAME_LOST_MARK) {
            marked += legacy.frames.back().lostFrames;
            markedVideo += legacy.frames.back().frameType == FRAME_TYPE_VIDEO ? legacy.frames.back().lostFrames : 0;
            legacy.frames.pop_back();
        }
        auto videoIn = [](const std::vector<AviFrame>& frames, size_t n) {
            return std::count_if(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n),
                                 [](const AviFrame& f) { return f.frameType == FRAME_TYPE_VIDEO; });
        };
        ASSERT_LT(legacy.frames.size(), original.frames.size());
        ASSERT_GT(legacy.frames.size(), 10u);
        EXPECT_TRUE(std::equal(legacy.frames.begin(), legacy.frames.end(), original.frames.begin()));
        EXPECT_EQ(videoIn(original.frames, original.frames.size()) - videoIn(legacy.frames, legacy.frames.size()),
                  markedVideo);
        EXPECT_LE(marked, int64_t(original.frames.size() - legacy.frames.size()));
        EXPECT_GT(markedVideo, 0);
    }
}

TEST(AviHandMade, AdtsHeaderTellsTheFrameLengthAndTheConfiguration)
{
    const Bytes asc = {0x12, 0x10};
    const Bytes data = Avi(Hdrl({VideoStrl(), AudioStrl(Wfx(0xFF, 2, 44100, 16, &asc))}),
                           Movi(Chunk("01wb", Payload(200))), Idx1(1));
    const AviRun run = RunParser({data});
    ASSERT_EQ(1u, run.frames.size());
    const Bytes& b = run.frames[0].body;
    ASSERT_EQ(207u, b.size());
    EXPECT_EQ(0xFF, b[0]);
    EXPECT_EQ(0xF1, b[1]);                    // MPEG-4, no CRC
    EXPECT_EQ(1, b[2] >> 6);                  // profile: object type 2 - 1
    EXPECT_EQ(4, (b[2] >> 2) & 0xF);          // sampling index of 44100
    EXPECT_EQ(2, ((b[2] & 1) << 2) | (b[3] >> 6));  // channel configuration
    EXPECT_EQ(207, AdtsFrameLength(b));
    EXPECT_EQ(Payload(200), Bytes(b.begin() + 7, b.end()));
    // The payload stands in the input behind the chunk header.
    EXPECT_EQ(run.frames[0].framePos + 8, run.frames[0].bodyPos);
}

// The end of the stream: the last chunk has no code after it, so only Flush
// can tell that it is complete; a chunk cut by the end stays unparsed.
TEST(AviHandMade, LastChunkComesWithFlushAndACutOneStays)
{
    const Bytes movie = Cat({PlainHeader(), Chunk("00dc", Payload(100)), Chunk("00dc", Payload(50))});
    const Bytes stream = ListOf("RIFF", "AVI ", movie);
    const struct {
        const char* name;
        Bytes data;
        size_t beforeFlush;
        size_t afterFlush;
        size_t remain;
    } rows[] = {
        {"ends with a whole chunk", stream, 1, 2, 0},
        {"ends with a whole chunk and its pad byte", Cat({stream, Bytes{0}}), 1, 2, 0},
        {"ends inside a chunk", Bytes(stream.begin(), stream.end() - 10), 1, 1, 48},
        // Four bytes cannot show the code after the first chunk: only the end tells.
        {"ends inside a chunk header", Bytes(stream.begin(), stream.end() - 54), 0, 1, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            const AviRun run = RunParser(split.cut(row.data));
            EXPECT_EQ(row.beforeFlush, run.framesBeforeFlush);
            EXPECT_EQ(row.afterFlush, run.frames.size());
            EXPECT_EQ(row.remain, run.remain);
            EXPECT_EQ(0, run.flushResult);
            const AviRun handle = RunHandle(split.cut(row.data));
            EXPECT_EQ(row.afterFlush, handle.frames.size());
            EXPECT_EQ(row.remain, handle.remain);
        }
    }
}

TEST(AviHandMade, AfterTheLegacyIndexNothingIsParsedOrKept)
{
    const Bytes data = Avi(PlainHeader(), Movi(ThreeFrames()), Idx1(3));
    CAVIStream parser;
    CLogicData input;
    input.Init(0);
    AviSink sink(&input);
    ASSERT_EQ(0, input.InputData(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(0, parser.ParseData(&input, &sink));
    EXPECT_EQ(3u, sink.frames.size());
    // A recorder that goes on writing after the index: ignored, and not held.
    const Bytes more = Cat({Chunk("00dc", Payload(100)), Chunk("00dc", Payload(100)), Payload(40000, 0)});
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(0, input.InputData(more.data(), static_cast<int>(more.size())));
        EXPECT_EQ(0, parser.ParseData(&input, &sink));
        uint8_t* remain = nullptr;
        int length = -1;
        input.GetRemainData(&remain, &length);
        EXPECT_EQ(0, length) << "nothing is kept after the index";
    }
    EXPECT_EQ(0, parser.Flush(&input, &sink));
    EXPECT_EQ(3u, sink.frames.size());
}

TEST(AviHandMade, NullArguments)
{
    CAVIStream parser;
    CLogicData input;
    FrameCollector sink;
    EXPECT_EQ(6, parser.ParseData(nullptr, &sink));
    EXPECT_EQ(6, parser.ParseData(&input, nullptr));
    EXPECT_EQ(6, parser.Flush(nullptr, &sink));
    EXPECT_EQ(STREAM_TYPE_AVI, parser.GetStreamType());
}

// ---------------------------------------------------------------- codec and rate tables

TEST(AviTables, VideoFourccs)
{
    const struct {
        const char* fourcc;  // null: a FOURCC of 0
        int32_t encodeType;
    } rows[] = {
        {"XVID", 1}, {"xvid", 1}, {"mp4v", 1}, {"MP4V", 1}, {"FMP4", 1}, {"GMP4", 1}, {"H264", 2}, {"avc1", 2},
        {"X264", 2}, {"MJPG", 3}, {"mjpg", 3}, {"AVI1", 3}, {"MJP2", 6}, {"MP43", 39}, {"DIV3", 39}, {"DIV4", 39},
        {"MP42", 38}, {"DIV2", 38}, {"MP41", 37}, {"WMV1", 40}, {"WMV2", 41}, {"GXVE", 41}, {"HEVC", 12},
        {"hvc1", 12}, {"MPG2", 9}, {"I420", 52}, {"Y8  ", 52}, {"yuy2", 52}, {nullptr, 52}, {"H263", 35},
        {"H261", 53}, {"ABCD", 0}, {"VP80", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fourcc ? row.fourcc : "0");
        uint32_t code = 0;
        if (row.fourcc) {
            for (int i = 0; i < 4; ++i) {
                code = (code << 8) | static_cast<uint8_t>(row.fourcc[i]);
            }
        }
        EXPECT_EQ(row.encodeType, CAVIStream::GetVideoEncodeType(code));
    }
}

TEST(AviTables, AudioFormatTags)
{
    const struct {
        uint16_t tag;
        int32_t encodeType;
    } rows[] = {{0x0001, 16}, {0x0002, 13}, {0x0006, 14}, {0x0007, 22}, {0x0055, 33}, {0x00FF, 26},
                {0x0050, 31}, {0x2000, 49}, {0x6C75, 22}, {0x0042, 25}, {0x0161, 0}, {0x0000, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(row.encodeType, CAVIStream::GetAudioEncodeType(row.tag));
    }
}

TEST(AviTables, RatesAreBroughtIntoSixteenBits)
{
    const struct {
        uint32_t value;
        uint32_t denominator;
        bool ok;
        uint32_t wantValue;
        uint32_t wantDenominator;
    } rows[] = {
        {30000, 1001, true, 30000, 1001},
        {3000000, 100100, true, 30000, 1001},
        {25, 1, true, 25, 1},
        {70000, 7, false, 70000, 7},
        {0xFFFFFFFF, 0xFFFFFFFF, true, 42949, 42949},
        {100, 2000000, true, 1, 20000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.value) + "/" + std::to_string(row.denominator));
        uint32_t value = row.value;
        uint32_t denominator = row.denominator;
        EXPECT_EQ(row.ok, CAVIStream::DealRate(&value, &denominator));
        EXPECT_EQ(row.wantValue, value);
        EXPECT_EQ(row.wantDenominator, denominator);
    }
}

// ---------------------------------------------------------------- warnings

TEST(AviHandMade, WarningsNameWhatIsWrong)
{
    const Bytes strh56 = Strh("vids", 1, 25);
    const Bytes strh60 = Cat({strh56, Bytes(4, 0)});
    const struct {
        const char* name;
        Bytes data;
        const char* text;
    } rows[] = {
        {"unknown compression", Avi(Hdrl({VideoStrl(1, 25, "ABCD")}), Movi(Chunk("00dc", Payload(10))), Idx1(1)),
         "Unknow compression name."},
        {"rate out of range", Avi(Hdrl({VideoStrl(7, 70000)}), Movi(Chunk("00dc", Payload(10))), Idx1(1)),
         "Rate is Error, rateValue:70000,rateDenominator:7"},
        {"stream header size", Avi(Hdrl({Strl(strh60, Bih(64, 48, "MJPG"))}), Movi(Chunk("00dc", Payload(10))), Idx1(1)),
         "strh.dwSize is wrong, 56->60"},
        {"AAC without codec data",
         Avi(Hdrl({AudioStrl(Wfx(0xFF, 1, 8000, 16, nullptr))}), Movi(Chunk("01wb", Payload(10))), Idx1(1)),
         "No Codec Data for aac!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A message of an earlier test that did not end its line (the file
        // front ends' do not) leaves the next one without a header: end it.
        ::Tavemo::Baskel::printLog(::Tavemo::Baskel::LOG_WARN, "QUORREL", __FILE__, __func__, __LINE__, "", "\n");
        testing::internal::CaptureStdout();
        RunParser({row.data});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(row.text)) << out;
        EXPECT_NE(std::string::npos, out.find("QUORREL")) << out;
    }
}

// ---------------------------------------------------------------- damaged input

// Every frame handed out is read whole while the sanitizers watch, and the
// run ends.
void RunDamaged(const Bytes& data)
{
    for (size_t block : {size_t(1), size_t(13), size_t(1000), size_t(102400)}) {
        if (block == 1 && data.size() > 20000) {
            continue;
        }
        const std::vector<Bytes> blocks = SplitBlocks(data, block);
        const AviRun run = RunParser(blocks);
        for (const AviFrame& f : run.frames) {
            if (f.validity == FRAME_LOST_MARK) {
                // Where a frame was lost: nothing to hand out.
                EXPECT_TRUE(f.body.empty() && f.frame.empty());
                continue;
            }
            EXPECT_TRUE(f.frameType == FRAME_TYPE_VIDEO || f.frameType == FRAME_TYPE_AUDIO);
            EXPECT_LE(f.body.size(), f.frame.size() + 7);
        }
    }
    RunHandle(SplitBlocks(data, 1000));
}

TEST(AviDamaged, CutAnywhereNoCrashNoHang)
{
    const Sample& s = MakeAvi(RecipeNamed("h264_aac"));
    ASSERT_FALSE(s.data.empty());
    rt::Rng rng(5);
    std::vector<size_t> cuts = {1, 4, 11, 12, 23, 24, 100, 9000, s.data.size() - 1};
    for (int i = 0; i < 20; ++i) {
        cuts.push_back(static_cast<size_t>(rng.below(s.data.size())));
    }
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const Bytes head(s.data.begin(), s.data.begin() + static_cast<std::ptrdiff_t>(cut));
        RunDamaged(head);
        // The data also comes in from a place in the middle.
        RunDamaged(Bytes(s.data.begin() + static_cast<std::ptrdiff_t>(cut), s.data.end()));
    }
}

TEST(AviDamaged, DamagedBytesAndSizesNoCrashNoHang)
{
    const Sample& s = MakeAvi(RecipeNamed("mpeg4_aac"));
    ASSERT_FALSE(s.data.empty());
    const std::vector<ProbedPacket> packets = ProbePackets(s.path);
    ASSERT_FALSE(packets.empty());
    rt::Rng rng(7);
    const uint32_t sizes[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u, 0x3FFFFFF};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        Bytes damaged = s.data;
        // Chunk sizes of frames, of the header lists and of the stream
        // formats, and random bytes.
        for (int k = 0; k < 3; ++k) {
            const ProbedPacket& p = packets[rng.below(packets.size())];
            const Bytes size = LE32(sizes[rng.below(std::size(sizes))]);
            std::copy(size.begin(), size.end(), damaged.begin() + p.pos - 4);
        }
        const size_t headerSizes[] = {4, 16, 92, 104, 168};
        const size_t at = headerSizes[rng.below(std::size(headerSizes))];
        const Bytes size = LE32(sizes[rng.below(std::size(sizes))]);
        std::copy(size.begin(), size.end(), damaged.begin() + static_cast<std::ptrdiff_t>(at));
        for (int k = 0; k < 10; ++k) {
            damaged[rng.below(damaged.size())] = static_cast<uint8_t>(rng.next());
        }
        RunDamaged(damaged);
    }
}

// One damaged spot in the movie data costs at most the frame it hit: the
// parser finds the next chunk again, takes a chunk whose code was damaged as
// the frame of the code it nearly matches, and marks (validity 7) a frame it
// cannot tell, keeping the later frames' times. The same for every cut of
// the input into blocks.
TEST(AviDamaged, TheNextChunkIsFoundAgain)
{
    struct Seen {
        int32_t frameType;
        int32_t validity;
        size_t bodyLength;
        int32_t timestamp;
        bool operator==(const Seen& o) const
        {
            return frameType == o.frameType && validity == o.validity && bodyLength == o.bodyLength &&
                   timestamp == o.timestamp;
        }
    };
    const Seen v0{FRAME_TYPE_VIDEO, 0, 100, 0}, a0{FRAME_TYPE_AUDIO, 0, 160, 0}, v1{FRAME_TYPE_VIDEO, 0, 102, 40},
        a1{FRAME_TYPE_AUDIO, 0, 160, 10}, v2{FRAME_TYPE_VIDEO, 0, 104, 80}, a2{FRAME_TYPE_AUDIO, 0, 160, 20},
        v3{FRAME_TYPE_VIDEO, 0, 106, 120};
    auto with = [](Seen s, int32_t validity) {
        s.validity = validity;
        return s;
    };
    // c0..c6: V A V A V A V, then the legacy index.
    auto movie = [](const std::function<void(std::vector<Bytes>&)>& damage, bool junkAfterThird = false) {
        std::vector<Bytes> c = {Chunk("00dc", Payload(100)), Chunk("01wb", Payload(160)), Chunk("00dc", Payload(102)),
                                Chunk("01wb", Payload(160)), Chunk("00dc", Payload(104)), Chunk("01wb", Payload(160)),
                                Chunk("00dc", Payload(106)), Idx1(7)};
        if (junkAfterThird) {
            c.insert(c.begin() + 3, ChunkSized("JUNK", 0x500000, Payload(16, 0)));
        }
        damage(c);
        Bytes chunks;
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            chunks = Cat({chunks, c[i]});
        }
        return Avi(PlainHeader(), Movi(chunks), c.back());
    };
    auto code = [](const char* text) {
        return [text](Bytes& chunk) { std::copy(text, text + 4, chunk.begin()); };
    };
    auto size = [](uint32_t declared) {
        return [declared](Bytes& chunk) {
            const Bytes le = LE32(declared);
            std::copy(le.begin(), le.end(), chunk.begin() + 4);
        };
    };
    const struct {
        const char* name;
        Bytes data;
        std::vector<Seen> seen;
    } rows[] = {
        {"a frame code with a damaged byte", movie([&](std::vector<Bytes>& c) { code("00d\x97")(c[2]); }),
         {v0, with(a0, 2), v1, a1, v2, a2, v3}},
        {"a damaged frame code that still passes as a chunk code",
         movie([&](std::vector<Bytes>& c) { code("\x80" "0dc")(c[2]); }), {v0, a0, v1, a1, v2, a2, v3}},
        {"a size that reaches far beyond the stream", movie([&](std::vector<Bytes>& c) { size(0xA00000)(c[1]); }),
         {v0, with(a0, 2), v1, a1, v2, a2, v3}},
        {"a size cut short", movie([&](std::vector<Bytes>& c) { size(20)(c[0]); }),
         {with(v0, 2), a0, v1, a1, v2, a2, v3}},
        {"code and size damaged: the frame is marked lost and keeps its time",
         movie([&](std::vector<Bytes>& c) {
             code("00d\x97")(c[2]);
             size(0x7FFFFFF0u)(c[2]);
         }),
         {v0, with(a0, 2), {FRAME_TYPE_VIDEO, FRAME_LOST_MARK, 0, 40}, a1, v2, a2, v3}},
        {"padding whose size reaches beyond the stream", movie([](std::vector<Bytes>&) {}, true),
         {v0, a0, v1, a1, v2, a2, v3}},
        {"a legacy index whose code is damaged ends the movie data",
         movie([&](std::vector<Bytes>& c) { code("idy1")(c.back()); }), {v0, a0, v1, a1, v2, a2, with(v3, 2)}},
        {"two damaged frame codes in a row, the second no chunk code at all",
         movie([&](std::vector<Bytes>& c) {
             code("01w\x97")(c[3]);
             code(">0dc")(c[4]);
         }),
         {v0, a0, with(v1, 2), a1, v2, a2, v3}},
        {"the size of the last frame reaches beyond the legacy index",
         movie([&](std::vector<Bytes>& c) { size(0xA00000)(c[6]); }), {v0, a0, v1, a1, v2, a2, with(v3, 2)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            const AviRun run = RunParser(split.cut(row.data));
            std::vector<Seen> seen;
            for (const AviFrame& f : run.frames) {
                seen.push_back({f.frameType, f.validity, f.body.size(), f.timestamp});
            }
            ASSERT_EQ(row.seen.size(), seen.size());
            for (size_t i = 0; i < seen.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_TRUE(row.seen[i] == seen[i]) << "type " << seen[i].frameType << " validity "
                                                    << seen[i].validity << " body " << seen[i].bodyLength
                                                    << " ts " << seen[i].timestamp;
            }
            // The payloads handed out are the chunks' own bytes.
            for (const AviFrame& f : run.frames) {
                EXPECT_TRUE(std::all_of(f.body.begin(), f.body.end(), [](uint8_t b) { return b == 0xA5; }));
            }
        }
    }
}

// A stream header that declares its length, with the sample size its
// length counts in (0: chunks).
Bytes CountingStrh(const char* type, uint32_t rate, uint32_t length, uint32_t sampleSize)
{
    Bytes h = Strh(type, 1, rate);
    const Bytes l = LE32(length);
    const Bytes s = LE32(sampleSize);
    std::copy(l.begin(), l.end(), h.begin() + 32);
    std::copy(s.begin(), s.end(), h.begin() + 44);
    return h;
}

// A movie list whose header declares `declared` bytes, as a file that lost
// part of its movie data still does.
Bytes MoviDeclared(const Bytes& chunks, uint32_t declared)
{
    return Cat({Text("LIST"), LE32(declared), Text("movi"), chunks});
}

// The frames of a run and the frames its marks count lost, by kind.
struct LostCount {
    int video = 0;
    int audio = 0;
    int lostVideo = 0;
    int lostAudio = 0;
};

LostCount CountLost(const AviRun& run)
{
    LostCount n;
    for (const AviFrame& f : run.frames) {
        const bool lost = f.validity == FRAME_LOST_MARK;
        const bool video = f.frameType == FRAME_TYPE_VIDEO;
        (video ? (lost ? n.lostVideo : n.video) : (lost ? n.lostAudio : n.audio)) += lost ? f.lostFrames : 1;
    }
    return n;
}

// Chunks carry no times: movie data cut out whole shows only against the
// frame counts the stream headers declare, once the data has ended. Audio of
// a sample codec whose header counts blocks of a sample size is counted in
// bytes, and the bytes missing in chunks of the size seen. Fewer declared than seen (a
// header never finished, one counting the first RIFF only) is no loss, nor
// is a count the movie list could not hold.
TEST(AviDamaged, FramesDeclaredButNeverSeenAreLostAtTheEnd)
{
    // Three video chunks, one of them an empty (dropped) picture, and two audio chunks.
    const Bytes chunks = Cat({Chunk("00dc", Payload(100)), Chunk("01wb", Payload(160)), Chunk("00dc", {}),
                              Chunk("01wb", Payload(160)), Chunk("00dc", Payload(100))});
    const struct {
        const char* name;
        uint32_t videoLength;
        uint32_t audioLength;
        uint32_t audioSampleSize;
        uint32_t moviDeclared;  // 0: the bytes it holds
        int lostVideo;
        int lostAudio;
        uint16_t formatTag = 1;  // PCM
    } cases[] = {
        {"all declared seen", 3, 2, 0, 0, 0, 0},
        {"fewer seen than declared", 10, 6, 0, 0, 7, 4},
        {"lengths left at zero", 0, 0, 0, 0, 0, 0},
        {"more seen than declared", 1, 1, 0, 0, 0, 0},
        {"more than the movie list could hold", 1000, 1000, 0, 0, 0, 0},
        {"audio samples all seen", 3, 160, 2, 0, 0, 0},
        {"audio samples of six chunks missing", 3, 640, 2, 4096, 0, 6},
        {"audio samples of one byte, six chunks missing", 3, 1280, 1, 4096, 0, 6},
        {"fewer audio samples than seen", 3, 100, 2, 4096, 0, 0},
        {"audio samples the movie list could not hold", 3, 8000, 2, 0, 0, 0},
        {"MP3 with a sample size: no count of its bytes", 3, 640, 2, 4096, 0, 0, 0x55},
        // A writer into a pipe cannot go back: the movie list's size stays
        // unknown and the lengths keep what went out before the data (ffmpeg
        // puts 2^30 there; a count that fits the data is no truer).
        {"a header never filled in: samples of one byte", 0x40000000, 0x40000000, 1, 0xFFFFFFFF, 0, 0, 7},
        {"a header never filled in: samples of two bytes", 0x40000000, 0x40000000, 2, 0xFFFFFFFF, 0, 0},
        {"a header never filled in: counts the data could hold", 10, 6, 0, 0xFFFFFFFF, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data =
            Avi(Hdrl({Strl(CountingStrh("vids", 25, c.videoLength, 0), Bih(64, 48, "MJPG")),
                      Strl(CountingStrh("auds", 8000, c.audioLength, c.audioSampleSize),
                           Wfx(c.formatTag, 1, 8000, 16, nullptr))}),
                c.moviDeclared != 0 ? MoviDeclared(chunks, c.moviDeclared) : Movi(chunks), Idx1(5));
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            const AviRun run = RunParser(split.cut(data));
            const LostCount n = CountLost(run);
            EXPECT_EQ(2, n.video);
            EXPECT_EQ(2, n.audio);
            EXPECT_EQ(c.lostVideo, n.lostVideo);
            EXPECT_EQ(c.lostAudio, n.lostAudio);
            // The marks come last, when the data has ended.
            ASSERT_EQ(size_t(4 + (c.lostVideo > 0) + (c.lostAudio > 0)), run.frames.size());
            EXPECT_EQ(4u, run.framesBeforeFlush);
        }
    }
}

// A chunk that the end of the data cuts (a recording that stopped inside
// it, a pipe whose reading was stopped) stays in the input: the conversion
// names it as the frame the end cut short. It is no frame missing besides:
// the frames declared beyond it are, whether the end cuts its header or its
// payload, a picture or a sound chunk.
TEST(AviDamaged, TheChunkTheEndCutsIsNotCountedLostAgain)
{
    const Bytes whole = Cat({Chunk("00dc", Payload(100)), Chunk("01wb", Payload(160)), Chunk("00dc", Payload(100)),
                             Chunk("01wb", Payload(160))});
    auto head = [](const Bytes& chunk, size_t n) { return Bytes(chunk.begin(), chunk.begin() + long(n)); };
    const struct {
        const char* name;
        Bytes cut;  // what the end leaves of the last chunk
        int lostVideo;
        int lostAudio;
    } cases[] = {
        {"picture cut inside its payload", head(Chunk("00dc", Payload(100)), 40), 7, 4},
        {"picture cut inside its size", head(Chunk("00dc", Payload(100)), 6), 7, 4},
        {"sound chunk cut inside its payload", head(Chunk("01wb", Payload(160)), 90), 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Avi(Hdrl({Strl(CountingStrh("vids", 25, 10, 0), Bih(64, 48, "MJPG")),
                                     Strl(CountingStrh("auds", 8000, 6, 0), Wfx(1, 1, 8000, 16, nullptr))}),
                               MoviDeclared(Cat({whole, c.cut}), 4096));
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            const AviRun run = RunParser(split.cut(data));
            const LostCount n = CountLost(run);
            EXPECT_EQ(2, n.video);
            EXPECT_EQ(2, n.audio);
            EXPECT_EQ(c.lostVideo, n.lostVideo);
            EXPECT_EQ(c.lostAudio, n.lostAudio);
            EXPECT_EQ(c.cut.size(), run.remain);
        }
    }
}

// The legacy index lists every chunk of the movie data: where it is read
// whole, its entries hold together and its ends match the chunks seen, the
// chunks it lists beyond those seen are lost, also where the stream headers
// count nothing. Its offsets may count from the "movi" code or from the
// file's start. A damaged, cut or foreign index counts nothing, and an
// OpenDML file's index (its first RIFF's only) is not read. Read ahead of
// the movie data (as the file front end reads it), the index marks the
// chunks cut out before the first chunk after the stretch, where its run of
// chunks stands in it and the stream headers count no fewer; the counts are
// the same on every road.
TEST(AviDamaged, TheLegacyIndexCountsTheChunksCutOut)
{
    rt::TempDir dir("avilegacyindex");
    struct Listed {
        std::string code;
        uint32_t size;
    };
    // Eleven pictures and five audio chunks; chunks 5 to 10 (four pictures,
    // and two audio chunks twice the size of the others) are cut out.
    std::vector<Listed> listed;
    for (uint32_t i = 0; i < 16; ++i) {
        listed.push_back(i % 3 == 1 ? Listed{"01wb", i == 7 || i == 10 ? 320u : 160u} : Listed{"00dc", 100 + i});
    }
    const size_t cutFrom = 5;
    const size_t cutTo = 11;
    auto chunksOf = [&](bool cut) {
        Bytes out;
        for (size_t i = 0; i < listed.size(); ++i) {
            if (!cut || i < cutFrom || i >= cutTo) {
                out = Cat({out, Chunk(listed[i].code, Payload(listed[i].size))});
            }
        }
        return out;
    };
    const uint32_t moviSize = static_cast<uint32_t>(chunksOf(false).size() + 4);
    // Entries with offsets from `base` on (the "movi" code counts 4 before the first chunk).
    auto entries = [&](uint32_t base) {
        Bytes out;
        uint32_t offset = base + 4;
        for (const Listed& l : listed) {
            out = Cat({out, Text(l.code), LE32(0x10), LE32(offset), LE32(l.size)});
            offset += 8 + l.size + (l.size & 1);
        }
        return out;
    };
    auto header = [](uint32_t videoLength, uint32_t audioLength, uint32_t sampleSize, bool openDml = false) {
        return Hdrl({Strl(CountingStrh("vids", 25, videoLength, 0), Bih(64, 48, "MJPG"),
                          openDml ? OdmlIndex("indx", 2) : Bytes{}),
                     Strl(CountingStrh("auds", 8000, audioLength, sampleSize), Pcm16Mono())});
    };
    auto file = [&](const Bytes& hdrl, bool cut, const Bytes& idx1) {
        return Avi(hdrl, MoviDeclared(chunksOf(cut), moviSize), idx1);
    };
    const Bytes plain = header(0, 0, 0);
    const uint32_t moviAt = static_cast<uint32_t>(12 + plain.size() + 8);
    const Bytes index = Chunk("idx1", entries(0));
    auto damaged = [&](size_t entry, size_t field, uint32_t value) {
        Bytes e = entries(0);
        const Bytes v = LE32(value);
        std::copy(v.begin(), v.end(), e.begin() + static_cast<std::ptrdiff_t>(16 * entry + 4 * field));
        return Chunk("idx1", e);
    };
    Bytes swapped = entries(0);
    std::swap_ranges(swapped.begin() + 16 * 12, swapped.begin() + 16 * 13, swapped.begin() + 16 * 14);
    Bytes random = entries(0);
    rt::Rng rng(3);
    for (uint8_t& b : random) {
        b = static_cast<uint8_t>(rng.next());
    }
    const Bytes cutIndex = file(plain, true, index);
    const struct {
        const char* name;
        Bytes data;
        bool cut;
        int lostVideo;
        int lostAudio;
        bool placed = false;  // read ahead, the index marks them at the cut
    } cases[] = {
        {"nothing cut", file(plain, false, index), false, 0, 0},
        {"a stretch cut out of the middle", cutIndex, true, 4, 2, true},
        {"offsets from the file's start", file(plain, true, Chunk("idx1", entries(moviAt))), true, 4, 2, true},
        {"the header counting more: the index's count", file(header(13, 9, 0), true, index), true, 4, 2, true},
        {"the header counting fewer: the header's count", file(header(9, 4, 0), true, index), true, 2, 1},
        {"audio counted in bytes: the index's chunks", file(header(0, 560, 2), true, index), true, 4, 2, true},
        {"audio counted in bytes without an index: chunks of the size seen",
         file(header(0, 560, 2), true, damaged(0, 2, 0x7FFFFFF0u)), true, 0, 4},
        {"the index cut by the end of the data", Bytes(cutIndex.begin(), cutIndex.end() - 20), true, 0, 0},
        {"an entry beyond the movie list", file(plain, true, damaged(15, 2, moviSize)), true, 0, 0},
        {"an entry of a huge size", file(plain, true, damaged(3, 3, 0xFFFFFFF0u)), true, 0, 0},
        {"entries out of order", file(plain, true, Chunk("idx1", swapped)), true, 0, 0},
        {"random bytes for entries", file(plain, true, Chunk("idx1", random)), true, 0, 0},
        {"a huge entry count", file(plain, true, Cat({Text("idx1"), LE32(0xFFFFFFF0u), entries(0)})), true, 0, 0},
        {"another file's index", file(plain, true, damaged(0, 3, 90)), true, 0, 0},
        {"an OpenDML file", file(header(0, 0, 0, true), true, index), true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case" + std::to_string(&c - cases) + ".avi");
        ASSERT_TRUE(rt::writeFile(path, c.data));
        for (const Split& split : Splits()) {
            SCOPED_TRACE(split.name);
            for (const int road : {0, 1, 2}) {
                SCOPED_TRACE(road == 0 ? "parser alone" : road == 1 ? "stream handle" : "index read ahead");
                const std::vector<Bytes> blocks = split.cut(c.data);
                const AviRun run = road == 1 ? RunHandle(blocks) : RunParser(blocks, true, road == 2 ? path : "");
                const LostCount n = CountLost(run);
                EXPECT_EQ(c.cut ? 7 : 11, n.video);
                EXPECT_EQ(c.cut ? 3 : 5, n.audio);
                EXPECT_EQ(c.lostVideo, n.lostVideo);
                EXPECT_EQ(c.lostAudio, n.lostAudio);
                // The marks before the last frame, of the chunks 5 to 10.
                LostCount early;
                bool last = true;
                for (auto f = run.frames.rbegin(); f != run.frames.rend(); ++f) {
                    last = last && f->validity == FRAME_LOST_MARK;
                    if (!last && f->validity == FRAME_LOST_MARK) {
                        (f->frameType == FRAME_TYPE_VIDEO ? early.lostVideo : early.lostAudio) += f->lostFrames;
                    }
                }
                const bool placed = road == 2 && c.placed;
                EXPECT_EQ(placed ? 4 : 0, early.lostVideo);
                EXPECT_EQ(placed ? 2 : 0, early.lostAudio);
            }
        }
    }
}

// The frames a file front end indexes: where each payload lies, its kind
// and its time.
struct IndexedFrames : IIndexCallBack {
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*) override
    {
        AviFrame f = Summary(*frame);
        f.bodyPos = entry->bodyFilePos;
        frames.push_back(f);
        return 0;
    }
    int OnParseEnd(LQFileStatistics*) override { return 0; }
    std::vector<AviFrame> frames;
};

// Four seconds of ffmpeg's AVI with the middle two fifths of its movie data
// cut out (header and index kept; from a byte inside a chunk to another, or
// whole chunks), or cut off at three fifths: the frames marked lost are those
// ffprobe finds missing, within two (a chunk cut in half), for pictures and
// for audio counted in chunks (MP3), in samples of one byte (G.711) and of two
// (PCM); the whole file marks nothing. With the legacy index read ahead (the
// parser as the file front end runs it, and the front end itself), every
// frame after a stretch cut out keeps the time ffprobe gives it in the whole
// file, the frames lost are marked at the cut, and the counts stay the same.
TEST(AviDamaged, CutFilesMarkTheFramesFfprobeFindsMissing)
{
    static rt::TempDir dir("avicut");
    const struct {
        const char* name;
        std::vector<std::string> encode;
    } recipes[] = {
        {"h264_mulaw", {"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "pcm_mulaw"}},
        {"mjpeg_pcm16", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"}},
        {"xvid_mp3", {"-c:v", "mpeg4", "-vtag", "xvid", "-g", "12", "-c:a", "libmp3lame", "-b:a", "32k"}},
    };
    auto probe = [](const std::string& path) {
        LostCount n;
        for (const ProbedPacket& p : ProbePackets(path)) {
            ++(p.kind == "video" ? n.video : n.audio);
        }
        return n;
    };
    for (const auto& r : recipes) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = Join(VideoSource(4.0, "160x120"), AudioSource(4.0));
        args.insert(args.end(), r.encode.begin(), r.encode.end());
        args.insert(args.end(), {"-f", "avi"});
        const Bytes whole = MakeSample(dir, std::string(r.name) + ".avi", args);
        ASSERT_FALSE(whole.empty());
        const std::string movi = "movi";
        const std::string idx1 = "idx1";
        const size_t moviAt = size_t(std::search(whole.begin(), whole.end(), movi.begin(), movi.end()) - whole.begin());
        const size_t indexAt = size_t(std::search(whole.begin(), whole.end(), idx1.begin(), idx1.end()) - whole.begin());
        ASSERT_LT(moviAt, indexAt);
        ASSERT_LT(indexAt, whole.size());
        const size_t span = indexAt - moviAt;
        // Where the chunks of the movie data start, for a cut of whole chunks.
        std::vector<size_t> starts;
        for (size_t at = moviAt + 4; at + 8 <= indexAt;) {
            starts.push_back(at);
            const uint32_t size = uint32_t(whole[at + 4]) | uint32_t(whole[at + 5]) << 8 |
                                  uint32_t(whole[at + 6]) << 16 | uint32_t(whole[at + 7]) << 24;
            at += 8 + size + (size & 1);
        }
        auto chunkFrom = [&](size_t at) { return *std::lower_bound(starts.begin(), starts.end(), at); };
        auto cutOut = [&](size_t from, size_t to) {
            Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(from));
            b.insert(b.end(), whole.begin() + static_cast<std::ptrdiff_t>(to), whole.end());
            return b;
        };
        const size_t byteFrom = moviAt + span * 3 / 10;
        const size_t byteTo = moviAt + span * 7 / 10;
        const std::string wholePath = dir.file(std::string(r.name) + ".avi");
        const LostCount all = probe(wholePath);
        std::map<long, ProbedPacket> source;
        for (const ProbedPacket& p : ProbePackets(wholePath)) {
            source[p.pos] = p;
        }
        const struct {
            const char* name;
            Bytes data;
            size_t from;  // the stretch cut out of the whole file; from == to: none
            size_t to;
            bool indexed;  // the legacy index is there to read ahead
        } variants[] = {
            {"whole", whole, 0, 0, true},
            {"middle cut out", cutOut(byteFrom, byteTo), byteFrom, byteTo, true},
            {"whole chunks cut out of the middle", cutOut(chunkFrom(byteFrom), chunkFrom(byteTo)), chunkFrom(byteFrom),
             chunkFrom(byteTo), true},
            {"cut off", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5)), 0, 0,
             false},
        };
        for (const auto& v : variants) {
            SCOPED_TRACE(v.name);
            const std::string path = dir.file(std::string(r.name) + "_" + std::to_string(&v - variants) + ".avi");
            ASSERT_TRUE(rt::writeFile(path, v.data));
            const LostCount kept = probe(path);
            if (&v != variants) {
                ASSERT_GT(all.video - kept.video, 20);
                ASSERT_GT(all.audio - kept.audio, 5);
            }
            const std::vector<Bytes> blocks = RandomSplit(v.data, 21, 5000);
            for (const int road : {0, 1, 2}) {
                if (road == 2 && !v.indexed) {
                    continue;
                }
                SCOPED_TRACE(road == 0 ? "parser alone" : road == 1 ? "stream handle" : "index read ahead");
                const AviRun run = road == 1 ? RunHandle(blocks) : RunParser(blocks, true, road == 2 ? path : "");
                const LostCount n = CountLost(run);
                EXPECT_NEAR(all.video - kept.video, n.lostVideo, 2);
                EXPECT_NEAR(all.audio - kept.audio, n.lostAudio, 2);
                if (&v == variants) {
                    EXPECT_EQ(0, n.lostVideo + n.lostAudio);
                }
                if (road != 2 || v.from == v.to) {
                    continue;
                }
                // The frames lost are marked before the first frame after the cut.
                LostCount atCut;
                bool after = false;
                for (const AviFrame& f : run.frames) {
                    after = after || (f.validity == FRAME_VALID && f.bodyPos >= int64_t(v.from));
                    if (!after && f.validity == FRAME_LOST_MARK) {
                        (f.frameType == FRAME_TYPE_VIDEO ? atCut.lostVideo : atCut.lostAudio) += f.lostFrames;
                    }
                }
                EXPECT_NEAR(all.video - kept.video, atCut.lostVideo, 2);
                EXPECT_NEAR(all.audio - kept.audio, atCut.lostAudio, 2);
            }
            if (!v.indexed) {
                continue;
            }
            // Every frame kept at its time in the whole file, through the
            // parser with the index and through the file front end.
            IndexedFrames indexed;
            std::unique_ptr<IFileAnalzyer> front = CreateFileObject(STREAM_TYPE_AVI);
            ASSERT_TRUE(front != nullptr);
            LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
            ASSERT_EQ(0, front->ParseFile(file, &indexed));
            const AviRun placed = RunParser(blocks, true, path);
            // A stream handle told the file's path reads the index ahead as
            // well; told a path that is no regular file, it does not.
            const std::string fifo = dir.file("not_a_file");
            ::unlink(fifo.c_str());
            ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
            const AviRun plain = RunHandle(blocks);
            const struct {
                const char* path;
                const AviRun& like;
            } told[] = {{path.c_str(), placed}, {fifo.c_str(), plain}, {"/nonexistent/x.avi", plain}};
            for (const auto& t : told) {
                SCOPED_TRACE(t.path);
                const AviRun handled = RunHandle(blocks, t.path);
                ASSERT_EQ(t.like.frames.size(), handled.frames.size());
                for (size_t i = 0; i < handled.frames.size(); ++i) {
                    ASSERT_EQ(t.like.frames[i], handled.frames[i]) << i;
                    ASSERT_EQ(t.like.frames[i].lostFrames, handled.frames[i].lostFrames) << i;
                }
            }
            for (const std::vector<AviFrame>* frames : {&placed.frames, static_cast<const std::vector<AviFrame>*>(&indexed.frames)}) {
                SCOPED_TRACE(frames == &placed.frames ? "parser" : "file front end");
                int64_t afterCut[2] = {0, 0};
                for (const AviFrame& f : *frames) {
                    if (f.validity != FRAME_VALID) {
                        continue;
                    }
                    const long at = static_cast<long>(f.bodyPos < int64_t(v.from) ? f.bodyPos : f.bodyPos + int64_t(v.to - v.from));
                    const auto found = source.find(at);
                    ASSERT_NE(source.end(), found) << f.bodyPos;
                    SCOPED_TRACE(at);
                    const bool video = f.frameType == FRAME_TYPE_VIDEO;
                    EXPECT_EQ(found->second.kind, video ? "video" : "audio");
                    EXPECT_NEAR(found->second.sourceMs, f.timestamp, 1.01);
                    afterCut[video ? 0 : 1] += v.from != v.to && f.bodyPos >= int64_t(v.from) ? 1 : 0;
                }
                if (v.from != v.to) {
                    EXPECT_GT(afterCut[0], 20);
                    EXPECT_GT(afterCut[1], 5);
                }
            }
        }
    }
}

// A damaged compression FOURCC in the bitmap header: the stream header's
// handler still names the codec, and the pictures keep it.
TEST(AviDamaged, AnUnknownCompressionFallsBackOnTheStreamHandler)
{
    const Sample& s = MakeAvi(RecipeNamed("mpeg4_aac"));
    ASSERT_FALSE(s.data.empty());
    const AviRun reference = RunParser({s.data});
    Bytes damaged = s.data;
    const Bytes strf = Text("strf");
    const auto at = std::search(damaged.begin(), damaged.end(), strf.begin(), strf.end());
    ASSERT_NE(at, damaged.end());
    // The compression follows the chunk header and five header fields.
    at[8 + 16 + 2] = '?';
    const AviRun run = RunParser({damaged});
    ASSERT_EQ(reference.frames.size(), run.frames.size());
    size_t pictures = 0;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        if (run.frames[i].frameType == FRAME_TYPE_VIDEO && reference.frames[i].encodeType == 1) {
            ++pictures;
            EXPECT_EQ(run.frames[i].encodeType, reference.frames[i].encodeType) << i;
        }
    }
    EXPECT_GT(pictures, 0u);
}

// A picture whose header damage took (no VOP start code left) is still a
// picture: it keeps the kind its chunk code tells ("dc": predicted), so that
// targets that need a picture type carry it.
TEST(AviDamaged, APictureWithoutAHeaderKeepsItsChunkKind)
{
    const Sample& s = MakeAvi(RecipeNamed("mpeg4_aac"));
    ASSERT_FALSE(s.data.empty());
    const AviRun reference = RunParser({s.data});
    Bytes damaged = s.data;
    const Bytes vop = {0, 0, 1, 0xB6};
    // The second picture's VOP start code.
    auto at = std::search(damaged.begin(), damaged.end(), vop.begin(), vop.end());
    ASSERT_NE(at, damaged.end());
    at = std::search(at + 4, damaged.end(), vop.begin(), vop.end());
    ASSERT_NE(at, damaged.end());
    at[3] = 0x3C;
    const AviRun run = RunParser({damaged});
    ASSERT_EQ(reference.frames.size(), run.frames.size());
    int pictures = 0;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        if (run.frames[i].frameType != FRAME_TYPE_VIDEO) {
            continue;
        }
        SCOPED_TRACE(i);
        EXPECT_EQ(run.frames[i].subType, pictures++ == 1 ? Tavemo::Media::kSubP : reference.frames[i].subType);
    }
    EXPECT_GT(pictures, 2);
}

// A damaged size must not make the parser wait for bytes that never come:
// the frames after it still arrive, and the input held stays small.
TEST(AviDamaged, HugeSizesDoNotStallTheStream)
{
    const Bytes frames = Cat({ThreeFrames(), Chunk("00dc", Payload(100))});
    const struct {
        const char* name;
        Bytes data;
        size_t wantFrames;
    } rows[] = {
        {"header list larger than anything",
         Cat({Text("RIFF"), LE32(0xFFFFFFF0u), Text("AVI "), Text("LIST"), LE32(0x7FFFFFF0u), Text("hdrl"), frames}), 4},
        {"frame chunk of 2 GB", Avi(PlainHeader(), Movi(Cat({ChunkSized("00dc", 0x7FFFFFF0u, Payload(50)), frames}))), 5},
        {"padding of 4 GB", Avi(PlainHeader(), Movi(Cat({ChunkSized("JUNK", 0xFFFFFFF0u, Payload(50, 0)), frames}))),
         4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Followed by much more data than the header search holds.
        Bytes data = row.data;
        for (int i = 0; i < 50; ++i) {
            data = Cat({data, Chunk("00dc", Payload(100000))});
        }
        const AviRun run = RunParser(SplitBlocks(data, 102400));
        EXPECT_GE(run.frames.size(), row.wantFrames + 50);
        EXPECT_LT(run.remain, 200000u);
    }
}

// ---------------------------------------------------------------- end to end

std::string RemuxFileTool()
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    return path.substr(0, path.rfind('/') + 1) + "remux-file";
}

struct Counts {
    std::string videoCodec;
    std::string audioCodec;
    long videoFrames = 0;
    long audioPackets = 0;
};

Counts CountStreams(const std::string& path)
{
    const nlohmann::json j = rt::ffprobeJson(
        {"-count_frames", "-count_packets", "-show_entries", "stream=codec_type,codec_name,nb_read_frames,nb_read_packets", path});
    Counts c;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") == "video") {
            c.videoCodec = s.value("codec_name", "");
            c.videoFrames = std::stol(s.value("nb_read_frames", "0"));
        } else if (s.value("codec_type", "") == "audio") {
            c.audioCodec = s.value("codec_name", "");
            c.audioPackets = std::stol(s.value("nb_read_packets", "0"));
        }
    }
    return c;
}

TEST(AviEndToEnd, RemuxFileToTsAndMp4)
{
    const std::string tool = RemuxFileTool();
    ASSERT_EQ(0, access(tool.c_str(), X_OK)) << tool << " is built with the tree";
    rt::TempDir dir("avie2e");
    // B-frames are left out: AVI keeps no presentation times, so a stream
    // with them cannot be given its times on the way out.
    const struct {
        const char* recipe;
        const char* target;
        const char* audioCodec;  // as ffprobe names it in the output
    } rows[] = {
        {"h264_aac", "ts", "aac"},
        {"h264_aac", "mp4", "aac"},
        {"mpeg4_aac", "ts", "aac"},
        {"mpeg4_aac", "mp4", "aac"},
        {"mpeg4_mp2_stereo", "ts", "mp2"},
        {"mpeg4_mp2_stereo", "mp4", "mp3"},  // MPEG-1 audio in MP4 is one object type for all layers
        {"mjpeg_alaw", "mp4", "pcm_alaw"},
    };
    for (const auto& row : rows) {
        const Recipe& r = RecipeNamed(row.recipe);
        SCOPED_TRACE(std::string(r.name) + " to " + row.target);
        const Sample& s = MakeAvi(r);
        ASSERT_FALSE(s.data.empty());
        const Counts source = CountStreams(s.path);
        const std::vector<ProbedPacket> packets = ProbePackets(s.path);
        const long audioBeforeVideo = std::find_if(packets.begin(), packets.end(), [](const ProbedPacket& p) {
                                          return p.kind == "video";
                                      }) - packets.begin();
        const std::string out = dir.file(std::string(r.name) + "." + row.target);
        const rt::ProcessResult run = rt::runProcess({"timeout", "120", tool, s.path, out, row.target});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", run.err);
        const Counts converted = CountStreams(out);
        EXPECT_EQ(source.videoCodec, converted.videoCodec);
        EXPECT_EQ(row.audioCodec, converted.audioCodec);
        EXPECT_EQ(source.videoFrames, converted.videoFrames);
        // MP4 starts with the first picture: sound before it is not written.
        EXPECT_LE(converted.audioPackets, source.audioPackets);
        EXPECT_GE(converted.audioPackets, source.audioPackets - audioBeforeVideo);
        EXPECT_EQ("", rt::ffmpegDecodeErrors(out));
    }
}

}  // namespace
