// Helpers shared by the tests of every library: scratch folders, running the
// field's outside tools (ffmpeg, ffprobe, md5sum ...) with argv only, and
// reading their JSON.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace remuxel_test {

// A fresh folder under the build tree's scratch area, removed with the object
// unless REMUXEL_KEEP_TEST_FILES is set in the environment.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct ProcessResult {
    int exitCode = -1;   // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with the given arguments; no shell is involved.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& stdinData = std::string());

// True when the program can be found in PATH.
bool haveProgram(const std::string& name);

// A program started without waiting for it (argv[0] looked up in PATH, no
// shell), its standard output and error into the file outputPath. A child
// still running when the object goes is killed, so a test never leaves one.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    bool running();
    bool signal(int number) const;
    // Waits at most `seconds` for the end: the exit status, 128 + the signal
    // that ended it, or -1 when it still ran at the deadline (it is then
    // killed and reaped).
    int wait(double seconds);

private:
    int m_pid = -1;
    int m_status = -1;
};

// The writing end of a named pipe, fed on a thread of its own: it waits a few
// seconds at most for a reader, writes the bytes and closes the pipe, or with
// keepOpen holds it open (the reader sees no end) until the object goes. It
// never holds a test for good: a reader that stops reading or goes away ends
// the writing when the object goes.
class PipeWriter {
public:
    PipeWriter(const std::string& path, std::vector<uint8_t> bytes, bool keepOpen);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // Every byte written and read by the reader.
    bool drained() const;

private:
    void Feed();

    std::string m_path;
    std::vector<uint8_t> m_bytes;
    bool m_keepOpen;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_written{false};
    std::atomic<int> m_fd{-1};
    std::thread m_thread;
};

// ffmpeg with "-hide_banner -nostdin -y -v error" in front of the arguments.
// Fails the current test (and returns false) when ffmpeg reports an error.
bool ffmpeg(const std::vector<std::string>& args);

// ffprobe "-v error -of json" plus the arguments, parsed. An empty object on failure. Packets and
// frames asked for in one run come as "packets" and "frames", as from two runs.
nlohmann::json ffprobeJson(const std::vector<std::string>& args);

// The same run's whole answer: the parsed output (an empty object when ffprobe failed or wrote no
// JSON) and what it said on its error output, so that a test that wants both asks once.
struct FfprobeAnswer {
    nlohmann::json json = nlohmann::json::object();
    std::string errors;
    int exitCode = -1;
};
FfprobeAnswer ffprobeAnswer(const std::vector<std::string>& args);

// Output of `ffmpeg -v error -i <path> -f null -`: empty when the file decodes cleanly. Taken from
// the run of ffmpegVideoMd5s where that one decoded the same file with the same options.
std::string ffmpegDecodeErrors(const std::string& path, const std::vector<std::string>& inputOptions = {});

// ffmpeg's framemd5 text of the file's first video stream (`-map 0:v:0 -f framemd5 -`). The same run
// also decodes, to nothing, the streams ffmpeg picks by default, so that one decoding serves both this
// and a later ffmpegDecodeErrors of the file; where ffmpeg cannot decode those, the video alone is run.
ProcessResult ffmpegVideoMd5s(const std::string& path, const std::vector<std::string>& inputOptions = {});

// The same for any output ffmpeg writes to its standard output: `outputArgs` (for example
// {"-map", "0:a", "-f", "s16le"}) name the streams and format, "-" is added. A later
// ffmpegDecodeErrors of the file takes what this run said where it decoded cleanly.
ProcessResult ffmpegDecodedOutput(const std::string& path, const std::vector<std::string>& outputArgs,
                                  const std::vector<std::string>& inputOptions = {});

// A fixture made by ffmpeg with fixed arguments (the output path is appended) once per build
// tree, in `folder`: later calls, from this process or from parallel test processes, find it
// there (it is written under a private name, then published once). Empty when ffmpeg fails.
std::string cachedFixtureIn(const std::string& folder, const std::string& name,
                            const std::vector<std::string>& ffmpegArgs);

// A copy of the fixture at `path` (a test's own file, which it may change), false when it fails.
bool copyFixture(const std::string& fixture, const std::string& path);

// Moves the PTS of the n-th PES that starts in a packet of `pid` of a transport stream of 188-byte
// packets by `delta` 90 kHz ticks (modulo 2^33), as damage to its bytes would: its five bytes are
// rewritten with their prefix and marker bits kept. False when that PES has no PTS in its packet.
bool moveTsPesStamp(std::vector<uint8_t>* ts, uint16_t pid, size_t n, int64_t delta);

// What is wrong with a program stream's clock, one line a fault (empty when
// nothing is): an SCR that goes back; a pack whose bytes, at the mux rate it
// declares, would still arrive after the next pack's SCR (a reader takes
// that as a break of the clock); a pack whose SCR lies after the decoding
// time (DTS, else PTS) of the first stamped PES it carries. Times compare
// modulo 2^33. `packs` (when not null) gets the number of pack headers.
std::string psClockFaults(const std::vector<uint8_t>& ps, size_t* packs = nullptr);

// The same for a transport stream's program clock: a PCR on a PID other than
// the PCR_PID of the PMT before it, a PCR that goes back or jumps on by more
// than 5 s without the discontinuity_indicator, a PCR more than `maxStep`
// 90 kHz ticks after the one before it (when maxStep is not 0; a PCR with the
// discontinuity_indicator may step as it will), a PES that starts after its
// decoding time (DTS, else PTS) on the clock of the last PCR, and a PCR_PID
// that carries no PCR. `pcrs` (when not null) gets the number of PCRs.
std::string tsClockFaults(const std::vector<uint8_t>& ts, size_t* pcrs = nullptr, uint64_t maxStep = 0);

// Takes the packets of the PES `first` .. `first` + `count` - 1 of `pid` (counted from 0 by the
// packets that start them) out of a transport stream of 188-byte packets, as a lossy link would:
// the continuity counters skip there. The number of PES taken out.
size_t cutTsPes(std::vector<uint8_t>* ts, uint16_t pid, size_t first, size_t count);

// Takes the PTS and DTS out of the headers of the PES packets of `pid` of a transport stream of
// 188-byte packets, as muxers that stamp only some frames write them: PTS_DTS_flags 0, the fields
// after the times moved up and the header's length kept, ended with stuffing bytes (0xFF). With
// `keepRandomAccess`, a PES whose packet's adaptation field sets random_access_indicator (a key
// picture, as ffmpeg marks it) keeps its times. The number of PES headers changed.
size_t stripTsPesStamps(std::vector<uint8_t>* ts, uint16_t pid, bool keepRandomAccess);

// The transport stream `second` after `first`, as one recording whose program map changed:
// each PID's continuity counters in `second` go on from where `first` left them, and the
// sections of `pmtPid` in `second` (each in one packet) carry the next version number, with
// their CRC made anew.
std::vector<uint8_t> joinTsWithNewPmt(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                                      uint16_t pmtPid);

// Rewrites an MP4 file whose movie box follows its media data so that the NAL units of its
// H.264 or H.265 track stand behind lengths of `lengthSize` bytes (1 or 2) instead of 4: the
// avcC or hvcC record says so, each sample shrinks by the difference for every unit, and the
// sample sizes, chunk offsets (of every track) and the media data's size follow. Empty when the
// file is not of that layout or a unit is too long for the new lengths.
std::vector<uint8_t> mp4WithNalLengthSize(const std::vector<uint8_t>& mp4, int lengthSize);

// Gives the finished file `part` the name `path` unless another process already did (then
// that copy stays and `part` is dropped). A published fixture never changes afterwards.
bool publishOnce(const std::string& part, const std::string& path);

// Held while a fixture is made: test processes that want the same file wait for the
// first maker (then find the file published) instead of making it again. The lock goes
// with the process, so a crashed maker holds nobody up.
class FixtureLock {
public:
    explicit FixtureLock(const std::string& fixturePath);
    ~FixtureLock();
    FixtureLock(const FixtureLock&) = delete;
    FixtureLock& operator=(const FixtureLock&) = delete;

private:
    int m_fd = -1;
};

// Files (or other texts) made once per test program and kept by name: the first get() of a
// name runs `make`, later ones, from any thread, answer what it made. `make` may get other
// names of the same table.
class MadeOnce {
public:
    template <typename Make>
    std::string get(const std::string& name, Make make)
    {
        const std::lock_guard<std::recursive_mutex> guard(m_lock);
        const auto found = m_made.find(name);
        if (found != m_made.end())
            return found->second;
        const std::string value = make();
        m_made[name] = value;
        return value;
    }

private:
    std::recursive_mutex m_lock;
    std::map<std::string, std::string> m_made;
};

#ifdef REMUXEL_SCRATCH_DIR
// The same, in the fixture folder that the test programs of every library share.
inline std::string cachedFixture(const std::string& name, const std::vector<std::string>& ffmpegArgs)
{
    return cachedFixtureIn(std::string(REMUXEL_SCRATCH_DIR) + "/../fixtures", name, ffmpegArgs);
}
#endif

std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& data);
bool writeFile(const std::string& path, const std::string& data);

// Digests computed by the coreutils programs, so that a test never judges our
// own digest code with itself.
std::string md5sumOf(const std::string& path);
std::string sha256sumOf(const std::string& path);
std::string md5sumOf(const std::vector<uint8_t>& data);

// CRC-32 of MPEG-2 systems sections (polynomial 0x04C11DB7, MSB first, no
// final inversion), bit by bit, for tables the tests write or patch.
uint32_t mpegCrc32(const uint8_t* data, size_t length);

std::string hex(const uint8_t* data, size_t len);
std::string hex(const std::vector<uint8_t>& data);
std::vector<uint8_t> unhex(const std::string& text);

// Deterministic pseudo-random bytes (xorshift), for fixtures and random splits.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next();
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    std::vector<uint8_t> bytes(size_t n);
private:
    uint64_t m_state;
};

}  // namespace remuxel_test
