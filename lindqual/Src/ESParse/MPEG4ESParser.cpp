/*
 * Takes size and rate from the video object layer (VOL) and the picture kind from the VOP header,
 * in separate calls. ParseFrame walks the headers up to a usable VOL and does not set the record's
 * subType; GetFrameType supplies the kind. GetPicSize is a second walk that also checks the studio
 * profile against the layer's form, and ParseVolFrameRate picks a rate out of known byte patterns
 * without a bit reader. No state is kept between calls, so a frame without a VOL yields no size.
 */
#include "ESParse/MPEG4ESParser.h"

#include "ESParse/BitReader.h"
#include "ESParse/ESLog.h"
#include "ESParse/ESScan.h"
#include "codec/Mpeg4Vol.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kGetPicSize[] = "Tavemo::Lindqual::CMPEG4ESParser::GetPicSize";

constexpr uint32_t kVopCode = 0x1B6;

bool IsVolCode(uint32_t code)
{
    return code >= 0x120 && code <= 0x12F;
}

// Frames per second of a fixed VOP rate; `rate` when the layer has none.
int FixedVolRate(const Codec::Mpeg4Vol& vol, int rate)
{
    // The division drops the fraction: 30000 / 1001 is reported as 29. The zero check guards the
    // divisor.
    if (vol.fixedVopRate && vol.fixedVopTimeIncrement != 0)
        return static_cast<int>(vol.timeIncrementResolution / vol.fixedVopTimeIncrement);
    return rate;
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
            // The start code and the profile and level byte behind it; GetPicSize reads that byte,
            // here it is not needed.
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
            Codec::Mpeg4Vol vol;
            Codec::Mpeg4VolStatus status = Codec::ReadMpeg4Vol(br, &vol);
            // A studio layer keeps the rate already in the record, since only the plain layer's
            // fixed VOP rate is evaluated.
            int rate = record->rate;
            if (status == Codec::Mpeg4VolStatus::kStudio)
                status = Codec::ReadMpeg4StudioVol(br, &vol);
            else
                rate = FixedVolRate(vol, rate);
            // Set before the status checks, so the record's rate can change even when the layer is
            // then refused. A rate of 0 becomes 25.
            record->rate = rate ? rate : 25;
            // A binary-only layer has no picture: a later VOL may.
            if (status == Codec::Mpeg4VolStatus::kNotRectangular && vol.shape == Codec::kMpeg4ShapeBinaryOnly)
                return true;
            if (status != Codec::Mpeg4VolStatus::kOk) {
                result = -1;
                return false;
            }
            record->width = static_cast<int>(vol.width);
            record->height = static_cast<int>(vol.height);
            result = 0;
            return false;
        } else {
            // One byte is enough to put the reader inside the prefix, so that 00 00 01 no longer
            // lies whole ahead of it.
            br.Skip(8);
        }
        return true;
    });
    return result;
}

int CMPEG4ESParser::GetFrameType(const uint8_t* data, uint32_t length)
{
    // The loop reads pos + 4 as well as the code byte and passes 2 to FindStartCode, while loops
    // that read only pos + 3 leave that argument out. Keep the two in step.
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2)) {
        if (data[pos + 3] != Codec::Mpeg4Start::kVop)
            continue;
        // The type is the top two bits: 0x56 gives 1, predicted. An S-VOP, type 3, also counts as
        // predicted.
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
        if (data[pos + 3] == Codec::Mpeg4Start::kVop)
            return true;
    return false;
}

bool CMPEG4ESParser::IsFrameStart(const uint8_t* data, uint32_t length)
{
    // An S-VOP (sprite, coding type 3) does not start a picture here.
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2))
        if (data[pos + 3] == Codec::Mpeg4Start::kVop && data[pos + 4] < 0xC0)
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
            // A profile and level byte of 0xE3 splits into profile 14 and level 3, which is
            // studio. Without this header the flag stays false and a studio VOL is refused below.
            studio = profile == 14 && level >= 1 && level <= 8;
            return true;
        }
        if (IsVolCode(code)) {
            br.Skip(32);
            Codec::Mpeg4Vol vol;
            Codec::Mpeg4VolStatus status = Codec::ReadMpeg4Vol(br, &vol);
            if (status == Codec::Mpeg4VolStatus::kStudio) {
                if (!studio) {
                    ES_LOG(kGetPicSize, "[%s:%d] tid:%d, MPEG4 Invalid data.\n");
                    return false;
                }
                status = Codec::ReadMpeg4StudioVol(br, &vol);
                if (const char* message = Codec::Mpeg4VolStatusMessage(status))
                    ES_LOG(kGetPicSize, "[%s:%d] tid:%d, %s\n", message);
            } else if (studio) {
                ES_LOG(kGetPicSize, "[%s:%d] tid:%d, MPEG4 error patch\n");
                return false;
            } else if (vol.timeIncrementResolution == 0) {
                // Without a time base the layer is not taken for its size.
                return false;
            }
            if (status == Codec::Mpeg4VolStatus::kOk) {
                out->width = static_cast<int>(vol.width);
                out->height = static_cast<int>(vol.height);
                found = true;
            }
            // The first VOL decides, whatever its status; unlike ParseFrame, this walk does not go
            // on past a binary-only layer. The output is written only on success.
            return false;
        }
        // The range includes the VOP code 0x1B6, so a VOP in front of the VOL is passed over here,
        // where ParseFrame gives up.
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
    // The longest layout reads up to b[7], so eight bytes are required for all of them.
    if (!b || !record || length < 8)
        return;
    if (b[1] == 0xC8 && b[2] == 0x88) {
        // The 16-bit resolution is seven bits of b[3], b[4] and the top bit of b[5]. Two bits are
        // passed, then the 15-bit increment starts at bit 4 of b[5]. Bytes 3A 98 60 FA 40 from
        // b[3] on give 30000 and 1001, stored as 29.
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
        // A value up to 30 is the rate itself, as with b[4] = 0x3C and zero bits before it, which
        // gives 15; anything larger is replaced by 25.
        record->rate = v > 30 ? 25 : static_cast<int>(v);
    } else if (b[1] == 0xC8 && b[2] == 0x08 && b[3] == 0x80) {
        // Five bits, the low four of b[4] and the top one of b[5]: 0x0C and 0x80 give 25.
        record->rate = ((b[4] << 1) & 0x1F) | (b[5] >> 7);
    } else if (b[1] == 0xCA) {
        if (flag)
            *flag = true;
        record->rate = b[5] >> 3;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
