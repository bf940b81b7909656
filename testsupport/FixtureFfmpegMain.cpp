// fixture-ffmpeg ARGS... OUTPUT: runs ffmpeg on a fixture recipe made the same on any machine
// (deterministicFfmpegArgs), as the tests' fixture maker does; scripts/compare-outputs.sh and
// scripts/fixture-digests.sh make their sources through it. With --print first, writes the
// arguments ffmpeg would get, one a line, and runs nothing. With --tag first, writes the name
// tag the tests' fixture maker gives the recipe (its fixture folder written "@FIXTURES@").
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "FfmpegRecipe.h"

int main(int argc, char** argv)
{
    const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
    const bool tag = argc > 1 && std::strcmp(argv[1], "--tag") == 0;
    std::vector<std::string> args(argv + 1 + (print || tag ? 1 : 0), argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "usage: fixture-ffmpeg [--print] ARGS... OUTPUT | --tag ARGS...\n");
        return 1;
    }
    if (tag) {
        args.push_back("-");
        std::printf("%s\n", remuxel_test::recipeTag(remuxel_test::deterministicFfmpegArgs(args), "").c_str());
        return 0;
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
