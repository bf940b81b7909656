// Shared by the tests of the recorder vendors' parsers: the ffmpeg-made
// elementary frames they wrap, a sink that keeps copies of what a parser
// hands out, block-wise parsing, detection through a stream handle, and the
// remux-file tool with the per-picture digests of what it writes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LQStreamTestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "VendorFormatWriters.h"

namespace vendortest {
namespace support {

using namespace lqtest;
using vendortest::SourceFrame;

struct Got {
    FrameRecord rec{};
    Bytes body;
    bool hasExt = false;
    FrameExtRecord ext{};  // pointers cleared; the bytes they named follow
    Bytes signature;
    Bytes customData;
    Bytes userData;
};

class RecordSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        Got g;
        g.rec = *frame;
        g.body = CopyOf(frame->body, frame->bodyLength);
        g.rec.body = nullptr;
        g.rec.frame = nullptr;
        if (ext != nullptr) {
            g.hasExt = true;
            g.ext = *ext;
            g.signature = CopyOf(ext->digtalsignatureencdecptr, ext->digtalsignatureencdeclen);
            g.customData = CopyOf(ext->customData, ext->customData != nullptr ? ext->customKind : 0);
            g.userData = CopyOf(ext->userData, ext->userDataLength);
            g.ext.digtalsignatureencdecptr = nullptr;
            g.ext.customData = nullptr;
            g.ext.userData = nullptr;
        }
        frames.push_back(g);
        return 0;
    }
    std::vector<Got> frames;
};

struct ParseRun {
    std::vector<Got> frames;
    int held = 0;  // bytes the input still holds at the end
};

inline ParseRun ParseBlocks(int32_t type, const Bytes& data, const std::vector<size_t>& sizes)
{
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(type);
    EXPECT_TRUE(parser != nullptr);
    ParseRun run;
    if (!parser) {
        return run;
    }
    CLogicData input;
    input.Init(0);
    RecordSink sink;
    size_t pos = 0;
    size_t i = 0;
    while (pos < data.size()) {
        const size_t n = std::min(sizes[i++ % sizes.size()], data.size() - pos);
        input.InputData(data.data() + pos, static_cast<int>(n));
        parser->ParseData(&input, &sink);
        pos += n;
    }
    run.frames = sink.frames;
    run.held = input.GetSize();
    return run;
}

inline ParseRun ParseWhole(int32_t type, const Bytes& data)
{
    return ParseBlocks(type, data, {data.size()});
}

// H.264 access units (each begins with its access unit delimiter) and
// 40-ms G.711 A-law frames.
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

// Video and audio frames in turn, up to `count` video frames.
inline std::vector<SourceFrame> Frames(size_t count = 1000)
{
    const Sources& s = GetSources();
    std::vector<SourceFrame> frames;
    for (size_t i = 0; i < s.units.size() && i < count; ++i) {
        frames.push_back({true, s.keys[i], s.units[i]});
        if (i < s.alaw.size()) {
            frames.push_back({false, false, s.alaw[i]});
        }
    }
    return frames;
}


// Frames whose body is one of the source frames, whole and valid.
inline size_t IntactFrames(const std::vector<Got>& got, const std::vector<SourceFrame>& frames)
{
    size_t n = 0;
    for (const SourceFrame& f : frames) {
        n += std::any_of(got.begin(), got.end(), [&](const Got& g) {
            return g.rec.validity == 0 && g.rec.frameType == (f.video ? 1 : 2) && g.body == f.payload;
        });
    }
    return n;
}


inline int32_t Detect(const Bytes& data)
{
    const HandleRun run = FeedNewHandle(SplitBlocks(data, 65536));
    return run.streamType;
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

}  // namespace support
}  // namespace vendortest
