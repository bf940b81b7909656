// NAL unit types of H.264 (nal_unit_type, 5 bits of the first header byte)
// and H.265 (6 bits after the forbidden bit), with the RTP packetisation
// types that share the numbering, and the questions asked of them.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Codec {

namespace H264Nal {
enum Type : int {
    kSlice = 1,             // coded slice of a non-IDR picture
    kSliceDataA = 2,        // slice data partitions A to C
    kSliceDataC = 4,
    kIdrSlice = 5,
    kSei = 6,
    kSps = 7,
    kPps = 8,
    kAccessUnitDelimiter = 9,
    kEndOfSequence = 10,
    kEndOfStream = 11,
    kFiller = 12,
    kSpsExtension = 13,
    kPrefix = 14,
    kSubsetSps = 15,
    kAuxiliarySlice = 19,
    kStapA = 24,  // RTP single-time aggregation packet
    kFuA = 28,    // RTP fragmentation unit
};

constexpr int TypeOf(uint8_t header) { return header & 0x1F; }
// A coded slice of a primary picture, IDR or not.
constexpr bool IsPictureSlice(int type) { return type == kSlice || type == kIdrSlice; }
constexpr bool IsParameterSet(int type) { return type == kSps || type == kPps; }
}  // namespace H264Nal

namespace H265Nal {
enum Type : int {
    kTrailR = 1,
    kRadlN = 6,            // first leading picture type (RADL, then RASL)
    kRaslR = 9,            // last of the sub-layer non-IRAP pictures (0 to 9)
    kReservedVclN14 = 14,  // last type whose even values mark sub-layer non-reference pictures
    kBlaWLp = 16,          // first IRAP picture type
    kIdrWRadl = 19,
    kIdrNLp = 20,
    kCraNut = 21,          // last IRAP picture type
    kReservedIrap23 = 23,  // IRAP types run to 23 with the reserved ones
    kVps = 32,
    kSps = 33,
    kPps = 34,
    kAccessUnitDelimiter = 35,
    kEndOfSequence = 36,
    kPrefixSei = 39,
    kSuffixSei = 40,
    kReserved41 = 41,
    kReserved44 = 44,
    kUnspecified48 = 48,
    kAggregation = 48,  // RTP aggregation packet
    kFragmentation = 49,  // RTP fragmentation unit
    kUnspecified55 = 55,
};

constexpr int TypeOf(uint8_t firstHeaderByte) { return (firstHeaderByte >> 1) & 0x3F; }
// Coded slices of pictures: the non-IRAP types and the IRAP ones in use.
constexpr bool IsVcl(int type) { return (type >= 0 && type <= kRaslR) || (type >= kBlaWLp && type <= kCraNut); }
// Random-access picture types, the reserved ones included.
constexpr bool IsIrap(int type) { return type >= kBlaWLp && type <= kReservedIrap23; }
}  // namespace H265Nal

}  // namespace Codec
}  // namespace Tavemo
