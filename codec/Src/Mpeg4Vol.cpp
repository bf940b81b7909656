/*
 * Reads MPEG-4 Part 2 layer and VOP headers, locates the headers ahead of the first VOP, and
 * derives presentation times from a stream. ReadMpeg4Vol fills a layer description, or stops early
 * for a studio layer, which ReadMpeg4StudioVol then continues. The layer's time resolution is the
 * key to all VOP timing, since it sets both the tick length and the bit width of the time
 * increment. Mpeg4VopClock keeps that resolution and the running seconds between calls, so it has
 * to be fed pictures in decoding order.
 */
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

// Both layer readers use this. The pair of numbers is in the stream only for the extended code;
// otherwise parWidth and parHeight keep their defaults.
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
    // Code 0 and codes outside the table give 0:1, so a width of 0 tells the caller that no ratio
    // is known.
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
    // Only these two statuses have a text; callers must expect null for the rest.
    switch (status) {
    case Mpeg4VolStatus::kChromaFormat: return "MPEG4 illegal chroma format";
    case Mpeg4VolStatus::kBitDepth: return "MPEG4 error patch";
    default: return nullptr;
    }
}

unsigned Mpeg4TimeIncrementBits(uint32_t resolution)
{
    // Counts the bits of resolution - 1, the largest increment, with at least one bit. For 25 the
    // value 24 takes 5 bits, for 30000 it is 15; resolutions 0 and 1 both give 1.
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
    // The reader now stands just behind the object type, where ReadMpeg4StudioVol goes on with the
    // same `vol`.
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
    // The width of this field depends on the resolution, which therefore has to be read first.
    if (vol->fixedVopRate)
        vol->fixedVopTimeIncrement = br.Read(Mpeg4TimeIncrementBits(vol->timeIncrementResolution));
    // Other shapes end here without a size, but their time fields are valid, and
    // Mpeg4VopClock::Take makes use of them.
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
    // Does not reset `vol`, so the object type from ReadMpeg4Vol survives.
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
    // Without a resolution the width of the time increment is unknown.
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

int64_t Mpeg4VopClock::Take(const uint8_t* data, size_t length, uint32_t* codingType)
{
    // Returns the VOP's time in ticks of 1 / m_resolution second, or -1 if there is none. Headers
    // found on the way update the clock even when no VOP follows, so a layer header may arrive in
    // an earlier buffer than its pictures.
    if (data == nullptr)
        return -1;
    // The layer's header, a group's time code and the VOP's own time, in
    // the order they come.
    const size_t at = Utils::FindStartCodeOf(data, length, Mpeg4Start::kVop, 0);
    // Headers behind the first VOP are left alone, as they belong to later pictures.
    const size_t headers = std::min(at, length);
    for (size_t i = Utils::FindStartCode(data, headers, 0); i + 4 <= headers;
         i = Utils::FindStartCode(data, headers, i + 3)) {
        const uint8_t code = data[i + 3];
        BitReader br(data + i + 4, length - i - 4);
        if (code >= Mpeg4Start::kVideoObjectLayer && code <= Mpeg4Start::kLastVideoObjectLayer) {
            Mpeg4Vol vol;
            const Mpeg4VolStatus status = ReadMpeg4Vol(br, &vol);
            if ((status == Mpeg4VolStatus::kOk || status == Mpeg4VolStatus::kNotRectangular) &&
                vol.timeIncrementResolution > 0) {
                m_resolution = vol.timeIncrementResolution;
                // Whole VOPs per second, rounded down: 25 / 1 gives 25, 30000 / 1001 gives 29.
                // Rates outside 1 to 1000 are stored as 0.
                const uint32_t rate = vol.fixedVopRate && vol.fixedVopTimeIncrement > 0
                                          ? vol.timeIncrementResolution / vol.fixedVopTimeIncrement
                                          : 0;
                m_fixedRate = rate >= 1 && rate <= 1000 ? static_cast<int32_t>(rate) : 0;
            }
        } else if (code == Mpeg4Start::kGroupOfVop) {
            // time_code: hours 5, minutes 6, marker, seconds 6.
            const uint32_t hours = br.Read(5);
            const uint32_t minutes = br.Read(6);
            br.Skip(1);
            const uint32_t seconds = br.Read(6);
            // The time code replaces the running base instead of adding to it; 1:02:03 becomes
            // 3723 seconds. A cut-off code leaves the base unchanged.
            if (!br.Exhausted())
                m_timeBase = int64_t(hours) * 3600 + minutes * 60 + seconds;
        }
    }
    if (at + 4 > length)
        return -1;
    BitReader br(data + at + 4, length - at - 4);
    Mpeg4VopHeader vop;
    if (!ReadMpeg4VopHeader(br, m_resolution, &vop))
        return -1;
    // A B-VOP counts its seconds from the time base of the reference VOP
    // before the last one; a reference VOP moves the base on.
    int64_t base;
    // If the base is 5 and a reference VOP adds one second, it lies in second 6 and m_lastTimeBase
    // is 5. A following B-VOP with no added second then lies in 5, with one in 6.
    if (vop.codingType == kMpeg4VopB) {
        base = m_lastTimeBase + vop.moduloTimeBase;
    } else {
        m_lastTimeBase = m_timeBase;
        m_timeBase += vop.moduloTimeBase;
        base = m_timeBase;
    }
    if (codingType)
        *codingType = vop.codingType;
    // Second 6 at resolution 25 with increment 3 is tick 153.
    const int64_t ticks = base * m_resolution + vop.timeIncrement;
    // Finds the smallest distance between VOPs seen so far. B-VOPs arrive out of display order, so
    // one neighbour is not enough: times 0, 3, 1 give a gap of 3 first, then 1. Equal times are
    // ignored.
    for (size_t i = 0; i < std::min(m_recentCount, kRecent); ++i) {
        const int64_t d = m_recent[i] > ticks ? m_recent[i] - ticks : ticks - m_recent[i];
        if (d > 0 && (m_gap == 0 || d < m_gap))
            m_gap = d;
    }
    // m_recentCount counts on without end; the remainder picks the oldest slot to overwrite.
    m_recent[m_recentCount++ % kRecent] = ticks;
    return ticks;
}

bool FindMpeg4Headers(const uint8_t* data, size_t len, const Mpeg4HeaderCodes& codes, size_t* start, size_t* end)
{
    // Without an opening code both outputs stay untouched. The closing search starts behind the
    // opening code's four bytes.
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
    // Without a VOP the headers have no known end, so the length is 0 and the result equals the
    // start. Headers from 0 to a VOP at 45 give length 45 and result 45.
    const uint32_t size = vop < len ? static_cast<uint32_t>(vop - first) : 0;
    *start = static_cast<uint32_t>(first);
    *length = size;
    return int64_t(first) + size;
}

}  // namespace Codec
}  // namespace Tavemo
