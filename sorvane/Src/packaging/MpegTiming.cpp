/*
 * Packs 90 kHz times into PES header bytes, moves a stream's start off the stretch just below the
 * clock's wrap, and settles its frame rate; no state is kept between calls.
 */
#include "packaging/MpegTiming.h"

#include "SVLog.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint64_t kClockMask = (uint64_t(1) << 33) - 1;  // 90 kHz time values wrap at 2^33
// ffmpeg, for one, reads a first time this close below the wrap as one
// before 0 (60 s of 90 kHz ticks).
constexpr uint64_t kBelowZeroTicks = 60 * 90000;

}  // namespace

void WriteMpegTimeField(uint8_t* p, uint8_t prefix, uint64_t ticks)
{
    uint64_t v = ticks & kClockMask;
    // The casts drop the higher bits that earlier bytes hold, so p[1] keeps bits 29..22.
    p[0] = static_cast<uint8_t>((prefix << 4) | (((v >> 30) & 7) << 1) | 1);
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>((((v >> 15) & 0x7F) << 1) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v & 0x7F) << 1) | 1);
}

int64_t StartClearOfWrap(int64_t startMs, int64_t leadTicks)
{
    // Unsigned arithmetic lets a negative sum wrap too: startMs 0 with leadTicks -45000 gives 2^33
    // - 45000.
    const uint64_t earliest = static_cast<uint64_t>(startMs * 90 + leadTicks) & kClockMask;
    if (earliest <= kClockMask - kBelowZeroTicks)
        return startMs;
    const uint64_t toZero = kClockMask + 1 - earliest;
    // Rounding down could leave the value below the wrap: 45000 ticks give 500 ms, 45001 give 501.
    return startMs + static_cast<int64_t>((toZero + 89) / 90);
}

uint32_t NextFrameRate(uint32_t stored, uint32_t announced)
{
    if (announced == stored && announced != 0)
        return stored;
    if (announced != 0) {
        // A first rate is taken without a log line.
        if (stored != 0)
            SV_LOG_INFO("frame rate changed, old value:%d new value:%d!\n", stored, announced);
        return announced;
    }
    if (stored != 0) {
        SV_LOG_WARN("frame_rate <= 0, remain unchanged:%d.\n", stored);
        return stored;
    }
    SV_LOG_WARN("frame_rate <= 0, set to default value: 25.\n");
    return Codec::kFallbackFrameRate;
}

}  // namespace Sorvane
}  // namespace Tavemo
