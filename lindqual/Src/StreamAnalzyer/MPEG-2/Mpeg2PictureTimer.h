// Times of MPEG-1/2 pictures that have no PTS of their own (a PES that left
// it out, or a picture that began inside another picture's PES): a picture
// is shown where its temporal_reference puts it, counted from the last
// picture of its GOP with a time (a GOP's first picture shown follows the
// latest one shown before it on the same clock: a timed picture more than 32
// frames before the latest shown starts a new clock, as where recordings
// were joined end to end), and decoded one frame after the picture
// before it, never before it and never after its own presentation. The
// frame rate is the last sequence header's, 25 per second before one.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class Mpeg2PictureTimer {
public:
    // What a frame of MPEG-1/2 video tells of its first picture.
    struct Head {
        bool found = false;  // a picture header before any slice
        bool gop = false;    // a GOP header comes before the picture header
        int rateCode = 0;    // frame_rate_code of a sequence header before it; 0 none
        int temporalReference = 0;
        int codingType = 0;  // picture_coding_type: 1 I, 2 P, 3 B
    };
    static Head ReadHead(const uint8_t* data, int length);

    // The picture decoded after the one to place, where its PES was read
    // first and gave it a time (a picture that begins inside the PES of the
    // picture before has none of its own).
    struct NextTimed {
        bool known = false;
        uint64_t pts = 0;
        int32_t ptsMinusDts = 0;
        int temporalReference = 0;
    };
    // The first picture that begins in `payload` (a PES's payload, which may
    // start with the end of the picture before), of the same GOP as that
    // picture (no GOP or sequence header comes before it there): false when
    // there is none.
    static bool ReadNextTimed(const uint8_t* payload, int length, uint64_t pts, int32_t ptsMinusDts,
                              NextTimed* next);

    // Times (90 kHz) of the next picture in decoding order. A picture with a
    // PTS keeps it (and its DTS, `ptsMinusDts` before). False when the frame
    // holds no picture header, or a picture without a time comes before any
    // picture with one. A picture without a time that opens a GOP lies
    // before `next` (where known) by their temporal_references where the
    // picture before would put it further off than any reordering moves a
    // picture: the clock jumped between the two GOPs (another recording
    // joined on), and only the pictures after it tell the new clock.
    bool Place(const uint8_t* data, int length, bool timed, uint64_t pts, int32_t ptsMinusDts, uint64_t* outPts,
               uint64_t* outDts, const NextTimed* next = nullptr);

private:
    // The last picture of the current GOP with a time; the last times given
    // and the latest PTS given.
    bool m_gopRefValid = false;
    uint64_t m_gopRefPts = 0;
    int m_gopRefTemporal = 0;
    bool m_timed = false;
    uint64_t m_lastPts = 0;
    uint64_t m_lastDts = 0;
    uint64_t m_maxPts = 0;
    int m_rateCode = 3;
};

}  // namespace Lindqual
}  // namespace Tavemo
