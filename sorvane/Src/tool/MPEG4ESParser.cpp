/*
 * Reads picture size and pixel aspect ratio from an MPEG-4 Visual stream, and finds the
 * configuration bytes ahead of its first VOP. Mpeg4ESParser steps through the start codes: a
 * sequence header sets m_profile and m_studio, and the first VOL header ends the scan with the
 * result of Parse_VOL_Header, which uses those two to choose or refuse the studio syntax. Both
 * members outlast the call, so a parser object used again starts with what it learned before.
 */
#include "tool/MPEG4ESParser.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kVisualObjectSequenceStart = 0x000001B0;
constexpr uint32_t kVolStartFirst = 0x00000120;
constexpr uint32_t kVolStartLast = 0x0000012F;
constexpr uint32_t kAspectExtended = 15;

// Start codes after which nothing of interest follows for 32 bits.
bool IsSkippedStartCode(uint32_t code)
{
    return code == 0x000001B2 || code == 0x000001B3 || (code >= 0x000001B5 && code <= 0x000001B8);
}

// Pixel aspect ratios of aspect_ratio_info 0..5; 6..14 are reserved.
void ReadAspect(BitReader& br, VideoCodecInfo* info)
{
    static const int32_t kPar[6][2] = {{0, 1}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
    // Code 2 gives 12:11; 15 is followed by the two terms as bytes, and the reserved codes are
    // stored as 0:1, the same as code 0.
    uint32_t code = br.Read(4);
    if (code == kAspectExtended) {
        info->aspect_width = static_cast<int32_t>(br.Read(8));
        info->aspect_height = static_cast<int32_t>(br.Read(8));
    } else if (code < 6) {
        info->aspect_width = kPar[code][0];
        info->aspect_height = kPar[code][1];
    } else {
        info->aspect_width = 0;
        info->aspect_height = 1;
    }
}

}  // namespace

bool CMPEG4ESParser::Mpeg4ESParser(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0 || !info)
        return false;
    BitReader br;
    br.Attach(data, len);
    // Each branch that stays in the loop moves on by at least one byte, so the scan ends. Near the
    // end Peek fills up with 1 bits, which cannot complete one of the start codes looked for.
    while (br.BitPosition() / 8 < len) {
        br.AlignByte();
        uint32_t code = br.Peek(32);
        if (code == kVisualObjectSequenceStart) {
            br.Skip(32);
            int profile = static_cast<int>(br.Read(4));
            int level = static_cast<int>(br.Read(4));
            // The byte after the start code holds profile and level: 0xE1 is profile 14, level 1,
            // and switches to studio. Once that is set, a sequence header of another kind ends the
            // scan.
            if (profile == kStudioProfile && level >= 1 && level <= 8) {
                m_studio = 1;
                m_profile = kStudioProfile;
            } else if (m_studio) {
                SV_LOG_WARN("MPEG4 error patch\n");
                return false;
            } else {
                m_profile = profile;
            }
        } else if (code >= kVolStartFirst && code <= kVolStartLast) {
            return Parse_VOL_Header(br, info);
        } else if (IsSkippedStartCode(code)) {
            br.Skip(32);
        } else {
            br.Skip(8);
        }
    }
    return false;
}

bool CMPEG4ESParser::Parse_VOL_Header(BitReader& br, VideoCodecInfo* info)
{
    br.Skip(32);  // video_object_layer_start_code
    br.Skip(1);   // random_accessible_vol
    uint32_t objectType = br.Read(8);
    // Object types 14 and 15 use the studio layout, whose fields differ from here on. They are
    // accepted only if no profile is known yet or it is the studio one; the test below refuses the
    // opposite mix.
    if (objectType == 14 || objectType == 15) {
        if (m_profile == kProfileUnknown || m_profile == kStudioProfile) {
            m_studio = 1;
            m_profile = kStudioProfile;
            return ParseStudioVolHeader(br, info);
        }
        SV_LOG_WARN("MPEG4 Invalid data.\n");
        return false;
    }
    if (m_studio) {
        SV_LOG_WARN("MPEG4 error patch\n");
        return false;
    }
    if (br.ReadBit()) {  // is_object_layer_identifier
        br.Skip(4);      // video_object_layer_verid
        br.Skip(3);      // video_object_layer_priority
    }
    ReadAspect(br, info);
    if (br.ReadBit()) {  // vol_control_parameters
        br.Skip(2);      // chroma_format
        br.Skip(1);      // low_delay
        // The vbv fields add up to 79 bits, marker bits included.
        if (br.ReadBit())
            br.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // vbv_parameters
    }
    if (br.Read(2) != 0)  // video_object_layer_shape: only rectangular pictures
        return false;
    br.Skip(1);
    uint32_t resolution = br.Read(16);
    // Zero is refused before resolution - 1 is taken below, where it would wrap.
    if (resolution == 0)
        return false;
    br.Skip(1);
    if (br.ReadBit()) {  // fixed_vop_rate
        // The increment takes as many bits as resolution - 1 needs, and at least one: for 25, the
        // value 24 is shifted through 12, 6, 3 and 1, which gives 5 bits.
        int bits = 1;
        for (uint32_t v = resolution - 1; v >>= 1;)
            ++bits;
        br.Skip(static_cast<uint64_t>(bits));
    }
    br.Skip(1);
    info->width = static_cast<int32_t>(br.Read(13));
    br.Skip(1);
    info->height = static_cast<int32_t>(br.Read(13));
    return true;
}

bool CMPEG4ESParser::ParseStudioVolHeader(BitReader& br, VideoCodecInfo* info)
{
    br.Skip(4);  // visual_object_layer_verid
    uint32_t shape = br.Read(2);
    br.Skip(4);  // video_object_layer_shape_extension
    br.Skip(1);  // progressive_sequence
    if (shape != 2) {
        br.Skip(1);  // rgb_components
        if (br.Read(2) == 0) {
            SV_LOG_WARN("MPEG4 illegal chroma format\n");
            return false;
        }
        if (br.Read(4) != 10) {
            SV_LOG_WARN("MPEG4 error patch\n");
            return false;
        }
    }
    // Only rectangular pictures carry a size here, in 14 bits rather than 13; other shapes leave
    // width and height as they were and still return true.
    if (shape == 0) {
        br.Skip(1);
        info->width = static_cast<int32_t>(br.Read(14));
        br.Skip(1);
        info->height = static_cast<int32_t>(br.Read(14));
        br.Skip(1);
    }
    ReadAspect(br, info);
    br.Skip(4);  // frame_rate_code
    br.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    br.Skip(1);  // low_delay
    br.Skip(1);  // mpeg2_stream
    return true;
}

// The first matching start code fixes the start, and the first VOP code after it ends the range.
// With a match at 0 and a VOP at 30, start is 0, length is 30 and the answer is 30. Without a VOP
// the answer is just the start, which can be 0, so only -1 means that nothing was found.
int64_t FindMpeg4DecoderConfig(uint32_t len, const uint8_t* data, uint32_t* start, uint32_t* length)
{
    if (!data || !start || !length)
        return -1;
    static const uint8_t kConfigCodes[] = {0x00, 0x01, 0x20, 0xB0, 0xB2, 0xB3, 0xB5};
    for (size_t i = 0; i + 4 < len; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        bool config = false;
        for (uint8_t c : kConfigCodes)
            config = config || data[i + 3] == c;
        if (!config)
            continue;
        uint32_t size = 0;
        for (size_t j = i; j + 4 < len; ++j) {
            if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1 && data[j + 3] == 0xB6) {
                size = static_cast<uint32_t>(j - i);
                break;
            }
        }
        *start = static_cast<uint32_t>(i);
        *length = size;
        return int64_t(i) + size;
    }
    return -1;
}

}  // namespace Sorvane
}  // namespace Tavemo
