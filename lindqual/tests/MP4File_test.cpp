// The MP4/MOV/3GP file front end against ffprobe: ffmpeg-made files of many
// codecs and layouts, and those our own MP4 writer makes, give the index
// ffprobe sees (count, key flags, presentation and decoding times, sizes,
// positions), frames carry the file's bytes behind the parameter-set or ADTS
// prefix, and damaged box trees end the parse instead of hanging.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileAnalzyer/FileParserTable.h"
#include "FileAnalzyer/MP4/MP4File.h"
#include "FileAnalzyer/MP4/StblBoxes.h"
#include "FileAnalzyer/MP4/TrackBox.h"
#include "LQStreamTestSupport.h"
#include "StreamTypeCode.h"

namespace {

using namespace lqtest;

// ----------------------------------------------------------------- fixtures

std::string ScratchFile(const std::string& name)
{
    const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/fixtures";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// Made once per build tree; parallel test processes share it (written under
// a private name, then renamed).
std::string Fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs)
{
    return rt::cachedFixture(name, ffmpegArgs);
}

std::vector<std::string> Sources(double seconds, const std::string& size = "320x240")
{
    const std::string d = std::to_string(seconds);
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + d, "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=" + d};
}

struct Recipe {
    const char* name;  // file name; its extension names the container
    std::vector<std::string> args;
    int videoEncode;
    int audioEncode;
    int rotation = 0;
    // When set, `args` make this source, and the file is what our own MP4
    // writer makes of it (remux-file).
    const char* ourWriterFrom = nullptr;
    // Bytes of each NAL length: other than 4, the ffmpeg-made file is
    // rewritten to lengths of this size (its avcC or hvcC saying so).
    int nalLengthSize = 4;
};

const std::vector<Recipe>& Recipes()
{
    static const std::vector<Recipe> recipes = {
        {"h264_aac.mp4",
         Join(Sources(2), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         4, 26},
        {"h264b_aac_faststart.mp4",
         Join(Sources(2), {"-c:v", "libx264", "-bf", "3", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags",
                           "+faststart", "-f", "mp4"}),
         4, 26},
        {"h265_aac.mp4",
         Join(Sources(2), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:keyint=25",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         12, 26},
        {"mpeg4_mp3.mp4", Join(Sources(2), {"-c:v", "mpeg4", "-q:v", "5", "-g", "25", "-c:a", "libmp3lame", "-f", "mp4"}),
         1, 33},
        {"mjpeg_alaw.mov",
         Join(Sources(2), {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_alaw", "-ar", "8000", "-f",
                           "mov"}),
         3, 14},
        {"h264_aac.3gp",
         Join(Sources(2, "176x144"), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                      "-ar", "16000", "-f", "3gp"}),
         4, 26},
        // B pictures: composition offsets, and an edit list that starts
        // presentation at the first picture; negative offsets in a version 1
        // "ctts" (decoding times move back instead).
        {"h264_bf2_aac.mov",
         Join(Sources(2), {"-c:v", "libx264", "-threads", "1", "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p", "-c:a",
                           "aac", "-f", "mov"}),
         4, 26},
        {"h264_bf3_pyramid_negative_cts.mp4",
         Join(Sources(2), {"-c:v", "libx264", "-threads", "1", "-bf", "3", "-x264-params", "b-pyramid=normal", "-g",
                           "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "negative_cts_offsets", "-f",
                           "mp4"}),
         4, 26},
        {"h264_two_aac.mp4",
         Join(Join(Sources(2), {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100:duration=2"}),
              {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt",
               "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         4, 26},
        // Audio that starts half a second late: an empty edit delays it.
        {"h264_bf2_late_aac.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-itsoffset", "0.5", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-threads", "1", "-bf", "2", "-g", "25",
          "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"},
         4, 26},
        // Our own writer: a 64-bit mdat size, "co64", an edit list, and a
        // version 1 movie header when a time needs 64 bits (a source
        // without dates gives such a creation time).
        {"ours_h264_aac.mp4",
         Join(Sources(2, "160x120"), {"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "25", "-pix_fmt",
                                      "yuv420p", "-c:a", "aac", "-f", "mpegts"}),
         4, 26, 0, "ours_src_h264_aac.ts"},
        {"ours_h265.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx265", "-preset", "ultrafast",
          "-x265-params", "log-level=error:pools=1:bframes=0:keyint=25", "-pix_fmt", "yuv420p", "-f", "mpegts"},
         12, 26, 0, "ours_src_h265.ts"},
        {"ours_mjpeg_alaw.mp4",
         Join(Sources(2, "160x120"), {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_alaw", "-ar",
                                      "8000", "-f", "avi"}),
         3, 14, 0, "ours_src_mjpeg_alaw.avi"},
        // The lower sampling rates of MPEG-2 audio have an object type of
        // their own, which still carries Layer III or Layer II.
        {"mpeg4_mp3_16k.mp4",
         Join(Sources(2, "160x120"), {"-c:v", "mpeg4", "-q:v", "5", "-g", "25", "-c:a", "libmp3lame", "-ar", "16000",
                                      "-f", "mp4"}),
         1, 33},
        {"mpeg4_mp2_24k.mp4",
         Join(Sources(2, "160x120"), {"-c:v", "mpeg4", "-q:v", "5", "-g", "25", "-c:a", "mp2", "-ar", "24000", "-f",
                                      "mp4"}),
         1, 31},
        // NAL lengths of 2 bytes (lengthSizeMinusOne 1), which the samples
        // are walked and turned into start codes by.
        {"h264_aac_nal2.mp4",
         Join(Sources(2), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         4, 26, 0, nullptr, 2},
        {"h265_aac_nal2.mp4",
         Join(Sources(2), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:keyint=25",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         12, 26, 0, nullptr, 2},
    };
    return recipes;
}

// Written afresh by every test process (the writer may have changed since
// a cached copy was made).
std::string OurMp4(const std::string& name, const std::string& source)
{
    static rt::TempDir dir("ourmp4");
    static std::map<std::string, std::string> made;
    const auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string out = dir.file(name);
    const rt::ProcessResult r = rt::runProcess({"timeout", "120", REMUXEL_REMUX_FILE, source, out, "mp4"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    if (r.exitCode != 0)
        return std::string();
    made[name] = out;
    return out;
}

// The ffmpeg-made file with NAL lengths of another size, written afresh by
// every test process.
std::string ShortNalLengths(const Recipe& r)
{
    static rt::TempDir dir("nallengths");
    const std::string source = Fixture(std::string("nal4_") + r.name, r.args);
    const Bytes rewritten = rt::mp4WithNalLengthSize(rt::readFile(source), r.nalLengthSize);
    EXPECT_FALSE(rewritten.empty()) << r.name;
    const std::string out = dir.file(r.name);
    return !rewritten.empty() && rt::writeFile(out, rewritten) ? out : std::string();
}

std::string MakeRecipe(const Recipe& r)
{
    if (r.nalLengthSize != 4)
        return ShortNalLengths(r);
    if (r.ourWriterFrom == nullptr)
        return Fixture(r.name, r.args);
    const std::string source = Fixture(r.ourWriterFrom, r.args);
    return source.empty() ? source : OurMp4(r.name, source);
}

// The first recipe with a track matrix of 90 degrees (b = 1, a = 0): ffmpeg's
// "rotate" tag counts the other way round, so it is asked for 270.
std::string RotatedFile()
{
    const std::string source = MakeRecipe(Recipes()[0]);
    if (source.empty())
        return source;
    return Fixture("rotated-matrix90.mp4", {"-i", source, "-c", "copy", "-metadata:s:v:0", "rotate=270", "-f", "mp4"});
}

// ------------------------------------------------------------ what ffprobe sees

struct Packet {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t size = 0;
    int64_t pos = 0;
    bool key = false;
};

struct ProbedStream {
    std::string type;
    int64_t timescale = 1;
    Bytes extradata;
    std::vector<Packet> packets;
};

Bytes ParseHexDump(const std::string& text)
{
    Bytes out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string hexPart = line.substr(colon + 2, 39);
        std::string digits;
        for (char c : hexPart)
            if (c != ' ')
                digits += c;
        const Bytes b = rt::unhex(digits);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<ProbedStream> Probe(const std::string& path)
{
    std::vector<ProbedStream> streams;
    const nlohmann::json s =
        rt::ffprobeJson({"-show_data", "-show_entries", "stream=index,codec_type,time_base,extradata", path});
    for (const auto& st : s.value("streams", nlohmann::json::array())) {
        ProbedStream p;
        p.type = st.value("codec_type", "");
        const std::string tb = st.value("time_base", "1/1");
        p.timescale = std::stoll(tb.substr(tb.find('/') + 1));
        p.extradata = ParseHexDump(st.value("extradata", ""));
        streams.push_back(p);
    }
    const nlohmann::json j =
        rt::ffprobeJson({"-show_packets", "-show_entries", "packet=stream_index,pts,dts,size,pos,flags", path});
    for (const auto& pk : j.value("packets", nlohmann::json::array())) {
        const size_t index = pk.value("stream_index", 0);
        if (index >= streams.size())
            continue;
        Packet p;
        p.dts = pk.contains("dts") ? pk["dts"].get<int64_t>() : 0;
        p.pts = pk.contains("pts") ? pk["pts"].get<int64_t>() : p.dts;
        p.size = std::stoll(pk.value("size", "0"));
        p.pos = std::stoll(pk.value("pos", "-1"));
        p.key = pk.value("flags", "").find('K') != std::string::npos;
        streams[index].packets.push_back(p);
    }
    return streams;
}

// The parameter sets of an avcC or hvcC record, each behind a start code.
Bytes AnnexBParameterSets(const Bytes& ed, bool hevc)
{
    Bytes out;
    auto add = [&](size_t at, size_t n) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), ed.begin() + static_cast<long>(at), ed.begin() + static_cast<long>(at + n));
    };
    size_t p = 0;
    if (!hevc) {
        if (ed.size() < 7)
            return out;
        p = 5;
        for (int kind = 0; kind < 2 && p < ed.size(); ++kind) {
            const int count = kind == 0 ? (ed[p] & 31) : ed[p];
            ++p;
            for (int i = 0; i < count && p + 2 <= ed.size(); ++i) {
                const size_t n = (ed[p] << 8) | ed[p + 1];
                add(p + 2, n);
                p += 2 + n;
            }
        }
        return out;
    }
    if (ed.size() < 23)
        return out;
    const int arrays = ed[22];
    p = 23;
    for (int a = 0; a < arrays && p + 3 <= ed.size(); ++a) {
        const int count = (ed[p + 1] << 8) | ed[p + 2];
        p += 3;
        for (int i = 0; i < count && p + 2 <= ed.size(); ++i) {
            const size_t n = (ed[p] << 8) | ed[p + 1];
            add(p + 2, n);
            p += 2 + n;
        }
    }
    return out;
}

// NAL lengths of lengthSize bytes to 4-byte start codes, as a decoder of
// Annex B streams wants.
Bytes ToStartCodes(const Bytes& sample, int lengthSize)
{
    Bytes out;
    size_t p = 0;
    while (p + static_cast<size_t>(lengthSize) <= sample.size()) {
        size_t n = 0;
        for (int i = 0; i < lengthSize; ++i)
            n = (n << 8) | sample[p + static_cast<size_t>(i)];
        if (n == 0 || p + static_cast<size_t>(lengthSize) + n > sample.size())
            break;
        out.insert(out.end(), {0, 0, 0, 1});
        p += static_cast<size_t>(lengthSize);
        out.insert(out.end(), sample.begin() + static_cast<long>(p), sample.begin() + static_cast<long>(p + n));
        p += n;
    }
    out.insert(out.end(), sample.begin() + static_cast<long>(p), sample.end());
    return out;
}

// True when a sample of 4-byte start codes holds a sequence parameter set.
bool HoldsH264Sps(const Bytes& annexB)
{
    for (size_t p = 0; p + 4 < annexB.size(); ++p)
        if (annexB[p] == 0 && annexB[p + 1] == 0 && annexB[p + 2] == 1 && (annexB[p + 3] & 0x1F) == 7)
            return true;
    return false;
}

// ------------------------------------------------------------ our front end

struct Indexed {
    LQIndexEntry entry;
    FrameSummary frame;
    int32_t timestamp;
    int32_t compositionOffset;
    uint8_t audioTrack;
    uint8_t rotation;
    int32_t frameLength;
    int32_t lostFrames;
};

class Sink : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*) override
    {
        frames.push_back({*entry, Summarise(*frame), frame->timestamp, frame->compositionOffset, frame->macurchannel,
                          frame->rotationangle, frame->frameLength, frame->lostFrames});
        return answer;
    }
    int OnParseEnd(LQFileStatistics* s) override
    {
        statistics = *s;
        endBeforeFrame = frames.empty();
        ++ends;
        return 0;
    }
    std::vector<Indexed> frames;
    LQFileStatistics statistics{};
    int ends = 0;
    bool endBeforeFrame = false;
    int answer = 0;
};

struct Parsed {
    int result = -1;
    Sink sink;
    std::unique_ptr<CMP4File> frontEnd = std::make_unique<CMP4File>();
};

std::unique_ptr<Parsed> ParsePath(const std::string& path)
{
    auto p = std::make_unique<Parsed>();
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    p->result = p->frontEnd->ParseFile(file, &p->sink);
    return p;
}

// Milliseconds of a time in units of 1/timescale s, rounded down (times
// before 0 too).
int64_t FloorMs(int64_t t, int64_t timescale)
{
    const int64_t scaled = t * 1000;
    return scaled / timescale - (scaled % timescale != 0 && scaled < 0 ? 1 : 0);
}

// Checks every stream of the file against ffprobe: the frames of each track
// in order, their positions, sizes, key flags, presentation and decoding
// times, and their bytes (the prefix, then the sample as the file holds it).
// Our times are ffprobe's, all moved later together when ffprobe's earliest
// decoding time lies before 0.
void ExpectIndexEqualsFfprobe(const std::string& path, const Parsed& parsed, const Recipe* recipe)
{
    const Bytes file = rt::readFile(path);
    const std::vector<ProbedStream> streams = Probe(path);
    std::vector<const ProbedStream*> video, audio;
    for (const ProbedStream& s : streams)
        (s.type == "video" ? video : audio).push_back(&s);
    ASSERT_EQ(1u, video.size());
    std::map<int, std::vector<const Indexed*>> ours;  // 0 video, 1 + n audio track n
    int64_t lastTime = INT64_MIN;
    for (const Indexed& f : parsed.sink.frames) {
        ours[f.frame.frameType == 1 ? 0 : 1 + f.audioTrack].push_back(&f);
        const int64_t decoded = int64_t(f.timestamp) - f.compositionOffset;
        EXPECT_GE(decoded, lastTime) << "frames come in decoding order across tracks";
        lastTime = decoded;
    }
    EXPECT_EQ(1, parsed.sink.ends);
    EXPECT_TRUE(parsed.sink.endBeforeFrame) << "statistics come before the first frame";
    EXPECT_EQ(video[0]->packets.size(), parsed.sink.statistics.videoFrameCount);
    int64_t move = 0;
    for (const ProbedStream& s : streams)
        if (!s.packets.empty())
            move = std::max(move, -FloorMs(s.packets[0].dts, s.timescale));
    for (size_t s = 0; s < 1 + audio.size(); ++s) {
        const ProbedStream& probed = s == 0 ? *video[0] : *audio[s - 1];
        const std::vector<const Indexed*>& mine = ours[static_cast<int>(s)];
        SCOPED_TRACE("stream " + std::to_string(s) + " " + probed.type);
        const bool chunked = recipe && s > 0 && recipe->audioEncode == 14;
        if (chunked) {
            // A-law stored a byte a sample is delivered a chunk a frame: the
            // frames cover exactly the bytes of ffprobe's packets.
            int64_t ourBytes = 0, theirBytes = 0;
            for (const Indexed* f : mine) {
                ourBytes += static_cast<int64_t>(f->frame.frame.size());
                const Bytes expect(file.begin() + f->entry.frameFilePos,
                                   file.begin() + f->entry.frameFilePos + static_cast<long>(f->frame.frame.size()));
                EXPECT_EQ(expect, f->frame.frame);
            }
            for (const Packet& p : probed.packets)
                theirBytes += p.size;
            EXPECT_EQ(theirBytes, ourBytes);
            ASSERT_FALSE(mine.empty());
            EXPECT_EQ(probed.packets[0].pos, mine[0]->entry.frameFilePos);
            continue;
        }
        ASSERT_EQ(probed.packets.size(), mine.size());
        const Bytes parameterSets =
            recipe && s == 0 && (recipe->videoEncode == 4 || recipe->videoEncode == 12)
                ? AnnexBParameterSets(probed.extradata, recipe->videoEncode == 12)
                : probed.extradata;
        for (size_t i = 0; i < mine.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Packet& p = probed.packets[i];
            const Indexed& f = *mine[i];
            EXPECT_EQ(p.pos, f.entry.frameFilePos);
            EXPECT_EQ(p.pos, f.entry.bodyFilePos);
            EXPECT_EQ(FloorMs(p.pts, probed.timescale) + move, f.timestamp);
            EXPECT_EQ(FloorMs(p.pts, probed.timescale) - FloorMs(p.dts, probed.timescale), f.compositionOffset);
            EXPECT_EQ(15, f.frame.streamType);
            EXPECT_EQ(0, f.frame.validity);
            Bytes sample(file.begin() + p.pos, file.begin() + p.pos + p.size);
            Bytes expect;
            if (s == 0) {
                EXPECT_EQ(p.key, f.frame.subType == 0 || f.frame.subType == 8);
                if (recipe && recipe->videoEncode == 3) {
                    EXPECT_EQ(8, f.frame.subType);
                }
                // H.264 pictures that carry their own sequence parameter set
                // (as those of a transport stream do) get no second one.
                const bool h264 = recipe && recipe->videoEncode == 4;
                if (recipe && (recipe->videoEncode == 4 || recipe->videoEncode == 12))
                    sample = ToStartCodes(sample, recipe->nalLengthSize);
                if (f.frame.subType == 0 && !(h264 && HoldsH264Sps(sample)))
                    expect = parameterSets;
                if (recipe) {
                    EXPECT_EQ(recipe->videoEncode, f.frame.encodeType);
                }
                EXPECT_GT(f.frame.width, 0);
            } else {
                if (recipe && recipe->audioEncode == 26) {
                    // ADTS: sync word, frame length = header + payload.
                    ASSERT_GE(f.frame.frame.size(), 7u);
                    EXPECT_EQ(0xFF, f.frame.frame[0]);
                    EXPECT_EQ(0xF0, f.frame.frame[1] & 0xF6);
                    const size_t length = ((f.frame.frame[3] & 3) << 11) | (f.frame.frame[4] << 3) | (f.frame.frame[5] >> 5);
                    EXPECT_EQ(sample.size() + 7, length);
                    expect.assign(f.frame.frame.begin(), f.frame.frame.begin() + 7);
                }
                if (recipe) {
                    EXPECT_EQ(recipe->audioEncode, f.frame.encodeType);
                }
            }
            expect.insert(expect.end(), sample.begin(), sample.end());
            EXPECT_EQ(expect, f.frame.frame);
            EXPECT_EQ(f.frame.frame, f.frame.body);
        }
    }
}

class Mp4Recipes : public ::testing::TestWithParam<size_t> {};

TEST_P(Mp4Recipes, IndexEqualsFfprobeAndFramesCarryTheFilesBytes)
{
    const Recipe& r = Recipes()[GetParam()];
    SCOPED_TRACE(r.name);
    const std::string path = MakeRecipe(r);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<Parsed> parsed = ParsePath(path);
    ASSERT_EQ(0, parsed->result);
    ExpectIndexEqualsFfprobe(path, *parsed, &r);
    int percent = -1;
    EXPECT_EQ(0, parsed->frontEnd->GetProgress(&percent));
    EXPECT_EQ(100, percent);

    // Reading back by index gives the frames the parse handed out.
    const std::vector<Indexed>& frames = parsed->sink.frames;
    int count = 0;
    EXPECT_EQ(0, parsed->frontEnd->GetIndexCount(-1, &count));
    EXPECT_EQ(static_cast<int>(frames.size()), count);
    for (size_t i = 0; i < frames.size(); i += 7) {
        SCOPED_TRACE(i);
        FrameRecord fr{};
        EXPECT_EQ(0, parsed->frontEnd->GetFrameByIndex(&frames[i].entry, &fr, nullptr));
        EXPECT_EQ(frames[i].frame, Summarise(fr));
        EXPECT_EQ(frames[i].audioTrack, fr.macurchannel);
        EXPECT_EQ(frames[i].timestamp, fr.timestamp);
        EXPECT_EQ(frames[i].compositionOffset, fr.compositionOffset);
    }
    int keys = 0, audioCount = 0;
    EXPECT_EQ(0, parsed->frontEnd->GetIndexCount(LQ_INDEX_VIDEO_SUB0, &keys));
    EXPECT_EQ(0, parsed->frontEnd->GetIndexCount(LQ_INDEX_AUDIO, &audioCount));
    std::vector<LQIndexEntry> list(frames.size());
    int listed = 0;
    EXPECT_EQ(0, parsed->frontEnd->GetIndexList(LQ_INDEX_AUDIO, list.data(), nullptr, static_cast<int>(list.size()), &listed));
    EXPECT_EQ(audioCount, listed);
    int expectKeys = 0, expectAudio = 0;
    for (const Indexed& f : frames) {
        expectKeys += f.frame.frameType == 1 && f.frame.subType == 0;
        expectAudio += f.frame.frameType == 2;
    }
    EXPECT_EQ(expectKeys, keys);
    EXPECT_EQ(expectAudio, audioCount);
    FrameRecord fr{};
    LQIndexEntry e{};
    EXPECT_EQ(LQ_LIST_EMPTY, parsed->frontEnd->GetFrameByNumber(count, &e, &fr, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4Recipes, ::testing::Range<size_t>(0, 17));

TEST(Mp4File, RotationAndTheSecondAudioTrack)
{
    const std::string path = RotatedFile();
    ASSERT_FALSE(path.empty());
    std::unique_ptr<Parsed> parsed = ParsePath(path);
    ASSERT_EQ(0, parsed->result);
    size_t videoFrames = 0;
    for (const Indexed& f : parsed->sink.frames) {
        if (f.frame.frameType == 1) {
            ++videoFrames;
            EXPECT_EQ(1, f.rotation) << "90 degrees";
        }
    }
    EXPECT_GT(videoFrames, 0u);

    // Two audio tracks: each frame says which track it came from.
    const std::string two = MakeRecipe(Recipes()[8]);
    std::unique_ptr<Parsed> both = ParsePath(two);
    ASSERT_EQ(0, both->result);
    int second = 0;
    for (const Indexed& f : both->sink.frames)
        second += f.frame.frameType == 2 && f.audioTrack == 1;
    EXPECT_GT(second, 0);
}

// Of a fragmented file the samples of the movie box are read; those of its
// movie fragments are not: after the frames, each fragment is named by a
// mark per track it holds, with the samples its runs count, so that every
// sample ffprobe finds is a frame or counted in a mark. ffmpeg's empty movie
// box states 2 as the next track ID, so that only its first track (the
// video) is read: the sound's samples go in marks of no kind.
TEST(Mp4File, MovieFragmentsAreMarkedAsNotRead)
{
    const std::string source = MakeRecipe(Recipes()[0]);
    ASSERT_FALSE(source.empty());
    for (const bool emptyMoov : {false, true}) {
        SCOPED_TRACE(emptyMoov ? "empty movie box" : "first fragment in the movie box");
        const std::string path =
            Fixture(emptyMoov ? "fragmented-empty-moov.mp4" : "fragmented.mp4",
                    {"-i", source, "-c", "copy", "-movflags", emptyMoov ? "+frag_keyframe+empty_moov" : "+frag_keyframe",
                     "-frag_duration", "1000000", "-f", "mp4"});
        ASSERT_FALSE(path.empty());
        std::unique_ptr<Parsed> parsed = ParsePath(path);
        ASSERT_EQ(0, parsed->result);
        int64_t read[3] = {0, 0, 0};
        int64_t marked[3] = {0, 0, 0};
        std::set<int32_t> parts;
        for (const Indexed& f : parsed->sink.frames) {
            const int type = f.frame.frameType;
            ASSERT_TRUE(type >= 0 && type <= 2) << type;
            if (f.frame.validity == FRAME_UNREAD_MARK) {
                EXPECT_EQ(0, f.frameLength);
                marked[type] += f.lostFrames;
                parts.insert(f.frame.sequence);
            } else {
                EXPECT_TRUE(parts.empty()) << "a frame after the marks";
                EXPECT_NE(0, type);
                ++read[type];
            }
        }
        int64_t packets = 0;
        for (const ProbedStream& s : Probe(path)) {
            packets += static_cast<int64_t>(s.packets.size());
            if (s.type == "video") {
                EXPECT_EQ(static_cast<int64_t>(s.packets.size()), read[1] + marked[1]);
            }
        }
        EXPECT_EQ(packets, read[1] + read[2] + marked[0] + marked[1] + marked[2]);
        EXPECT_EQ(emptyMoov ? 0 : 25, read[1]);
        EXPECT_GT(emptyMoov ? marked[0] : marked[2], 0);
        // One part a movie fragment, numbered from 0.
        const Bytes file = rt::readFile(path);
        size_t fragments = 0;
        for (size_t at = 0; at + 8 <= file.size();) {
            const size_t size = (size_t(file[at]) << 24) | (size_t(file[at + 1]) << 16) | (size_t(file[at + 2]) << 8) |
                                file[at + 3];
            fragments += std::memcmp(&file[at + 4], "moof", 4) == 0 ? 1 : 0;
            if (size < 8)
                break;
            at += size;
        }
        EXPECT_GT(fragments, 0u);
        EXPECT_EQ(fragments, parts.size());
        EXPECT_EQ(0, parts.empty() ? -1 : *parts.begin());
        EXPECT_EQ(static_cast<int32_t>(fragments) - 1, parts.empty() ? -1 : *parts.rbegin());
    }
}

// A sink that answers negatively stops later audio samples from being read;
// they are still indexed with the ADTS header counted in their length.
TEST(Mp4File, NegativeSinkAnswerStopsAudioReads)
{
    const std::string path = MakeRecipe(Recipes()[0]);
    ASSERT_FALSE(path.empty());
    auto parsed = std::make_unique<Parsed>();
    parsed->sink.answer = -1;
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    ASSERT_EQ(0, parsed->frontEnd->ParseFile(file, &parsed->sink));
    std::unique_ptr<Parsed> normal = ParsePath(path);
    ASSERT_EQ(normal->sink.frames.size(), parsed->sink.frames.size());
    bool sawAudioAfterFirst = false;
    for (size_t i = 1; i < parsed->sink.frames.size(); ++i) {
        const Indexed& f = parsed->sink.frames[i];
        const Indexed& n = normal->sink.frames[i];
        EXPECT_EQ(n.frameLength, f.frameLength);
        if (f.frame.frameType == 2) {
            sawAudioAfterFirst = true;
            EXPECT_TRUE(f.frame.frame.empty()) << "no audio bytes read";
        } else {
            EXPECT_EQ(n.frame.frame, f.frame.frame) << "video is still read";
        }
    }
    EXPECT_TRUE(sawAudioAfterFirst);
}

// ------------------------------------------------------- box trees by hand

Bytes Be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes Be64(uint64_t v)
{
    Bytes b = Be32(uint32_t(v >> 32));
    const Bytes lo = Be32(uint32_t(v));
    b.insert(b.end(), lo.begin(), lo.end());
    return b;
}
Bytes Box(const char* type, const Bytes& payload)
{
    Bytes b = Be32(static_cast<uint32_t>(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Top-level walks that must end: every case answers 9 ("no moov") at once.
TEST(Mp4File, BoxWalksThatCannotGoOnEnd)
{
    rt::TempDir dir("mp4walk");
    const Bytes ftyp = Box("ftyp", Cat({Bytes{'i', 's', 'o', 'm'}, Be32(512), Bytes{'i', 's', 'o', 'm'}}));
    const Bytes moov = Box("moov", Bytes(100, 0));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"size 0 reaches to the end of the file", Cat({ftyp, Be32(0), Bytes{'f', 'r', 'e', 'e'}, Bytes(64, 0), moov})},
        {"size smaller than a header", Cat({ftyp, Be32(4), Bytes{'s', 'k', 'i', 'p'}, Bytes(64, 0), moov})},
        {"largesize smaller than its header", Cat({ftyp, Be32(1), Bytes{'m', 'd', 'a', 't'}, Be64(8), Bytes(64, 0), moov})},
        {"largesize past every file", Cat({ftyp, Be32(1), Bytes{'m', 'd', 'a', 't'}, Be64(~0ull), Bytes(64, 0)})},
        {"no box type at all", Bytes(5000, 0x11)},
        {"moov box larger than the file", Cat({ftyp, Be32(0x7FFFFFF0), Bytes{'m', 'o', 'o', 'v'}, Bytes(64, 0)})},
        {"moov box without mvhd", Cat({ftyp, moov})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("walk.mp4");
        ASSERT_TRUE(rt::writeFile(path, c.bytes));
        std::unique_ptr<Parsed> parsed = ParsePath(path);
        EXPECT_EQ(LQ_BAD_FORMAT, parsed->result);
        EXPECT_TRUE(parsed->sink.frames.empty());
    }
    std::unique_ptr<Parsed> missing = ParsePath(dir.file("missing.mp4"));
    EXPECT_EQ(LQ_OPEN_ERROR, missing->result);
}

// Counts read from table boxes are checked against the bytes the box holds
// before any copy or allocation; a count x width that overflows does not fit.
TEST(Mp4File, TableCountsBeyondTheBoxAreRefused)
{
    const Bytes fullBox = Be32(0);  // version and flags
    struct Case {
        const char* name;
        Bytes box;
        int64_t entries;
    };
    auto table = [&](const char* type, uint32_t count, size_t have, int width) {
        Bytes body = Cat({fullBox, Be32(count)});
        body.insert(body.end(), have * static_cast<size_t>(width), 1);
        return Box(type, body);
    };
    {
        CStcoBox stco;
        const Bytes b = table("stco", 0x40000001u, 2, 4);  // 0x40000001 * 4 wraps to 4 in 32 bits
        stco.Parse(b.data(), static_cast<unsigned>(b.size()), 4);
        EXPECT_EQ(0, stco.EntryCount());
        EXPECT_EQ(-1, stco.GetCurItem());
        const Bytes c = table("co64", 0x20000001u, 1, 8);
        stco.Parse(c.data(), static_cast<unsigned>(c.size()), 8);
        EXPECT_EQ(0, stco.EntryCount());
        const Bytes ok = Cat({Box("co64", Cat({fullBox, Be32(2), Be64(0x123456789ull), Be64(5)}))});
        stco.Parse(ok.data(), static_cast<unsigned>(ok.size()), 8);
        EXPECT_EQ(0x123456789ll, stco.GetCurItem());
        EXPECT_EQ(5, stco.GetCurItem());
        EXPECT_EQ(-1, stco.GetCurItem());
    }
    {
        CStszBox stsz;
        const Bytes b = Box("stsz", Cat({fullBox, Be32(0), Be32(0xFFFFFFFFu), Be32(7)}));
        stsz.Parse(b.data(), static_cast<unsigned>(b.size()));
        EXPECT_EQ(0, stsz.GetSampleCount());
        const Bytes common = Box("stsz", Cat({fullBox, Be32(9), Be32(2)}));
        stsz.Parse(common.data(), static_cast<unsigned>(common.size()));
        EXPECT_EQ(9, stsz.GetCurItem());
        EXPECT_EQ(9, stsz.GetCurItem());
        EXPECT_EQ(-1, stsz.GetCurItem());
    }
    {
        CStscBox stsc;
        const Bytes b = Box("stsc", Cat({fullBox, Be32(2), Be32(1), Be32(10), Be32(1), Be32(5), Be32(4), Be32(1)}));
        stsc.Parse(b.data(), static_cast<unsigned>(b.size()));
        for (int chunk = 1; chunk <= 8; ++chunk)
            EXPECT_EQ(chunk <= 4 ? 10 : 4, stsc.GetCurItem()) << chunk;
        const Bytes huge = table("stsc", 0x15555556u, 1, 12);  // * 12 wraps in 32 bits
        stsc.Parse(huge.data(), static_cast<unsigned>(huge.size()));
        EXPECT_EQ(-1, stsc.GetCurItem());
    }
    {
        CSttsBox stts;
        const Bytes b = Box("stts", Cat({fullBox, Be32(3), Be32(2), Be32(10), Be32(1), Be32(20), Be32(5), Be32(30)}));
        stts.Parse(b.data(), static_cast<unsigned>(b.size()));
        EXPECT_EQ(8, stts.GetTotalSamples());
        EXPECT_EQ(190u, stts.GetTotalDuration());
        EXPECT_EQ(10 + 20 + 30, stts.GetDurationByIndex(2, 5));
        EXPECT_EQ(190, stts.GetDurationByIndex(1, 9));
        EXPECT_EQ(-1, stts.GetDurationByIndex(3, 3));
        // A truncated table keeps the whole entries that fit.
        Bytes cut = b;
        cut.resize(cut.size() - 4);
        EXPECT_EQ(cut.size(), stts.Parse(cut.data(), static_cast<unsigned>(cut.size())));
        EXPECT_EQ(3, stts.GetTotalSamples());
        const Bytes huge = table("stts", 0x20000001u, 1, 8);
        stts.Parse(huge.data(), static_cast<unsigned>(huge.size()));
        EXPECT_EQ(0, stts.GetTotalSamples());
    }
    {
        CStssBox stss;
        const Bytes huge = table("stss", 0x40000002u, 2, 4);
        stss.Parse(huge.data(), static_cast<unsigned>(huge.size()));
        EXPECT_EQ(0, stss.EntryCount());
    }
}

// A sample-table child of size 0 reaches to the end of "stbl"; one smaller
// than its header ends the walk. Neither stands still.
TEST(Mp4File, SampleTableWalkEnds)
{
    const Bytes tkhd = Box("tkhd", Bytes(84, 0));
    const Bytes mdhd = Box("mdhd", Cat({Bytes(12, 0), Be32(1000), Be32(0), Bytes(8, 0)}));
    const Bytes hdlr = Box("hdlr", Cat({Bytes(8, 0), Bytes{'v', 'i', 'd', 'e'}, Bytes(12, 0)}));
    for (uint32_t badSize : {0u, 3u}) {
        SCOPED_TRACE(badSize);
        const Bytes stbl = Box("stbl", Cat({Be32(badSize), Bytes{'x', 'x', 'x', 'x'}, Bytes(40, 0)}));
        const Bytes trak = Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", stbl)}))}));
        CTrackBox track;
        EXPECT_GT(track.Parse(trak.data(), static_cast<int>(trak.size())), 0);
        EXPECT_EQ(0, track.GetFrameCount());
        FrameRecord fr{};
        LQIndexEntry e{};
        EXPECT_EQ(6, track.GetCurFrame(&fr, &e)) << "tables missing";
    }
}

// Hand-built video tracks of two samples whose tables are damaged: the key
// picture's frame rate and the composition offsets fall back to what can be
// trusted.
TEST(Mp4File, DamagedTimingTablesFallBack)
{
    const Bytes fullBox = Be32(0);
    const Bytes tkhd = Box("tkhd", Bytes(84, 0));
    const Bytes hdlr = Box("hdlr", Cat({Bytes(8, 0), Bytes{'v', 'i', 'd', 'e'}, Bytes(12, 0)}));
    const Bytes stsd = Box("stsd", Cat({fullBox, Be32(1), Be32(86), Bytes{'a', 'v', 'c', '1'}, Bytes(78, 0)}));
    const Bytes stsz = Box("stsz", Cat({fullBox, Be32(10), Be32(2)}));
    const Bytes stco = Box("stco", Cat({fullBox, Be32(1), Be32(1000)}));
    const Bytes stsc = Box("stsc", Cat({fullBox, Be32(1), Be32(1), Be32(2), Be32(1)}));
    const Bytes stss = Box("stss", Cat({fullBox, Be32(1), Be32(1)}));
    struct Case {
        const char* name;
        uint32_t timescale;
        uint32_t delta;
        Bytes ctts;
        int32_t rate;
        int32_t timestamps[2];
        int32_t offsets[2];
    };
    const Case cases[] = {
        {"a rate no int holds", 0xFFFFFFFFu, 1, {}, 25, {0, 0}, {0, 0}},
        {"offsets of plain tables", 1000, 40, Box("ctts", Cat({fullBox, Be32(2), Be32(1), Be32(80), Be32(1), Be32(0)})),
         25, {80, 40}, {80, 0}},
        {"an offset beyond any reordering", 1000, 40,
         Box("ctts", Cat({fullBox, Be32(2), Be32(1), Be32(80), Be32(1), Be32(0x40000000)})), 25, {0, 40}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes mdhd = Box("mdhd", Cat({Bytes(12, 0), Be32(c.timescale), Be32(0), Bytes(8, 0)}));
        const Bytes stts = Box("stts", Cat({fullBox, Be32(1), Be32(2), Be32(c.delta)}));
        const Bytes stbl = Box("stbl", Cat({stsd, stts, c.ctts, stss, stsz, stsc, stco}));
        const Bytes trak = Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", stbl)}))}));
        CTrackBox track;
        ASSERT_GT(track.Parse(trak.data(), static_cast<int>(trak.size())), 0);
        ASSERT_EQ(2, track.GetFrameCount());
        for (int i = 0; i < 2; ++i) {
            FrameRecord fr{};
            LQIndexEntry e{};
            ASSERT_EQ(0, track.GetCurFrame(&fr, &e));
            EXPECT_EQ(c.timestamps[i], fr.timestamp) << i;
            EXPECT_EQ(c.offsets[i], fr.compositionOffset) << i;
            if (i == 0) {
                EXPECT_EQ(0, fr.subType);
                EXPECT_EQ(c.rate, fr.rate);
            }
        }
    }
}

// Version 1 track and media headers hold 64-bit times and duration, which
// move the matrix and the timescale; version 0 ones beside them.
TEST(Mp4File, VersionOneHeadersAreRead)
{
    const Bytes fullBox = Be32(0);
    const Bytes hdlr = Box("hdlr", Cat({Bytes(8, 0), Bytes{'v', 'i', 'd', 'e'}, Bytes(12, 0)}));
    const Bytes stsd = Box("stsd", Cat({fullBox, Be32(1), Be32(86), Bytes{'a', 'v', 'c', '1'}, Bytes(78, 0)}));
    const Bytes stts = Box("stts", Cat({fullBox, Be32(1), Be32(2), Be32(40)}));
    const Bytes stsz = Box("stsz", Cat({fullBox, Be32(10), Be32(2)}));
    const Bytes stco = Box("stco", Cat({fullBox, Be32(1), Be32(1000)}));
    const Bytes stsc = Box("stsc", Cat({fullBox, Be32(1), Be32(1), Be32(2), Be32(1)}));
    const Bytes stss = Box("stss", Cat({fullBox, Be32(1), Be32(1)}));
    const Bytes stbl = Box("stbl", Cat({stsd, stts, stss, stsz, stsc, stco}));
    // A quarter turn: a = 0, b = 1, c = -1, d = 0.
    const Bytes matrix = Cat({Be32(0), Be32(0x10000), Be32(0), Be32(0xFFFF0000u), Be32(0), Be32(0), Be32(0), Be32(0),
                              Be32(0x40000000)});
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        const Bytes times = version == 1 ? Bytes(16, 0) : Bytes(8, 0);
        const Bytes trackDuration = version == 1 ? Be64(80) : Be32(80);
        const Bytes tkhd = Box("tkhd", Cat({Be32(uint32_t(version) << 24 | 3), times, Be32(1), Be32(0), trackDuration,
                                            Bytes(16, 0), matrix, Be32(160 << 16), Be32(120 << 16)}));
        const Bytes mdhd = Box("mdhd", Cat({Be32(uint32_t(version) << 24), times, Be32(1000), trackDuration, Bytes(4, 0)}));
        const Bytes trak = Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", stbl)}))}));
        CTrackBox track;
        ASSERT_GT(track.Parse(trak.data(), static_cast<int>(trak.size())), 0);
        ASSERT_EQ(2, track.GetFrameCount());
        for (int i = 0; i < 2; ++i) {
            FrameRecord fr{};
            LQIndexEntry e{};
            ASSERT_EQ(0, track.GetCurFrame(&fr, &e));
            EXPECT_EQ(40 * i, fr.timestamp) << i;
            EXPECT_EQ(1, fr.rotationangle) << "90 degrees";
        }
    }
}

// A movie whose one chunk of two 110-byte samples lies at an offset no
// file reaches (a "co64" entry near the top of the signed 64-bit range): the
// samples are indexed as lying outside the file, nothing read (their bytes
// are zero), and the sums of offset and size that place them never
// overflow.
Bytes MovieWithChunkAt(uint64_t chunkOffset)
{
    const Bytes fullBox = Be32(0);
    const Bytes ftyp = Box("ftyp", Cat({Bytes{'i', 's', 'o', 'm'}, Be32(512), Bytes{'i', 's', 'o', 'm'}}));
    const Bytes mvhd = Box("mvhd", Cat({fullBox, Be32(0), Be32(0), Be32(1000), Be32(80), Bytes(76, 0), Be32(2)}));
    const Bytes tkhd = Box("tkhd", Bytes(84, 0));
    const Bytes mdhd = Box("mdhd", Cat({Bytes(12, 0), Be32(1000), Be32(80), Bytes(4, 0)}));
    const Bytes hdlr = Box("hdlr", Cat({Bytes(8, 0), Bytes{'v', 'i', 'd', 'e'}, Bytes(12, 0)}));
    const Bytes stsd = Box("stsd", Cat({fullBox, Be32(1), Be32(86), Bytes{'a', 'v', 'c', '1'}, Bytes(78, 0)}));
    const Bytes stts = Box("stts", Cat({fullBox, Be32(1), Be32(2), Be32(40)}));
    const Bytes stss = Box("stss", Cat({fullBox, Be32(1), Be32(1)}));
    const Bytes stsz = Box("stsz", Cat({fullBox, Be32(110), Be32(2)}));
    const Bytes stsc = Box("stsc", Cat({fullBox, Be32(1), Be32(1), Be32(2), Be32(1)}));
    const Bytes co64 = Box("co64", Cat({fullBox, Be32(1), Be64(chunkOffset)}));
    const Bytes stbl = Box("stbl", Cat({stsd, stts, stss, stsz, stsc, co64}));
    const Bytes trak = Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", stbl)}))}));
    return Cat({ftyp, Box("moov", Cat({mvhd, trak})), Box("mdat", Bytes(220, 0x11))});
}

TEST(Mp4File, SampleOffsetsPastAnyFileDoNotOverflow)
{
    rt::TempDir dir("mp4far");
    const uint64_t kMax = 0x7FFFFFFFFFFFFFFFull;
    for (uint64_t offset : {kMax - 50, kMax - 109, kMax}) {
        SCOPED_TRACE(offset);
        const std::string path = dir.file("far.mp4");
        ASSERT_TRUE(rt::writeFile(path, MovieWithChunkAt(offset)));
        std::unique_ptr<Parsed> parsed = ParsePath(path);
        ASSERT_EQ(0, parsed->result);
        ASSERT_EQ(2u, parsed->sink.frames.size());
        EXPECT_EQ(static_cast<int64_t>(offset), parsed->sink.frames[0].entry.frameFilePos);
        for (const auto& f : parsed->sink.frames) {
            EXPECT_EQ(17, f.frame.validity);
            EXPECT_EQ(110, f.frameLength);
            EXPECT_EQ(Bytes(110, 0), f.frame.body) << "nothing is read from beyond the file";
        }
    }
}

// ------------------------------------------------------------- past 4 GiB

// Rewrites a movie box: "stco" becomes "co64" with every offset moved by
// `shift`; the sizes of the boxes around it grow with it.
Bytes ShiftToCo64(const uint8_t* p, size_t n, int64_t shift)
{
    Bytes out;
    size_t at = 0;
    while (at + 8 <= n) {
        const uint32_t size = Mp4Be32(p + at);
        const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
        if (size < 8 || at + size > n)
            break;
        Bytes body;
        std::string newType = type;
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
            body = ShiftToCo64(p + at + 8, size - 8, shift);
        } else if (type == "stco") {
            newType = "co64";
            const uint32_t count = Mp4Be32(p + at + 12);
            body = Cat({Be32(0), Be32(count)});
            for (uint32_t i = 0; i < count; ++i) {
                const Bytes o = Be64(Mp4Be32(p + at + 16 + 4 * i) + shift);
                body.insert(body.end(), o.begin(), o.end());
            }
        } else {
            body.assign(p + at + 8, p + at + size);
        }
        const Bytes box = Box(newType.c_str(), body);
        out.insert(out.end(), box.begin(), box.end());
        at += size;
    }
    return out;
}

TEST(Mp4File, Co64OffsetsPastFourGibibytesInASparseFile)
{
    const std::string source = MakeRecipe(Recipes()[0]);
    ASSERT_FALSE(source.empty());
    const Bytes file = rt::readFile(source);
    // ffmpeg's layout here: ftyp, free, mdat, moov.
    size_t at = 0, mdat = 0, moov = 0;
    while (at + 8 <= file.size()) {
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (type == "mdat")
            mdat = at;
        if (type == "moov")
            moov = at;
        at += Mp4Be32(&file[at]);
    }
    ASSERT_GT(mdat, 0u);
    ASSERT_GT(moov, mdat);
    const int64_t hole = (int64_t(1) << 32) + 4096;
    const size_t payload = moov - mdat - 8;
    // The payload moves from mdat + 8 to mdat + 16 + hole.
    const int64_t shift = 8 + hole;
    const Bytes newMoov = ShiftToCo64(&file[moov], file.size() - moov, shift);
    const std::string big = ScratchFile("co64-" + std::to_string(getpid()) + ".mp4");
    {
        std::ofstream out(big, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(mdat));
        const Bytes header = Cat({Be32(1), Bytes{'m', 'd', 'a', 't'}, Be64(16 + hole + payload)});
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.seekp(static_cast<std::streamoff>(hole), std::ios::cur);  // a hole: no disk blocks
        out.write(reinterpret_cast<const char*>(&file[mdat + 8]), static_cast<std::streamsize>(payload));
        out.write(reinterpret_cast<const char*>(newMoov.data()), static_cast<std::streamsize>(newMoov.size()));
        ASSERT_TRUE(out.good());
    }
    std::unique_ptr<Parsed> original = ParsePath(source);
    std::unique_ptr<Parsed> moved = ParsePath(big);
    std::filesystem::remove(big);
    ASSERT_EQ(0, moved->result);
    ASSERT_EQ(original->sink.frames.size(), moved->sink.frames.size());
    for (size_t i = 0; i < moved->sink.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(original->sink.frames[i].entry.frameFilePos + shift, moved->sink.frames[i].entry.frameFilePos);
        EXPECT_EQ(original->sink.frames[i].frame, moved->sink.frames[i].frame);
    }
}

// A last box of size 0 reaches to the end of the file: a movie box so
// written gives the same frames as with its size.
TEST(Mp4File, MovieBoxOfSizeZeroReachesTheEnd)
{
    const std::string source = MakeRecipe(Recipes()[0]);
    ASSERT_FALSE(source.empty());
    Bytes file = rt::readFile(source);
    size_t at = 0, moov = 0;
    while (at + 8 <= file.size()) {
        if (std::memcmp(&file[at + 4], "moov", 4) == 0)
            moov = at;
        at += Mp4Be32(&file[at]);
    }
    ASSERT_GT(moov, 0u);
    ASSERT_EQ(file.size(), moov + Mp4Be32(&file[moov])) << "ffmpeg writes the movie box last";
    std::fill(file.begin() + static_cast<long>(moov), file.begin() + static_cast<long>(moov) + 4, 0);
    rt::TempDir dir("mp4moov0");
    const std::string path = dir.file("moov0.mp4");
    ASSERT_TRUE(rt::writeFile(path, file));
    std::unique_ptr<Parsed> original = ParsePath(source);
    std::unique_ptr<Parsed> zero = ParsePath(path);
    ASSERT_EQ(0, zero->result);
    ASSERT_EQ(original->sink.frames.size(), zero->sink.frames.size());
    ASSERT_GT(zero->sink.frames.size(), 50u);
    for (size_t i = 0; i < zero->sink.frames.size(); i += 5) {
        SCOPED_TRACE(i);
        EXPECT_EQ(original->sink.frames[i].frame, zero->sink.frames[i].frame);
    }
}

// The file engine detects MP4 and indexes it through this front end.
TEST(Mp4File, CreatedForStreamType15)
{
    std::unique_ptr<IFileAnalzyer> fe = CreateFileObject(STREAM_TYPE_MP4);
    ASSERT_TRUE(fe);
    EXPECT_NE(nullptr, dynamic_cast<CMP4File*>(fe.get()));
}

// The parameter-set check walks the sample's NAL lengths of the size given.
TEST(Mp4File, H264CodecInfoBehindNalLengths)
{
    const Bytes sps = {0, 0, 0, 2, 0x67, 1, 0, 0, 0, 2, 0x68, 1};
    EXPECT_TRUE(CMP4File::HasH264CodecInfo(sps.data(), static_cast<int>(sps.size())));
    const Bytes noSps = {0, 0, 0, 2, 0x06, 1, 0, 0, 0, 2, 0x65, 1};
    EXPECT_FALSE(CMP4File::HasH264CodecInfo(noSps.data(), static_cast<int>(noSps.size())));
    const Bytes sps2 = {0, 2, 0x06, 1, 0, 2, 0x67, 1};
    EXPECT_TRUE(CMP4File::HasH264CodecInfo(sps2.data(), static_cast<int>(sps2.size()), 2));
    EXPECT_FALSE(CMP4File::HasH264CodecInfo(sps2.data(), static_cast<int>(sps2.size()), 4));
}


// The sample description's readers of the decoder configuration boxes and
// the reader's turning of a sample's NAL lengths into start codes: an avcC
// gives its SPS and PPS behind start codes and its samples' length size, an
// hvcC every unit of every array (two PPS here); a box too short for its
// record's fixed part is refused. A sample of 2-byte lengths grows by what
// each start code adds; the codec data in front of it stays as it is.
TEST(Mp4File, DecoderConfigurationBoxesAndNalLengths)
{
    const Bytes sps = {0x67, 0x42, 0x00, 0x1E, 0xAB};
    const Bytes pps = {0x68, 0xCE, 0x38, 0x80};
    auto box = [](const char* type, const Bytes& body) {
        Bytes b = {0, 0, 0, 0, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
        b.insert(b.end(), body.begin(), body.end());
        b[3] = static_cast<uint8_t>(b.size());
        return b;
    };
    auto sized = [](const Bytes& unit) {
        Bytes b = {uint8_t(unit.size() >> 8), uint8_t(unit.size())};
        b.insert(b.end(), unit.begin(), unit.end());
        return b;
    };
    auto coded = [](const std::vector<Bytes>& units) {
        Bytes b;
        for (const Bytes& u : units) {
            b.insert(b.end(), {0, 0, 0, 1});
            b.insert(b.end(), u.begin(), u.end());
        }
        return b;
    };
    auto cat = [](const std::vector<Bytes>& parts) {
        Bytes b;
        for (const Bytes& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // avcC: version 1, profile, compatibility, level, 2-byte lengths, one SPS, one PPS.
    const Bytes avcc = box("avcC", cat({{1, 0x42, 0x00, 0x1E, 0xFD, 0xE1}, sized(sps), {1}, sized(pps)}));
    CStsdBox avc;
    ASSERT_EQ(avc.GetAVCCInfo(avcc.data(), static_cast<int>(avcc.size())), 0);
    EXPECT_EQ(Bytes(avc.CodecData(), avc.CodecData() + avc.CodecLength()), coded({sps, pps}));
    EXPECT_EQ(avc.NalLengthSize(), 2);
    EXPECT_EQ(avc.GetAVCCInfo(avcc.data(), 14), -1);
    // hvcC: 21 bytes of profile fields, 4-byte lengths, three arrays.
    const Bytes vps = {0x40, 0x01, 0x0C, 0x01};
    const Bytes sps265 = {0x42, 0x01, 0x01, 0x01};
    const Bytes pps1 = {0x44, 0x01, 0xC1, 0x72};
    const Bytes pps2 = {0x44, 0x01, 0xC1, 0x73};
    Bytes head(23, 0);
    head[0] = 1;
    head[1] = 0x01;
    head[21] = 0xF3;
    head[22] = 3;
    const Bytes hvcc = box("hvcC", cat({head, {0xA0, 0, 1}, sized(vps), {0xA1, 0, 1}, sized(sps265), {0xA2, 0, 2},
                                        sized(pps1), sized(pps2)}));
    CStsdBox hevc;
    ASSERT_EQ(hevc.GetHVCCInfo(hvcc.data(), static_cast<int>(hvcc.size())), 0);
    EXPECT_EQ(Bytes(hevc.CodecData(), hevc.CodecData() + hevc.CodecLength()), coded({vps, sps265, pps1, pps2}));
    EXPECT_EQ(hevc.NalLengthSize(), 4);
    EXPECT_EQ(hevc.GetHVCCInfo(hvcc.data(), 30), -1);

    const Bytes prefix = coded({sps, pps});
    Bytes sample = cat({prefix, sized({0x65, 0x88, 0x84}), sized({0x06, 0x05})});
    CMP4File::LengthPrefixToStartCode(&sample, prefix.size(), 2);
    EXPECT_EQ(sample, cat({prefix, coded({{0x65, 0x88, 0x84}, {0x06, 0x05}})}));
}

}  // namespace
