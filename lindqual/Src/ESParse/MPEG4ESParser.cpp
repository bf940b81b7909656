#include "ESParse/MPEG4ESParser.h"

#include "ESParse/BitReader.h"
#include "ESParse/ESLog.h"
#include "ESParse/ESScan.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kGetPicSize[] = "Tavemo::Lindqual::CMPEG4ESParser::GetPicSize";

constexpr uint32_t kVopCode = 0x1B6;

enum VolShape { SHAPE_RECTANGULAR = 0, SHAPE_BINARY = 1, SHAPE_BINARY_ONLY = 2, SHAPE_GRAYSCALE = 3 };

bool IsVolCode(uint32_t code)
{
    return code >= 0x120 && code <= 0x12F;
}

// Common VOL fields up to and including vop_time_increment_resolution's
// fixed rate; br stands behind the 32-bit start code and the random access
// bit and type have been read. Answers the shape.
uint32_t ReadVolTiming(BitReader& br, int* rate, uint32_t* resolution)
{
    uint32_t verid = 1;
    if (br.ReadBit()) {   // is_object_layer_identifier
        verid = br.Read(4);
        br.Skip(3);
    }
    if (br.Read(4) == 15)   // aspect_ratio_info: extended PAR
        br.Skip(16);
    if (br.ReadBit()) {     // vol_control_parameters
        br.Skip(2 + 1);     // chroma_format, low_delay
        if (br.ReadBit())
            br.Skip(79);    // vbv_parameters
    }
    const uint32_t shape = br.Read(2);
    if (shape == SHAPE_GRAYSCALE && verid != 1)
        br.Skip(4);         // video_object_layer_shape_extension
    br.Skip(1);             // marker
    *resolution = br.Read(16);
    br.Skip(1);             // marker
    if (br.ReadBit()) {     // fixed_vop_rate
        const unsigned bits = *resolution ? BitLength(*resolution - 1) : 1;
        const uint32_t increment = br.Read(bits);
        if (increment != 0)
            *rate = static_cast<int>(*resolution / increment);
    }
    return shape;
}

}  // namespace

int CMPEG4ESParser::ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record)
{
    if (!data || !record)
        return -1;
    BitReader br(data, length);
    int result = -1;
    ScanStartCodes(br, [&](uint32_t code) {
        if ((code >= 0x100 && code <= 0x11F) || code == 0x1B1) {
            br.Skip(32);
        } else if (code == 0x1B0) {
            br.Skip(40);
        } else if (code == 0x1B2) {
            br.Skip(48);
        } else if (code == 0x1B3) {
            br.Skip(32 + 18 + 2);
        } else if (code == 0x1B5) {
            br.Skip(32);
            if (br.ReadBit())
                br.Skip(4 + 3);
            if (br.Read(4) != 1) {   // visual_object_type: only video objects
                result = -1;
                return false;
            }
            if (br.ReadBit()) {      // video_signal_type
                br.Skip(4);
                if (br.ReadBit())
                    br.Skip(24);
            }
        } else if (code == kVopCode) {
            // A VOP before any VOL: its header cannot be read without one.
            result = -1;
            return false;
        } else if (IsVolCode(code)) {
            br.Skip(32);
            br.Skip(1 + 8);   // random_accessible_vol, video_object_type_indication
            uint32_t resolution = 0;
            int rate = record->rate;
            const uint32_t shape = ReadVolTiming(br, &rate, &resolution);
            record->rate = rate ? rate : 25;
            if (shape == SHAPE_BINARY_ONLY)
                return true;
            if (shape != SHAPE_RECTANGULAR) {
                result = -1;
                return false;
            }
            br.Skip(1);
            const uint32_t width = br.Read(13);
            br.Skip(1);
            const uint32_t height = br.Read(13);
            if (br.Exhausted()) {
                result = -1;
                return false;
            }
            record->width = static_cast<int>(width);
            record->height = static_cast<int>(height);
            result = 0;
            return false;
        } else {
            br.Skip(8);
        }
        return true;
    });
    return result;
}

int CMPEG4ESParser::GetFrameType(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2)) {
        if (data[pos + 3] != 0xB6)
            continue;
        switch (data[pos + 4] >> 6) {   // vop_coding_type
        case 0: return ES_FRAME_INTRA;
        case 2: return ES_FRAME_BIPREDICTED;
        default: return ES_FRAME_PREDICTED;
        }
    }
    return ES_FRAME_NONE;
}

bool CMPEG4ESParser::IsValidFrame(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3))
        if (data[pos + 3] == 0xB6)
            return true;
    return false;
}

bool CMPEG4ESParser::IsFrameStart(const uint8_t* data, uint32_t length)
{
    // An S-VOP (sprite, coding type 3) does not start a picture here.
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2))
        if (data[pos + 3] == 0xB6 && data[pos + 4] < 0xC0)
            return true;
    return false;
}

bool CMPEG4ESParser::GetPicSize(const uint8_t* data, uint32_t length, ESPicSize* out)
{
    if (!data || !out)
        return false;
    BitReader br(data, length);
    bool found = false;
    bool studio = false;
    ScanStartCodes(br, [&](uint32_t code) {
        if (code == 0x1B0) {
            br.Skip(32);
            const uint32_t profile = br.Read(4);
            uint32_t level = br.Read(4);
            if (profile == 0 && level == 8)
                level = 0;
            studio = profile == 14 && level >= 1 && level <= 8;
            return true;
        }
        if (IsVolCode(code)) {
            br.Skip(32);
            br.Skip(1);   // random_accessible_vol
            const uint32_t type = br.Read(8);
            if (type == 14 || type == 15) {
                if (!studio) {
                    ES_LOG(kGetPicSize, "[%s:%d] tid:%d, MPEG4 Invalid data.\n");
                    return false;
                }
                br.Skip(4);   // visual_object_layer_verid
                const uint32_t shape = br.Read(2);
                br.Skip(4);   // shape extension
                br.Skip(1);   // progressive_sequence
                if (shape != SHAPE_BINARY_ONLY) {
                    br.Skip(1);   // rgb_components
                    if (br.Read(2) == 0) {
                        ES_LOG(kGetPicSize, "[%s:%d] tid:%d, MPEG4 illegal chroma format\n");
                        return false;
                    }
                    if (br.Read(4) != 10) {
                        ES_LOG(kGetPicSize, "[%s:%d] tid:%d, MPEG4 error patch\n");
                        return false;
                    }
                }
                if (shape == SHAPE_RECTANGULAR) {
                    br.Skip(1);
                    out->width = static_cast<int>(br.Read(14));
                    br.Skip(1);
                    out->height = static_cast<int>(br.Read(14));
                    found = !br.Exhausted();
                }
                return false;
            }
            if (studio) {
                ES_LOG(kGetPicSize, "[%s:%d] tid:%d, MPEG4 error patch\n");
                return false;
            }
            int rate = 0;
            uint32_t resolution = 0;
            const uint32_t shape = ReadVolTiming(br, &rate, &resolution);
            if (shape != SHAPE_RECTANGULAR || resolution == 0)
                return false;
            br.Skip(1);
            out->width = static_cast<int>(br.Read(13));
            br.Skip(1);
            out->height = static_cast<int>(br.Read(13));
            found = !br.Exhausted();
            return false;
        }
        if (code == 0x1B2 || code == 0x1B3 || (code >= 0x1B5 && code <= 0x1B8)) {
            br.Skip(32);
            return true;
        }
        br.Skip(8);
        return true;
    });
    return found;
}

void CMPEG4ESParser::ParseVolFrameRate(const uint8_t* b, uint32_t length, FrameRecord* record, bool* flag)
{
    if (!b || !record || length < 8)
        return;
    if (b[1] == 0xC8 && b[2] == 0x88) {
        const uint32_t resolution = ((((b[3] << 8) & 0x7FFF) | b[4]) * 2) | (b[5] >> 7);
        const uint32_t increment = ((((b[5] << 8) & 0x1FFF) | b[6]) * 4) | (b[7] >> 6);
        // An increment of 0 says nothing about the rate.
        if (increment != 0)
            record->rate = static_cast<int>(static_cast<double>(resolution) / increment);
        return;
    }
    if (b[0] != 0)
        return;
    if (b[1] == 0x86) {
        // 16 bits across bytes 2..4: the low two bits of b[2], b[3], the top six of b[4].
        const uint32_t v = static_cast<uint16_t>(b[2] << 14) | (static_cast<uint32_t>(b[3]) << 6) | (b[4] >> 2);
        record->rate = v > 30 ? 25 : static_cast<int>(v);
    } else if (b[1] == 0xC8 && b[2] == 0x08 && b[3] == 0x80) {
        record->rate = ((b[4] << 1) & 0x1F) | (b[5] >> 7);
    } else if (b[1] == 0xCA) {
        if (flag)
            *flag = true;
        record->rate = b[5] >> 3;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
