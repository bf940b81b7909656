// Console test routines: each announces its random number on standard
// output, waits 500 to 800 ms, seeds the C library's generator from the clock
// and answers a number of eight or five random digits (the first not 0).
// Nothing in the program calls them.
#pragma once

namespace Remuxel {

long ConsoleRandomEight();
long ConsoleRandomEightSix();
long ConsoleRandomFive();
long ConsoleRandomFiveSix();

}  // namespace Remuxel
