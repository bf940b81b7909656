/*
 * Walks the frame headers of an audio payload by the lengths they state, to tell how many bytes
 * are whole frames, how many frames there are, which kind of stream they name and how long the
 * first one lasts. Mpeg2WholeAudioFrames is the base: the tail search accepts a start only if that
 * walk reaches the last byte, and trimming and counting AAC and MPEG audio rest on it too.
 * Mpeg2ReadAudioKind walks by itself, because it also compares each header with the first. Only
 * Mpeg2RawAacWatch keeps state between calls, so each stream needs a watch of its own.
 */
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"

#include <algorithm>

#include "AudioFrameInfo.h"
#include "MediaVocabulary.h"
#include "codec/Ac3Header.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Lindqual {

// The walk stops before the first frame that is cut or unreadable and does not search for a later
// sync. Other codes give 0 bytes and a count of 0.
int64_t Mpeg2WholeAudioFrames(const uint8_t* data, int64_t size, int code, int64_t* count)
{
    int64_t pos = 0;
    int64_t frames = 0;
    if (code == Media::Audio::kAac && size > 0) {
        // Only frames the PES holds whole: bytes after the last one are
        // stuffing or the start of a frame it does not hold.
        uint64_t whole = 0;
        frames = CountAdtsFrames(data, static_cast<uint64_t>(size), CutFrame::kLeftOut, &whole);
        pos = static_cast<int64_t>(whole);
    } else if (code == Media::Audio::kMpegAudio) {
        while (data != nullptr && pos + static_cast<int64_t>(Codec::kAdtsHeaderLength) <= size) {
            Codec::MpegAudioHeader header;
            if (!Codec::ReadMpegAudioHeader(data + pos, static_cast<size_t>(size - pos), &header)) {
                break;
            }
            const int64_t length = header.frameLength;
            // A length of 0 would keep the loop in place for ever. With 1000 bytes and frames of
            // 417, the walk stands at 834 after two frames; 834 + 417 passes 1000, so 834 is
            // returned.
            if (length < static_cast<int64_t>(Codec::kAdtsHeaderLength) || pos + length > size) {
                break;
            }
            pos += length;
            ++frames;
        }
    } else if (code == Media::Audio::kAc3 || code == Media::Audio::kEac3) {
        Codec::Ac3Frame frame;
        while (data != nullptr && Codec::ReadAc3Frame(data + pos, static_cast<size_t>(size - pos), &frame) &&
               pos + static_cast<int64_t>(frame.length) <= size) {
            pos += static_cast<int64_t>(frame.length);
        }
        // An E-AC-3 dependent substream belongs to the frame before it.
        frames = pos > 0 ? Codec::CountAc3Frames(data, static_cast<size_t>(pos)) : 0;
    }
    if (count != nullptr) {
        *count = frames;
    }
    return pos;
}

int64_t Mpeg2WholeAudioTail(const uint8_t* data, int64_t size, int code, const uint8_t* like, int64_t likeSize)
{
    constexpr int64_t kHeader = 4;
    if (data == nullptr || like == nullptr || likeSize < kHeader ||
        (code != Media::Audio::kAac && code != Media::Audio::kMpegAudio)) {
        return size;
    }
    // The header bytes that stay the same from frame to frame: the sync,
    // version and layer; for ADTS the profile, sampling index and channels,
    // for MPEG audio the sampling rate.
    const bool aac = code == Media::Audio::kAac;
    auto sameStream = [&](const uint8_t* h) {
        if (h[0] != 0xFF || h[1] != like[1]) {
            return false;
        }
        // The masks leave out bits that may differ within one stream: the private bit of ADTS, and
        // the bit rate, padding and private bits of MPEG audio. The ADTS channel field spans the
        // last bit of byte 2 and the top two of byte 3.
        return aac ? ((h[2] & 0xFD) == (like[2] & 0xFD) && (h[3] & 0xC0) == (like[3] & 0xC0))
                   : ((h[2] & 0x0C) == (like[2] & 0x0C));
    };
    // The bound keeps four bytes readable for sameStream and the rest above 0, so a walk that
    // finds no frame, returning 0, cannot match.
    for (int64_t at = 0; at + kHeader <= size; ++at) {
        // A chance sync inside a cut frame is passed over unless its frames end exactly at the
        // last byte. With 200 bytes of a cut frame and two frames of 400, the walk from 200 covers
        // 800 = 1000 - 200.
        if (sameStream(data + at) && Mpeg2WholeAudioFrames(data + at, size - at, code) == size - at) {
            return at;
        }
    }
    return size;
}

int64_t Mpeg2KeptAudioBytes(const uint8_t* data, int64_t size, int code, bool broken)
{
    if (data == nullptr || size <= 0 || (code != Media::Audio::kAac && code != Media::Audio::kMpegAudio)) {
        return size;
    }
    const int64_t end = Mpeg2WholeAudioFrames(data, size, code);
    // One nonzero byte after the frames of an unbroken PES keeps the whole payload: 834 bytes of
    // frames and 6 zeros give 834, but 840 if one of the 6 is not zero.
    if (end < size && (broken || std::all_of(data + end, data + size, [](uint8_t b) { return b == 0; }))) {
        return end;
    }
    return size;
}

int64_t Mpeg2AudioFramesIn(const uint8_t* data, int64_t size, int code)
{
    int64_t frames = 0;
    if (data == nullptr || size <= 0) {
        return 1;
    }
    if (code == Media::Audio::kAac || code == Media::Audio::kMpegAudio) {
        Mpeg2WholeAudioFrames(data, size, code, &frames);
    } else if (code == Media::Audio::kAc3 || code == Media::Audio::kEac3) {
        frames = static_cast<int64_t>(Codec::CountAc3Frames(data, static_cast<size_t>(size)));
    }
    // Codes without a branch above still have 0 here, as does a payload in which no frame was
    // found.
    return std::max<int64_t>(frames, 1);
}

namespace {

// The kind the header at p states; false when the bytes are no header of
// the code.
bool ReadKindAt(const uint8_t* p, int64_t left, int code, Mpeg2AudioKind* kind, int64_t* frameLength)
{
    if (code == Media::Audio::kAac) {
        if (left < static_cast<int64_t>(Codec::kAdtsHeaderLength) || !Codec::IsAdtsSync(p)) {
            return false;
        }
        const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(p));
        if (rate == 0) {
            return false;
        }
        kind->code = code;
        kind->sampleRate = static_cast<int>(rate);
        kind->channels = static_cast<int>(Codec::AdtsChannelConfigAt(p));
        kind->profile = p[2] >> 6;
        *frameLength = Codec::AdtsFrameLengthAt(p);
        // `kind` is already filled when a short length makes this false, so callers must go by the
        // result.
        return *frameLength >= static_cast<int64_t>(Codec::kAdtsHeaderLength);
    }
    Codec::MpegAudioHeader header;
    if (code != Media::Audio::kMpegAudio || left < static_cast<int64_t>(Codec::kMpegAudioHeaderLength) ||
        !Codec::ReadMpegAudioHeader(p, static_cast<size_t>(left), &header)) {
        return false;
    }
    kind->code = code;
    kind->sampleRate = header.sampleRate;
    kind->channels = header.channels;
    kind->profile = header.layer;
    *frameLength = header.frameLength;
    return true;
}

}  // namespace

Mpeg2AudioKindReading Mpeg2ReadAudioKind(const uint8_t* data, int64_t size, int code)
{
    Mpeg2AudioKindReading reading;
    if (data == nullptr || size < 2 || (code != Media::Audio::kAac && code != Media::Audio::kMpegAudio)) {
        return reading;
    }
    int64_t length = 0;
    if (!ReadKindAt(data, size, code, &reading.kind, &length)) {
        // The sync of the code's frames with fields that fit no frame of it:
        // a header, but one that tells nothing of the stream.
        const bool sync = code == Media::Audio::kAac ? Codec::IsAdtsSync(data) : Codec::IsMpegAudioSync(data);
        reading.start = sync ? Mpeg2AudioKindReading::kBadHeader : Mpeg2AudioKindReading::kNoHeader;
        return reading;
    }
    reading.start = Mpeg2AudioKindReading::kHeader;
    int64_t frames = 0;
    // `length` is that of the frame at `pos`, and ReadKindAt replaces it for the next turn. Three
    // frames of 400 in 1200 bytes give 3 clean frames; with 50 stray bytes after them cleanFrames
    // stays 0, though `start` remains kHeader.
    for (int64_t pos = 0;;) {
        pos += length;
        ++frames;
        if (pos == size) {
            reading.cleanFrames = frames;
            return reading;
        }
        Mpeg2AudioKind next;
        // The order matters: `pos` must be known to lie within the data before the next header is
        // read.
        if (length <= 0 || pos > size || !ReadKindAt(data + pos, size - pos, code, &next, &length) ||
            next != reading.kind) {
            return reading;
        }
    }
}

int Mpeg2RawAacWatch::CodeOf(int code, const uint8_t* data, int64_t size)
{
    if (code != Media::Audio::kAac || m_adts) {
        return code;
    }
    // A bad header counts as well, since its sync alone shows ADTS. The flag is never cleared, and
    // payloads before the first sync have already gone on as raw.
    if (Mpeg2ReadAudioKind(data, size, code).start != Mpeg2AudioKindReading::kNoHeader) {
        m_adts = true;
        return code;
    }
    return Media::Audio::kAacRaw;
}

double Mpeg2AudioFrameTicks(const uint8_t* data, int64_t size, int code)
{
    if (data == nullptr) {
        return 0;
    }
    if (code == Media::Audio::kAac && size >= static_cast<int64_t>(Codec::kAdtsHeaderLength) &&
        Codec::IsAdtsSync(data)) {
        const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(data));
        // The result is fractional because not every rate divides evenly: 1024 samples last 1920
        // ticks at 48000 Hz but about 2089.8 at 44100 Hz.
        return rate != 0 ? 90000.0 * Codec::kAacSamplesPerFrame / rate : 0;
    }
    Codec::Ac3Frame ac3;
    // The size is raised to at least 0, as a negative one would become huge when cast to size_t.
    if ((code == Media::Audio::kAc3 || code == Media::Audio::kEac3) &&
        Codec::ReadAc3Frame(data, static_cast<size_t>(std::max<int64_t>(size, 0)), &ac3)) {
        return ac3.sampleRate != 0 ? 90000.0 * ac3.samples / ac3.sampleRate : 0;
    }
    Codec::MpegAudioHeader header;
    if (code == Media::Audio::kMpegAudio && size >= 4 &&
        Codec::ReadMpegAudioHeader(data, static_cast<size_t>(size), &header) && header.sampleRate > 0) {
        return 90000.0 * header.samplesPerFrame / header.sampleRate;
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
