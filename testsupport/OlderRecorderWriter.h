// A recording as the maker's older recorders write it, built around an H.264
// elementary stream and G.711 A-law audio that ffmpeg made: key pictures
// behind 00 00 01 FC with a 16-byte header (flags, frame rate, width / 8,
// height / 8, packed date, 32-bit length), the other pictures behind
// 00 00 01 FD with an 8-byte header, 160-byte A-law chunks behind 00 00 01 FA
// with an 8-byte header (codec 0x0E, rate index 2, 16-bit length), put
// between the pictures in time order, and after each key picture a chunk
// behind 00 00 01 F9 of 16 header bytes and a 10-byte payload.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace remuxel_test {

struct OlderRecorderLayout {
    int width = 320;
    int height = 240;
    int rate = 6;         // pictures per second, also written into the key header
    int headerRate = -1;  // written into the key header instead, where not -1 (0: none stated)
    // Where not empty: the rate each key picture states in turn (the last one
    // for the key pictures after it), the pictures paced at it, as recorders
    // that change their rate while recording write them.
    std::vector<int> keyRates;
    uint8_t flags = 0x02; // key header byte 4
    // How far ahead of the pictures of its time the sound is stored, as
    // recorders that buffer their pictures longer than their sound write it.
    double audioAheadSeconds = 0;
    int year = 2015, month = 6, day = 17, hour = 9, minute = 30, second = 12;
};

struct OlderRecorderStream {
    std::vector<uint8_t> bytes;
    int pictures = 0;
    int keyPictures = 0;
    int audioChunks = 0;
    int dataChunks = 0;
};

namespace older_recorder_detail {

inline void Put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    Put(out, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// NAL unit type of the unit whose start code ends at `at` (the byte after
// 00 00 01).
inline int NalType(const std::vector<uint8_t>& es, size_t at) { return at < es.size() ? es[at] & 0x1F : -1; }

// Offsets of the access unit delimiters (00 00 00 01 09) that start each
// picture of an Annex B stream written with them.
inline std::vector<size_t> PictureStarts(const std::vector<uint8_t>& es)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 5 <= es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && NalType(es, i + 4) == 9)
            starts.push_back(i);
    }
    return starts;
}

inline bool HoldsIdr(const std::vector<uint8_t>& es, size_t from, size_t to)
{
    for (size_t i = from; i + 3 < to; ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && NalType(es, i + 3) == 5)
            return true;
    }
    return false;
}

}  // namespace older_recorder_detail

// `h264`: Annex B with an access unit delimiter before each picture (x264's
// aud=1); `alaw`: 8 kHz mono A-law samples. A chunk goes out before the
// picture whose time its start does not pass.
inline OlderRecorderStream WriteOlderRecorderStream(const std::vector<uint8_t>& h264, const std::vector<uint8_t>& alaw,
                                                    const OlderRecorderLayout& layout = OlderRecorderLayout())
{
    using namespace older_recorder_detail;
    constexpr size_t kChunk = 160;
    OlderRecorderStream s;
    std::vector<size_t> starts = PictureStarts(h264);
    starts.push_back(h264.size());
    const uint32_t date = uint32_t(layout.second) | (uint32_t(layout.minute) << 6) | (uint32_t(layout.hour) << 12) |
                          (uint32_t(layout.day) << 17) | (uint32_t(layout.month) << 22) |
                          (uint32_t(layout.year - 2000) << 26);
    size_t audioAt = 0;
    // The pictures' clock: from the last change of rate on, at that rate.
    int rate = layout.rate;
    double rateFromSeconds = 0;
    size_t rateFromPicture = 0;
    auto audioUpTo = [&](double seconds) {
        // Chunks whose first sample lies before `seconds`.
        while (audioAt + kChunk <= alaw.size() && double(audioAt) / 8000.0 < seconds) {
            Put(s.bytes, {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x02, uint8_t(kChunk), uint8_t(kChunk >> 8)});
            s.bytes.insert(s.bytes.end(), alaw.begin() + std::ptrdiff_t(audioAt),
                           alaw.begin() + std::ptrdiff_t(audioAt + kChunk));
            audioAt += kChunk;
            ++s.audioChunks;
        }
    };
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const size_t from = starts[k], to = starts[k + 1];
        const uint32_t length = uint32_t(to - from);
        const bool key = HoldsIdr(h264, from, to);
        if (key && !layout.keyRates.empty()) {
            const int next = layout.keyRates[std::min(size_t(s.keyPictures), layout.keyRates.size() - 1)];
            if (next != rate) {
                rateFromSeconds += double(k - rateFromPicture) / rate;
                rateFromPicture = k;
                rate = next;
            }
        }
        audioUpTo(rateFromSeconds + double(k - rateFromPicture) / rate + layout.audioAheadSeconds);
        if (key) {
            const int stated = layout.headerRate < 0 ? rate : layout.headerRate;
            Put(s.bytes, {0x00, 0x00, 0x01, 0xFC, layout.flags, uint8_t(stated), uint8_t(layout.width / 8),
                          uint8_t(layout.height / 8)});
            PutLe32(s.bytes, date);
            PutLe32(s.bytes, length);
            ++s.keyPictures;
        } else {
            Put(s.bytes, {0x00, 0x00, 0x01, 0xFD});
            PutLe32(s.bytes, length);
        }
        s.bytes.insert(s.bytes.end(), h264.begin() + std::ptrdiff_t(from), h264.begin() + std::ptrdiff_t(to));
        ++s.pictures;
        if (key) {
            Put(s.bytes, {0x00, 0x00, 0x01, 0xF9, 0x01, 0x00, 0x0A, 0x00});
            PutLe32(s.bytes, date);
            PutLe32(s.bytes, uint32_t(k));
            Put(s.bytes, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});
            ++s.dataChunks;
        }
    }
    audioUpTo(1e9);
    return s;
}

}  // namespace remuxel_test
