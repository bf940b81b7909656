#include "codec/NalSample.h"

#include <cstring>

namespace Tavemo {
namespace Codec {

namespace {

bool AllZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

bool HeaderFits(const uint8_t* unit, size_t n, bool h265)
{
    if ((unit[0] & 0x80) != 0)  // forbidden_zero_bit
        return false;
    if (!h265)
        return (unit[0] & 0x1F) != 0;  // nal_unit_type 0 is unspecified
    // nuh_temporal_id_plus1 is never 0.
    return n >= 2 && (unit[1] & 0x07) != 0;
}

// No 00 00 00, 00 00 01 or 00 00 02 at any byte position, unless only zero
// bytes follow to the unit's end: some encoders pad their units with zeros
// (cabac_zero_words left unescaped), which decoders pass over.
bool BodyEscaped(const uint8_t* unit, size_t n)
{
    const uint8_t* p = unit;
    const uint8_t* const end = unit + n;
    while (end - p >= 3) {
        const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p) - 2);
        if (zero == nullptr)
            break;
        const uint8_t* z = static_cast<const uint8_t*>(zero);
        if (z[1] == 0 && z[2] <= 2)
            return AllZero(z, static_cast<size_t>(end - z));
        p = z + 1;
    }
    return true;
}

}  // namespace

namespace {

// Walks the units of `data`, each behind its length: true where at least one
// unit stands and every one is a unit of the codec; a sample whole ends with
// its last unit (or zeros), the start of a stream may end inside one.
// `types`, where given, gathers a bit for each unit type met.
bool WalkLengthPrefixed(const uint8_t* data, size_t length, bool h265, int lengthSize, bool whole, uint64_t* types)
{
    if (data == nullptr || lengthSize < 1 || lengthSize > 4)
        return false;
    const size_t lengthBytes = static_cast<size_t>(lengthSize);
    size_t at = 0;
    size_t units = 0;
    while (at < length) {
        const size_t left = length - at;
        const uint32_t n = left < lengthBytes ? 0 : NalLengthAt(data + at, lengthSize);
        if (left < lengthBytes && !whole)
            break;  // the next length goes on in what follows
        if (n == 0)
            return whole && units > 0 && AllZero(data + at, left);
        if (n > left - lengthBytes)
            return !whole && units > 0;  // the unit goes on in what follows
        const uint8_t* unit = data + at + lengthBytes;
        if (!HeaderFits(unit, n, h265) || !BodyEscaped(unit, n))
            return false;
        if (types != nullptr)
            *types |= uint64_t{1} << (h265 ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F);
        ++units;
        at += lengthBytes + n;
    }
    return units > 0;
}

}  // namespace

bool LengthPrefixedNalsHold(const uint8_t* data, size_t length, bool h265, int lengthSize)
{
    return WalkLengthPrefixed(data, length, h265, lengthSize, true, nullptr);
}

bool LengthPrefixedUnitsBegin(const uint8_t* data, size_t length, bool h265, int lengthSize, uint64_t* types)
{
    *types = 0;
    return WalkLengthPrefixed(data, length, h265, lengthSize, false, types);
}

void LengthPrefixedToStartCodes(std::vector<uint8_t>* buffer, size_t from, int lengthSize)
{
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    if (buffer == nullptr || from > buffer->size() || lengthSize < 1 || lengthSize > 4)
        return;
    const size_t size = static_cast<size_t>(lengthSize);
    // Where each length the walk trusts begins.
    std::vector<size_t> units;
    size_t p = from;
    while (buffer->size() - p >= size) {
        const uint32_t length = NalLengthAt(buffer->data() + p, lengthSize);
        if (length == 0 || length > buffer->size() - p - size)
            break;
        units.push_back(p);
        p += size + length;
    }
    if (size == sizeof kStartCode) {
        for (size_t at : units)
            std::memcpy(buffer->data() + at, kStartCode, sizeof kStartCode);
        return;
    }
    std::vector<uint8_t> grown;
    grown.reserve(buffer->size() + units.size() * (sizeof kStartCode - size));
    grown.insert(grown.end(), buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(from));
    for (size_t at : units) {
        const size_t length = NalLengthAt(buffer->data() + at, lengthSize);
        grown.insert(grown.end(), kStartCode, kStartCode + sizeof kStartCode);
        grown.insert(grown.end(), buffer->begin() + static_cast<std::ptrdiff_t>(at + size),
                     buffer->begin() + static_cast<std::ptrdiff_t>(at + size + length));
    }
    grown.insert(grown.end(), buffer->begin() + static_cast<std::ptrdiff_t>(p), buffer->end());
    buffer->swap(grown);
}

bool LengthPrefixedSampleToStartCodes(std::vector<uint8_t>* sample, bool h265, int lengthSize)
{
    if (sample == nullptr || !LengthPrefixedNalsHold(sample->data(), sample->size(), h265, lengthSize))
        return false;
    LengthPrefixedToStartCodes(sample, 0, lengthSize);
    return true;
}

bool DecoderConfigUnits(const uint8_t* record, size_t length, bool h265, std::vector<uint8_t>* units,
                        int* lengthSize)
{
    units->clear();
    // avcC: version, profile, compatibility, level, lengthSizeMinusOne (low
    // two bits), then the SPS count (low five bits) and the SPS, the PPS
    // count and the PPS. hvcC: 21 bytes of profile and format fields,
    // lengthSizeMinusOne, the number of arrays, then per array its type
    // byte, its unit count and the units. Every unit has a 16-bit length.
    const size_t fixed = h265 ? 23 : 6;
    if (record == nullptr || length < fixed)
        return false;
    // Parameter sets in start-code form are no record. An hvcC whose version
    // an early writer left 0 is read all the same.
    if (h265 ? record[0] == 0 && record[1] == 0 && record[2] <= 1 : record[0] != 1)
        return false;
    *lengthSize = (record[h265 ? 21 : 4] & 0x03) + 1;
    size_t at = fixed;
    // One unit at `at`; false where the record ends before it does.
    auto take = [&]() {
        if (length - at < 2)
            return false;
        const size_t n = NalLengthAt(record + at, 2);
        if (length - at - 2 < n)
            return false;
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        if (n != 0) {
            units->insert(units->end(), kStartCode, kStartCode + 4);
            units->insert(units->end(), record + at + 2, record + at + 2 + n);
        }
        at += 2 + n;
        return true;
    };
    // The counts of the units that follow; an avcC holds two lists (SPS,
    // then PPS), an hvcC as many arrays as it says.
    const size_t lists = h265 ? record[22] : 2;
    for (size_t list = 0; list < lists; ++list) {
        size_t count = 0;
        if (h265) {
            if (length - at < 3)
                break;
            count = NalLengthAt(record + at + 1, 2);
            at += 3;
        } else if (list == 0) {
            count = record[5] & 0x1F;
        } else {
            if (length - at < 1)
                break;
            count = record[at];
            at += 1;
        }
        for (size_t k = 0; k < count; ++k)
            if (!take())
                return !units->empty();
    }
    return !units->empty();
}

}  // namespace Codec
}  // namespace Tavemo
