/*
 * Decides whether a key picture in start-code form carries the parameter sets a decoder needs, and
 * puts a given group of sets in front when it does not. KeyParameterSetsHold walks the units up to
 * the first slice, has ReadSet parse each parameter set in full, and gathers one bit for each kind
 * that holds. PutParameterSetsAhead inserts only when that check fails.
 */
#include "codec/ParameterSets.h"

#include <vector>

#include "codec/BitReader.h"
#include "codec/H264Slice.h"
#include "codec/H264Sps.h"
#include "codec/H265Pps.h"
#include "codec/H265Sps.h"
#include "codec/H265Vps.h"
#include "codec/NalScan.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Codec {

namespace {

// A parameter set longer than this is no set of a stream of ours.
constexpr size_t kMaxSetBytes = 4096;

// Separate bits, so that the kinds found can be joined and compared with those needed.
constexpr unsigned kFoundVps = 1;
constexpr unsigned kFoundSps = 2;
constexpr unsigned kFoundPps = 4;

// Read without a malformed code and without running past the set's end.
bool Whole(const BitReader& br) { return !br.HasError() && !br.Exhausted(); }

// Reads the set behind its NAL header; the bit `found` for it, 0 when it
// does not hold.
unsigned ReadSet(const uint8_t* nal, size_t length, bool h265, int type)
{
    const size_t header = h265 ? 2 : 1;
    // Also keeps `length - header` below from wrapping.
    if (length <= header || length > kMaxSetBytes)
        return 0;
    // Sized for the worst case, then cut to what remains. The escape bytes must go before parsing,
    // since they would shift every later field.
    std::vector<uint8_t> clean(length);
    clean.resize(RemoveEmulationPrevention(nal + header, length - header, clean.data(), clean.size()));
    BitReader br(clean.data(), clean.size());
    if (!h265) {
        if (type == H264Nal::kSps) {
            H264Sps sps;
            return ReadH264Sps(br, &sps, false) == H264SpsStatus::kOk && Whole(br) ? kFoundSps : 0;
        }
        // Types other than SPS are read as a PPS here, and as a PPS in the default case below, so
        // the caller has to pass parameter sets only.
        H264Pps pps;
        return ReadH264Pps(br, &pps) && Whole(br) ? kFoundPps : 0;
    }
    switch (type) {
    case H265Nal::kVps: {
        H265Vps vps;
        return ReadH265Vps(br, &vps) && Whole(br) ? kFoundVps : 0;
    }
    case H265Nal::kSps: {
        H265Sps sps;
        return ReadH265Sps(br, &sps) == H265SpsStatus::kOk && Whole(br) ? kFoundSps : 0;
    }
    default: {
        H265Pps pps;
        return ReadH265Pps(br, &pps) && Whole(br) ? kFoundPps : 0;
    }
    }
}

}  // namespace

bool KeyParameterSetsHold(const uint8_t* data, size_t length, bool h265)
{
    if (!data)
        return false;
    const unsigned needed = h265 ? kFoundVps | kFoundSps | kFoundPps : kFoundSps | kFoundPps;
    unsigned found = 0;
    bool broken = false;
    bool sliceAfter = false;
    ForEachNal(data, length, [&](size_t start, size_t nalLength) {
        const uint8_t first = data[start];
        if (first & 0x80) {
            return true;  // a recorder's own unit: no unit of the stream
        }
        const int type = h265 ? H265Nal::TypeOf(first) : H264Nal::TypeOf(first);
        const bool slice = h265 ? H265Nal::IsVcl(type) : H264Nal::IsPictureSlice(type);
        if (slice) {
            // Ends the walk: sets behind the first slice come too late for it and do not count.
            sliceAfter = true;
            return false;
        }
        const bool set = h265 ? type == H265Nal::kVps || type == H265Nal::kSps || type == H265Nal::kPps
                              : H264Nal::IsParameterSet(type);
        if (!set)
            return true;
        const unsigned bit = ReadSet(data + start, nalLength, h265, type);
        // One set that does not parse fails the whole picture, even beside a good one of the same
        // kind.
        if (bit == 0)
            broken = true;
        found |= bit;
        return !broken;
    });
    // H.264 needs 2 | 4 = 6, so an SPS alone, with 2, is not enough. Sets without a slice behind
    // them fail too.
    return !broken && sliceAfter && (found & needed) == needed;
}

bool PutParameterSetsAhead(std::vector<uint8_t>* keyPicture, const std::vector<uint8_t>& sets, bool h265)
{
    // False means that nothing was inserted, which includes a picture that already has its sets.
    if (keyPicture == nullptr || sets.empty() || keyPicture->empty() ||
        KeyParameterSetsHold(keyPicture->data(), keyPicture->size(), h265))
        return false;
    // Sets already in the picture stay where they are, behind the new ones.
    keyPicture->insert(keyPicture->begin(), sets.begin(), sets.end());
    return true;
}

}  // namespace Codec
}  // namespace Tavemo
