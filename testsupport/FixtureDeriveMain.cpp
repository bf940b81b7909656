// fixture-derive: a fixture made from another, the same bytes on any machine, for the scripts
// (scripts/compare-outputs.sh --wide) as the tests make them:
//
//   fixture-derive [--print] gst MUXER VIDEO_PARSER AUDIO_PARSER INPUT OUTPUT
//       INPUT (a transport stream) remultiplexed by GStreamer's MUXER (gstRemuxArgs), an FLV's
//       date pinned (pinFlvCreationDate); --print writes gst-launch-1.0's arguments, one a
//       line, and runs nothing.
//   fixture-derive pts-only FIRST-LAST[,FIRST-LAST...] INPUT OUTPUT
//       the video PES numbered so (from 0, among those with a PTS) lose their DTS.
//   fixture-derive dts-kept keys|N[,N...] INPUT OUTPUT
//       every video PES loses its DTS but those of key pictures (keyVideoPes), or those numbered
//       so (from 0, among those with a PTS).
//   fixture-derive start-at TICKS INPUT OUTPUT
//       every stamp moved so that the first video PES's decoding time is TICKS of 90 kHz
//       (a negative count: that many before the wrap at 2^33).
//   fixture-derive join-restart INPUT OUTPUT
//       INPUT, then INPUT again with its clock starting at 0 (its earliest stamp), as two
//       recordings joined whose second clock started over.
//   fixture-derive keys INPUT
//       the numbers of the video PES that open a key picture (keyVideoPes), one a line.
//   fixture-derive census INPUT
//       where INPUT's stamps stand (stampCensus), one "<name> <count or ticks>" a line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "GstRecipe.h"
#include "StampEdit.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Usage()
{
    std::fprintf(stderr,
                 "usage: fixture-derive [--print] gst MUXER VIDEO_PARSER AUDIO_PARSER INPUT OUTPUT\n"
                 "       fixture-derive pts-only FIRST-LAST[,FIRST-LAST...] INPUT OUTPUT\n"
                 "       fixture-derive dts-kept keys|N[,N...] INPUT OUTPUT\n"
                 "       fixture-derive start-at TICKS INPUT OUTPUT\n"
                 "       fixture-derive join-restart INPUT OUTPUT\n"
                 "       fixture-derive keys INPUT\n"
                 "       fixture-derive census INPUT\n");
    return 1;
}

bool ReadFile(const std::string& path, Bytes* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fixture-derive: cannot read %s\n", path.c_str());
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// An MPEG transport or program stream.
bool Read(const std::string& path, Bytes* bytes)
{
    if (!ReadFile(path, bytes))
        return false;
    if (remuxel_test::mpegMuxOf(*bytes) == remuxel_test::MpegMux::kUnknown) {
        std::fprintf(stderr, "fixture-derive: %s is no transport or program stream\n", path.c_str());
        return false;
    }
    return true;
}

int Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fixture-derive: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// "3-7" or "5" (one PES).
bool ParseRanges(const std::string& text, std::vector<std::pair<size_t, size_t>>* ranges)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        char* rest = nullptr;
        const unsigned long first = std::strtoul(item.c_str(), &rest, 10);
        unsigned long last = first;
        if (rest == item.c_str())
            return false;
        if (*rest == '-') {
            const char* from = rest + 1;
            last = std::strtoul(from, &rest, 10);
            if (rest == from)
                return false;
        }
        if (*rest != '\0' || last < first)
            return false;
        ranges->emplace_back(first, last);
        at = end + 1;
    }
    return !ranges->empty();
}

int Gst(const std::vector<std::string>& args, bool print)
{
    if (args.size() != 5)
        return Usage();
    std::vector<std::string> all = remuxel_test::gstRemuxArgs(args[0], args[1], args[2], args[3], args[4]);
    if (all.empty()) {
        std::fprintf(stderr, "fixture-derive: a path GStreamer's pipeline cannot quote\n");
        return 1;
    }
    if (print) {
        for (const std::string& a : all)
            std::printf("%s\n", a.c_str());
        return 0;
    }
    // Run and waited for: the FLV it writes still holds the day's date.
    std::vector<char*> raw;
    for (std::string& a : all)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fixture-derive: fork");
        return 1;
    }
    if (child == 0) {
        execvp(raw[0], raw.data());
        std::perror("fixture-derive: cannot start gst-launch-1.0");
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("fixture-derive: waitpid");
            return 1;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "fixture-derive: gst-launch-1.0 failed\n");
        return 1;
    }
    Bytes bytes;
    if (!ReadFile(args[4], &bytes) || bytes.empty()) {
        std::fprintf(stderr, "fixture-derive: gst-launch-1.0 wrote nothing\n");
        return 1;
    }
    return remuxel_test::pinFlvCreationDate(&bytes) > 0 ? Write(args[4], bytes) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool print = !args.empty() && args[0] == "--print";
    if (print)
        args.erase(args.begin());
    if (args.empty())
        return Usage();
    const std::string what = args[0];
    args.erase(args.begin());
    if (what == "gst")
        return Gst(args, print);

    Bytes bytes;
    if (what == "pts-only" && args.size() == 3) {
        std::vector<std::pair<size_t, size_t>> ranges;
        if (!ParseRanges(args[0], &ranges))
            return Usage();
        if (!Read(args[1], &bytes))
            return 1;
        const long changed = remuxel_test::dropVideoDecodingTimes(&bytes, ranges);
        if (changed <= 0) {
            std::fprintf(stderr, "fixture-derive: %s\n",
                         changed < 0 ? "a video PES header out of reach" : "no video PES with a DTS there");
            return 1;
        }
        return Write(args[2], bytes);
    }
    if (what == "dts-kept" && args.size() == 3) {
        if (!Read(args[1], &bytes))
            return 1;
        std::vector<size_t> kept;
        if (args[0] == "keys") {
            kept = remuxel_test::keyVideoPes(bytes);
        } else {
            std::vector<std::pair<size_t, size_t>> listed;
            if (!ParseRanges(args[0], &listed))
                return Usage();
            for (const auto& r : listed)
                for (size_t n = r.first; n <= r.second; ++n)
                    kept.push_back(n);
            std::sort(kept.begin(), kept.end());
        }
        const size_t count = remuxel_test::stampCensus(bytes).videoStamped;
        const long changed = remuxel_test::dropVideoDecodingTimes(&bytes, remuxel_test::rangesOtherThan(kept, count));
        if (changed <= 0 || kept.empty()) {
            std::fprintf(stderr, "fixture-derive: %s\n",
                         changed < 0 ? "a video PES header out of reach" : "no video PES to keep or none to change");
            return 1;
        }
        return Write(args[2], bytes);
    }
    if (what == "start-at" && args.size() == 3) {
        char* rest = nullptr;
        errno = 0;
        const long long ticks = std::strtoll(args[0].c_str(), &rest, 10);
        if (rest == args[0].c_str() || *rest != '\0' || errno != 0)
            return Usage();
        if (!Read(args[1], &bytes))
            return 1;
        const uint64_t at = static_cast<uint64_t>(ticks) & ((uint64_t(1) << 33) - 1);
        const auto delta = remuxel_test::deltaToFirstVideoAt(bytes, at);
        if (!delta || !remuxel_test::shiftStamps(&bytes, *delta)) {
            std::fprintf(stderr, "fixture-derive: no video PES with a time, or a header out of reach\n");
            return 1;
        }
        return Write(args[2], bytes);
    }
    if (what == "join-restart" && args.size() == 2) {
        if (!Read(args[0], &bytes))
            return 1;
        Bytes second = bytes;
        const remuxel_test::StampCensus census = remuxel_test::stampCensus(second);
        if (!census.earliest || !remuxel_test::shiftStamps(&second, -static_cast<int64_t>(*census.earliest))) {
            std::fprintf(stderr, "fixture-derive: no stamps, or a header out of reach\n");
            return 1;
        }
        return Write(args[1], remuxel_test::joinRecordings(bytes, second));
    }
    if (what == "keys" && args.size() == 1) {
        if (!Read(args[0], &bytes))
            return 1;
        for (const size_t n : remuxel_test::keyVideoPes(bytes))
            std::printf("%zu\n", n);
        return 0;
    }
    if (what == "census" && args.size() == 1) {
        if (!Read(args[0], &bytes))
            return 1;
        const remuxel_test::StampCensus c = remuxel_test::stampCensus(bytes);
        std::printf("pes %zu\nvideo-stamped %zu\nclock-stamps %zu\nunreachable %zu\n", c.pes, c.videoStamped,
                    c.clockStamps, c.unreachable);
        if (c.firstVideoDecoding)
            std::printf("first-video-decoding %llu\n", static_cast<unsigned long long>(*c.firstVideoDecoding));
        if (c.earliest)
            std::printf("earliest %llu\n", static_cast<unsigned long long>(*c.earliest));
        return 0;
    }
    return Usage();
}
