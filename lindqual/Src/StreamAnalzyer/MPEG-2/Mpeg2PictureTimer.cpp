#include "StreamAnalzyer/MPEG-2/Mpeg2PictureTimer.h"

#include <algorithm>
#include <cstdlib>

#include "StreamAnalzyer/MPEG-2/SplitPictureTimes.h"
#include "Utils/StartCode.h"
#include "codec/Mpeg2Sequence.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// 90 kHz ticks of `frames` frames at frame_rate_code `code`; 25 frames per
// second for a code without a rate.
int64_t FramesToTicks(int64_t frames, int code)
{
    Codec::Mpeg2FrameRate rate = Codec::Mpeg2FrameRateFromCode(code >= 0 ? static_cast<uint32_t>(code) : 0);
    if (rate.num == 0) {
        rate = {25, 1};
    }
    return frames * 90000 * rate.den / rate.num;
}

}  // namespace

Mpeg2PictureTimer::Head Mpeg2PictureTimer::ReadHead(const uint8_t* d, int n)
{
    Head head;
    if (d == nullptr || n < 6) {
        return head;
    }
    const size_t size = static_cast<size_t>(n);
    // A start code counts with the two bytes of a picture header's temporal
    // reference and type after its code.
    for (size_t at = Utils::FindStartCode(d, size, 0, 3); at < size; at = Utils::FindStartCode(d, size, at + 3, 3)) {
        const int i = static_cast<int>(at);
        const uint8_t code = d[i + 3];
        if (code == Codec::Mpeg2Start::kPicture) {
            head.found = true;
            head.temporalReference = (d[i + 4] << 2) | (d[i + 5] >> 6);
            head.codingType = (d[i + 5] >> 3) & 7;
            return head;
        }
        if (Codec::Mpeg2Start::IsSlice(code)) {
            return head;   // a slice before any picture header
        }
        if (code == Codec::Mpeg2Start::kGroup) {
            head.gop = true;
        } else if (code == Codec::Mpeg2Start::kSequenceHeader && i + 7 < n) {
            head.rateCode = d[i + 7] & 0x0F;
        }
    }
    return head;
}

bool Mpeg2PictureTimer::ReadNextTimed(const uint8_t* d, int n, uint64_t pts, int32_t ptsMinusDts, NextTimed* next)
{
    *next = NextTimed();
    if (d == nullptr || n < 6) {
        return false;
    }
    const size_t size = static_cast<size_t>(n);
    for (size_t at = Utils::FindStartCode(d, size, 0, 3); at + 6 <= size;
         at = Utils::FindStartCode(d, size, at + 3, 3)) {
        const uint8_t code = d[at + 3];
        if (code == Codec::Mpeg2Start::kGroup || code == Codec::Mpeg2Start::kSequenceHeader) {
            return false;
        }
        if (code == Codec::Mpeg2Start::kPicture) {
            next->known = true;
            next->pts = pts;
            next->ptsMinusDts = ptsMinusDts;
            next->temporalReference = (d[at + 4] << 2) | (d[at + 5] >> 6);
            return true;
        }
    }
    return false;
}

bool Mpeg2PictureTimer::Place(const uint8_t* data, int length, bool timed, uint64_t givenPts, int32_t ptsMinusDts,
                              uint64_t* outPts, uint64_t* outDts, const NextTimed* next)
{
    const Head head = ReadHead(data, length);
    if (!head.found) {
        return false;
    }
    if (head.rateCode >= 1 && head.rateCode <= 12) {
        m_rateCode = head.rateCode;
    }
    if (head.gop) {
        // The GOP's first picture shown (temporal_reference 0) follows the
        // last one shown before it.
        m_gopRefValid = m_timed;
        m_gopRefPts = m_maxPts;
        m_gopRefTemporal = -1;
    }
    // Pictures without a time lie a few places from the last one with a
    // time; a temporal_reference further off was damaged.
    constexpr int kMaxPlaces = 32;
    uint64_t pts = 0;
    uint64_t dts = 0;
    if (timed) {
        pts = givenPts;
        if (m_timed && pts + static_cast<uint64_t>(FramesToTicks(kMaxPlaces, m_rateCode)) < m_maxPts) {
            // The clock went back further than any reordering moves a
            // picture (another recording joined on, its clock started
            // again): the pictures shown before belong to the old clock.
            m_maxPts = pts;
        }
        dts = PesDts(pts, ptsMinusDts);
        m_gopRefValid = true;
        m_gopRefPts = pts;
        m_gopRefTemporal = head.temporalReference;
    } else {
        const int64_t frame = FramesToTicks(1, m_rateCode);
        // Shown (temporal_reference) places apart from the last picture of
        // the GOP with a time; a GOP without a header wraps at 1024.
        int places = head.temporalReference - m_gopRefTemporal;
        if (places > 512) {
            places -= 1024;
        } else if (places < -512) {
            places += 1024;
        }
        const bool reference = head.codingType == 1 || head.codingType == 2;
        if (reference && m_timed && m_gopRefValid && places <= 0 && places >= -kMaxPlaces) {
            // An I or P picture is shown after every picture decoded before
            // it: one whose temporal_reference is not above that of the timed
            // picture decoded before it begins a GOP whose header damage took
            // (the count started again at 0).
            m_gopRefPts = m_maxPts;
            m_gopRefTemporal = -1;
            places = head.temporalReference + 1;
        }
        if (m_gopRefValid && std::abs(places) <= kMaxPlaces) {
            const int64_t shown = static_cast<int64_t>(m_gopRefPts) + FramesToTicks(places, m_rateCode);
            pts = static_cast<uint64_t>(std::max<int64_t>(shown, 0));
        } else if (m_timed) {
            pts = m_lastPts + static_cast<uint64_t>(frame);
        } else {
            return false;
        }
        dts = UntimedPictureDts(pts, m_timed, m_lastDts, frame);
        const int nextPlaces = next != nullptr && next->known ? next->temporalReference - head.temporalReference : 0;
        if (head.gop && m_timed && next != nullptr && next->known && std::abs(nextPlaces) <= kMaxPlaces) {
            const int64_t before = static_cast<int64_t>(next->pts) - FramesToTicks(nextPlaces, m_rateCode);
            const int64_t off = before - static_cast<int64_t>(pts);
            if (before >= 0 && std::abs(off) > FramesToTicks(kMaxPlaces, m_rateCode)) {
                // Decoded one frame before the next picture, and shown
                // where the GOP's order puts it on the new clock.
                pts = static_cast<uint64_t>(before);
                const int64_t nextDts = static_cast<int64_t>(PesDts(next->pts, next->ptsMinusDts));
                dts = static_cast<uint64_t>(std::max<int64_t>(std::min<int64_t>(nextDts - frame, before), 0));
                m_maxPts = pts;
                m_gopRefValid = true;
                m_gopRefPts = pts;
                m_gopRefTemporal = head.temporalReference;
            }
        }
    }
    m_maxPts = m_timed ? std::max(m_maxPts, pts) : pts;
    m_timed = true;
    m_lastPts = pts;
    m_lastDts = dts;
    *outPts = pts;
    *outDts = dts;
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
