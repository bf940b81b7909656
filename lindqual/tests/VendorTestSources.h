// Shared by the vendor format tests: the elementary frames the test-side
// writers wrap (H.264 access units made by ffmpeg, each opened by its access
// unit delimiter, and 40-ms G.711 A-law frames), the remux-file tool beside
// the test program, and the decoded pictures' digests of an output.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LQStreamTestSupport.h"
#include "VendorFormatWriters.h"

namespace vendortest {

namespace rt = remuxel_test;

struct Sources {
    std::string h264Path;
    std::vector<Bytes> units;
    std::vector<bool> keys;
    std::vector<Bytes> alaw;
};

inline const Sources& GetSources()
{
    static const Sources s = [] {
        Sources out;
        out.h264Path = rt::cachedFixture(
            "vendor_h264_96x64.h264",
            {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=0.8", "-c:v", "libx264", "-preset",
             "ultrafast", "-bf", "0", "-g", "5", "-crf", "5", "-x264-params", "aud=1", "-pix_fmt", "yuv420p", "-f",
             "h264"});
        const Bytes h264 = rt::readFile(out.h264Path);
        const uint8_t aud[5] = {0, 0, 0, 1, 9};
        std::vector<size_t> starts;
        for (auto it = h264.begin(); (it = std::search(it, h264.end(), aud, aud + 5)) != h264.end(); ++it) {
            starts.push_back(static_cast<size_t>(it - h264.begin()));
        }
        starts.push_back(h264.size());
        for (size_t i = 0; i + 1 < starts.size(); ++i) {
            Bytes unit(h264.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                       h264.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]));
            bool key = false;
            for (size_t p = 0; p + 3 < unit.size(); ++p) {
                if (unit[p] == 0 && unit[p + 1] == 0 && unit[p + 2] == 1 && (unit[p + 3] & 0x1F) == 5) {
                    key = true;
                }
            }
            out.units.push_back(unit);
            out.keys.push_back(key);
        }
        const Bytes alaw = rt::readFile(rt::cachedFixture(
            "vendor_alaw_8k.al", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.8", "-c:a",
                                  "pcm_alaw", "-f", "alaw"}));
        for (size_t p = 0; p + 320 <= alaw.size(); p += 320) {
            out.alaw.emplace_back(alaw.begin() + static_cast<std::ptrdiff_t>(p),
                                  alaw.begin() + static_cast<std::ptrdiff_t>(p + 320));
        }
        return out;
    }();
    return s;
}

// Video and audio frames in turn (audio where asked), up to `count` video
// frames.
inline std::vector<SourceFrame> Frames(size_t count = 1000, bool audio = true)
{
    const Sources& s = GetSources();
    std::vector<SourceFrame> frames;
    for (size_t i = 0; i < s.units.size() && i < count; ++i) {
        frames.push_back({true, s.keys[i], s.units[i]});
        if (audio && i < s.alaw.size()) {
            frames.push_back({false, false, s.alaw[i]});
        }
    }
    return frames;
}

inline std::string RemuxFileTool()
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    return path.substr(0, path.rfind('/') + 1) + "remux-file";
}

// The MD5 of every decoded picture, in order.
inline std::vector<std::string> VideoFrameMd5(const std::string& path)
{
    const rt::ProcessResult r =
        rt::runProcess({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < r.out.size()) {
        const size_t end = std::min(r.out.find('\n', pos), r.out.size());
        const std::string line = r.out.substr(pos, end - pos);
        if (!line.empty() && line[0] != '#') {
            out.push_back(line.substr(line.rfind(',') + 1));
        }
        pos = end + 1;
    }
    return out;
}

}  // namespace vendortest
