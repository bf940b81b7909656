// H.264 and H.265 display order from the slice headers' picture order
// counts: on streams x264 and x265 made (H.264 count type 0 with B pictures,
// 2 without, frame and interlaced coding; H.265 with B pictures, closed and
// open groups of pictures) the order equals the one ffprobe shows the
// frames in;
// hand-made units cover what x264 never writes (count type 1, a count that
// wraps, memory_management_control_operation 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "BitBuilder.h"
#include "TestSupport.h"
#include "codec/H264Slice.h"
#include "codec/H265PictureOrder.h"

using namespace Tavemo::Codec;
using lqbits::Bits;
using lqbits::Bytes;

namespace {

// Positions in the decoding order of the pictures, listed in display order:
// ascending count within a period, periods in their order.
std::vector<size_t> DisplayOrder(const std::vector<PictureOrder>& orders)
{
    std::vector<std::pair<int64_t, int64_t>> keys;
    int64_t period = -1;
    for (const PictureOrder& o : orders) {
        if (o.newPeriod || period < 0)
            ++period;
        keys.emplace_back(period, o.poc);
    }
    std::vector<size_t> order(orders.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    return order;
}

struct StreamCase {
    const char* name;
    bool h265;
    std::vector<std::string> encoder;
    bool reordered;
    int periods;   // pictures that start a new period
};

TEST(PictureOrder, DisplayOrderOfEncodedStreamsEqualsFfprobes)
{
    const StreamCase cases[] = {
        // H.264 count type 0 with B pictures, type 2 without.
        {"bf2", false, {"-c:v", "libx264", "-threads", "1", "-bf", "2"}, true, 3},
        {"bf3_pyramid", false, {"-c:v", "libx264", "-threads", "1", "-bf", "3", "-x264-params", "b-pyramid=normal"}, true, 3},
        {"no_b", false, {"-c:v", "libx264", "-threads", "1", "-bf", "0"}, false, 3},
        {"interlaced_bf2", false, {"-c:v", "libx264", "-threads", "1", "-bf", "2", "-flags", "+ildct+ilme", "-x264-params", "tff=1"}, true, 3},
        // H.265: IDR pictures start periods; CRA pictures of open groups do not.
        {"h265_closed", true, {"-c:v", "libx265", "-x265-params", "log-level=error:pools=1:bframes=3:open-gop=0"}, true, 3},
        {"h265_open", true, {"-c:v", "libx265", "-x265-params", "log-level=error:pools=1:bframes=3:open-gop=1"}, true, 1},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                                         "-g", "20", "-pix_fmt", "yuv420p"};
        args.insert(args.end(), c.encoder.begin(), c.encoder.end());
        args.insert(args.end(), {"-f", c.h265 ? "hevc" : "h264"});
        const std::string path =
            remuxel_test::cachedFixture(std::string("poc_") + c.name + (c.h265 ? ".hevc" : ".h264"), args);
        ASSERT_FALSE(path.empty());
        const Bytes bytes = remuxel_test::readFile(path);

        // Access units in decoding order as ffprobe cuts them; its frames in
        // display order, named by the position of their access unit.
        const nlohmann::json packets = remuxel_test::ffprobeJson({"-show_entries", "packet=pos,size:frame=pkt_pos", path});
        const nlohmann::json& frames = packets;
        std::vector<long> positions;
        std::vector<PictureOrder> orders;
        H264PictureOrderReader reader;
        H265PictureOrderReader hevcReader;
        for (const auto& p : packets.value("packets", nlohmann::json::array())) {
            const long pos = std::stol(p.value("pos", "0"));
            const long size = std::stol(p.value("size", "0"));
            ASSERT_LE(size_t(pos + size), bytes.size());
            PictureOrder order;
            const bool placed = c.h265 ? hevcReader.Take(bytes.data() + pos, size_t(size), &order)
                                       : reader.Take(bytes.data() + pos, size_t(size), &order);
            ASSERT_TRUE(placed) << "unit at " << pos;
            positions.push_back(pos);
            orders.push_back(order);
        }
        std::vector<long> shown;
        for (const auto& f : frames.value("frames", nlohmann::json::array()))
            shown.push_back(std::stol(f.value("pkt_pos", "0")));
        ASSERT_EQ(orders.size(), 50u);
        std::vector<long> ours;
        for (size_t i : DisplayOrder(orders))
            ours.push_back(positions[i]);
        EXPECT_EQ(ours, shown);
        EXPECT_EQ(std::count_if(orders.begin(), orders.end(), [](const PictureOrder& o) { return o.newPeriod; }),
                  c.periods);
        EXPECT_EQ(ours != positions, c.reordered);
    }
}

// Hand-made units: an SPS of count type 0 or 1, a PPS, and slices.
struct Slice {
    int refIdc;
    bool idr;
    uint32_t frameNum;
    uint32_t pocLsb;     // type 0
    int32_t delta0;      // type 1
    bool mmco5;
    // Reference markings (operation 1 with a 41-bit difference, whose zero
    // bytes take emulation prevention) before the others: a long header.
    int longMarkings = 0;
};

Bytes Sps(uint32_t pocType)
{
    Bits b;
    b.u(8, 0x67).u(8, 66).u(8, 0).u(8, 30).ue(0);   // header, baseline, level, sps id
    b.ue(0);                                        // log2_max_frame_num_minus4: 16 frame numbers
    b.ue(pocType);
    if (pocType == 0) {
        b.ue(0);   // log2_max_pic_order_cnt_lsb_minus4: counts wrap at 16
    } else {
        // Every reference frame advances the count by 6; a non-reference one
        // stands 4 before the reference frame it is counted with.
        b.u(1, 0).se(-4).se(0).ue(1).se(6);
    }
    b.ue(4).u(1, 0).ue(9).ue(7).u(1, 1).u(1, 1).u(1, 0).u(1, 0);   // 160x128, no cropping, no VUI
    return b.stop().unit();
}

Bytes Pps()
{
    Bits b;
    b.u(8, 0x68).ue(0).ue(0).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0);
    b.se(0).se(0).se(0).u(1, 1).u(1, 0).u(1, 0);
    return b.stop().unit();
}

Bytes SliceUnit(uint32_t pocType, const Slice& s)
{
    Bits b;
    b.u(8, (s.refIdc << 5) | (s.idr ? 5 : 1));
    const uint32_t sliceType = s.idr ? 7 : (s.refIdc ? 5 : 6);
    b.ue(0).ue(sliceType).ue(0).u(4, s.frameNum);
    if (s.idr)
        b.ue(0);
    if (pocType == 0)
        b.u(4, s.pocLsb);
    else
        b.se(s.delta0);
    if (sliceType == 6)
        b.u(1, 1);   // direct_spatial_mv_pred_flag
    if (sliceType != 7)
        b.u(1, 0);   // num_ref_idx_active_override_flag
    if (sliceType != 7)
        b.u(1, 0);   // ref_pic_list_modification_flag_l0
    if (sliceType == 6)
        b.u(1, 0);   // ref_pic_list_modification_flag_l1
    if (s.refIdc) {
        if (s.idr) {
            b.u(2, 0);
        } else if (s.mmco5 || s.longMarkings) {
            b.u(1, 1);
            for (int i = 0; i < s.longMarkings; ++i)
                b.ue(1).ue(uint64_t(1) << 20);
            if (s.mmco5)
                b.ue(5);
            b.ue(0);
        } else {
            b.u(1, 0);
        }
    }
    b.se(0).u(1, 1);   // slice_qp_delta; the slice data would follow
    return b.stop().unit();
}

TEST(H264PictureOrder, HandMadeCountsWrapsAndResets)
{
    struct Case {
        const char* name;
        uint32_t pocType;
        std::vector<Slice> slices;   // decoding order
        std::vector<size_t> display;
    };
    const std::vector<Case> cases = {
        // I P B B P B B: the B pictures' counts lie before their P picture's.
        {"type1_ipbb",
         1,
         {{1, true, 0, 0, 0, false},
          {1, false, 1, 0, 0, false},
          {0, false, 2, 0, 0, false},
          {0, false, 2, 0, 2, false},
          {1, false, 2, 0, 0, false},
          {0, false, 3, 0, 0, false},
          {0, false, 3, 0, 2, false}},
         {0, 2, 3, 1, 5, 6, 4}},
        // Operation 5 ends the period: the pictures after it come later
        // although their counts are smaller than those before.
        {"type1_mmco5",
         1,
         {{1, true, 0, 0, 0, false},
          {1, false, 1, 0, 0, false},
          {0, false, 2, 0, 0, false},
          {1, false, 2, 0, 0, true},
          {1, false, 1, 0, 0, false},
          {0, false, 2, 0, 0, false}},
         {0, 2, 1, 3, 5, 4}},
        // Counts step by 4 and wrap at 16: 0 8 4 16 12 (as lsb 0 8 4 0 12).
        {"type0_wrap",
         0,
         {{1, true, 0, 0, 0, false},
          {1, false, 1, 8, 0, false},
          {0, false, 2, 4, 0, false},
          {1, false, 2, 0, 0, false},
          {0, false, 3, 12, 0, false},
          {1, false, 3, 8, 0, false}},
         {0, 2, 1, 4, 3, 5}},
        // Operation 5 on a type 0 count: the count after it starts from 0.
        {"type0_mmco5",
         0,
         {{1, true, 0, 0, 0, false},
          {1, false, 1, 8, 0, false},
          {0, false, 2, 4, 0, false},
          {1, false, 2, 12, 0, true},
          {1, false, 1, 8, 0, false},
          {0, false, 2, 4, 0, false}},
         {0, 2, 1, 3, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264PictureOrderReader reader;
        std::vector<PictureOrder> orders;
        for (size_t i = 0; i < c.slices.size(); ++i) {
            Bytes unit;
            if (i == 0) {
                unit = Sps(c.pocType);
                const Bytes pps = Pps();
                unit.insert(unit.end(), pps.begin(), pps.end());
            }
            const Bytes slice = SliceUnit(c.pocType, c.slices[i]);
            unit.insert(unit.end(), slice.begin(), slice.end());
            PictureOrder order;
            ASSERT_TRUE(reader.Take(unit.data(), unit.size(), &order)) << i;
            orders.push_back(order);
        }
        EXPECT_EQ(DisplayOrder(orders), c.display);
    }
}

// Pictures lost before a picture: how often a type 0 count wrapped over them
// is not known. Told where the lost pictures leave the count, the reader
// takes the count nearest it (64, where the last count before the loss, 24,
// makes lsb 0 a 32); told that the loss took the period's start, it takes
// the count the lsb gives. The pictures after each count on from it.
TEST(H264PictureOrder, CountsAfterALossFollowWhatTheLossTells)
{
    struct Step {
        Slice slice;
        int lossNear;  // -1 no loss before it; 1 near the expected count; 0 its own lsb
        int64_t expected;
        int32_t poc;
    };
    const std::vector<Step> steps = {
        {{1, true, 0, 0, 0, false}, -1, 0, 0},   {{1, false, 1, 8, 0, false}, -1, 0, 8},
        {{1, false, 2, 0, 0, false}, -1, 0, 16}, {{1, false, 3, 8, 0, false}, -1, 0, 24},
        {{1, false, 11, 0, 0, false}, 1, 60, 64}, {{0, false, 12, 12, 0, false}, -1, 0, 60},
        {{1, false, 12, 8, 0, false}, -1, 0, 72}, {{1, false, 4, 4, 0, false}, 0, 0, 4},
        {{1, false, 5, 12, 0, false}, -1, 0, 12},
    };
    H264PictureOrderReader reader;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes unit;
        if (i == 0) {
            unit = Sps(0);
            const Bytes pps = Pps();
            unit.insert(unit.end(), pps.begin(), pps.end());
        }
        const Bytes slice = SliceUnit(0, steps[i].slice);
        unit.insert(unit.end(), slice.begin(), slice.end());
        if (steps[i].lossNear >= 0)
            reader.AfterLoss(steps[i].lossNear == 1, steps[i].expected);
        PictureOrder order;
        ASSERT_TRUE(reader.Take(unit.data(), unit.size(), &order));
        EXPECT_EQ(order.poc, steps[i].poc);
        EXPECT_FALSE(order.newPeriod && i > 0);
    }
}

// Only the head of a slice is read, a longer one while its header goes on:
// a header of a few hundred bytes, escaped, in a picture of 256 kB, is read
// to its end, and never past the end of its unit.
TEST(H264PictureOrder, LongSliceHeadersAreReadToTheirEnd)
{
    const Bytes sets = lqbits::Cat({Sps(0), Pps()});
    const Bytes filler = Bits().u(8, 0x0C).u(8, 0xFF).stop().unit();
    const Bytes pictureData(256 * 1024, 0x55);
    struct Case {
        const char* name;
        int longMarkings;
        bool mmco5;
        size_t cutAt;   // the slice unit cut after this many bytes, a filler unit after it; 0 for whole
        bool placed;
        bool newPeriod;
    };
    const Case cases[] = {
        {"short header", 0, true, 0, true, true},
        {"one head", 8, true, 0, true, true},
        {"four heads", 60, true, 0, true, true},
        {"long, without operation 5", 60, false, 0, true, false},
        {"cut by the next unit", 60, true, 200, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264PictureOrderReader reader;
        PictureOrder order;
        const Bytes idr = lqbits::Cat({sets, SliceUnit(0, {1, true, 0, 0, 0, false})});
        ASSERT_TRUE(reader.Take(idr.data(), idr.size(), &order));
        Bytes slice = SliceUnit(0, {1, false, 1, 8, 0, c.mmco5, c.longMarkings});
        ASSERT_GT(slice.size(), size_t(c.longMarkings) * 5);
        if (c.cutAt) {
            ASSERT_LT(c.cutAt, slice.size());
            slice.resize(c.cutAt);
            slice = lqbits::Cat({slice, filler});
        }
        const Bytes unit = lqbits::Cat({slice, pictureData});
        order = PictureOrder();
        EXPECT_EQ(reader.Take(unit.data(), unit.size(), &order), c.placed);
        if (c.placed) {
            EXPECT_EQ(order.newPeriod, c.newPeriod);
            EXPECT_EQ(order.poc, c.newPeriod ? 0 : 8);
        }
    }
}

TEST(H264PictureOrder, UnitsWithoutParameterSetsOrDamagedArePassedOver)
{
    H264PictureOrderReader reader;
    PictureOrder order;
    const Bytes slice = SliceUnit(0, {1, true, 0, 0, 0, false});
    EXPECT_FALSE(reader.Take(slice.data(), slice.size(), &order)) << "no parameter sets yet";
    Bytes unit = Sps(0);
    const Bytes pps = Pps();
    unit.insert(unit.end(), pps.begin(), pps.end());
    // The slice header cut inside its count.
    unit.insert(unit.end(), slice.begin(), slice.begin() + 5);
    EXPECT_FALSE(reader.Take(unit.data(), unit.size(), &order));
    EXPECT_TRUE(reader.Take(slice.data(), slice.size(), &order)) << "the parameter sets were kept";
    EXPECT_TRUE(order.newPeriod);
    EXPECT_FALSE(reader.Take(nullptr, 0, &order));
}

}  // namespace
