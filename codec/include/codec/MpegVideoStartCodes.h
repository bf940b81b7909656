// Start codes of MPEG-1/2 video (ISO/IEC 11172-2, 13818-2) and MPEG-4 Visual
// (ISO/IEC 14496-2): the byte after 00 00 01, named as the NAL unit types are.
// The two families share values with other meanings (B3 is a sequence header
// in MPEG-2, a group of VOP in MPEG-4; 00 a picture, a video object).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Codec {

namespace Mpeg2Start {
enum Code : int {
    kPicture = 0x00,
    kFirstSlice = 0x01,  // slices run from 01 to AF
    kLastSlice = 0xAF,
    kUserData = 0xB2,
    kSequenceHeader = 0xB3,
    kExtension = 0xB5,
    kSequenceEnd = 0xB7,
    kGroup = 0xB8,  // group of pictures
};

constexpr bool IsSlice(int code) { return code >= kFirstSlice && code <= kLastSlice; }
}  // namespace Mpeg2Start

namespace Mpeg4Start {
enum Code : int {
    kVideoObject = 0x00,  // video objects run from 00 to 1F
    kLastVideoObject = 0x1F,
    kVideoObjectLayer = 0x20,  // video object layers from 20 to 2F
    kLastVideoObjectLayer = 0x2F,
    kVisualObjectSequence = 0xB0,
    kVisualObjectSequenceEnd = 0xB1,
    kUserData = 0xB2,
    kGroupOfVop = 0xB3,
    kVisualObject = 0xB5,
    kVop = 0xB6,
};
}  // namespace Mpeg4Start

}  // namespace Codec
}  // namespace Tavemo
