// The stamp edits the fixture tools make of ffmpeg's transport and program streams, judged by
// ffprobe (every packet's time moved by the edit and by nothing else) and by the clock checks the
// conversion tests use (a PCR or SCR still before each PES's decoding time).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "StampEdit.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using remuxel_test::MpegMux;

constexpr uint64_t kWrap = uint64_t(1) << 33;

// One second of H.264 with two B pictures and AAC in a transport stream, or two of MPEG-2 video
// with two B pictures and MPEG audio in a program stream (pictures of several packs each, so that each
// starts a PES of its own with its times).
std::string Fixture(MpegMux mux)
{
    const bool ts = mux == MpegMux::kTransport;
    std::vector<std::string> args = {"-f", "lavfi", "-i", ts ? "testsrc=size=160x120:rate=25:duration=1"
                                                             : "testsrc=size=320x240:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"};
    if (ts)
        args.insert(args.end(), {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                 "-f", "mpegts"});
    else
        args.insert(args.end(), {"-c:v", "mpeg2video", "-qscale:v", "1", "-bf", "2", "-g", "12", "-c:a", "mp2",
                                 "-f", "vob"});
    return remuxel_test::cachedFixture(ts ? "stampedit_b2_aac.ts" : "stampedit_mpeg2_mp2.vob",
                                       args);
}

struct Packet {
    int stream;
    std::string pts, dts;  // in the stream's ticks, "N/A" where none
    bool key;
};

std::vector<Packet> Packets(const Bytes& bytes)
{
    remuxel_test::TempDir dir("stampedit");
    const std::string path = dir.file("probed");
    EXPECT_TRUE(remuxel_test::writeFile(path, bytes));
    std::vector<Packet> packets;
    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-show_entries", "packet=stream_index,pts,dts,flags", path});
    auto text = [](const nlohmann::json& k, const char* key) {
        return k.contains(key) ? std::to_string(k[key].get<int64_t>()) : std::string("N/A");
    };
    for (const auto& k : j.value("packets", nlohmann::json::array()))
        packets.push_back({k.value("stream_index", -1), text(k, "pts"), text(k, "dts"),
                           k.value("flags", std::string()).find('K') != std::string::npos});
    return packets;
}

std::string ClockFaults(const Bytes& bytes)
{
    return remuxel_test::mpegMuxOf(bytes) == MpegMux::kTransport ? remuxel_test::tsClockFaults(bytes)
                                                                  : remuxel_test::psClockFaults(bytes);
}

// `was` moved by `delta` modulo 2^33 (ffprobe takes a clock that starts near its wrap on as times
// below 0 or beyond 2^33), within the tick by which ffprobe's times of the sound frames it finds
// between two stamps round differently from another start.
bool MovedBy(const std::string& was, const std::string& now, int64_t delta)
{
    if (was == "N/A" || now == "N/A")
        return was == now;
    const int64_t m = int64_t(kWrap);
    const int64_t off = ((std::stoll(now) - std::stoll(was) - delta) % m + m) % m;
    return off <= 1 || off >= m - 1;
}

class StampEdit : public ::testing::TestWithParam<MpegMux> {};

// The bytes in which `edited` differs from `base` outside the header of the nearest PES start code
// before them whose stream id, masked with `mask`, is `id` (nine bytes and the header's data).
size_t BytesOutsidePesHeaders(const Bytes& base, const Bytes& edited, uint8_t mask, uint8_t id)
{
    size_t outside = 0;
    for (size_t i = 0; i < edited.size() && i < base.size(); ++i) {
        if (edited[i] == base[i])
            continue;
        bool inHeader = false;
        for (size_t back = 7; back <= 9 + 255 && back <= i; ++back) {
            const uint8_t* p = base.data() + i - back;
            if (p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & mask) == id) {
                inHeader = back < 9u + p[8];
                break;
            }
        }
        outside += inHeader ? 0 : 1;
    }
    return outside;
}

// The whole clock moved: the first picture's decoding time at 0 (sound and pictures before it
// wrap to just below 2^33) or two seconds before the wrap, or the earliest PES stamp (the sound's,
// ahead of the pictures) at 0 with the clock that runs ahead of it below the wrap.
TEST_P(StampEdit, ShiftMovesEveryStampAndKeepsTheClockBeforeEachPes)
{
    const std::string fixture = Fixture(GetParam());
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    ASSERT_EQ(remuxel_test::mpegMuxOf(base), GetParam());
    const remuxel_test::StampCensus census = remuxel_test::stampCensus(base);
    EXPECT_EQ(census.unreachable, 0u);
    EXPECT_GE(census.videoStamped, 10u);
    EXPECT_GT(census.clockStamps, 0u);
    // What the clock checks say of ffmpeg's own program stream (its packs' SCRs step on by less
    // than their bytes take at the rate they state) they say of the edits too, no more.
    const std::string faults = ClockFaults(base);
    const std::vector<Packet> before = Packets(base);
    ASSERT_FALSE(before.empty());

    for (const auto& [anyPes, at] : {std::pair<bool, uint64_t>{false, 0}, {false, kWrap - 2 * 90000}, {true, 0}}) {
        SCOPED_TRACE(std::string(anyPes ? "first PES" : "first picture") + " at " + std::to_string(at));
        Bytes edited = base;
        const auto delta = anyPes ? remuxel_test::deltaToFirstPesAt(edited, at)
                                  : remuxel_test::deltaToFirstVideoAt(edited, at);
        ASSERT_TRUE(delta.has_value());
        ASSERT_TRUE(remuxel_test::shiftStamps(&edited, *delta));
        const remuxel_test::StampCensus moved = remuxel_test::stampCensus(edited);
        EXPECT_EQ(anyPes ? moved.earliestPes : moved.firstVideoDecoding, at);
        EXPECT_EQ(ClockFaults(edited), faults);
        const std::vector<Packet> after = Packets(edited);
        ASSERT_EQ(after.size(), before.size());
        size_t wrong = 0;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i].stream != before[i].stream || !MovedBy(before[i].pts, after[i].pts, *delta) ||
                !MovedBy(before[i].dts, after[i].dts, *delta))
                ++wrong;
        EXPECT_EQ(wrong, 0u) << "packets not moved by " << *delta << " of " << after.size();
    }
}

// The first two pictures and five in the middle lose their decoding times; every presentation
// time stays, and so do the other pictures' decoding times.
TEST_P(StampEdit, PtsOnlyTakesOutTheDecodingTimesOfThePesChosen)
{
    const std::string fixture = Fixture(GetParam());
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    const size_t stamped = remuxel_test::stampCensus(base).videoStamped;
    ASSERT_GE(stamped, 20u);
    const std::vector<std::pair<size_t, size_t>> chosen = {{0, 1}, {stamped / 2, stamped / 2 + 4}};
    Bytes edited = base;
    const long changed = remuxel_test::dropVideoDecodingTimes(&edited, chosen);
    // Pictures shown as they are decoded (B pictures) carry no DTS already.
    EXPECT_GE(changed, 3);
    EXPECT_LE(changed, 7);
    ASSERT_EQ(edited.size(), base.size());
    EXPECT_EQ(remuxel_test::stampCensus(edited).videoStamped, stamped);
    EXPECT_EQ(ClockFaults(edited), ClockFaults(base));
    const std::vector<Packet> before = Packets(base);
    const std::vector<Packet> after = Packets(edited);
    ASSERT_EQ(after.size(), before.size());
    size_t presented = 0, decodingKept = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        presented += after[i].pts == before[i].pts ? 1 : 0;
        decodingKept += after[i].dts == before[i].dts ? 1 : 0;
    }
    EXPECT_EQ(presented, after.size());
    // ffprobe guesses the decoding times of pictures without one from their order where it can,
    // not those of the first: the first picture's is gone.
    EXPECT_GE(decodingKept, after.size() - size_t(changed));
    const auto firstVideo = [](const std::vector<Packet>& packets) {
        for (const Packet& p : packets)
            if (p.stream == 0)
                return p;
        return Packet{};
    };
    EXPECT_NE(firstVideo(before).dts, "N/A");
    // (The MPEG-2 parser that reads a program stream knows its first picture's from the stream.)
    if (GetParam() == MpegMux::kTransport) {
        EXPECT_EQ(firstVideo(after).dts, "N/A");
    }
    // Nothing changed but the headers of video PES: every byte that differs lies in the header of
    // the nearest video PES start code before it (nine bytes and the header's data).
    EXPECT_EQ(BytesOutsidePesHeaders(base, edited, 0xF0, 0xE0), 0u);
    // Another edit of the same PES changes nothing more.
    Bytes again = edited;
    EXPECT_EQ(remuxel_test::dropVideoDecodingTimes(&again, chosen), 0);
    EXPECT_EQ(again, edited);
}

// Decoding times stated sparsely: on the key pictures only, or on one picture in the middle. The
// key pictures are those ffprobe flags; every presentation time stays, and so does the clock
// before each PES.
TEST_P(StampEdit, SparseDecodingTimesStayOnTheKeyPicturesOrOnOne)
{
    const std::string fixture = Fixture(GetParam());
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    const auto pes = remuxel_test::videoPesOf(base);
    ASSERT_TRUE(pes.has_value());
    const std::vector<Packet> before = Packets(base);
    size_t keysProbed = 0;
    for (const Packet& p : before)
        keysProbed += p.stream == 0 && p.key ? 1 : 0;
    size_t keys = 0, stated = 0, keysStated = 0;
    for (const remuxel_test::VideoPes& p : *pes) {
        keys += p.key ? 1 : 0;
        stated += p.decodingStated ? 1 : 0;
        keysStated += p.key && p.decodingStated ? 1 : 0;
    }
    EXPECT_GE(keysProbed, 2u);
    EXPECT_EQ(keys, keysProbed);
    // (ffmpeg's program stream states few: most of its P pictures start no PES of their own.)
    ASSERT_GT(stated, keysStated);
    EXPECT_GE(keysStated, GetParam() == MpegMux::kTransport ? 3u : 1u);

    for (const auto kept : {remuxel_test::DecodingKept::kKeyPictures, remuxel_test::DecodingKept::kOneInTheMiddle}) {
        const bool onKeys = kept == remuxel_test::DecodingKept::kKeyPictures;
        SCOPED_TRACE(onKeys ? "on key pictures" : "on one");
        Bytes edited = base;
        const long changed = remuxel_test::keepVideoDecodingTimes(&edited, kept);
        const auto now = remuxel_test::videoPesOf(edited);
        ASSERT_TRUE(now.has_value());
        ASSERT_EQ(now->size(), pes->size());
        std::vector<size_t> keptAt;
        for (size_t i = 0; i < now->size(); ++i) {
            EXPECT_EQ((*now)[i].key, (*pes)[i].key) << i;
            if ((*now)[i].decodingStated)
                keptAt.push_back(i);
        }
        EXPECT_EQ(size_t(changed), stated - keptAt.size());
        if (onKeys) {
            EXPECT_EQ(keptAt.size(), keysStated);
            for (const size_t i : keptAt)
                EXPECT_TRUE((*pes)[i].key) << i;
        } else {
            ASSERT_EQ(keptAt.size(), 1u);
            EXPECT_FALSE((*pes)[keptAt[0]].key);
            EXPECT_TRUE((*pes)[keptAt[0]].decodingStated);
            EXPECT_GT(keptAt[0], 0u);
            EXPECT_LT(keptAt[0] + 1, pes->size());
        }
        EXPECT_EQ(ClockFaults(edited), ClockFaults(base));
        const std::vector<Packet> after = Packets(edited);
        ASSERT_EQ(after.size(), before.size());
        size_t presented = 0;
        for (size_t i = 0; i < after.size(); ++i)
            presented += after[i].pts == before[i].pts ? 1 : 0;
        EXPECT_EQ(presented, after.size());
    }
}

// Every sound PES loses its stamp, as recorders that stamp no sound write them: ffprobe finds the
// same packets, the sound ones without a time, the pictures' times as they were; the clock checks
// say what they said; only headers of sound PES change.
TEST_P(StampEdit, SoundStampsDroppedLeaveEverythingElse)
{
    const std::string fixture = Fixture(GetParam());
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    Bytes edited = base;
    const long changed = remuxel_test::dropSoundStamps(&edited);
    // ffmpeg gathers a transport stream's sound frames into PES of a few KB.
    EXPECT_GE(changed, 4);
    ASSERT_EQ(edited.size(), base.size());
    EXPECT_EQ(remuxel_test::stampCensus(edited).videoStamped, remuxel_test::stampCensus(base).videoStamped);
    EXPECT_EQ(ClockFaults(edited), ClockFaults(base));
    const std::vector<Packet> before = Packets(base);
    const std::vector<Packet> after = Packets(edited);
    ASSERT_EQ(after.size(), before.size());
    size_t sound = 0, wrong = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].stream == 1) {
            ++sound;
            wrong += after[i].pts == "N/A" && after[i].dts == "N/A" ? 0 : 1;
        } else {
            wrong += after[i].pts == before[i].pts && after[i].dts == before[i].dts ? 0 : 1;
        }
    }
    EXPECT_GE(sound, size_t(changed));
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(BytesOutsidePesHeaders(base, edited, 0xE0, 0xC0), 0u);
    Bytes again = edited;
    EXPECT_EQ(remuxel_test::dropSoundStamps(&again), 0);
    EXPECT_EQ(again, edited);
}

// Two recordings joined, the second's clock starting at 0: every packet of both, the second's
// stamps from 0 on, and in a transport stream every PID's continuity counter going on across the
// join.
TEST_P(StampEdit, JoinRestartedKeepsBothRecordings)
{
    const std::string fixture = Fixture(GetParam());
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    Bytes second = base;
    const remuxel_test::StampCensus census = remuxel_test::stampCensus(second);
    ASSERT_TRUE(census.earliest.has_value());
    ASSERT_TRUE(remuxel_test::shiftStamps(&second, -static_cast<int64_t>(*census.earliest)));
    EXPECT_EQ(remuxel_test::stampCensus(second).earliest, uint64_t(0));
    const Bytes joined = remuxel_test::joinRecordings(base, second);
    ASSERT_EQ(joined.size(), 2 * base.size());
    EXPECT_EQ(Packets(joined).size(), 2 * Packets(base).size());
    EXPECT_EQ(remuxel_test::stampCensus(joined).videoStamped, 2 * census.videoStamped);
    if (GetParam() != MpegMux::kTransport)
        return;
    std::map<int, int> last;
    size_t broken = 0;
    for (size_t at = 0; at + 188 <= joined.size(); at += 188) {
        const uint8_t* p = joined.data() + at;
        if ((p[3] & 0x10) == 0)
            continue;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const auto seen = last.find(pid);
        if (seen != last.end() && ((seen->second + 1) & 0x0F) != (p[3] & 0x0F))
            ++broken;
        last[pid] = p[3] & 0x0F;
    }
    EXPECT_EQ(broken, 0u);
}

INSTANTIATE_TEST_SUITE_P(Muxes, StampEdit, ::testing::Values(MpegMux::kTransport, MpegMux::kProgram),
                         [](const ::testing::TestParamInfo<MpegMux>& info) {
                             return info.param == MpegMux::kTransport ? std::string("Ts") : std::string("Ps");
                         });

// The break of a joined transport stream's clock is flagged on the first packet after the join
// that carries a PCR, and on nothing else; a program stream has no such flag.
TEST(StampEditBreak, FlagsTheFirstPcrAfterThePlaceAndNothingElse)
{
    const std::string fixture = Fixture(MpegMux::kTransport);
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    Bytes joined = remuxel_test::joinRecordings(base, base);
    const Bytes before = joined;
    ASSERT_TRUE(remuxel_test::flagClockBreak(&joined, base.size()));
    size_t changed = 0;
    for (size_t at = 0; at < joined.size(); ++at) {
        if (joined[at] == before[at])
            continue;
        ++changed;
        EXPECT_GE(at, base.size());
        EXPECT_EQ(at % 188, 5u);  // the adaptation field's flags
        const uint8_t* p = joined.data() + at - 5;
        EXPECT_EQ(p[5], before[at] | 0x80);
        EXPECT_NE(p[5] & 0x10, 0);  // with a PCR
        for (size_t q = base.size(); q < at - 5; q += 188) {
            const bool pcr = (joined[q + 3] & 0x20) != 0 && joined[q + 4] > 0 && (joined[q + 5] & 0x10) != 0;
            EXPECT_FALSE(pcr) << "a PCR at " << q << " before the one flagged";
        }
    }
    EXPECT_EQ(changed, 1u);
    // ffprobe reads every packet as before.
    EXPECT_EQ(Packets(joined).size(), Packets(before).size());
    // Nothing to flag past the last PCR, nor in a program stream.
    Bytes tail = joined;
    EXPECT_FALSE(remuxel_test::flagClockBreak(&tail, tail.size()));
    EXPECT_EQ(tail, joined);
    const std::string vob = Fixture(MpegMux::kProgram);
    ASSERT_FALSE(vob.empty());
    Bytes ps = remuxel_test::readFile(vob);
    EXPECT_FALSE(remuxel_test::flagClockBreak(&ps, 0));
}

// VLC's start of a transport stream made of an MP4: the first picture takes both times of the
// third, both times of the second move on by the ticks given, and every other packet keeps its
// own; a stream whose first pictures do not all state a decoding time is left as it is.
TEST(StampEditVlcStart, FirstPictureTakesTheThirdsTimesAndTheSecondMovesOn)
{
    const std::string fixture = Fixture(MpegMux::kTransport);
    ASSERT_FALSE(fixture.empty());
    const Bytes base = remuxel_test::readFile(fixture);
    Bytes edited = base;
    ASSERT_TRUE(remuxel_test::restampFirstPicturesAsVlc(&edited, 1530));
    EXPECT_EQ(BytesOutsidePesHeaders(base, edited, 0xF0, 0xE0), 0u);
    const std::vector<Packet> before = Packets(base);
    const std::vector<Packet> after = Packets(edited);
    ASSERT_EQ(after.size(), before.size());
    std::vector<size_t> video;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].stream == before[0].stream)
            video.push_back(i);
    ASSERT_GT(video.size(), 3u);
    EXPECT_EQ(after[video[0]].pts, before[video[2]].pts);
    EXPECT_EQ(after[video[0]].dts, before[video[2]].dts);
    EXPECT_TRUE(MovedBy(before[video[1]].pts, after[video[1]].pts, 1530)) << after[video[1]].pts;
    EXPECT_TRUE(MovedBy(before[video[1]].dts, after[video[1]].dts, 1530)) << after[video[1]].dts;
    size_t kept = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (i != video[0] && i != video[1])
            kept += before[i].pts == after[i].pts && before[i].dts == after[i].dts ? 1 : 0;
    EXPECT_EQ(kept, before.size() - 2);
    // The decoding times step back at the start: the third's, the second's moved, the third's.
    EXPECT_LT(std::stoll(after[video[1]].dts), std::stoll(after[video[0]].dts));
    EXPECT_EQ(after[video[2]].dts, after[video[0]].dts);
    // ffmpeg's program stream states no DTS for its first B picture: nothing changes.
    const std::string vob = Fixture(MpegMux::kProgram);
    ASSERT_FALSE(vob.empty());
    const Bytes ps = remuxel_test::readFile(vob);
    Bytes untouched = ps;
    EXPECT_FALSE(remuxel_test::restampFirstPicturesAsVlc(&untouched, 1530));
    EXPECT_EQ(untouched, ps);
}

// A PES header whose stamps the packet cuts off (an adaptation field that leaves room for its
// start only) cannot be edited in place: the edit says so and leaves the bytes as they were.
TEST(StampEditReach, HeaderCutByItsPacketIsNeverPassedOverSilently)
{
    Bytes ts(188, 0xFF);
    const uint8_t head[] = {0x47, 0x41, 0x00, 0x30, 176, 0x00};
    std::copy(std::begin(head), std::end(head), ts.begin());
    // Payload: the last 7 bytes, a video PES that announces a PTS and a DTS.
    const uint8_t pes[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80};
    std::copy(std::begin(pes), std::end(pes), ts.end() - 7);
    const Bytes before = ts;
    EXPECT_EQ(remuxel_test::stampCensus(ts).unreachable, 1u);
    EXPECT_FALSE(remuxel_test::shiftStamps(&ts, 90000));
    EXPECT_EQ(remuxel_test::dropVideoDecodingTimes(&ts, {{0, 0}}), -1);
    ts[ts.size() - 4] = 0xC0;  // the same header of a sound PES
    EXPECT_EQ(remuxel_test::dropSoundStamps(&ts), -1);
    ts[ts.size() - 4] = 0xE0;
    EXPECT_EQ(ts, before);
}

}  // namespace
