// The H.265 parameter set readers where the parsing and the packaging
// library used to read the same SPS differently, and against ffprobe on
// x265's parameter sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BitBuilder.h"
#include "TestSupport.h"
#include "codec/BitReader.h"
#include "codec/H265Pps.h"
#include "codec/H265Sps.h"
#include "codec/H265Vps.h"

using namespace Tavemo::Codec;
using lqbits::Bits;

namespace {

constexpr uint64_t kOverlong = UINT64_MAX;

// An Exp-Golomb code, or one of 33 leading zeros for kOverlong.
void Ue(Bits& b, uint64_t v)
{
    if (v == kOverlong)
        b.u(33, 0).u(1, 1).u(33, 0);
    else
        b.ue(v);
}

struct SpsFields {
    uint64_t width = 320;
    uint64_t height = 240;
    uint32_t cropRight = 0;   // in chroma samples (4:2:0: two luma columns each)
    uint64_t pocLsbMinus4 = 4;
    uint32_t minCbMinus3 = 0;
    uint32_t diffMaxMinCb = 1;   // 16 x 16 coding tree blocks
    uint32_t minTbMinus2 = 0;
    uint32_t diffMaxMinTb = 2;   // 4 x 4 up to 16 x 16 transforms
    uint64_t deltaPocMinus1 = 0;   // of the one short-term set
    bool cutTiming = false;        // the data ends inside time_scale
};

// An SPS payload (behind the NAL unit header): Main profile, 4:2:0, 8 bits,
// one short-term set and a VUI with 25 Hz timing.
std::vector<uint8_t> Sps(const SpsFields& f)
{
    Bits b;
    b.u(4, 0).u(3, 0).u(1, 1);
    b.u(2, 0).u(1, 0).u(5, 1).u(32, 0x60000000).u(4, 0x9).u(43, 0).u(1, 0).u(8, 93);   // profile_tier_level
    b.ue(0).ue(1);   // sps id, chroma_format_idc
    Ue(b, f.width);
    Ue(b, f.height);
    b.u(1, f.cropRight != 0);
    if (f.cropRight)
        b.ue(0).ue(f.cropRight).ue(0).ue(0);
    b.ue(0).ue(0);   // bit depths
    Ue(b, f.pocLsbMinus4);
    b.u(1, 1).ue(1).ue(0).ue(0);   // sub-layer ordering
    b.ue(f.minCbMinus3).ue(f.diffMaxMinCb).ue(f.minTbMinus2).ue(f.diffMaxMinTb).ue(0).ue(0);
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0);   // scaling lists, AMP, SAO, PCM
    b.ue(1).ue(1).ue(0);                 // one set: one negative picture
    Ue(b, f.deltaPocMinus1);
    b.u(1, 1);
    b.u(1, 0).u(1, 0).u(1, 0);   // long-term pictures, temporal MVP, strong smoothing
    b.u(1, 1).u(4, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);   // VUI head, field flags, display window
    b.u(1, 1).u(32, 1);
    if (f.cutTiming)
        return b.u(16, 0).out();
    b.u(32, 25).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    return b.stop().out();
}

TEST(CodecH265Sps, ChecksWhereTheOldReadersDisagreed)
{
    struct Case {
        const char* name;
        SpsFields fields;
        H265SpsStatus status;
        uint64_t width;
        bool timing;
    };
    auto with = [](auto change) {
        SpsFields f;
        change(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"plain", SpsFields(), H265SpsStatus::kOk, 320, true},
        {"crop 4:2:0 units of 2", with([](SpsFields& f) { f.cropRight = 1; }), H265SpsStatus::kOk, 318, true},
        // The largest transform block is at most the coding tree block and
        // 32 x 32; the parser's check let 32 x 32 transforms in 16 x 16 blocks pass.
        {"transform above the CTB", with([](SpsFields& f) { f.diffMaxMinTb = 3; }),
         H265SpsStatus::kTransformDiffRange, 0, false},
        {"32 x 32 transform in a 64 x 64 CTB", with([](SpsFields& f) { f.diffMaxMinCb = 3, f.diffMaxMinTb = 3; }),
         H265SpsStatus::kOk, 320, true},
        {"64 x 64 transform", with([](SpsFields& f) { f.diffMaxMinCb = 3, f.diffMaxMinTb = 4; }),
         H265SpsStatus::kTransformDiffRange, 0, false},
        // The writer's copy took a window as wide as the picture, and an
        // unreadable width, as picture sizes.
        {"window takes the whole width", with([](SpsFields& f) { f.cropRight = 160; }), H265SpsStatus::kSizeRange, 0,
         false},
        {"over-long width", with([](SpsFields& f) { f.width = kOverlong; }), H265SpsStatus::kSizeRange, 0, false},
        // The parser's copy read over-long codes behind the picture size as 0.
        {"over-long POC size", with([](SpsFields& f) { f.pocLsbMinus4 = kOverlong; }), H265SpsStatus::kPocLsbRange,
         0, false},
        {"over-long delta POC", with([](SpsFields& f) { f.deltaPocMinus1 = kOverlong; }), H265SpsStatus::kDamaged, 0,
         false},
        // The writer's copy took timing values read past the end.
        {"timing cut short", with([](SpsFields& f) { f.cutTiming = true; }), H265SpsStatus::kOk, 320, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> d = Sps(c.fields);
        BitReader br(d.data(), d.size());
        H265Sps sps;
        ASSERT_EQ(ReadH265Sps(br, &sps), c.status);
        if (c.status != H265SpsStatus::kOk)
            continue;
        EXPECT_EQ(sps.width, c.width);
        EXPECT_EQ(sps.height, 240u);
        EXPECT_EQ(sps.codedWidth, 320u);
        EXPECT_EQ(sps.timingPresent, c.timing);
        if (c.timing) {
            EXPECT_EQ(sps.timeScale / sps.numUnitsInTick, 25u);
        }
    }
}

// The NAL units of an Annex B stream, headers included, without emulation
// prevention bytes.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& data)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        std::vector<uint8_t> unit;
        int zeros = 0;
        for (size_t i = starts[k]; i < end; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            unit.push_back(data[i]);
            zeros = data[i] == 0 ? zeros + 1 : 0;
        }
        units.push_back(unit);
    }
    return units;
}

TEST(CodecH265Sps, X265ParameterSetsMatchFfprobe)
{
    struct Case {
        const char* name;
        const char* size;
        const char* pixfmt;
        const char* bframes;
        const char* profile;   // ffprobe's name
        uint32_t chromaFormat;
    };
    const std::vector<Case> cases = {
        {"x265-318x238-b3", "318x238", "yuv420p", "3", "Main", 1},
        {"x265-352x288-444-nob", "352x288", "yuv444p", "0", "Rext", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = remuxel_test::cachedFixture(
            std::string(c.name) + ".hevc",
            {"-f", "lavfi", "-i", std::string("testsrc=size=") + c.size + ":rate=25", "-frames:v", "5", "-pix_fmt",
             c.pixfmt, "-c:v", "libx265", "-x265-params",
             std::string("pools=1:frame-threads=1:log-level=error:bframes=") + c.bframes, "-f", "hevc"});
        ASSERT_FALSE(path.empty());
        const nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", path});
        ASSERT_EQ(probe["streams"].size(), 1u);
        const auto& st = probe["streams"][0];

        H265Vps vps;
        H265Sps sps;
        H265Pps pps;
        int found = 0;
        for (const std::vector<uint8_t>& unit : Units(remuxel_test::readFile(path))) {
            if (unit.size() < 3)
                continue;
            BitReader br(unit.data() + 2, unit.size() - 2);
            switch ((unit[0] >> 1) & 0x3F) {
            case 32: EXPECT_TRUE(ReadH265Vps(br, &vps)); found |= 1; break;
            case 33: EXPECT_EQ(ReadH265Sps(br, &sps), H265SpsStatus::kOk); found |= 2; break;
            case 34: EXPECT_TRUE(ReadH265Pps(br, &pps)); found |= 4; break;
            default: break;
            }
        }
        ASSERT_EQ(found, 7);
        EXPECT_EQ(sps.width, st["width"].get<uint64_t>());
        EXPECT_EQ(sps.height, st["height"].get<uint64_t>());
        EXPECT_EQ(st["profile"].get<std::string>(), c.profile);
        EXPECT_EQ(sps.general.profile & 0x1F, std::string(c.profile) == "Main" ? 1 : 4);
        EXPECT_EQ(sps.general.levelIdc, st["level"].get<int>());
        EXPECT_EQ(sps.chromaFormatIdc, c.chromaFormat);
        EXPECT_EQ(sps.ordering.maxNumReorderPics, st["has_b_frames"].get<uint32_t>());
        EXPECT_TRUE(sps.timingPresent);
        EXPECT_EQ(sps.timeScale / sps.numUnitsInTick, 25u);
        // The VPS repeats the profile, level and buffer sizes.
        EXPECT_EQ(vps.general.profile, sps.general.profile);
        EXPECT_EQ(vps.general.levelIdc, sps.general.levelIdc);
        EXPECT_EQ(vps.ordering.maxNumReorderPics, sps.ordering.maxNumReorderPics);
        EXPECT_EQ(pps.spsId, sps.spsId);
    }
}

}  // namespace
