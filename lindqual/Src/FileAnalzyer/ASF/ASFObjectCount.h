// The media objects of one ASF stream as they come, by number and time:
// how many a loss took. Writers number each stream's objects one after the
// other, modulo 256 where the number is a byte; the stream's clock tells
// how many times 256 a long loss took, and how many objects it took where
// a stream's numbers do not go one by one.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class ASFObjectCount {
public:
    // An object of the stream begins; `afterLoss`: data was lost since the
    // one before, so the step between them tells nothing of the stream.
    void Begin(uint32_t number, uint32_t time, bool afterLoss);
    // How many objects lie between the last one begun and one that begins
    // with `number` at `time`. `loss`: data is known to be lost between
    // them; else only a break in numbers that have gone one by one counts.
    int64_t Missing(uint32_t number, uint32_t time, bool loss) const;
    // Where the first object after the last one begun would have been.
    uint32_t NextTime() const;

private:
    // Milliseconds between objects over the run since the first object or
    // the last loss; 0 while not known.
    double Step() const;

    bool m_started = false;
    uint8_t m_number = 0;
    uint32_t m_time = 0;
    uint32_t m_runStart = 0;
    int64_t m_runObjects = 0;
    // Steps of the numbers by one seen; -1 once a step was not.
    int m_oneByOne = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
