// fixture-derive: a fixture made from another, the same bytes on any machine, for the scripts
// (scripts/compare-outputs.sh --wide) as the tests make them:
//
//   fixture-derive [--print] gst MUXER VIDEO_PARSER AUDIO_PARSER INPUT OUTPUT
//       INPUT (a transport stream) remultiplexed by GStreamer's MUXER (gstRemuxArgs), an FLV's
//       date pinned (pinFlvCreationDate); --print writes gst-launch-1.0's arguments, one a
//       line, and runs nothing.
//   fixture-derive [--print] gst-split MUXER SECONDS VIDEO_PARSER AUDIO_PARSER INPUT OUTPUT
//       INPUT written by GStreamer's splitmuxsink with MUXER in segments of SECONDS each
//       (gstSplitArgs), the segments joined one after the other into OUTPUT as `cat` joins them.
//   fixture-derive [--print] vlc MUX INPUT OUTPUT
//       INPUT remultiplexed by VLC's stream output with its muxer MUX (ts, ps, mp4, asf). VLC
//       refuses to run as root: run as root, it runs as the user nobody, on a copy of INPUT in a
//       folder of its own that everyone may write. Its outputs differ from run to run (the
//       program stream's clock follows the wall clock, the transport stream's interleaving the
//       threads, the MP4's and ASF's dates and ids): a fixture made once is kept.
//   fixture-derive pts-only FIRST-LAST[,FIRST-LAST...] INPUT OUTPUT
//       the video PES numbered so (from 0, among those with a PTS) lose their DTS.
//   fixture-derive dts-only-on keys|one INPUT OUTPUT
//       every video PES loses its DTS but those of key pictures (keys), or but one (one: of the
//       PES that state one, the one nearest the middle that starts no key picture).
//   fixture-derive start-at TICKS INPUT OUTPUT
//       every stamp moved so that the first video PES's decoding time is TICKS of 90 kHz
//       (a negative count: that many before the wrap at 2^33).
//   fixture-derive first-at TICKS INPUT OUTPUT
//       every stamp moved so that the earliest PTS or DTS of any stream is TICKS (the clock that
//       runs ahead of it lies that much before).
//   fixture-derive join-restart INPUT OUTPUT
//       INPUT, then INPUT again with its clock starting at 0 (its earliest stamp), as two
//       recordings joined whose second clock started over.
//   fixture-derive join-break TICKS INPUT OUTPUT
//       INPUT, then INPUT again with its first video decoding time at TICKS (as start-at), its
//       first PCR flagged as a break of the clock (discontinuity_indicator): a transport stream
//       whose muxer says its clock jumps.
//   fixture-derive vlc-start TICKS INPUT OUTPUT
//       the first video PES stamped with both times of the third, the second's moved on by TICKS:
//       the start of VLC's transport stream of an MP4 whose decoding starts before 0 (its first
//       decoding times step back).
//   fixture-derive census INPUT
//       where INPUT's stamps stand (stampCensus), one "<name> <count or ticks>" a line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <csignal>
#include <sys/stat.h>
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
                 "       fixture-derive [--print] gst-split MUXER SECONDS VIDEO_PARSER AUDIO_PARSER INPUT OUTPUT\n"
                 "       fixture-derive [--print] vlc MUX INPUT OUTPUT\n"
                 "       fixture-derive pts-only FIRST-LAST[,FIRST-LAST...] INPUT OUTPUT\n"
                 "       fixture-derive dts-only-on keys|one INPUT OUTPUT\n"
                 "       fixture-derive start-at TICKS INPUT OUTPUT\n"
                 "       fixture-derive first-at TICKS INPUT OUTPUT\n"
                 "       fixture-derive join-restart INPUT OUTPUT\n"
                 "       fixture-derive join-break TICKS INPUT OUTPUT\n"
                 "       fixture-derive no-sound-stamps INPUT OUTPUT\n"
                 "       fixture-derive vlc-start TICKS INPUT OUTPUT\n"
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

// Runs `args` (the program first) and waits for it, in a process group of its own; false, said,
// where it cannot start, fails, or runs past `limitSeconds` (0: no limit), when the group is
// killed and `*stopped` set.
bool Run(std::vector<std::string> args, unsigned limitSeconds = 0, bool* stopped = nullptr)
{
    if (stopped)
        *stopped = false;
    std::vector<char*> raw;
    for (std::string& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fixture-derive: fork");
        return false;
    }
    if (child == 0) {
        setpgid(0, 0);
        execvp(raw[0], raw.data());
        std::fprintf(stderr, "fixture-derive: cannot start %s: %s\n", raw[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(child, child);
    int status = 0;
    const unsigned tenths = limitSeconds * 10;
    for (unsigned waited = 0;; ++waited) {
        const pid_t done = waitpid(child, &status, limitSeconds != 0 ? WNOHANG : 0);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            std::perror("fixture-derive: waitpid");
            return false;
        }
        if (limitSeconds != 0 && waited >= tenths) {
            kill(-child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            std::fprintf(stderr, "fixture-derive: %s still ran after %u s: stopped\n", args[0].c_str(), limitSeconds);
            if (stopped)
                *stopped = true;
            return false;
        }
        if (limitSeconds != 0)
            usleep(100000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "fixture-derive: %s failed\n", args[0].c_str());
        return false;
    }
    return true;
}

int Print(const std::vector<std::string>& all)
{
    for (const std::string& a : all)
        std::printf("%s\n", a.c_str());
    return 0;
}

// A count of 90 kHz ticks, negative ones too.
bool ParseTicks(const std::string& text, long long* ticks)
{
    char* rest = nullptr;
    errno = 0;
    *ticks = std::strtoll(text.c_str(), &rest, 10);
    return rest != text.c_str() && *rest == '\0' && errno == 0;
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
    if (print)
        return Print(all);
    // Run and waited for: the FLV it writes still holds the day's date.
    if (!Run(all))
        return 1;
    Bytes bytes;
    if (!ReadFile(args[4], &bytes) || bytes.empty()) {
        std::fprintf(stderr, "fixture-derive: gst-launch-1.0 wrote nothing\n");
        return 1;
    }
    return remuxel_test::pinFlvCreationDate(&bytes) > 0 ? Write(args[4], bytes) : 0;
}

// A folder of its own, removed with what it holds when the tool is done with it.
class WorkFolder {
public:
    explicit WorkFolder(mode_t mode)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fixture-derive-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr && chmod(pattern.c_str(), mode) == 0)
            m_path = pattern;
        else
            std::perror("fixture-derive: a work folder");
    }
    ~WorkFolder()
    {
        for (const std::string& f : m_files)
            std::remove(f.c_str());
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    bool ok() const { return !m_path.empty(); }
    std::string file(const std::string& name)
    {
        m_files.push_back(m_path + "/" + name);
        return m_files.back();
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

int GstSplit(const std::vector<std::string>& args, bool print)
{
    if (args.size() != 6)
        return Usage();
    const unsigned long seconds = std::strtoul(args[1].c_str(), nullptr, 10);
    if (seconds == 0)
        return Usage();
    WorkFolder folder(0700);
    if (!folder.ok())
        return 1;
    // splitmuxsink numbers its segments from 0; a recording of more than 100 is not made here.
    std::vector<std::string> segments;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "seg%02d", i);
        segments.push_back(folder.file(name));
    }
    const std::string pattern = segments[0].substr(0, segments[0].size() - 2) + "%02d";  // ".../seg%02d"
    const std::vector<std::string> all = remuxel_test::gstSplitArgs(args[0], static_cast<unsigned>(seconds), args[2],
                                                                    args[3], args[4], pattern);
    if (all.empty()) {
        std::fprintf(stderr, "fixture-derive: a path GStreamer's pipeline cannot quote\n");
        return 1;
    }
    if (print)
        return Print(all);
    // splitmuxsink often never ends after it wrote its last segment (four runs in ten here): such
    // a run is stopped, and its segments kept where they hold every picture of the input (one PES
    // each, as in the input); the runs that end, and those stopped so, write the same bytes.
    Bytes input;
    if (!Read(args[4], &input))
        return 1;
    const auto inputPes = remuxel_test::videoPesOf(input);
    Bytes joined, segment;
    size_t count = 0;
    bool made = false;
    for (int attempt = 0; attempt < 6 && !made; ++attempt) {
        for (const std::string& path : segments)
            std::remove(path.c_str());
        bool stopped = false;
        if (!Run(all, 10, &stopped) && !stopped)
            return 1;
        joined.clear();
        count = 0;
        for (const std::string& path : segments) {
            if (access(path.c_str(), F_OK) != 0)
                break;
            if (!ReadFile(path, &segment))
                return 1;
            joined.insert(joined.end(), segment.begin(), segment.end());
            ++count;
        }
        const auto joinedPes = remuxel_test::videoPesOf(joined);
        made = !stopped || (inputPes && joinedPes && !joinedPes->empty() && joinedPes->size() == inputPes->size());
    }
    if (!made || joined.empty()) {
        std::fprintf(stderr, "fixture-derive: splitmuxsink wrote no whole recording\n");
        return 1;
    }
    std::fprintf(stderr, "fixture-derive: %zu segments joined\n", count);
    return Write(args[5], joined);
}

// The last part of `path`'s name from its last dot on (".ts"), or `otherwise`.
std::string ExtensionOf(const std::string& path, const std::string& otherwise)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return otherwise;
    return path.substr(dot);
}

int Vlc(const std::vector<std::string>& args, bool print)
{
    if (args.size() != 3)
        return Usage();
    const std::string& mux = args[0];
    if (mux.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
        return Usage();
    // VLC's chain names its output in a syntax of its own: the paths are those of the work folder,
    // which hold nothing it reads otherwise.
    WorkFolder folder(0777);
    if (!folder.ok())
        return 1;
    const std::string input = folder.file("input" + ExtensionOf(args[1], ".ts"));
    const std::string output = folder.file("output." + mux);
    std::vector<std::string> all;
    if (geteuid() == 0)
        all = {"runuser", "-u", "nobody", "--"};
    const std::vector<std::string> vlc = {"cvlc", "-I", "dummy", "--no-interact", input,
                                          "--sout", "#std{access=file,mux=" + mux + ",dst=" + output + "}",
                                          "vlc://quit"};
    all.insert(all.end(), vlc.begin(), vlc.end());
    if (print)
        return Print(all);
    Bytes bytes;
    if (!ReadFile(args[1], &bytes) || Write(input, bytes) != 0 || chmod(input.c_str(), 0644) != 0)
        return 1;
    if (!Run(all))
        return 1;
    if (!ReadFile(output, &bytes) || bytes.empty()) {
        std::fprintf(stderr, "fixture-derive: VLC wrote nothing\n");
        return 1;
    }
    return Write(args[2], bytes);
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
    if (what == "gst-split")
        return GstSplit(args, print);
    if (what == "vlc")
        return Vlc(args, print);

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
    if (what == "dts-only-on" && args.size() == 3 && (args[0] == "keys" || args[0] == "one")) {
        if (!Read(args[1], &bytes))
            return 1;
        const long changed = remuxel_test::keepVideoDecodingTimes(
            &bytes, args[0] == "keys" ? remuxel_test::DecodingKept::kKeyPictures : remuxel_test::DecodingKept::kOneInTheMiddle);
        if (changed < 0) {
            std::fprintf(stderr, "fixture-derive: a video PES header out of reach, or none to keep its DTS\n");
            return 1;
        }
        return Write(args[2], bytes);
    }
    if ((what == "start-at" || what == "first-at") && args.size() == 3) {
        long long ticks = 0;
        if (!ParseTicks(args[0], &ticks))
            return Usage();
        if (!Read(args[1], &bytes))
            return 1;
        const uint64_t at = static_cast<uint64_t>(ticks) & ((uint64_t(1) << 33) - 1);
        const auto delta = what == "start-at" ? remuxel_test::deltaToFirstVideoAt(bytes, at)
                                              : remuxel_test::deltaToFirstPesAt(bytes, at);
        if (!delta || !remuxel_test::shiftStamps(&bytes, *delta)) {
            std::fprintf(stderr, "fixture-derive: no %s with a time, or a header out of reach\n",
                         what == "start-at" ? "video PES" : "PES");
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
    if (what == "join-break" && args.size() == 3) {
        long long ticks = 0;
        if (!ParseTicks(args[0], &ticks))
            return Usage();
        if (!Read(args[1], &bytes))
            return 1;
        Bytes second = bytes;
        const uint64_t at = static_cast<uint64_t>(ticks) & ((uint64_t(1) << 33) - 1);
        const auto delta = remuxel_test::deltaToFirstVideoAt(second, at);
        if (!delta || !remuxel_test::shiftStamps(&second, *delta)) {
            std::fprintf(stderr, "fixture-derive: no video PES with a time, or a header out of reach\n");
            return 1;
        }
        Bytes joined = remuxel_test::joinRecordings(bytes, second);
        if (!remuxel_test::flagClockBreak(&joined, bytes.size())) {
            std::fprintf(stderr, "fixture-derive: no PCR after the join, or no transport stream\n");
            return 1;
        }
        return Write(args[2], joined);
    }
    if (what == "no-sound-stamps" && args.size() == 2) {
        if (!Read(args[0], &bytes))
            return 1;
        const long changed = remuxel_test::dropSoundStamps(&bytes);
        if (changed <= 0) {
            std::fprintf(stderr, "fixture-derive: %s\n",
                         changed < 0 ? "a sound PES header out of reach" : "no sound PES with a stamp");
            return 1;
        }
        return Write(args[1], bytes);
    }
    if (what == "vlc-start" && args.size() == 3) {
        long long ticks = 0;
        if (!ParseTicks(args[0], &ticks))
            return Usage();
        if (!Read(args[1], &bytes))
            return 1;
        if (!remuxel_test::restampFirstPicturesAsVlc(&bytes, ticks)) {
            std::fprintf(stderr, "fixture-derive: the first three video PES do not all state a DTS, or a header "
                                 "is out of reach\n");
            return 1;
        }
        return Write(args[2], bytes);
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
        if (c.earliestPes)
            std::printf("earliest-pes %llu\n", static_cast<unsigned long long>(*c.earliestPes));
        return 0;
    }
    return Usage();
}
