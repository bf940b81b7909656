// fixture-ffmpeg ARGS... OUTPUT: runs ffmpeg on a fixture recipe made the same on any machine
// (deterministicFfmpegArgs), as the tests' fixture maker does; scripts/compare-outputs.sh and
// scripts/fixture-digests.sh make their sources through it. With --print first, writes the
// arguments ffmpeg would get, one a line, and runs nothing.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "FfmpegRecipe.h"

int main(int argc, char** argv)
{
    const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
    std::vector<std::string> args(argv + 1 + (print ? 1 : 0), argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "usage: fixture-ffmpeg [--print] ARGS... OUTPUT\n");
        return 1;
    }
    args = remuxel_test::deterministicFfmpegArgs(args);
    if (print) {
        for (const std::string& a : args)
            std::printf("%s\n", a.c_str());
        return 0;
    }
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : all)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    std::perror("fixture-ffmpeg: cannot start ffmpeg");
    return 127;
}
