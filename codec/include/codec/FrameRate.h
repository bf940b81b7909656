// Frame rates as exact fractions. Broadcast and many cameras run at
// 30000/1001 (or 24000/1001, 60000/1001) frames per second: neither 29 nor 30
// whole frames, and a whole-number rate drifts a frame every 33 seconds
// against the source's clock. The stated rates of parameter sets and
// sequence headers are fractions; so are the rates a stream's clock shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Codec {

struct FrameRate {
    uint32_t num = 0;  // num frames every den seconds; 0/0 not known
    uint32_t den = 0;
    bool Known() const { return num != 0 && den != 0; }
    double Fps() const { return Known() ? double(num) / den : 0.0; }
};

inline bool operator==(FrameRate a, FrameRate b) { return a.num == b.num && a.den == b.den; }
inline bool operator!=(FrameRate a, FrameRate b) { return !(a == b); }

// num/den in lowest terms with both within 16 bits (the width frame records
// keep); a fraction that needs more becomes the nearest one with a
// denominator of 1000 (or less) that fits. 0/0 for a zero term.
FrameRate MakeFrameRate(uint64_t num, uint64_t den);

// The rate that pictures `interval` ticks of a `clock` Hz clock apart run at:
// one of the rates in common use (24000/1001, 24, 25, 30000/1001, 30, 50,
// 60000/1001, 60, and the lower ones cameras are set to) when the interval is
// within `tolerance` (relative) of its own, the nearest of them; otherwise
// the interval's own rate. 0/0 for an interval of 0 or less.
FrameRate FrameRateOfInterval(double interval, uint32_t clock, double tolerance = 0.0005);

// Whole frames per second, rounded to the nearest; 0 when not known.
int32_t RoundedFrameRate(FrameRate rate);

// The rate pictures are timed by where neither the stream nor the caller
// states one.
constexpr uint32_t kFallbackFrameRate = 25;

// How a time counted in units of a fraction of a second becomes whole
// milliseconds: rounded down, or to the nearest (a half up).
enum class MsRounding { kDown, kNearest };

// The one clock of units counted at a constant rate (pictures at a frame
// rate, samples at a sample rate): milliseconds from the first unit to unit
// `index` (counted from 0), from the exact fraction index * den / num, so
// that units of no whole number of milliseconds do not drift; 0 when the
// rate is not known.
uint64_t UnitTimeMs(uint64_t index, FrameRate rate, MsRounding rounding);

// Milliseconds from the first picture to picture `index` (counted from 0)
// at a constant rate, rounded down; 0 when the rate is not known.
inline uint64_t FrameTimeMs(uint64_t index, FrameRate rate) { return UnitTimeMs(index, rate, MsRounding::kDown); }

// Milliseconds that `samples` samples at `sampleRate` Hz last; 0 for a rate
// of 0.
inline uint64_t SampleTimeMs(uint64_t samples, uint32_t sampleRate, MsRounding rounding = MsRounding::kNearest)
{
    return UnitTimeMs(samples, FrameRate{sampleRate, 1}, rounding);
}

// The rate that a frame record's whole-number `rate` and its fraction
// num/den describe together: the fraction where it rounds to within one frame
// per second of `rate` (or `rate` is 0), else rate/1. MPEG-2 sequence headers
// read into whole numbers give 24000, 30000 and 60000 for the NTSC rates:
// those are 24000/1001, 30000/1001 and 60000/1001.
FrameRate FrameRateOfRecord(int64_t rate, uint32_t num, uint32_t den);

// The one picture rate of a writer that counts its pictures at a rate kept
// for the whole file (AVI). A picture's record states the rate its stream
// tells so far: what the parameter sets state, or the stream's clock; for the
// first picture that clock has shown one interval only, and a camera that
// stamps its pictures as they arrive moves each time by several
// milliseconds (a 25 fps picture 45 ms after the one before reads as 22.2
// fps, which leaves the video seconds behind after a minute); pictures
// reordered for decoding (B pictures) state the distance between pictures
// that are not neighbours on the screen. The rate is settled once from all
// the pictures that lie within kSettleMs of the first (or the first
// kSettlePictures): their presentation times in the order they are shown,
// each a place on the line of the usual distance between neighbours (a
// picture missing from the source leaves its place empty), and the line
// through most of them (an early step of its own, a stamp that wobbles, does
// not move it). The record's rate stays where it agrees with that line,
// else a rate in common use that lies that close, else the simplest fraction
// the times tell apart from others. A writer holds the pictures of the
// window until the rate is settled, and places them at it: nothing it wrote
// is ever counted at another rate.
class KeptFrameRate {
public:
    static constexpr int64_t kSettleMs = 2000;
    static constexpr size_t kSettlePictures = 128;

    // A picture the writer places, in its (decoding) order: the rate its
    // record states, its presentation time and its decoding time in ms (-1
    // when it has none). Answers true once the rate is settled: on the
    // pictures before this one when this one lies at the window's end or
    // beyond (a recorder that changes its rate just there does not lend the
    // new rate to the pictures before), else with this one. A record that
    // states no rate leaves the record's rate as it was.
    bool Take(FrameRate stated, int64_t shownMs, int64_t decodingMs);
    // The end of the pictures: the rate settles on those taken.
    void Finish();
    bool Settled() const { return m_settled; }
    // The rate settled; before that, the last record's.
    FrameRate Rate() const { return m_rate; }

    // The rate that presentation times `shownMs` (any order) show, or
    // `stated` where they agree with it or tell too little.
    static FrameRate Settle(std::vector<int64_t> shownMs, FrameRate stated);

private:
    FrameRate m_rate;
    bool m_settled = false;
    size_t m_pictures = 0;
    int64_t m_firstDecoding = -1;        // of the window's first timed picture
    int64_t m_lastDecoding = -1;         // of the last timed picture
    std::vector<int64_t> m_shown;        // the presentation times taken, from the first timed picture
};

}  // namespace Codec
}  // namespace Tavemo
