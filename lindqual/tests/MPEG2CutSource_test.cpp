// Transport and program streams whose source ends inside a packet, a pack or
// a PES, read through the stream road. The frames before the cut come out as
// the whole source gives them; the frame the cut truncated comes out marked
// cut, holding only the bytes the source has (none made up to fill a packet);
// a source that ends at a packet or pack boundary gives only valid frames.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LindqualAPI.h"
#include "MPEG2TestSupport.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;
namespace rt = remuxel_test;

namespace {

Frame FromInfo(const LQFrameInfo& info)
{
    Frame f{};
    f.frameType = info.frameType;
    f.encodeType = info.encodeType;
    f.subType = info.subType;
    f.timestamp = info.timestamp;
    f.streamType = info.streamType;
    f.validity = info.validity;
    f.sequence = info.sequence;
    f.width = info.width;
    f.height = info.height;
    f.rate = info.rate;
    f.samplespersec = info.samplespersec;
    f.channels = info.channels;
    const int date[7] = {info.year, info.month, info.day, info.hour, info.minute, info.second, info.millisecond};
    std::copy(date, date + 7, f.date);
    f.frameLength = info.frameLength;
    if (info.body != nullptr && info.bodyLength > 0) {
        f.body.assign(info.body, info.body + info.bodyLength);
    }
    return f;
}

// The stream road: a stream handle fed in blocks, then flushed. Nothing may
// stay unparsed after the flush, or the end of the source would be counted
// a second time as a cut frame.
std::vector<Frame> ThroughStreamRoad(const Bytes& stream, size_t block)
{
    std::vector<Frame> frames;
    const LQHandle h = LQ_OpenStream(1048576);
    EXPECT_NE(h, 0u);
    LQFrameInfo info{};
    for (size_t pos = 0; pos < stream.size(); pos += block) {
        const int n = static_cast<int>(std::min(block, stream.size() - pos));
        const int answer = LQ_InputData(h, stream.data() + pos, n);
        EXPECT_TRUE(answer == 0 || answer == 15) << answer;
        while (LQ_GetFrame(h, &info) == 0) {
            frames.push_back(FromInfo(info));
            info = LQFrameInfo{};
        }
    }
    EXPECT_EQ(LQ_FlushStream(h), 0);
    while (LQ_GetFrame(h, &info) == 0) {
        frames.push_back(FromInfo(info));
        info = LQFrameInfo{};
    }
    uint8_t* rest = nullptr;
    int restLength = -1;
    EXPECT_EQ(LQ_GetRemainData(h, &rest, &restLength), 0);
    EXPECT_EQ(restLength, 0);
    LQ_Close(h);
    return frames;
}

// A unit of the source (a TS packet; a PS pack header or packet): where
// its elementary-stream bytes lie in the file, and whether it begins a PES.
struct Piece {
    size_t pos;           // first byte of the packet or unit
    size_t payloadStart;  // first elementary-stream byte
    size_t end;           // one past its last byte
    int frameType;        // of the stream it belongs to; 0 for others
    bool pesStart;
    bool bounded;         // its PES states its length
    bool packHeader;
};

int FrameTypeOfStreamId(uint8_t id)
{
    if (id >= 0xE0 && id <= 0xEF) {
        return FRAME_TYPE_VIDEO;
    }
    return (id >= 0xC0 && id <= 0xDF) ? FRAME_TYPE_AUDIO : 0;
}

std::vector<Piece> TsPieces(const Bytes& ts)
{
    std::vector<Piece> pieces;
    // PID -> frame type and whether its PES states its length, from the
    // header of its PES.
    std::map<uint16_t, std::pair<int, bool>> kinds;
    for (size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        const uint8_t* p = ts.data() + pos;
        const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        const bool start = (p[1] & 0x40) != 0;
        const int control = (p[3] >> 4) & 3;
        size_t payload = pos + 4 + ((control & 2) ? 1 + p[4] : 0);
        if (!(control & 1) || payload >= pos + 188) {
            continue;
        }
        if (start && payload + 9 <= pos + 188 && ts[payload] == 0 && ts[payload + 1] == 0 && ts[payload + 2] == 1) {
            kinds[pid] = {FrameTypeOfStreamId(ts[payload + 3]), Mpeg2BE16(&ts[payload + 4]) != 0};
            payload += 9 + ts[payload + 8];
        }
        pieces.push_back({pos, payload, pos + 188, kinds[pid].first, start, kinds[pid].second, false});
    }
    return pieces;
}

std::vector<Piece> PsPieces(const Bytes& ps)
{
    std::vector<Piece> pieces;
    for (size_t pos = 0; pos + 4 <= ps.size();) {
        const uint8_t* u = ps.data() + pos;
        if (u[0] != 0 || u[1] != 0 || u[2] != 1) {
            ++pos;
            continue;
        }
        if (u[3] == 0xBA) {
            const size_t end = pos + 14 + (u[13] & 7);
            pieces.push_back({pos, end, end, 0, false, true, true});
            pos = end;
        } else if (u[3] < 0xBB) {
            pos += 4;  // the program end code
        } else {
            const size_t end = pos + 6 + Mpeg2BE16(u + 4);
            const int type = FrameTypeOfStreamId(u[3]);
            pieces.push_back({pos, type != 0 ? pos + 9 + u[8] : end, end, type, type != 0, true, false});
            pos = end;
        }
    }
    return pieces;
}

// What the source cut at `cut` must give: frames per type (one per PES
// begun before the cut), and which type's last frame is cut, with how many
// of its bytes are left. A PES is known to be cut when the cut falls inside
// one of its packets, or when it states a length and goes on past the cut.
struct Expected {
    std::map<int, size_t> count;
    int cutType = 0;
    size_t kept = 0;
};

Expected ExpectedAt(const std::vector<Piece>& pieces, size_t cut)
{
    Expected e;
    for (int type : {FRAME_TYPE_VIDEO, FRAME_TYPE_AUDIO}) {
        std::vector<Piece> last;  // the pieces of the last PES begun before the cut
        for (const Piece& p : pieces) {
            if (p.frameType != type) {
                continue;
            }
            if (p.pesStart && p.pos >= cut) {
                break;
            }
            if (p.pesStart) {
                ++e.count[type];
                last.clear();
            }
            last.push_back(p);
        }
        size_t kept = 0;
        bool cutInside = false;
        bool goesOn = false;
        for (const Piece& p : last) {
            kept += std::min(p.end, cut) - std::min(p.payloadStart, cut);
            cutInside = cutInside || (p.pos < cut && cut < p.end);
            goesOn = goesOn || p.pos >= cut;
        }
        if (!last.empty() && (cutInside || (goesOn && last.front().bounded))) {
            e.cutType = type;
            e.kept = kept;
        }
    }
    return e;
}

// The start of the last PES of a type that spans at least `minPieces`
// pieces; none (all zero) when there is no such PES.
Piece LastPesStart(const std::vector<Piece>& pieces, int frameType, size_t minPieces = 1)
{
    Piece found{};
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].frameType != frameType || !pieces[i].pesStart) {
            continue;
        }
        size_t count = 1;
        for (size_t k = i + 1; k < pieces.size(); ++k) {
            if (pieces[k].frameType == frameType) {
                if (pieces[k].pesStart) {
                    break;
                }
                ++count;
            }
        }
        if (count >= minPieces) {
            found = pieces[i];
        }
    }
    return found;
}

// The piece after `start` in its PES; none (all zero) when the PES has no
// further piece.
Piece NextPieceOfPes(const std::vector<Piece>& pieces, const Piece& start)
{
    for (const Piece& p : pieces) {
        if (p.pos > start.pos && p.frameType == start.frameType) {
            return p.pesStart ? Piece{} : p;
        }
    }
    return Piece{};
}

struct CutCase {
    const char* name;
    // Where the source ends, found in the whole source's pieces.
    std::function<size_t(const Bytes&, const std::vector<Piece>&)> cutAt;
};

struct Source {
    const char* name;
    std::function<Bytes()> make;
    std::function<std::vector<Piece>(const Bytes&)> pieces;
    std::vector<CutCase> cuts;
    bool packetInput;  // the parser also reads it as packets
};

Bytes FfmpegTs()
{
    rt::TempDir dir("lqcut");
    const std::string path = dir.file("cut.ts");
    EXPECT_TRUE(rt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-g", "12", "-bf",
                            "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-pes_payload_size", "0", "-f",
                            "mpegts", path}));
    return rt::readFile(path);
}

Bytes HandMadePs()
{
    return BuildPs(PsLayout{}, SmallH264(), SmallMp2());
}

// The uncut source, checked against what ffprobe lists: one valid frame
// per packet, of the same size, in the same order per stream.
void ExpectWholeSourceMatchesProbe(const Bytes& source, const std::string& name, const std::vector<Frame>& frames)
{
    rt::TempDir dir("lqcutprobe");
    const std::string path = dir.file(name);
    ASSERT_TRUE(rt::writeFile(path, source));
    const nlohmann::json j = rt::ffprobeJson({"-show_packets", "-show_streams", path});
    std::map<int, int> typeOfStream;
    for (const auto& s : j["streams"]) {
        typeOfStream[s["index"].get<int>()] =
            s["codec_type"].get<std::string>() == "video" ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO;
    }
    std::map<int, std::vector<long>> probed;
    for (const auto& p : j["packets"]) {
        probed[typeOfStream[p["stream_index"].get<int>()]].push_back(std::stol(p["size"].get<std::string>()));
    }
    for (int type : {FRAME_TYPE_VIDEO, FRAME_TYPE_AUDIO}) {
        SCOPED_TRACE("frame type " + std::to_string(type));
        const std::vector<Frame> ours = OfType(frames, type);
        ASSERT_EQ(ours.size(), probed[type].size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].validity, 0) << i;
            EXPECT_EQ(static_cast<long>(ours[i].body.size()), probed[type][i]) << i;
        }
    }
}

// The frames of the cut source against those of the whole one; `spans`:
// the frames carry their container bytes (byte input).
void ExpectCutFrames(const std::vector<Frame>& whole, const std::vector<Frame>& got, const Expected& e, bool spans)
{
    for (int type : {FRAME_TYPE_VIDEO, FRAME_TYPE_AUDIO}) {
        SCOPED_TRACE("frame type " + std::to_string(type));
        const std::vector<Frame> all = OfType(whole, type);
        const std::vector<Frame> ours = OfType(got, type);
        const auto expected = e.count.find(type);
        ASSERT_NE(expected, e.count.end());
        ASSERT_GT(expected->second, 10u);
        ASSERT_EQ(ours.size(), expected->second);
        ASSERT_LE(ours.size(), all.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            if (i + 1 == ours.size() && type == e.cutType) {
                EXPECT_EQ(ours[i].validity, kTruncatedFrameValidity);
                EXPECT_EQ(ours[i].timestamp, all[i].timestamp);
                ASSERT_LT(e.kept, all[i].body.size());
                EXPECT_EQ(ours[i].body, Bytes(all[i].body.begin(), all[i].body.begin() + e.kept));
                continue;
            }
            EXPECT_EQ(ours[i].validity, 0);
            EXPECT_EQ(ours[i].Key(), all[i].Key());
            EXPECT_EQ(ours[i].sequence, all[i].sequence);
            if (spans && i + 2 < ours.size()) {
                // A frame's container span runs to the unit that completes
                // it; for the last two frames of a stream that unit may lie
                // at or beyond the cut.
                EXPECT_EQ(ours[i].frameLength, all[i].frameLength);
            }
        }
    }
}

class CutSource : public ::testing::TestWithParam<Source> {};

TEST_P(CutSource, TruncatedFrameIsMarkedAndTheRestIsWhole)
{
    const Source& s = GetParam();
    const Bytes source = s.make();
    ASSERT_GT(source.size(), 10000u);
    const std::vector<Frame> whole = ThroughStreamRoad(source, source.size());
    ExpectWholeSourceMatchesProbe(source, std::string(s.name) + ".bin", whole);
    const std::vector<Piece> pieces = s.pieces(source);
    for (const CutCase& c : s.cuts) {
        SCOPED_TRACE(c.name);
        const size_t cut = c.cutAt(source, pieces);
        ASSERT_GT(cut, 0u);
        ASSERT_LT(cut, source.size());
        const Expected e = ExpectedAt(pieces, cut);
        const Bytes cutSource(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(cut));
        for (size_t block : {size_t(997), size_t(65536)}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            ExpectCutFrames(whole, ThroughStreamRoad(cutSource, block), e, true);
        }
        if (s.packetInput) {
            // Packet input assembles frames from pieces of the input.
            SCOPED_TRACE("packet input");
            CPSStream parser;
            ExpectCutFrames(whole, Feed(parser, cutSource, FixedCuts(cutSource.size(), 997), true), e, false);
        }
    }
}

// A few bytes short of the end: the source ends inside its last packet.
size_t InsideTheLastPacket(const Bytes& source, const std::vector<Piece>&)
{
    return source.size() - 4;
}

// Halfway through the payload of the last audio PES, in the last pack.
size_t InsideTheLastAudioPes(const Bytes&, const std::vector<Piece>& pieces)
{
    const Piece start = LastPesStart(pieces, FRAME_TYPE_AUDIO);
    return (start.payloadStart + start.end) / 2;
}

// Halfway through the payload of the second packet of the last video PES
// that has one.
size_t InsideALaterPacketOfTheLastVideoPes(const Bytes&, const std::vector<Piece>& pieces)
{
    const Piece next = NextPieceOfPes(pieces, LastPesStart(pieces, FRAME_TYPE_VIDEO, 3));
    return (next.payloadStart + next.end) / 2;
}

// Inside the packet that begins the last video PES, past its PES header.
size_t InsideTheFirstPacketOfTheLastVideoPes(const Bytes&, const std::vector<Piece>& pieces)
{
    const Piece start = LastPesStart(pieces, FRAME_TYPE_VIDEO);
    return start.payloadStart + 20 < start.end ? start.payloadStart + 20 : 0;
}

// Right before the packet that begins the last video PES.
size_t BeforeTheLastVideoPes(const Bytes&, const std::vector<Piece>& pieces)
{
    return LastPesStart(pieces, FRAME_TYPE_VIDEO).pos;
}

// Right before the second packet of the last audio PES that has one: the
// PES states a length it does not reach.
size_t BeforeTheSecondPacketOfTheLastAudioPes(const Bytes&, const std::vector<Piece>& pieces)
{
    return NextPieceOfPes(pieces, LastPesStart(pieces, FRAME_TYPE_AUDIO, 2)).pos;
}

// Halfway through the payload of the last video PES.
size_t InsideTheLastVideoPes(const Bytes&, const std::vector<Piece>& pieces)
{
    const Piece start = LastPesStart(pieces, FRAME_TYPE_VIDEO);
    return (start.payloadStart + start.end) / 2;
}

// Right before the pack that holds the last video PES.
size_t BeforeThePackOfTheLastVideoPes(const Bytes&, const std::vector<Piece>& pieces)
{
    const Piece last = LastPesStart(pieces, FRAME_TYPE_VIDEO);
    size_t pack = 0;
    for (const Piece& p : pieces) {
        if (p.packHeader && p.pos < last.pos) {
            pack = p.pos;
        }
    }
    return pack;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, CutSource,
    ::testing::Values(Source{"ts_h264_aac", FfmpegTs, TsPieces,
                             {{"inside_the_last_packet", InsideTheLastPacket},
                              {"inside_a_later_packet_of_the_last_video_pes", InsideALaterPacketOfTheLastVideoPes},
                              {"inside_the_first_packet_of_the_last_video_pes", InsideTheFirstPacketOfTheLastVideoPes},
                              {"at_a_packet_boundary", BeforeTheLastVideoPes},
                              {"at_a_packet_boundary_inside_an_audio_pes", BeforeTheSecondPacketOfTheLastAudioPes}},
                             false},
                      Source{"ps_h264_mp2", HandMadePs, PsPieces,
                             {{"inside_the_last_audio_pes_of_the_last_pack", InsideTheLastAudioPes},
                              {"inside_the_last_video_pes", InsideTheLastVideoPes},
                              {"at_a_pack_boundary", BeforeThePackOfTheLastVideoPes}},
                             true}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A program stream without a stream map (ffmpeg's VOB): pictures are cut
// inside PES payloads, so the end of the last one is known only by a start
// code after it. When the source ends inside a unit, or the picture's slices
// stop short of its last row, the picture the end left open comes out
// marked cut with the bytes the source has; every picture before it is
// whole, and the whole source's last picture is valid.
TEST(CutMaplessProgramStream, PictureTheEndLeftOpenIsMarkedCut)
{
    rt::TempDir dir("lqcutvob");
    const std::string path = dir.file("mapless.vob");
    ASSERT_TRUE(rt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg2video", "-bf", "2", "-g",
                            "12", "-c:a", "mp2", "-threads", "1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
                            "-flags:a", "+bitexact", "-f", "vob", path}));
    const Bytes source = rt::readFile(path);
    const std::vector<Frame> whole = ThroughStreamRoad(source, source.size());
    const std::vector<Frame> allVideo = OfType(whole, FRAME_TYPE_VIDEO);
    ASSERT_EQ(allVideo.size(), 50u);
    for (const Frame& f : allVideo) {
        EXPECT_EQ(f.validity, 0);
    }
    std::vector<Piece> pieces = PsPieces(source);
    std::vector<size_t> videoPes;
    std::vector<size_t> packs;
    for (const Piece& p : pieces) {
        if (p.packHeader) {
            packs.push_back(p.pos);
        } else if (p.frameType == FRAME_TYPE_VIDEO) {
            videoPes.push_back(p.pos);
        }
    }
    ASSERT_GT(videoPes.size(), 10u);
    const size_t middle = videoPes[videoPes.size() / 2];
    // 50 bytes past a picture start code inside a video PES from the middle
    // on: the PES ends one picture and begins the next.
    size_t pastAPictureStart = 0;
    for (const Piece& p : pieces) {
        if (p.frameType != FRAME_TYPE_VIDEO || p.pos < middle || pastAPictureStart != 0) {
            continue;
        }
        for (size_t at = p.payloadStart + 4; at + 54 < p.end; ++at) {
            if (source[at] == 0 && source[at + 1] == 0 && source[at + 2] == 1 && source[at + 3] == 0) {
                pastAPictureStart = at + 50;
                break;
            }
        }
    }
    ASSERT_NE(pastAPictureStart, 0u);
    const size_t packOfMiddle = *(std::lower_bound(packs.begin(), packs.end(), middle) - 1);
    const struct {
        const char* name;
        size_t cut;
    } cuts[] = {
        {"inside a video PES", (middle + videoPes[videoPes.size() / 2 + 1]) / 2},
        {"inside a video PES, after a picture begins in it", pastAPictureStart},
        {"inside a PES header", middle + 10},
        {"inside a pack header", packOfMiddle + 7},
        {"after a pack header, before its video PES", middle},
        {"inside the packs after the picture's last video PES", source.size() * 83 / 100 + 333},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        const Bytes cutSource(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(c.cut));
        for (size_t block : {size_t(997), size_t(65536)}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            const std::vector<Frame> video = OfType(ThroughStreamRoad(cutSource, block), FRAME_TYPE_VIDEO);
            ASSERT_GT(video.size(), 1u);
            ASSERT_LT(video.size(), allVideo.size());
            for (size_t i = 0; i + 1 < video.size(); ++i) {
                EXPECT_EQ(video[i].validity, 0) << i;
                EXPECT_EQ(video[i].body, allVideo[i].body) << i;
            }
            const Frame& last = video.back();
            const Bytes& full = allVideo[video.size() - 1].body;
            EXPECT_EQ(last.validity, kTruncatedFrameValidity);
            ASSERT_LT(last.body.size(), full.size());
            EXPECT_TRUE(std::equal(last.body.begin(), last.body.end(), full.begin()));
        }
    }
}

}  // namespace
