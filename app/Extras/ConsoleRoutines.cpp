#include "Extras/ConsoleRoutines.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Extras/PictureUtil.h"

namespace Remuxel {
namespace {

long RandomDigits(const char* caption, int digits)
{
    std::printf("%s\n", caption);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(RandomBetween(500, 800)));
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::srand(unsigned(ticks));
    long value = RandomBetween(1, 9);
    for (int i = 1; i < digits; ++i)
        value = value * 10 + RandomBetween(0, 9);
    return value;
}

}  // namespace

long ConsoleRandomEight() { return RandomDigits("Eight random digits:", 8); }
long ConsoleRandomEightSix() { return RandomDigits("Six random digits:", 8); }
long ConsoleRandomFive() { return RandomDigits("Eight random digits:", 5); }
long ConsoleRandomFiveSix() { return RandomDigits("Six random digits:", 5); }

}  // namespace Remuxel
