// Helpers of the file-road tests: recordings written by our own packagers
// from ffmpeg's H.264 pictures.
#pragma once

#include <string>
#include <vector>

#include "LQStreamTestSupport.h"
#include "SorvaneAPI.h"

namespace lqtest {

// Test recordings are made in three steps: ffmpeg encodes a video, CutAccessUnits splits it into
// pictures with their key flags, and WritePackage feeds these to the writer, whose output blocks
// CollectOutput joins into one byte string. The pictures and flags are kept beside the finished
// bytes, so a test can compare what a parser finds with what went in.
struct MvqFile {
    Bytes bytes;
    std::vector<Bytes> video;
    std::vector<bool> keyFrames;
};

// The user pointer must be the Bytes given at creation. Blocks are appended in order of arrival,
// with no regard to any position.
inline int32_t CollectOutput(const SVOutputData* block, void* user)
{
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), block->data, block->data + block->length);
    return 0;
}

// The record of the i-th of ffmpeg's 176x144 H.264 pictures at 25 frames a second.
inline SVFrameInfo QcifPicture(const Bytes& picture, size_t i, bool key)
{
    SVFrameInfo f{};
    f.size = sizeof(f);
    // The record only borrows the picture's bytes, so the vector must outlive the call that takes
    // the record. The cast merely satisfies the non-const field.
    f.frame_pointer = const_cast<uint8_t*>(picture.data());
    f.frame_size = static_cast<uint32_t>(picture.size());
    f.frame_type = SV_FRAME_VIDEO;
    f.frame_sub_type = key ? 0 : 1;
    f.encodetype = 4;
    // Milliseconds: 1000 / 25 = 40 per picture, so picture 3 gets 120.
    f.timestamp = static_cast<uint32_t>(i * 40);
    f.width = 176;
    f.height = 144;
    f.frame_rate = 25;
    return f;
}

// The record of an ADTS frame of mono 48 kHz AAC.
inline SVFrameInfo Aac48kFrame(const Bytes& frame, uint32_t timestamp)
{
    SVFrameInfo a{};
    a.size = sizeof(a);
    a.frame_pointer = const_cast<uint8_t*>(frame.data());
    a.frame_size = static_cast<uint32_t>(frame.size());
    a.frame_type = SV_FRAME_AUDIO;
    a.encodetype = 26;
    a.samplespersec = 48000;
    a.channels = 1;
    a.bitspersample = 16;
    // Supplied by the caller, since 1024 samples at 48 kHz last about 21.33 ms and a fixed whole
    // step would drift.
    a.timestamp = timestamp;
    return a;
}

// H.264 access units of an ffmpeg stream at the positions ffprobe reports.
inline bool CutAccessUnits(const std::string& path, std::vector<Bytes>* units, std::vector<bool>* keys)
{
    const Bytes file = rt::readFile(path);
    const nlohmann::json j = rt::ffprobeJson({"-show_packets", "-show_entries", "packet=pos,size,flags", path});
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        const size_t pos = std::stoul(p.value("pos", "0"));
        const size_t size = std::stoul(p.value("size", "0"));
        if (pos + size > file.size()) {
            return false;
        }
        // The first unit starts at byte 0 whatever its reported position, so that bytes ahead of
        // the first packet are not lost.
        const size_t from = units->empty() ? 0 : pos;
        units->emplace_back(file.begin() + static_cast<std::ptrdiff_t>(from),
                            file.begin() + static_cast<std::ptrdiff_t>(pos + size));
        // ffprobe marks key frames with a K among the packet flags.
        keys->push_back(p.value("flags", "").find('K') != std::string::npos);
    }
    // A stream without packets counts as a failure, so no test runs on an empty recording.
    return !units->empty();
}

// H.264 pictures of ffmpeg in MVQ frames, enciphered when a key is given.
inline bool WritePackage(int package, const rt::TempDir& dir, double seconds, const Bytes& key, MvqFile* out)
{
    const std::string h264 = dir.file("v.h264");
    // Without B frames the pictures are stored in display order, which lets a picture's index
    // serve as its time. A key frame comes at least every 10 pictures.
    if (!rt::ffmpeg(Join(VideoSource(seconds), {"-c:v", "libx264", "-g", "10", "-bf", "0", "-y", h264})) ||
        !CutAccessUnits(h264, &out->video, &out->keyFrames)) {
        return false;
    }
    SVCreateParam param{};
    param.size = sizeof(param);
    // The writer keeps this address for its callback, so the output object must stay in place
    // while the handle is in use.
    param.user = &out->bytes;
    param.output = &CollectOutput;
    SVHandle h = SV_CreateHandle(package, &param);
    if (h == nullptr || SV_CreateHeader(h, nullptr) != SV_OK) {
        return false;
    }
    // The key is set before the first picture goes in, so that it applies from the start.
    if (!key.empty() && SV_SetEncryptKey(h, 0, key.data(), static_cast<int32_t>(key.size())) != SV_OK) {
        return false;
    }
    for (size_t i = 0; i < out->video.size(); ++i) {
        SVFrameInfo f = QcifPicture(out->video[i], i, out->keyFrames[i]);
        if (!key.empty()) {
            // Names bytes 4 to 163 of the picture; without a key both fields stay 0.
            f.encrypt_offset = 4;
            f.encrypt_length = 160;
        }
        if (SV_InputFrame(h, &f) != SV_OK) {
            return false;
        }
    }
    SV_DestroyHandle(h);
    return true;
}

inline bool WriteMvq(const rt::TempDir& dir, double seconds, const Bytes& key, MvqFile* out)
{
    return WritePackage(SV_PACKAGE_MVQ, dir, seconds, key, out);
}

}  // namespace lqtest
