#include "codec/Mpeg4Vol.h"

#include <algorithm>
#include <iterator>

#include "Utils/StartCode.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Codec {

namespace {

// vbv_parameters: first_half_bit_rate, marker, latter_half_bit_rate, marker,
// first_half_vbv_buffer_size, marker, latter_half_vbv_buffer_size,
// first_half_vbv_occupancy, marker, latter_half_vbv_occupancy, marker.
constexpr unsigned kVbvParameterBits = 15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1;

void ReadAspect(BitReader& br, Mpeg4Vol* vol)
{
    vol->aspectRatioInfo = br.Read(4);
    if (vol->aspectRatioInfo == kMpeg4ExtendedPar) {
        vol->parWidth = br.Read(8);
        vol->parHeight = br.Read(8);
    }
}

}  // namespace

void Mpeg4Vol::PixelAspect(uint32_t* w, uint32_t* h) const
{
    static const uint32_t kPar[6][2] = {{0, 1}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
    if (aspectRatioInfo == kMpeg4ExtendedPar) {
        *w = parWidth;
        *h = parHeight;
    } else if (aspectRatioInfo < 6) {
        *w = kPar[aspectRatioInfo][0];
        *h = kPar[aspectRatioInfo][1];
    } else {
        *w = 0;
        *h = 1;
    }
}

const char* Mpeg4VolStatusMessage(Mpeg4VolStatus status)
{
    switch (status) {
    case Mpeg4VolStatus::kChromaFormat: return "MPEG4 illegal chroma format";
    case Mpeg4VolStatus::kBitDepth: return "MPEG4 error patch";
    default: return nullptr;
    }
}

unsigned Mpeg4TimeIncrementBits(uint32_t resolution)
{
    unsigned bits = 1;
    for (uint32_t v = resolution > 0 ? resolution - 1 : 0; v >>= 1;)
        ++bits;
    return bits;
}

Mpeg4VolStatus ReadMpeg4Vol(BitReader& br, Mpeg4Vol* vol)
{
    *vol = Mpeg4Vol();
    br.Skip(1);   // random_accessible_vol
    vol->objectType = br.Read(8);
    if (IsMpeg4StudioObjectType(vol->objectType))
        return Mpeg4VolStatus::kStudio;
    if (br.ReadBit()) {   // is_object_layer_identifier
        vol->verid = br.Read(4);
        br.Skip(3);       // video_object_layer_priority
    }
    ReadAspect(br, vol);
    if (br.ReadBit()) {   // vol_control_parameters
        br.Skip(2 + 1);   // chroma_format, low_delay
        if (br.ReadBit())
            br.Skip(kVbvParameterBits);
    }
    vol->shape = br.Read(2);
    if (vol->shape == kMpeg4ShapeGrayscale && vol->verid != 1)
        vol->shapeExtension = br.Read(4);
    br.Skip(1);   // marker
    vol->timeIncrementResolution = br.Read(16);
    br.Skip(1);   // marker
    vol->fixedVopRate = br.ReadBit() != 0;
    if (vol->fixedVopRate)
        vol->fixedVopTimeIncrement = br.Read(Mpeg4TimeIncrementBits(vol->timeIncrementResolution));
    if (vol->shape != kMpeg4ShapeRectangular)
        return br.Exhausted() ? Mpeg4VolStatus::kDamaged : Mpeg4VolStatus::kNotRectangular;
    br.Skip(1);
    vol->width = br.Read(13);
    br.Skip(1);
    vol->height = br.Read(13);
    return br.Exhausted() ? Mpeg4VolStatus::kDamaged : Mpeg4VolStatus::kOk;
}

Mpeg4VolStatus ReadMpeg4StudioVol(BitReader& br, Mpeg4Vol* vol)
{
    vol->verid = br.Read(4);
    vol->shape = br.Read(2);
    vol->shapeExtension = br.Read(4);
    br.Skip(1);   // progressive_sequence
    if (vol->shape != kMpeg4ShapeBinaryOnly) {
        br.Skip(1);   // rgb_components
        if (br.Read(2) == 0)   // chroma_format
            return Mpeg4VolStatus::kChromaFormat;
        if (br.Read(4) != 10)   // bit_depth
            return Mpeg4VolStatus::kBitDepth;
    }
    if (vol->shape != kMpeg4ShapeRectangular)
        return br.Exhausted() ? Mpeg4VolStatus::kDamaged : Mpeg4VolStatus::kNotRectangular;
    br.Skip(1);
    vol->width = br.Read(14);
    br.Skip(1);
    vol->height = br.Read(14);
    if (br.Exhausted())
        return Mpeg4VolStatus::kDamaged;
    br.Skip(1);
    ReadAspect(br, vol);
    return Mpeg4VolStatus::kOk;
}

bool ReadMpeg4VopHeader(BitReader& br, uint32_t timeIncrementResolution, Mpeg4VopHeader* vop)
{
    *vop = Mpeg4VopHeader();
    if (timeIncrementResolution == 0)
        return false;
    vop->codingType = br.Read(2);
    // Each one bit is a whole second; the run ends with a zero. Past the end
    // the reader answers ones, so the run is bounded by the data.
    while (br.ReadBit()) {
        if (br.Exhausted())
            return false;
        ++vop->moduloTimeBase;
    }
    br.Skip(1);   // marker
    vop->timeIncrement = br.Read(Mpeg4TimeIncrementBits(timeIncrementResolution));
    br.Skip(1);   // marker
    vop->coded = br.ReadBit() != 0;
    return !br.Exhausted();
}

bool FindMpeg4Headers(const uint8_t* data, size_t len, const Mpeg4HeaderCodes& codes, size_t* start, size_t* end)
{
    const size_t first = Utils::FindStartCodeWhere(data, len, 0, codes.opens, codes.need);
    if (first >= len)
        return false;
    *start = first;
    *end = Utils::FindStartCodeWhere(data, len, first + 4, codes.ends, codes.need);
    return true;
}

int64_t FindMpeg4DecoderConfig(uint32_t len, const uint8_t* data, uint32_t* start, uint32_t* length)
{
    if (!data || !start || !length)
        return -1;
    // The sequence, object, layer, group of VOP and user data codes that
    // stand before the first VOP; each with a byte behind its code.
    static constexpr Mpeg4HeaderCodes kConfigCodes = {
        [](uint8_t code) {
            return code == Mpeg4Start::kVideoObject || code == Mpeg4Start::kVideoObject + 1 ||
                   code == Mpeg4Start::kVideoObjectLayer ||
                   code == Mpeg4Start::kVisualObjectSequence || code == Mpeg4Start::kUserData ||
                   code == Mpeg4Start::kGroupOfVop || code == Mpeg4Start::kVisualObject;
        },
        [](uint8_t code) { return code == Mpeg4Start::kVop; }, 2};
    size_t first = 0;
    size_t vop = 0;
    if (!FindMpeg4Headers(data, len, kConfigCodes, &first, &vop))
        return -1;
    const uint32_t size = vop < len ? static_cast<uint32_t>(vop - first) : 0;
    *start = static_cast<uint32_t>(first);
    *length = size;
    return int64_t(first) + size;
}

}  // namespace Codec
}  // namespace Tavemo
