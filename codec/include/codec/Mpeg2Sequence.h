// MPEG-1/MPEG-2 video (ISO/IEC 11172-2, 13818-2) sequence header and
// sequence extension, and the frame rates of frame_rate_code.
#pragma once

#include <cstdint>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

struct Mpeg2SequenceHeader {
    uint32_t width = 0;              // horizontal_size_value (12 bits)
    uint32_t height = 0;             // vertical_size_value
    uint32_t aspectRatioCode = 0;    // aspect_ratio_information
    uint32_t frameRateCode = 0;
    uint32_t bitRate = 0;            // bit_rate_value, units of 400 bit/s
    uint32_t vbvBufferSize = 0;      // vbv_buffer_size_value, units of 16 kbit
    bool constrainedParameters = false;
};

// Why ReadMpeg2SequenceHeader stopped.
enum class Mpeg2SequenceStatus {
    kOk,
    kBadSize,      // a width or height of 0
    kBadAspect,    // aspect_ratio_information 0 (forbidden)
    kBadRate,      // frame_rate_code 0 or above the last code of Mpeg2FrameRateFromCode
    kDamaged,      // the data ended inside the header
};

// Reads a sequence header from horizontal_size_value (br stands behind the
// 32-bit start code) over the quantiser matrices. The four leading fields are
// read before any is checked; they are checked in their order.
Mpeg2SequenceStatus ReadMpeg2SequenceHeader(BitReader& br, Mpeg2SequenceHeader* seq);

// extension_start_code_identifier of the sequence extension.
constexpr uint32_t kMpeg2SequenceExtensionId = 1;

struct Mpeg2SequenceExtension {
    uint32_t profileAndLevel = 0;
    bool progressive = false;
    uint32_t chromaFormat = 0;
    uint32_t horizontalSizeExtension = 0;   // bits 12-13 of the width
    uint32_t verticalSizeExtension = 0;
    uint32_t bitRateExtension = 0;
    uint32_t vbvBufferSizeExtension = 0;
    bool lowDelay = false;
    uint32_t frameRateExtensionN = 0;
    uint32_t frameRateExtensionD = 0;
};

// Reads a sequence extension behind its 4-bit identifier. False when the
// data ends first.
bool ReadMpeg2SequenceExtension(BitReader& br, Mpeg2SequenceExtension* ext);

struct Mpeg2FrameRate {
    uint32_t num = 0;
    uint32_t den = 0;
};

// Frames per second of frame_rate_code: 1..8 as the standards define them,
// 9..12 the MPEG-1 rates 15, 5, 10 and 12 that some encoders write; 0/0 for 0
// and the other codes.
Mpeg2FrameRate Mpeg2FrameRateFromCode(uint32_t code);

}  // namespace Codec
}  // namespace Tavemo
