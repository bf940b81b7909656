// Decoding times of pictures whose source gives one time each and states no
// reorder depth: the depth is observed over the first pictures, which wait
// until it is known; every frame comes out once, in its order, with its bytes;
// decoding times never go back and never come after the presentation times.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DecodeTimeLine.h"
#include "DecodingPlaces.h"
#include "MediaVocabulary.h"
#include "TestSupport.h"

using Tavemo::Lindqual::LQFrameInfo;
using Tavemo::Veltrane::DecodeTimeLine;
namespace Media = Tavemo::Media;

namespace {

constexpr int32_t kMvqStream = 8;

struct Source {
    int32_t encodeType;
    std::vector<uint8_t> body;  // the bytes of each picture
};

struct Picture {
    int64_t pts;
    int64_t dts;
    std::vector<uint8_t> body;
};

// Runs presentation times (decoding order, 25 per second), with one audio
// frame after each picture, through a line and gives back what came out.
std::vector<Picture> RunLine(const std::vector<int64_t>& pts, int32_t encodeType, const std::vector<uint8_t>& (*bodyOf)(size_t),
                         size_t* audioOut = nullptr, int32_t streamType = kMvqStream)
{
    DecodeTimeLine line;
    std::vector<Picture> out;
    size_t audio = 0;
    int64_t lastSequence = -1;
    auto deliver = [&](LQFrameInfo& f) {
        EXPECT_GT(f.sequence, lastSequence) << "frames come out in their order";
        lastSequence = f.sequence;
        if (f.frameType == Media::kFrameAudio) {
            ++audio;
            return;
        }
        if (f.validity != Tavemo::Lindqual::FRAME_VALID)
            return;
        out.push_back({f.timestamp, int64_t(f.timestamp) - f.compositionOffset,
                       std::vector<uint8_t>(f.body, f.body + f.bodyLength)});
    };
    int32_t sequence = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        std::vector<uint8_t> body = bodyOf(i);  // the caller's buffer changes after each frame
        LQFrameInfo v{};
        v.frameType = Media::kFrameVideo;
        v.subType = i == 0 ? Media::kSubI : Media::kSubP;
        v.encodeType = encodeType;
        v.streamType = streamType;
        v.body = v.frame = body.data();
        v.bodyLength = v.frameLength = static_cast<int32_t>(body.size());
        v.timestamp = static_cast<int32_t>(pts[i]);
        v.rate = 25;
        v.sequence = sequence++;
        if (body.empty()) {
            // No bytes: the reader's mark of a frame lost there.
            v.validity = Tavemo::Lindqual::FRAME_LOST_MARK;
            v.lostFrames = 1;
        }
        line.Take(v, deliver);
        std::fill(body.begin(), body.end(), 0xEE);
        LQFrameInfo a{};
        a.frameType = Media::kFrameAudio;
        a.streamType = streamType;
        a.timestamp = static_cast<int32_t>(pts[i]);
        a.sequence = sequence++;
        line.Take(a, deliver);
    }
    line.Drain(deliver);
    EXPECT_FALSE(line.Holding());
    if (audioOut)
        *audioOut = audio;
    return out;
}

// H.264 slice data without parameter sets (nothing states a depth), marked
// with the picture's number.
const std::vector<uint8_t>& NalBody(size_t i)
{
    static std::vector<std::vector<uint8_t>> bodies;
    while (bodies.size() <= i)
        bodies.push_back({0, 0, 0, 1, 0x41, 0x9A, static_cast<uint8_t>(bodies.size()), 0x55});
    return bodies[i];
}

// MPEG-2 pictures: I, then P and B by the pattern I P B B P B B ...
const std::vector<uint8_t>& MpegBody(size_t i)
{
    static std::vector<std::vector<uint8_t>> bodies;
    while (bodies.size() <= i) {
        const size_t n = bodies.size();
        const int type = n == 0 ? 1 : (n % 3 == 1 ? 2 : 3);
        bodies.push_back({0, 0, 1, 0x00, 0x00, static_cast<uint8_t>(type << 3), 0xFF, 0xF8, static_cast<uint8_t>(n)});
    }
    return bodies[i];
}

// MPEG-2 pictures of a capture begun at an open GOP's I picture: I, then B
// and P by the pattern I B B P B B ...
const std::vector<uint8_t>& MpegOpenGopBody(size_t i)
{
    static std::vector<std::vector<uint8_t>> bodies;
    while (bodies.size() <= i) {
        const size_t n = bodies.size();
        const int type = n == 0 ? 1 : (n % 3 == 0 ? 2 : 3);
        bodies.push_back({0, 0, 1, 0x00, 0x00, static_cast<uint8_t>(type << 3), 0xFF, 0xF8, static_cast<uint8_t>(n)});
    }
    return bodies[i];
}

std::vector<int64_t> Frames(std::initializer_list<int> order)
{
    std::vector<int64_t> pts;
    for (int n : order)
        pts.push_back(1000 + 40 * n);
    return pts;
}

TEST(DecodeTimeLine, ObservedDepthGivesDecodingTimesInOrder)
{
    struct Case {
        const char* name;
        std::vector<int64_t> pts;
        int32_t encodeType;
        const std::vector<uint8_t>& (*body)(size_t);
        int depth;  // the first picture is decoded this many frames early
    };
    const Case cases[] = {
        // x264 -bf 2: I P B B P B B
        {"h264 two B", Frames({0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11}), Media::Video::kH264, NalBody, 1},
        // x264 -bf 3 pyramid: I P Bref b b ...
        {"h264 pyramid", Frames({0, 4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11}), Media::Video::kH264, NalBody, 2},
        {"h264 in order", Frames({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Media::Video::kH264, NalBody, 0},
        {"mpeg2 B", Frames({0, 3, 1, 2, 6, 4, 5, 9, 7, 8}), Media::Video::kMpeg2, MpegBody, 1},
        // The leading B pictures of an open GOP are shown before the I
        // picture decoded ahead of them.
        {"mpeg2 open GOP", Frames({2, 0, 1, 5, 3, 4, 8, 6, 7, 11}), Media::Video::kMpeg2, MpegOpenGopBody, 1},
        {"h264 pyramid open GOP", Frames({4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11}), Media::Video::kH264, NalBody, 2},
        {"too short to decide", Frames({0, 2, 1}), Media::Video::kH264, NalBody, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t audio = 0;
        const std::vector<Picture> out = RunLine(c.pts, c.encodeType, c.body, &audio);
        ASSERT_EQ(out.size(), c.pts.size());
        EXPECT_EQ(audio, c.pts.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].pts, c.pts[i]);
            EXPECT_EQ(out[i].body, c.body(i)) << "picture " << i << " keeps its bytes";
            EXPECT_LE(out[i].dts, out[i].pts) << "picture " << i;
            if (i > 0) {
                EXPECT_GT(out[i].dts, out[i - 1].dts) << "picture " << i;
            }
        }
        // The first picture is decoded the depth's frames before the
        // earliest shown.
        std::vector<int64_t> sorted = c.pts;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(out[0].dts, sorted[0] - 40 * c.depth);
        // The decoding times of a steady stream are its presentation times,
        // sorted, late by the depth.
        if (std::string(c.name) != "too short to decide") {
            for (size_t i = static_cast<size_t>(c.depth); i < out.size(); ++i)
                EXPECT_EQ(out[i].dts, sorted[i - c.depth]) << "picture " << i;
        }
    }
}

// Recordings joined, the second's clock 100 s on: the new clock's pictures
// are decoded by its own times, the first a frame before the earliest it
// shows, and none is decoded on the old clock (that put the first pictures
// 100 s before they are shown).
TEST(DecodeTimeLine, ClockJumpingAheadStartsANewLine)
{
    std::vector<int64_t> pts = Frames({0, 3, 1, 2, 6, 4, 5, 9, 7, 8});
    for (int64_t t : Frames({0, 3, 1, 2, 6, 4, 5, 9, 7, 8}))
        pts.push_back(t + 100000);
    const std::vector<Picture> out = RunLine(pts, Media::Video::kH264, NalBody);
    ASSERT_EQ(out.size(), pts.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].pts, pts[i]);
        EXPECT_LE(out[i].dts, out[i].pts) << "picture " << i;
        EXPECT_LE(out[i].pts - out[i].dts, 120) << "picture " << i;
        if (i > 0) {
            EXPECT_GT(out[i].dts, out[i - 1].dts) << "picture " << i;
        }
    }
    EXPECT_EQ(out[10].dts, 101000 - 40);
}

// The VOPs of each chunk of the AVI case being run, one letter a chunk: I,
// P or B, "p" a P-VOP with a B-VOP packed behind it, "x" a chunk lost.
const char* g_aviVops = "";

const std::vector<uint8_t>& AviVopBody(size_t i)
{
    static std::vector<uint8_t> body;
    const char type = g_aviVops[i];
    if (type == 'x') {
        body.clear();
        return body;
    }
    const uint8_t coding = type == 'I' ? 0x00 : type == 'B' ? 0x80 : 0x40;  // vop_coding_type, top two bits
    body = {0, 0, 1, 0xB6, coding, static_cast<uint8_t>(i)};
    if (type == 'p')
        body.insert(body.end(), {0, 0, 1, 0xB6, 0x80, static_cast<uint8_t>(i)});
    return body;
}

// MPEG-4 part 2 in an AVI, whose chunks are timed in decoding order one
// frame apart: with B-VOPs each reference VOP is shown at the next reference
// VOP's decoding time (the last one a frame after the last chunk), each
// B-VOP at its own; without B-VOPs, or packed, every chunk keeps its time.
// A reference VOP still waiting for the next one when chunks are lost is
// shown a frame after the last chunk before them, not at a time after them.
// Decoding times stay the chunks' own.
TEST(DecodeTimeLine, AviVopsAreShownInDisplayOrder)
{
    struct Case {
        const char* vops;
        std::vector<int64_t> shown;  // frames, from the first chunk's time
    };
    const Case cases[] = {
        {"IPBBPBBPBB", {1, 4, 2, 3, 7, 5, 6, 10, 8, 9}},
        {"IPBBIBBP", {1, 4, 2, 3, 7, 5, 6, 8}},
        {"IPPPPP", {0, 1, 2, 3, 4, 5}},
        {"IpBPpBP", {0, 1, 2, 3, 4, 5, 6}},
        {"IPBBPxxxPBB", {1, 4, 2, 3, 5, 11, 9, 10}},
        {"IPBBPBxPBB", {1, 4, 2, 3, 6, 5, 10, 8, 9}},
    };
    constexpr int32_t kAviStream = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vops);
        g_aviVops = c.vops;
        std::vector<int64_t> times;
        for (size_t i = 0; c.vops[i]; ++i)
            times.push_back(40 * static_cast<int64_t>(i));
        size_t audio = 0;
        const std::vector<Picture> out = RunLine(times, Media::Video::kMpeg4, AviVopBody, &audio, kAviStream);
        // The chunks that hold a picture.
        std::vector<size_t> chunks;
        for (size_t i = 0; c.vops[i]; ++i)
            if (c.vops[i] != 'x')
                chunks.push_back(i);
        ASSERT_EQ(out.size(), chunks.size());
        ASSERT_EQ(c.shown.size(), chunks.size());
        EXPECT_EQ(audio, times.size());
        for (size_t k = 0; k < out.size(); ++k) {
            const size_t i = chunks[k];
            EXPECT_EQ(out[k].pts, 40 * c.shown[k]) << "picture " << i;
            EXPECT_EQ(out[k].dts, times[i]) << "picture " << i;
            EXPECT_EQ(out[k].body, AviVopBody(i)) << "picture " << i << " keeps its bytes";
        }
    }
}

}  // namespace

namespace {

// MPEG-2 pictures of a source that gives both times, as ffmpeg's muxers time
// them: every decoding time one frame before the presentation time where
// nothing is reordered; with B pictures an anchor is decoded at the time the
// previous anchor is shown. `types` gives each picture's coding type in
// decoding order (I, P, B), `order` its display place in its (closed) GOP.
struct BothTimesCase {
    const char* name;
    std::string types;
    std::vector<int> order;
    bool keepsSourceTimes;  // the source's times stand from the first picture
};

TEST(DecodeTimeLine, MpegVideoWithBothTimesKeepsOneTimeUntilReordered)
{
    const BothTimesCase cases[] = {
        {"no B", "IPPPPPIPPPPP", {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, false},
        {"B from the start", "IPBBPBBIPBBPBB", {0, 3, 1, 2, 6, 4, 5, 0, 3, 1, 2, 6, 4, 5}, true},
        {"B from the second GOP", "IPPPPPIPBBPBB", {0, 1, 2, 3, 4, 5, 0, 3, 1, 2, 6, 4, 5}, false},
    };
    for (const BothTimesCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeTimeLine line;
        std::vector<std::pair<int64_t, int64_t>> out;  // pts, dts
        std::vector<int32_t> sourceOffsets;
        auto deliver = [&](LQFrameInfo& f) {
            if (f.frameType == Media::kFrameVideo)
                out.emplace_back(f.timestamp, int64_t(f.timestamp) - f.compositionOffset);
        };
        int64_t gopStart = 1000;
        int64_t previousAnchorPts = -1;
        for (size_t i = 0; i < c.types.size(); ++i) {
            const char type = c.types[i];
            if (type == 'I')
                gopStart = 1000 + 40 * static_cast<int64_t>(i);  // closed GOPs
            const int64_t pts = gopStart + 40 * c.order[i];
            int64_t dts = pts - 40;
            if (c.keepsSourceTimes || c.types.find('B', 0) < i + 3) {
                // reordered stretch: anchors wait for the previous one
                if (type == 'B')
                    dts = pts;
                else if (previousAnchorPts >= 0)
                    dts = previousAnchorPts;
            }
            if (type != 'B')
                previousAnchorPts = pts;
            std::vector<uint8_t> body;
            if (type == 'I')
                body = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};  // GOP header
            const int tr = c.order[i];
            const int code = type == 'I' ? 1 : type == 'P' ? 2 : 3;
            const std::vector<uint8_t> picture = {0, 0, 1, 0x00, static_cast<uint8_t>(tr >> 2),
                                                  static_cast<uint8_t>(((tr & 3) << 6) | (code << 3)), 0xFF, 0xF8};
            body.insert(body.end(), picture.begin(), picture.end());
            LQFrameInfo v{};
            v.frameType = Media::kFrameVideo;
            v.subType = type == 'I' ? Media::kSubI : type == 'P' ? Media::kSubP : Media::kSubB;
            v.encodeType = Media::Video::kMpeg2;
            v.streamType = 12;  // TS
            v.body = v.frame = body.data();
            v.bodyLength = v.frameLength = static_cast<int32_t>(body.size());
            v.timestamp = static_cast<int32_t>(pts);
            v.compositionOffset = static_cast<int32_t>(pts - dts);
            sourceOffsets.push_back(v.compositionOffset);
            line.Take(v, deliver);
        }
        line.Drain(deliver);
        ASSERT_EQ(out.size(), c.types.size());
        const size_t firstB = c.types.find('B');
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_LE(out[i].second, out[i].first) << "picture " << i;
            if (i > 0) {
                EXPECT_GT(out[i].second, out[i - 1].second) << "picture " << i;
            }
            const int32_t offset = static_cast<int32_t>(out[i].first - out[i].second);
            if (c.keepsSourceTimes) {
                EXPECT_EQ(offset, sourceOffsets[i]) << "picture " << i;
            } else if (firstB == std::string::npos || i + 1 < firstB) {
                EXPECT_EQ(offset, 0) << "picture " << i;  // before the anchor of the first B
            }
        }
    }
}

}  // namespace

namespace {

// The pictures of a second of raw H.264 (an IDR picture every 12), cut as
// ffprobe cuts them, and each one's display place by ffprobe's frames.
struct CutH264 {
    std::vector<std::vector<uint8_t>> units;
    std::vector<int64_t> shown;
};

CutH264 CutRawH264(const std::string& name, const char* bframes)
{
    CutH264 cut;
    const std::string path = remuxel_test::cachedFixture(
        "timeline_" + name + ".h264", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v",
                                       "libx264", "-threads", "1", "-bf", bframes, "-g", "12", "-pix_fmt", "yuv420p",
                                       "-f", "h264"});
    EXPECT_FALSE(path.empty());
    const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    const nlohmann::json packets = remuxel_test::ffprobeJson({"-show_entries", "packet=pos,size:frame=pkt_pos", path});
    std::map<long, int64_t> shownAt;  // position -> display place
    for (const auto& f : packets.value("frames", nlohmann::json::array()))
        shownAt.emplace(std::stol(f.value("pkt_pos", "0")), static_cast<int64_t>(shownAt.size()));
    for (const auto& p : packets.value("packets", nlohmann::json::array())) {
        const long pos = std::stol(p.value("pos", "0"));
        const long size = std::stol(p.value("size", "0"));
        if (size_t(pos + size) > bytes.size() || !shownAt.count(pos)) {
            ADD_FAILURE() << "packet at " << pos;
            return cut;
        }
        cut.units.emplace_back(bytes.begin() + pos, bytes.begin() + pos + size);
        cut.shown.push_back(shownAt.at(pos));
    }
    return cut;
}

LQFrameInfo H264Picture(std::vector<uint8_t>& unit, size_t i, int32_t streamType)
{
    LQFrameInfo v{};
    v.frameType = Media::kFrameVideo;
    v.subType = i % 12 == 0 ? Media::kSubI : Media::kSubP;
    v.encodeType = Media::Video::kH264;
    v.streamType = streamType;
    v.body = v.frame = unit.data();
    v.bodyLength = v.frameLength = static_cast<int32_t>(unit.size());
    v.rate = 25;
    v.sequence = static_cast<int32_t>(i);
    return v;
}

// Raw H.264 pictures (no times) cut as ffprobe cuts them: each is timed one
// frame apart in the order ffprobe shows its frames, decoding times rising
// from 0 on the same grid and never after the presentation times; a stream
// in decoding order is shown as decoded.
TEST(DecodeTimeLine, RawH264PicturesAreTimedByTheirOrderCounts)
{
    struct Case {
        const char* name;
        const char* bframes;
        bool reordered;
    };
    const Case cases[] = {{"raw_bf2", "2", true}, {"raw_bf3", "3", true}, {"raw_nob", "0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutH264 cut = CutRawH264(c.name, c.bframes);
        ASSERT_EQ(cut.units.size(), 25u);
        DecodeTimeLine line;
        std::vector<LQFrameInfo> out;
        // A held picture comes back with a copy of its bytes: its sequence
        // number names it.
        const DecodeTimeLine::Deliver keep = [&](LQFrameInfo& f) { out.push_back(f); };
        for (size_t i = 0; i < cut.units.size(); ++i) {
            LQFrameInfo v = H264Picture(cut.units[i], i, 22);  // raw H.264
            line.Take(v, keep);
        }
        line.Drain(keep);
        ASSERT_EQ(out.size(), cut.units.size());
        int64_t firstShown = -1;
        for (const LQFrameInfo& f : out)
            if (cut.shown[static_cast<size_t>(f.sequence)] == 0)
                firstShown = f.timestamp;
        EXPECT_EQ(firstShown == 0, !c.reordered);
        int64_t lastDts = -1;
        for (size_t i = 0; i < out.size(); ++i) {
            const LQFrameInfo& f = out[i];
            EXPECT_EQ(f.sequence, static_cast<int32_t>(i)) << "pictures come out in their order";
            EXPECT_EQ(f.timestamp, firstShown + 40 * cut.shown[i]) << i;
            const int64_t dts = int64_t(f.timestamp) - f.compositionOffset;
            EXPECT_EQ(dts, 40 * int64_t(i)) << i;
            EXPECT_GT(dts, lastDts) << i;
            EXPECT_LE(dts, f.timestamp) << i;
            lastDts = dts;
        }
    }
}

// H.264 in an AVI, one chunk every 40 ms in decoding order: the decoding
// times stay the chunks'; each picture is shown at the chunk time of its
// display place plus the stated depth (2), the first shown 80 ms after the
// first decoded. A stream in order keeps its chunk times. An empty chunk is
// a frame interval without a picture (a stream of variable rate): the
// pictures after it are decoded and shown one interval later, each still at
// the chunk time of its display place plus the depth; the last pictures
// shown, beyond the last chunk, follow on the step of the last chunks (a
// stretch of 5 pictures a second at the end). Lost chunks (one mark of the
// reader for the stretch, in the time slot of its first) keep their places:
// every picture decoded before them is shown where it would have been, also
// where that is a lost picture's slot or after it (never at a later
// picture's time), and the pictures after them are too. Where the stretch
// took the start of a period (the key picture at 12), the pictures before it
// keep their times, that period's pictures come after them, each shown once,
// never before it is decoded, and the next period is shown by its order
// counts again. A source cut short (its last pictures one lost mark) leaves
// the places of the pictures lost free: a P picture decoded before B
// pictures that the cut took is still shown after them.
TEST(DecodeTimeLine, AviH264PicturesAreShownByTheirOrderCounts)
{
    struct Case {
        const char* name;
        const char* bframes;
        int lost;        // first chunk lost; -1 none
        int lostCount;   // chunks lost from there
        int emptyFrom;   // empty chunks before the pictures from this one
        int emptyTo;     // to this one; -1 none
        int emptyCount;  // before each of them
        int cutAt;       // the pictures from this one on lost at the end; -1 none
    };
    const Case cases[] = {
        {"raw_bf2", "2", -1, 0, -1, -1, 0, -1}, {"raw_bf2", "2", 5, 1, -1, -1, 0, -1},
        {"raw_bf2", "2", 4, 4, -1, -1, 0, -1},  {"raw_bf2", "2", 15, 5, -1, -1, 0, -1},
        {"raw_bf2", "2", 10, 4, -1, -1, 0, -1}, {"raw_nob", "0", -1, 0, -1, -1, 0, -1},
        {"raw_bf2", "2", -1, 0, 5, 5, 1, -1},   {"raw_bf2", "2", -1, 0, 14, 14, 1, -1},
        {"raw_nob", "0", -1, 0, 5, 5, 1, -1},   {"raw_bf2", "2", -1, 0, 22, 24, 4, -1},
        {"raw_bf2", "2", -1, 0, -1, -1, 0, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " lost " + std::to_string(c.lostCount) + " from " + std::to_string(c.lost) +
                     " empty " + std::to_string(c.emptyFrom) + " cut " + std::to_string(c.cutAt));
        CutH264 cut = CutRawH264(c.name, c.bframes);
        ASSERT_EQ(cut.units.size(), 25u);
        // The chunk time of the i-th picture (beyond the last, by the last step).
        std::vector<int64_t> chunks;
        for (int i = 0; i < 25; ++i) {
            const int64_t empty = i >= c.emptyFrom && i <= c.emptyTo ? c.emptyCount : 0;
            chunks.push_back(i == 0 ? 0 : chunks.back() + 40 * (1 + empty));
        }
        const auto chunkMs = [&](int64_t i) {
            return i < 25 ? chunks[size_t(i)] : chunks[24] + (i - 24) * (chunks[24] - chunks[23]);
        };
        const auto isLost = [&](size_t i) { return c.lost >= 0 && int(i) >= c.lost && int(i) < c.lost + c.lostCount; };
        // The period whose key picture the stretch took.
        const bool startLost = c.lost >= 0 && c.lost <= 12 && c.lost + c.lostCount > 12;
        DecodeTimeLine line;
        std::vector<LQFrameInfo> out;
        const DecodeTimeLine::Deliver keep = [&](LQFrameInfo& f) {
            if (f.validity == Tavemo::Lindqual::FRAME_VALID)
                out.push_back(f);
        };
        const size_t taken = c.cutAt >= 0 ? size_t(c.cutAt) + 1 : cut.units.size();
        for (size_t i = 0; i < taken; ++i) {
            if (isLost(i) && int(i) != c.lost)
                continue;
            LQFrameInfo v = H264Picture(cut.units[i], i, Tavemo::Lindqual::STREAM_TYPE_AVI);
            v.timestamp = static_cast<int32_t>(chunkMs(static_cast<int64_t>(i)));
            if (isLost(i) || static_cast<int>(i) == c.cutAt) {
                v.validity = Tavemo::Lindqual::FRAME_LOST_MARK;
                v.lostFrames = static_cast<int>(i) == c.cutAt ? static_cast<int32_t>(cut.units.size() - i) : c.lostCount;
                v.body = v.frame = nullptr;
                v.bodyLength = v.frameLength = 0;
            }
            line.Take(v, keep);
        }
        line.Drain(keep);
        ASSERT_EQ(out.size(), c.cutAt >= 0 ? size_t(c.cutAt) : cut.units.size() - size_t(c.lostCount));
        const bool reordered = std::string(c.bframes) != "0";
        int64_t lastDts = -1;
        std::set<int64_t> shown;
        for (const LQFrameInfo& f : out) {
            const size_t i = static_cast<size_t>(f.sequence);
            SCOPED_TRACE(i);
            const int64_t dts = int64_t(f.timestamp) - f.compositionOffset;
            EXPECT_EQ(dts, chunkMs(static_cast<int64_t>(i)));
            EXPECT_GT(dts, lastDts);
            lastDts = dts;
            EXPECT_TRUE(shown.insert(f.timestamp).second) << "two pictures shown at " << f.timestamp;
            if (!reordered) {
                EXPECT_EQ(f.compositionOffset, 0);
            } else if (startLost && i >= 12 && i < 24) {
                EXPECT_GE(f.compositionOffset, 0);
                EXPECT_GT(f.timestamp, chunkMs(2 + cut.shown[size_t(c.lost) - 1]));
            } else {
                EXPECT_EQ(f.timestamp, chunkMs(2 + cut.shown[i]));
            }
        }
    }
}

}  // namespace

namespace {

// An x264 stream with two B pictures: its SPS states the reorder depth.
const std::vector<uint8_t>& StatedDepthStream()
{
    static const std::vector<uint8_t> bytes = [] {
        const std::string path = remuxel_test::cachedFixture(
            "sps-reorder-bf2.h264", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "8", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-threads", "1", "-bf", "2", "-f", "h264"});
        return path.empty() ? std::vector<uint8_t>{} : remuxel_test::readFile(path);
    }();
    return bytes;
}

// The key picture carries the stream's parameter sets; the others are slices.
const std::vector<uint8_t>& StatedDepthBody(size_t i) { return i == 0 ? StatedDepthStream() : NalBody(i); }

// H.264 comes under three codes (4 and the older 2 and 8): the depth its SPS
// states is read under each, and the line times pictures by it from the start
// although they come in order.
TEST(DecodeTimeLine, EveryH264CodeReadsTheStatedDepth)
{
    const std::vector<uint8_t>& stream = StatedDepthStream();
    ASSERT_FALSE(stream.empty());
    const int length = static_cast<int>(stream.size());
    const int depth = Tavemo::Veltrane::StatedReorderDepth(stream.data(), length, Media::Video::kH264);
    ASSERT_GT(depth, 0);
    for (int32_t code : {Media::Video::kH264Alt2, Media::Video::kH264, Media::Video::kH264Alt8}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Tavemo::Veltrane::StatedReorderDepth(stream.data(), length, code), depth);
        const std::vector<int64_t> pts = Frames({0, 1, 2, 3, 4, 5, 6, 7});
        const std::vector<Picture> out = RunLine(pts, code, StatedDepthBody);
        ASSERT_EQ(out.size(), pts.size());
        EXPECT_EQ(out[0].pts - out[0].dts, 40 * depth);
        // Begun at an open GOP's key picture: its leading pictures, decoded
        // after it and shown before it, are decoded after the depth's frames.
        const std::vector<int64_t> open =
            depth == 1 ? Frames({2, 0, 1, 5, 3, 4, 8, 6}) : Frames({4, 2, 1, 3, 8, 6, 5, 7});
        const std::vector<Picture> led = RunLine(open, code, StatedDepthBody);
        ASSERT_EQ(led.size(), open.size());
        EXPECT_EQ(led[0].dts, *std::min_element(open.begin(), open.end()) - 40 * depth);
        for (size_t i = 1; i < led.size(); ++i) {
            EXPECT_GT(led[i].dts, led[i - 1].dts) << "picture " << i;
            EXPECT_LE(led[i].dts, led[i].pts) << "picture " << i;
        }
    }
    EXPECT_EQ(Tavemo::Veltrane::StatedReorderDepth(stream.data(), length, Media::Video::kMpeg4), -1);
}

// Decoding times written into AVI and ASF, whose readers show each picture as
// the picture `depth` places later is decoded: the first pictures after a
// clock that jumps ahead while pictures before the jump wait to be shown are
// decoded where the line before the jump goes on (as far ahead of the
// pictures they give out as the pictures before the jump were), so those are
// shown before the gap as their neighbours are; a stream without a jump, one
// whose source already decodes the first pictures after a pause before it
// (nothing before the gap waits), and a clock that goes back keep their own
// times.
TEST(DecodingPlaces, PicturesShownBeforeAJumpAreGivenOutBeforeIt)
{
    struct Picture {
        int64_t shown, decoded;
    };
    // Two B pictures between the others, 25 a second, as x264 times them;
    // and decoded a frame further ahead of their display, as ffmpeg's
    // transport stream states x264's pyramid of B pictures.
    const std::vector<Picture> group = {{80, 0}, {200, 40}, {120, 80}, {160, 120}};
    const std::vector<Picture> aheadGroup = {{120, 0}, {240, 40}, {160, 80}, {200, 120}};
    auto on = [](const std::vector<Picture>& g, int64_t ms) {
        std::vector<Picture> moved = g;
        for (Picture& p : moved) {
            p.shown += ms;
            p.decoded += ms;
        }
        return moved;
    };
    auto joined = [](std::vector<Picture> a, const std::vector<Picture>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto decodedOf = [](const std::vector<Picture>& pictures) {
        std::vector<int64_t> d;
        for (const Picture& p : pictures)
            d.push_back(p.decoded);
        return d;
    };
    const struct {
        const char* name;
        std::vector<Picture> pictures;
        int statedDepth;
        std::vector<int64_t> written;
    } rows[] = {
        {"no jump", joined(group, on(group, 160)), 2, decodedOf(joined(group, on(group, 160)))},
        {"a join 11 s on", joined(group, on(group, 11000)), 2, {0, 40, 80, 120, 160, 200, 11080, 11120}},
        {"a restart after half a second", joined(group, on(group, 660)), 2, {0, 40, 80, 120, 160, 200, 740, 780}},
        {"a join, decoded a frame ahead", joined(aheadGroup, on(aheadGroup, 11000)), 2,
         {0, 40, 80, 120, 160, 200, 11080, 11120}},
        // The key picture after the pause is decoded where the pictures
        // before it are given out, before the gap.
        {"an encoder that went on across a pause",
         {{80, 0}, {200, 40}, {120, 80}, {160, 120}, {700, 160}, {820, 200}, {740, 660}, {780, 700}},
         2,
         {0, 40, 80, 120, 160, 200, 660, 700}},
        {"the clock starts over", joined(group, group), 2, decodedOf(joined(group, group))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Tavemo::Veltrane::DecodingPlaces places;
        std::vector<int64_t> written;
        for (const Picture& p : row.pictures)
            written.push_back(places.Place(p.shown, p.decoded, row.statedDepth));
        EXPECT_EQ(written, row.written);
    }
}

}  // namespace
