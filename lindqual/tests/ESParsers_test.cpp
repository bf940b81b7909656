// The elementary-stream parsers against streams made by ffmpeg's encoders:
// picture size, frame rate and picture kinds must agree with what ffprobe
// says about the same stream. Hand-made units cover SVAC (no public encoder)
// and the damaged headers a recording can hold.
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ESParse/BitReader.h"
#include "ESParse/FLV1ESParser.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "ESParse/SvacESParser.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
namespace rt = remuxel_test;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Codec { H264, H265, MPEG2, MPEG4, MJPEG, FLV1 };

// How the parser's rate follows from ffprobe's r_frame_rate.
enum class RateRule {
    Truncated,        // whole frames per second
    Mpeg2Table,       // MPEG-2 stores 24000/30000/60000 for the 1001 rates
    Default25,        // the format carries no rate: 25
    Absent,           // the stream carries none: 0 (callers put 25)
};

struct VideoCase {
    const char* name;
    Codec codec;
    const char* size;       // lavfi size
    const char* rate;       // lavfi rate
    int frames;
    std::vector<std::string> encode;
    const char* format;
    RateRule rateRule;
    int sliceFlags;         // expected on key frames; -1: not checked
    bool stripVui;          // H.264: remove the VUI from every SPS
    // Syntax elements that trace_headers must show with these values, so
    // that the row tests what it says (H.264 and H.265 only).
    std::vector<std::pair<std::string, std::string>> traced;
};

struct Span {
    size_t pos;
    size_t size;
};

long JsonInt(const nlohmann::json& v)
{
    return v.is_string() ? std::stol(v.get<std::string>()) : v.get<long>();
}

std::unique_ptr<CESParser> MakeParser(Codec codec)
{
    switch (codec) {
    case Codec::H264: return std::make_unique<CH264ESParser>();
    case Codec::H265: return std::make_unique<CH265ESParser>();
    case Codec::MPEG2: return std::make_unique<CMPEG2ESParser>();
    case Codec::MPEG4: return std::make_unique<CMPEG4ESParser>();
    case Codec::MJPEG: return std::make_unique<CJPEGESParser>();
    case Codec::FLV1: return std::make_unique<CFLV1ESParser>();
    }
    return nullptr;
}

int KindFromPictType(const std::string& t)
{
    if (t == "I")
        return 0;
    if (t == "P")
        return 1;
    if (t == "B")
        return 2;
    return -1;
}

// Picture payloads of an FLV file: after each video tag's 11-byte header and
// its one-byte codec field.
std::vector<Span> FlvVideoPayloads(const Bytes& f)
{
    std::vector<Span> out;
    size_t pos = 9 + 4;
    while (pos + 11 <= f.size()) {
        const size_t size = (size_t(f[pos + 1]) << 16) | (size_t(f[pos + 2]) << 8) | f[pos + 3];
        if (pos + 11 + size > f.size())
            break;
        if (f[pos] == 9 && size > 1)
            out.push_back({pos + 12, size - 1});
        pos += 11 + size + 4;
    }
    return out;
}

// Bit position (counted from the NAL header) that trace_headers reports for
// a syntax element of the first unit carrying it; -1 when absent.
long TraceHeadersBit(const std::string& file, const std::string& element, std::string* value = nullptr)
{
    auto r = rt::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-v", "info", "-i", file, "-c", "copy",
                             "-bsf:v", "trace_headers", "-f", "null", "-"});
    std::istringstream lines(r.err);
    std::string line;
    // "[trace_headers @ 0x...] 70          vui_parameters_present_flag      1 = 1"
    while (std::getline(lines, line)) {
        const size_t close = line.find("] ");
        if (line.rfind("[trace_headers", 0) != 0 || close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        long bit = -1;
        std::string name;
        if (!(fields >> bit >> name) || name != element)
            continue;
        if (value)
            *value = line.substr(line.rfind("= ") + 2);
        return bit;
    }
    return -1;
}

Bytes Unescape(const Bytes& in)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : in) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

Bytes Escape(const Bytes& in)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : in) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Rewrites every SPS of an H.264 stream so that vui_parameters_present_flag
// (at bit vuiBit of the unit) is 0 and the unit ends right behind it.
Bytes StripH264Vui(const Bytes& in, long vuiBit)
{
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        if (i + 3 < in.size() && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1 && (in[i + 3] & 0x1F) == 7) {
            size_t end = i + 3;
            while (end + 2 < in.size() && !(in[end] == 0 && in[end + 1] == 0 && (in[end + 2] == 1 || in[end + 2] == 0)))
                ++end;
            if (end + 2 >= in.size())
                end = in.size();
            Bytes rbsp = Unescape(Bytes(in.begin() + i + 3, in.begin() + end));
            Bytes cut((vuiBit + 2 + 7) / 8, 0);
            for (long b = 0; b < vuiBit; ++b)
                if (rbsp[b / 8] & (0x80 >> (b % 8)))
                    cut[b / 8] |= 0x80 >> (b % 8);
            // flag 0 at vuiBit, stop bit behind it, zeros to the byte end
            cut[(vuiBit + 1) / 8] |= 0x80 >> ((vuiBit + 1) % 8);
            out.insert(out.end(), {0, 0, 1});
            Bytes esc = Escape(cut);
            out.insert(out.end(), esc.begin(), esc.end());
            i = end;
            continue;
        }
        out.push_back(in[i++]);
    }
    return out;
}

void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoFixtures : public ::testing::TestWithParam<VideoCase> {
protected:
    static void SetUpTestSuite() { s_dir = new rt::TempDir("esparse"); }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static rt::TempDir* s_dir;
};
rt::TempDir* VideoFixtures::s_dir = nullptr;

TEST_P(VideoFixtures, SizeRateAndKindsAgreeWithFfprobe)
{
    const VideoCase& c = GetParam();
    std::string file = s_dir->file(std::string(c.name) + "." + c.format);
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=" + c.rate,
                                     "-frames:v", std::to_string(c.frames)};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.insert(args.end(), {"-f", c.format, file});
    ASSERT_TRUE(rt::ffmpeg(args));

    if (c.stripVui) {
        const long vuiBit = TraceHeadersBit(file, "vui_parameters_present_flag");
        ASSERT_GT(vuiBit, 0);
        const std::string stripped = s_dir->file(std::string(c.name) + ".novui.h264");
        ASSERT_TRUE(rt::writeFile(stripped, StripH264Vui(rt::readFile(file), vuiBit)));
        file = stripped;
        std::string flag;
        ASSERT_GT(TraceHeadersBit(file, "vui_parameters_present_flag", &flag), 0);
        ASSERT_EQ(flag, "0");
        ASSERT_EQ(rt::ffmpegDecodeErrors(file), "");
    }

    for (const auto& t : c.traced) {
        std::string value;
        EXPECT_GE(TraceHeadersBit(file, t.first, &value), 0) << t.first;
        EXPECT_EQ(value, t.second) << t.first;
    }

    const Bytes data = rt::readFile(file);
    ASSERT_FALSE(data.empty());
    const auto probe = rt::ffprobeJson({"-show_streams", "-show_frames", "-show_packets", "-select_streams", "v:0",
                                        "-show_entries",
                                        "stream=width,height,r_frame_rate:frame=pkt_pos,pict_type:packet=pos,size", file});
    const auto& packets = probe;
    ASSERT_TRUE(probe.contains("streams") && probe.contains("frames") && packets.contains("packets"));
    const int width = probe["streams"][0]["width"].get<int>();
    const int height = probe["streams"][0]["height"].get<int>();
    const std::string rateText = probe["streams"][0]["r_frame_rate"].get<std::string>();
    const long rateNum = std::stol(rateText.substr(0, rateText.find('/')));
    const long rateDen = std::stol(rateText.substr(rateText.find('/') + 1));
    int expectedRate = 0;
    switch (c.rateRule) {
    case RateRule::Truncated: expectedRate = static_cast<int>(rateNum / rateDen); break;
    case RateRule::Mpeg2Table: expectedRate = static_cast<int>(rateDen == 1001 ? rateNum : rateNum / rateDen); break;
    case RateRule::Default25: expectedRate = 25; break;
    case RateRule::Absent: expectedRate = 0; break;
    }

    // Picture kinds in stream (decode) order.
    std::vector<std::pair<long, std::string>> kinds;
    for (const auto& f : probe["frames"])
        kinds.emplace_back(JsonInt(f["pkt_pos"]), f["pict_type"].get<std::string>());
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The pictures: FLV tags, or the raw stream cut at ffprobe's packet sizes.
    std::vector<Span> pictures;
    if (c.codec == Codec::FLV1) {
        pictures = FlvVideoPayloads(data);
    } else {
        size_t pos = 0;
        for (const auto& p : packets["packets"]) {
            const size_t size = static_cast<size_t>(JsonInt(p["size"]));
            pictures.push_back({pos, size});
            pos += size;
        }
        ASSERT_EQ(pos, data.size());
    }
    ASSERT_EQ(pictures.size(), kinds.size());
    ASSERT_EQ(pictures.size(), static_cast<size_t>(c.frames));

    auto parser = MakeParser(c.codec);
    bool sawKey = false;
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i) + " (" + kinds[i].second + ")");
        const uint8_t* p = data.data() + pictures[i].pos;
        const uint32_t n = static_cast<uint32_t>(pictures[i].size);
        const int kind = KindFromPictType(kinds[i].second);
        FrameRecord rec{};
        const int parsed = parser->ParseFrame(p, n, &rec);
        EXPECT_EQ(parser->GetFrameType(p, n), kind);
        EXPECT_TRUE(parser->IsValidFrame(p, n));
        EXPECT_TRUE(parser->IsFrameStart(p, n));
        if (kind == 0)
            sawKey = true;
        if (c.codec == Codec::MJPEG) {
            // Every JPEG picture states its own size.
            ESPicSize size{};
            ASSERT_TRUE(CJPEGESParser::GetPicSize(p, n, &size));
            EXPECT_EQ(size.width, width);
            EXPECT_EQ(size.height, height);
        } else if (c.codec == Codec::MPEG4) {
            // Only pictures that carry the VOL say anything about size and rate.
            if (i == 0) {
                EXPECT_EQ(parsed, 0);
            }
            if (parsed == 0) {
                EXPECT_EQ(rec.width, width);
                EXPECT_EQ(rec.height, height);
                EXPECT_EQ(rec.rate, expectedRate);
            }
        } else {
            EXPECT_EQ(rec.subType, kind);
            EXPECT_EQ(rec.rate, expectedRate);
            if (sawKey) {
                EXPECT_EQ(rec.width, width);
                EXPECT_EQ(rec.height, height);
            }
        }
        if (c.sliceFlags >= 0 && kind == 0) {
            EXPECT_EQ(rec.sliceFlags, c.sliceFlags);
        }
        if (c.codec == Codec::H265) {
            EXPECT_EQ(rec.bitDepth, 8);
        }
    }

    // The first picture carries the parameter sets.
    const uint8_t* first = data.data() + pictures[0].pos;
    const uint32_t firstLength = static_cast<uint32_t>(pictures[0].size);
    static const std::map<Codec, int> kGuess = {{Codec::MPEG4, 0}, {Codec::H264, 1}, {Codec::H265, 2}, {Codec::MPEG2, 3}};
    if (kGuess.count(c.codec)) {
        EXPECT_EQ(GuessVideoCodec(first, firstLength), kGuess.at(c.codec));
    }
    if (c.codec == Codec::H264) {
        H264PicSize size{};
        ASSERT_TRUE(CH264ESParser().GetPicSize(first, firstLength, &size));
        EXPECT_EQ(size.width, width);
        EXPECT_EQ(size.height, height);
    } else if (c.codec == Codec::H265) {
        H265SpsInfo info{};
        ASSERT_TRUE(CH265ESParser().GetSPSInfo(first, firstLength, &info));
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.bitDepthLuma, 8);
    } else if (c.codec == Codec::MPEG4) {
        ESPicSize size{};
        ASSERT_TRUE(CMPEG4ESParser().GetPicSize(first, firstLength, &size));
        EXPECT_EQ(size.width, width);
        EXPECT_EQ(size.height, height);
    }
}

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

std::vector<std::string> With(std::vector<std::string> base, std::initializer_list<std::string> more)
{
    base.insert(base.end(), more);
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    ffmpeg, VideoFixtures,
    ::testing::Values(
        VideoCase{"h264_no_b", Codec::H264, "320x240", "25", 14, With(kX264, {"-bf", "0", "-g", "6"}), "h264",
                  RateRule::Truncated, 3, false, {{"timing_info_present_flag", "1"}}},
        VideoCase{"h264_b", Codec::H264, "320x240", "30", 16,
                  With(kX264, {"-preset", "medium", "-bf", "3", "-g", "8", "-x264-params", "b-adapt=0"}), "h264",
                  RateRule::Truncated, 3, false, {}},
        VideoCase{"h264_mbaff", Codec::H264, "352x288", "25", 12,
                  With(kX264, {"-preset", "medium", "-bf", "2", "-g", "6", "-x264-params", "tff=1"}), "h264",
                  RateRule::Truncated, 3, false, {{"frame_mbs_only_flag", "0"}, {"mb_adaptive_frame_field_flag", "1"}}},
        VideoCase{"h264_1080p_cropped", Codec::H264, "1920x1080", "25", 4, With(kX264, {"-bf", "0", "-g", "2"}),
                  "h264", RateRule::Truncated, 3, false, {{"frame_cropping_flag", "1"}}},
        VideoCase{"h264_vui_rate_29", Codec::H264, "320x240", "25", 10,
                  With(kX264, {"-g", "5", "-bsf:v", "h264_metadata=tick_rate=60000/1001"}), "h264",
                  RateRule::Truncated, 3, false, {{"time_scale", "60000"}}},
        VideoCase{"h264_no_vui", Codec::H264, "320x240", "25", 10, With(kX264, {"-bf", "0", "-g", "5"}), "h264",
                  RateRule::Absent, 3, true, {}},
        VideoCase{"h265", Codec::H265, "320x180", "25", 12,
                  {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error:keyint=6:bframes=2"},
                  "hevc", RateRule::Truncated, 0, false,
                  {{"conformance_window_flag", "1"}, {"vui_timing_info_present_flag", "1"}}},
        // Neither VPS nor VUI timing: the parser's default.
        VideoCase{"h265_no_timing", Codec::H265, "320x240", "30", 8,
                  {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
                   "log-level=error:keyint=4:bframes=1:vui-timing-info=0"},
                  "hevc", RateRule::Default25, 0, false,
                  {{"vps_timing_info_present_flag", "0"}, {"vui_timing_info_present_flag", "0"}}},
        VideoCase{"mpeg2_pal", Codec::MPEG2, "352x288", "25", 12, {"-c:v", "mpeg2video", "-bf", "2", "-g", "6"},
                  "mpeg2video", RateRule::Mpeg2Table, 3, false, {}},
        VideoCase{"mpeg2_ntsc", Codec::MPEG2, "720x480", "30000/1001", 10, {"-c:v", "mpeg2video", "-bf", "1", "-g", "5"},
                  "mpeg2video", RateRule::Mpeg2Table, 3, false, {}},
        // ffmpeg's VOL leaves fixed_vop_rate clear: no rate, so the default.
        VideoCase{"mpeg4", Codec::MPEG4, "320x240", "30", 12, {"-c:v", "mpeg4", "-bf", "1", "-g", "6"}, "m4v",
                  RateRule::Default25, -1, false, {}},
        VideoCase{"mjpeg", Codec::MJPEG, "320x240", "25", 4, {"-c:v", "mjpeg"}, "mjpeg", RateRule::Default25, -1,
                  false, {}},
        VideoCase{"flv1", Codec::FLV1, "320x240", "25", 10, {"-c:v", "flv1", "-g", "5"}, "flv", RateRule::Default25, -1,
                  false, {}},
        VideoCase{"flv1_cif", Codec::FLV1, "352x288", "25", 6, {"-c:v", "flv1", "-g", "3"}, "flv", RateRule::Default25,
                  -1, false, {}}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

}  // namespace
