// The codec frames an audio PES of an MPEG-2 stream holds. A muxer joins
// several ADTS, MPEG audio or AC-3 frames into one PES (ffmpeg fills PES
// packets of a few kilobytes), and a player counts and times each of them.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// Bytes of the ADTS, MPEG audio, AC-3 or E-AC-3 frames (encode type `code`)
// that follow one another from the start of the data, each whole; `count`
// gets how many there are.
int64_t Mpeg2WholeAudioFrames(const uint8_t* data, int64_t size, int code, int64_t* count = nullptr);

// Where the whole ADTS or MPEG audio frames (encode type `code`) that end
// the data begin: the rest of a PES whose head was lost, up to the next PES
// header. The first of them states the stream's sampling and channels as
// `like`, the first frame of the next PES, does, and the frames follow one
// another up to the last byte. `size` when there are none.
int64_t Mpeg2WholeAudioTail(const uint8_t* data, int64_t size, int code, const uint8_t* like, int64_t likeSize);

// Bytes of an audio PES payload of encode type `code` that go on as its
// frame. ADTS and MPEG audio frames state their lengths: zero bytes after the
// last whole frame are stuffing, and of a `broken` PES (a loss or the end of
// the stream took its end) the bytes after its whole frames are not its own;
// either way only the whole frames go on (0 when there is none). Otherwise
// all `size` bytes.
int64_t Mpeg2KeptAudioBytes(const uint8_t* data, int64_t size, int code, bool broken);

// Codec frames in an audio PES, as players count them: at least 1, and 1 for
// codecs without frame headers.
int64_t Mpeg2AudioFramesIn(const uint8_t* data, int64_t size, int code);

// What the frame headers of an audio payload of encode type `code` (ADTS or
// MPEG audio) say of the stream they belong to.
struct Mpeg2AudioKind {
    int code = 0;
    int sampleRate = 0;
    int channels = 0;
    // The AAC profile, or the MPEG audio layer: a frame of another one is not
    // of the same stream either.
    int profile = 0;

    bool operator==(const Mpeg2AudioKind& o) const
    {
        return code == o.code && sampleRate == o.sampleRate && channels == o.channels && profile == o.profile;
    }
    bool operator!=(const Mpeg2AudioKind& o) const { return !(*this == o); }
};

struct Mpeg2AudioKindReading {
    enum Start {
        kNoHeader,     // the payload does not begin with a frame header
        kBadHeader,    // it begins with the sync of one that states no stream
        kHeader,       // it begins with a header, which states `kind`
    };
    Start start = kNoHeader;
    Mpeg2AudioKind kind;
    // Frames that run from the first byte to the last, each whole and each
    // stating `kind`; 0 when the payload is not so made.
    int64_t cleanFrames = 0;
};

// The kind the first frame header of the payload states (code, sample rate,
// channels, profile or layer) and whether all of it is such frames. Codes
// other than AAC and MPEG audio have no headers read here: kNoHeader.
Mpeg2AudioKindReading Mpeg2ReadAudioKind(const uint8_t* data, int64_t size, int code);

// Whether the AAC of one stream carries ADTS headers at all. Some muxers
// write AAC raw data blocks into the PES, without the headers that state
// their profile, sampling and channels: such sound cannot be framed or
// played, and goes on under its own code (Media::Audio::kAacRaw), which no
// target carries. Once a payload of the stream began with an ADTS header
// (its sync), the stream is ADTS: a payload without a header at its start
// is then a piece or a damaged frame of it, as before.
class Mpeg2RawAacWatch {
public:
    // The encode type a payload of encode type `code` goes on with.
    int CodeOf(int code, const uint8_t* data, int64_t size);

private:
    bool m_adts = false;
};

// 90 kHz ticks of the first ADTS, MPEG audio, AC-3 or E-AC-3 frame of a PES, as its header
// states them; 0 when it states none.
double Mpeg2AudioFrameTicks(const uint8_t* data, int64_t size, int code);

}  // namespace Lindqual
}  // namespace Tavemo
