// Fixtures of the stream writers' ffmpeg tests: elementary streams that ffmpeg
// encodes from lavfi sources with fixed arguments, cut into frames at the
// offsets ffprobe reports, and the packets ffprobe finds in what we wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SorvaneTestSupport.h"
#include "TestSupport.h"

namespace sorvane_test {

struct VideoSource {
    std::vector<std::string> encode;  // ffmpeg output arguments
    const char* file;
    int32_t encodetype;
    const char* codecName;  // as ffprobe names it
};

struct AudioSource {
    std::vector<std::string> encode;  // ffmpeg output arguments
    const char* file;
    int32_t encodetype;
    int rate;
    int samplesPerFrame;  // 0: raw bytes cut into chunks of chunkBytes (one byte a sample)
    int chunkBytes;
    const char* codecName;  // what the test expects ffprobe to call the stream
};

// One frame as a test hands it to the writer.
struct FedFrame {
    bool video;
    uint32_t ms;
    std::vector<uint8_t> bytes;
    bool key;
};

// Two seconds of a 320x240 test pattern at 25 frames a second, encoded as
// `source` says and cut into its 50 frames, appended to `fed` 40 ms apart
// from startMs.
inline void AddVideoFrames(const remuxel_test::TempDir& dir, const VideoSource& source, uint32_t startMs,
                           std::vector<FedFrame>* fed)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50"};
    args.insert(args.end(), source.encode.begin(), source.encode.end());
    // Made once for every test that asks for it and cut at the offsets ffprobe gives once.
    const std::string made = remuxel_test::cachedFixture(std::string("es-") + source.file, args);
    ASSERT_FALSE(made.empty());
    ASSERT_TRUE(remuxel_test::copyFixture(made, dir.file(source.file)));
    std::vector<EsFrame> frames = CutFrames(made);
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 0; i < frames.size(); ++i)
        fed->push_back({true, startMs + static_cast<uint32_t>(40 * i), frames[i].bytes, frames[i].key});
}

// Two seconds of a 300 Hz tone encoded as `source` says, cut into its frames;
// G.711 has no frames of its own, so its bytes are cut into chunks of
// chunkBytes.
inline void MakeAudioFrames(const remuxel_test::TempDir& dir, const AudioSource& source,
                            std::vector<std::vector<uint8_t>>* frames)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2"};
    args.insert(args.end(), source.encode.begin(), source.encode.end());
    const std::string made = remuxel_test::cachedFixture(std::string("es-") + source.file, args);
    ASSERT_FALSE(made.empty());
    ASSERT_TRUE(remuxel_test::copyFixture(made, dir.file(source.file)));
    if (source.samplesPerFrame) {
        for (EsFrame& f : CutFrames(made))
            frames->push_back(std::move(f.bytes));
    } else {
        std::vector<uint8_t> raw = remuxel_test::readFile(made);
        for (size_t at = 0; at + source.chunkBytes <= raw.size(); at += static_cast<size_t>(source.chunkBytes))
            frames->emplace_back(raw.begin() + static_cast<long>(at),
                                 raw.begin() + static_cast<long>(at + source.chunkBytes));
    }
}

// The packets of an ffprobe -show_packets answer by kind: time stamps of the
// video (true) and the audio (false), and the sizes of the audio packets.
struct ProbedPackets {
    std::map<bool, std::vector<int64_t>> pts;
    std::vector<int64_t> audioSizes;
};

// isVideo maps ffprobe's stream index to "is video"; a packet of a stream it
// does not name counts as audio.
inline ProbedPackets SplitPackets(const nlohmann::json& probe, const std::map<int, bool>& isVideo)
{
    ProbedPackets packets;
    const auto list = probe.find("packets");
    if (list == probe.end())
        return packets;
    for (const auto& p : *list) {
        const auto stream = isVideo.find(p["stream_index"].get<int>());
        const bool video = stream != isVideo.end() && stream->second;
        packets.pts[video].push_back(p["pts"].get<int64_t>());
        if (!video)
            packets.audioSizes.push_back(std::stoll(p["size"].get<std::string>()));
    }
    return packets;
}

}  // namespace sorvane_test
