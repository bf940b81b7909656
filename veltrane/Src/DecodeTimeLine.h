// Decoding times of video pictures. Sources that give one time per picture
// (MVQ, the maker's older formats) hand their pictures over in decoding order
// with presentation times. Where pictures are reordered, the decoding time of
// the i-th picture is the (i - depth)-th smallest presentation time seen,
// which never goes back and never comes after the picture's own presentation
// time; the first `depth` pictures are decoded one frame interval apart (for
// a stream without decoding times the smallest distance between the first
// pictures shown, where the rate their record states does not agree, and
// each picture states that rate) before the earliest shown of the first
// depth + 1 (a capture begun inside an open
// GOP shows pictures decoded after its first key picture before it), and wait
// until those have come. Where the earliest shown of the first 2 * depth + 2
// of such a source comes after more than depth pictures (a first picture
// stamped with a later one's time: VLC's of an MP4 whose decoding starts
// before 0, kept in our MVQ), the pictures before it are decoded one frame
// interval apart ahead of it, and the line goes on at its depth after it.
// The depth is the one the sequence parameter set states (H.264 VUI
// max_num_reorder_frames, H.265 sps_max_num_reorder_pics), else the one observed: how many pictures at most come before a picture in
// decoding order and are shown after it (by the presentation times; the first
// B picture of MPEG-1/2 or MPEG-4 video ends the wait), over the first
// pictures, which wait until it is known. A deeper reordering seen later
// deepens the line without stepping back where it can. Raw MPEG-1/2 video,
// which has no times, is given presentation times by its display places
// (temporal_reference) when its first pictures are reordered; raw H.264 and
// H.265 video by its pictures' order counts (display rank within each period
// that an IDR or BLA picture starts, one frame interval apart, a period going
// on after the last picture shown of the one before), when its parameter set
// states reordering or its first pictures are reordered. A raw picture waits
// until its rank is known: until more pictures wait to be shown than the
// stated depth (else the most any stream may reorder), as in a decoder's
// picture buffer, or its period ends. The first picture decoded is at 0; the
// sound of the maker's older recorders, which has no times of its own either,
// starts with the first picture shown, one reorder depth later, and goes on
// by its frames' durations (sound without reordered pictures keeps no times:
// the writers count it from the start, as they do the pictures). Raw MPEG-4 part 2 video whose first
// pictures hold a B-VOP is timed by the VOP times (modulo_time_base and
// vop_time_increment, in units of the layer's vop_time_increment_resolution),
// counted from the first picture's. An AVI gives each picture its decoding
// time only (one chunk a frame interval, in decoding order): once MPEG-4
// part 2 video there shows a B-VOP, each reference VOP is shown at the
// decoding time of the next reference VOP (after the B-VOPs decoded between
// them, each shown at its own), and waits until that one comes (the last
// one, where the source was cut short after it, as far after the reference
// VOP before it as their VOP times tell); a stream
// that packs a B-VOP into the chunk of a reference VOP ("packed bitstream")
// already has its chunks at their display places and keeps its times. An
// AVI's H.264 and H.265 pictures that state or show reordering are ranked by
// their order counts as raw ones are, and each is shown at the chunk time of
// its display rank plus the reorder depth, and waits until that chunk has
// come (an empty chunk is a frame interval without a picture: a stretch of a
// slower rate moves the display places on); beyond the last chunk a place
// is the step between the last two chunks where that is longer than the
// stated frame interval by half, else the chunks' usual step or the stated
// interval. ASF payload times are decoding times as well (as ffmpeg writes
// and reads them): its pictures are timed as an AVI's chunks. Pictures lost
// or damaged in such a source (the reader's marks tell how many) keep their
// places on both counts: a picture decoded before the loss is shown on the
// chunks before it (beyond the last of them, one frame interval a place),
// never at a time of the pictures after it, and display places the lost
// pictures took (holes in the order counts of the same period) stay empty,
// also where the source was cut short and the pictures lost were to be
// shown among those still waiting. Pictures
// after a loss that leaves their period going on are placed by their order
// counts (how often the counts wrapped over the lost pictures is not known:
// the first count after them is the one nearest the place they leave);
// where the loss took the start of their period (the stretch since the
// period's start is longer than any period seen whole, or the counts do not
// go on as the loss tells) their ranks start anew at their first decoding
// place, as a capture begun there would. A clock that does not go forward
// leaves the pictures of that period at their chunk times.
// MPEG-4 part 2 pictures of such a source: a reference VOP still waiting for
// the next one when data is lost is shown as far after the reference VOP
// before it as their VOP times tell, else one frame interval after the last
// picture decoded before the loss.
//
// H.264 and H.265 in PES (transport and program streams) whose parameter
// sets state reordering, and MPEG-1/2 and MPEG-4 part 2 in PES whose first
// pictures show a B picture, are timed on the same line, one place for every
// picture: a PES may leave its DTS out (muxers that write one only where it
// differs from the PTS, none before 0, or only on some pictures): a DTS
// stated stands where it goes on from the line, and those left out are
// derived from the order of the pictures shown, so that they run as the
// stated ones do; where the first decoding times stated stand still or step
// back (VLC's of an MP4 whose decoding starts before 0), the pictures before
// the last such one are decoded one frame interval apart ahead of it. A
// clock that jumps ahead by less than ten seconds (a
// paused recorder) keeps the line: the pictures decoded before the gap keep
// their display places before it.
//
// Other sources that give both times keep them, unless nothing is reordered: when
// the stream states so, or for MPEG-1/2 video while no B picture (and no
// picture out of its temporal_reference place) has been seen, a fixed gap
// between the two times is the source muxer's delay, not an order to keep.
// The first MPEG-1/2 and MPEG-4 part 2 pictures wait until the order is
// known (a B picture follows within the first three pictures of a stream
// that has them).
//
// Waiting frames are copied and handed on in their order, frames of every kind
// that came meanwhile included, so the order of the output does not change.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "HeldFrame.h"
#include "LQFrameInfo.h"
#include "codec/FrameRate.h"
#include "codec/H264Slice.h"
#include "codec/H265PictureOrder.h"
#include "codec/Mpeg4Vol.h"

namespace Tavemo {
namespace Veltrane {

// Reorder depth stated by an H.264 (encode types 2, 4) or H.265 (12) access
// unit's sequence parameter set; -1 when the unit has none or does not state
// it.
int StatedReorderDepth(const uint8_t* data, int length, int32_t encodeType);

class DecodeTimeLine {
public:
    using Deliver = std::function<void(Lindqual::LQFrameInfo&)>;

    // Takes the next frame of the source; hands it, and any frames that
    // waited before it, to `deliver` in their order, a video picture with its
    // compositionOffset set. A frame that has to wait is copied and handed on
    // later.
    void Take(Lindqual::LQFrameInfo& frame, const Deliver& deliver);
    // A frame that is not converted (the reader's mark of lost frames, or a
    // frame refused as damaged), where it came: sources timed in decoding
    // order keep the places of the pictures it took.
    void NoteLoss(const Lindqual::LQFrameInfo& frame);
    // The end of the source: hands on the frames still waiting.
    void Drain(const Deliver& deliver);
    bool Holding() const { return !m_held.empty(); }
    // Where waiting frames get owners of their bytes (else they are copied).
    void SetShare(HeldFrame::ShareBytes share) { m_share = std::move(share); }
    // While a frame that waited is being handed on: an owner of bytes of its
    // body, for one who holds it longer; null otherwise.
    std::shared_ptr<const uint8_t> ShareHandedOn(const uint8_t* data, size_t length) const
    {
        return m_handingOn ? m_handingOn->ShareBody(data, length) : nullptr;
    }

private:
    // Lifts the times of an FLV that starts at 0.
    void LiftTagClock(Lindqual::LQFrameInfo& frame);
    void Observe(const Lindqual::LQFrameInfo& frame);
    // The frame's source gives one time per picture (or its stream showed it
    // gives presentation times only).
    bool OneTimePerFrame(const Lindqual::LQFrameInfo& frame) const;
    void Apply(Lindqual::LQFrameInfo& frame);
    void ApplyBothTimes(Lindqual::LQFrameInfo& frame);
    bool StampRawPicture(Lindqual::LQFrameInfo& frame);
    void Decide();
    // Where the decoding times of the first waiting pictures stand still or
    // step back, decodes the pictures before the last one that does one
    // frame interval apart ahead of it.
    void DecodeFirstPicturesAhead();
    // Where the first waiting sound frames of a track stand still, places
    // those before the last such one a frame apart ahead of it.
    void PlaceFirstSoundAhead();
    // Reads a raw picture's order count; answers how many pictures before it
    // in its period are shown after it.
    int ObserveRawOrder(const Lindqual::LQFrameInfo& frame);
    // Gives display ranks to the waiting pictures, smallest count first,
    // until `keep` wait.
    void RankRawPictures(size_t keep);
    // The first picture observed after lost ones: whether its order count
    // goes on with those of its period as `lost` pictures lost tell.
    bool CountsGoOnAfterLoss(int64_t count, int64_t lost) const;
    // Distance of the order counts of two pictures shown one after the other.
    int64_t OrderCountStep() const;
    bool StampRawOrderPicture(Lindqual::LQFrameInfo& frame);
    // Places the first shown picture lies after the first decoded (decided
    // with the order of the stream).
    int RawLead();
    // Gives an older recorder's sound its time, from the first shown picture on.
    void StampRecorderSound(Lindqual::LQFrameInfo& frame);
    // Reads a raw MPEG-4 picture's VOP time.
    void ObserveRawVop(const Lindqual::LQFrameInfo& frame);
    bool StampRawVop(Lindqual::LQFrameInfo& frame);
    // Takes an AVI's MPEG-4 picture into the order of display.
    void ObserveDecodeOrderVop(const Lindqual::LQFrameInfo& frame, bool bVop);
    bool StampDecodeOrderVop(Lindqual::LQFrameInfo& frame);
    // Notes an AVI's H.264 or H.265 picture's chunk time (after its order
    // count was read).
    void ObserveDecodeOrderNal(const Lindqual::LQFrameInfo& frame);
    bool StampDecodeOrderNal(Lindqual::LQFrameInfo& frame);
    // False for a raw picture whose rank is not known yet, and for an AVI's
    // picture whose display place lies beyond the chunks come so far.
    bool Ready(const Lindqual::LQFrameInfo& frame);
    void Restart(int depth, int64_t firstPts, const Lindqual::LQFrameInfo& frame);
    // The rate the first pictures of a line are decoded at, from the first
    // presentation times (`pts` the first picture's) where the rate stated
    // does not agree with them; 0/0 where too few of them wait.
    Codec::FrameRate FirstPicturesRate(int64_t pts, int depth, Codec::FrameRate stated) const;
    // The smallest distance between the times `shown` (ms) as a rate, the
    // rate stated where it agrees; 0/0 where fewer than `needed` are given.
    static Codec::FrameRate RateOfFirstShown(std::vector<int64_t> shown, size_t needed, Codec::FrameRate stated);
    // Presentation time (ms) of a raw picture at display place `place`, by
    // the exact rate the frame states, the first picture decoded at
    // `firstMs`.
    int64_t RawPictureTime(int64_t place, int64_t firstMs, const Lindqual::LQFrameInfo& frame);
    void Hold(const Lindqual::LQFrameInfo& frame);
    // Hands on the waiting frames up to the first raw picture whose rank is
    // not known yet (all of them when `all`).
    void Release(const Deliver& deliver, bool all = false);

    int m_statedDepth = -1;    // as the last parameter set stated it; -1 not stated
    // A transport or program stream whose pictures' decoding times the line
    // decides (those the stream states stand, those it leaves out are
    // derived from the order of the pictures shown): -1 not known yet, 1 so,
    // 0 the stream's own times are kept as they come.
    int m_ptsOnly = -1;
    bool m_firstPicturesJudged = false;
    int64_t m_tagLift = -1;  // ms added to an FLV's times; -1 not decided
    // MPEG-1/2 or MPEG-4 part 2 video in PES: whether its decoding times
    // are the line's waits for its first B picture.
    bool m_mpegInPes = false;
    int m_depth = -1;          // of the current line: -1 not known, 0 no reordering
    // How many pictures of the line are decoded before the first shown
    // (the depth, or more where its first picture was stamped late).
    int m_leadDepth = 0;
    int64_t m_count = 0;       // pictures timed since the restart
    int64_t m_firstPts = 0;
    Codec::FrameRate m_rate{25, 1};  // of the current line
    Codec::FrameRate m_ptsOnlyRate;  // as the first pictures of a stream without decoding times told it

    // Raw pictures are placed on the stream's own clock: place n at n / rate
    // seconds, rounded only when the time is written.
    struct RawClock {
        Codec::FrameRate rate;
        int64_t originPlace = 0;
        int64_t originMs = 0;
        int64_t Ms(int64_t place, Codec::FrameRate stated);
    };
    RawClock m_rawClock;
    int64_t m_lastDts = 0;
    std::multiset<int64_t> m_pending;  // at most depth + 1 entries

    // Observation of pictures as they come, ahead of the waiting ones.
    bool m_decided = false;           // no more waiting for this source
    int64_t m_observed = 0;           // pictures observed
    int m_observedDepth = 0;          // deepest reordering seen
    std::deque<int64_t> m_recentPts;  // the last presentation times, decoding order
    // Presentation times of the pictures observed and not yet timed (sources
    // with one time per picture), decoding order.
    std::deque<int64_t> m_aheadPts;
    bool m_mpegReordered = false;     // an MPEG-1/2 picture out of its place was seen
    int64_t m_mpegPlace = -1;         // decoding place since the GOP header; -1 before one
    // Raw MPEG-1/2 video (no times): each observed picture's display place
    // (from its GOP's start and temporal_reference), until it is timed.
    std::deque<int64_t> m_rawDisplay;
    int64_t m_rawCount = 0;
    int64_t m_rawGopStart = 0;
    int m_rawStamped = -1;  // -1 not decided; 1: reordered, stamped with presentation times
    int64_t m_lastBothDts = -1;       // MPEG video: last picture decoded at its own time, until the source's decoding times pass it
    // Raw H.264 and H.265 video (no times): the order counts of the observed pictures
    // of the current period that wait for their rank, as (count, picture),
    // and each observed picture's display rank (-1 not known yet) until it
    // is timed.
    Codec::H264PictureOrderReader m_orderReader;
    Codec::H265PictureOrderReader m_hevcOrderReader;
    std::set<std::pair<int64_t, int64_t>> m_rawUnranked;
    std::deque<int64_t> m_rawRank;
    int64_t m_rawRankBase = 0;       // observed pictures whose rank went to m_rawRank before the front
    int64_t m_rawObserved = 0;       // raw pictures observed
    int64_t m_rawNextRank = 0;       // display rank of the next picture shown
    int64_t m_rawLastCount = 0;      // order count of the last picture observed
    // The current period's ranking: whether a picture of it was ranked, the
    // order count of the last one ranked and the largest count observed.
    bool m_rawRankedInPeriod = false;
    int64_t m_rawLastRanked = 0;
    int64_t m_rawPeriodMax = 0;
    bool m_rawPeriodSeen = false;
    int64_t m_rawPeriodStart = 0;     // decoding place of the period's first picture
    bool m_rawPeriodLoss = false;     // pictures of the period were lost
    int64_t m_rawLongestPeriod = 0;   // places from one period's start to the next's, the longest seen whole; 0 none
    // Lost pictures of the period not yet given a display place: the places
    // that its order counts skip from here on are theirs.
    int64_t m_rawHolesLeft = 0;
    int64_t m_rawCountStep = 0;      // smallest step of counts shown one after the other; 0 not seen
    int64_t m_rawDefaultStep = 2;    // the step while none was seen: 2 for H.264 frames, 1 for H.265
    int m_rawOrderStamped = -1;      // -1 not decided; 1: reordered, stamped by rank; 0: in decoding order
    int64_t m_rawInOrder = 0;        // raw pictures timed, decoding order
    int m_rawLead = -1;              // places the first shown picture lies after the first decoded; -1 not known
    Codec::FrameRate m_rawFirstRate;  // stated by the first raw picture observed
    int m_soundStamped = -1;         // -1 not decided; 1 the recorder's sound is stamped; 0 it keeps no times
    std::map<int, double> m_soundMs;  // per audio channel: ms of sound stamped so far
    std::deque<int64_t> m_recentCounts;  // order counts of the period's last pictures, decoding order
    bool m_rawNewPeriod = false;     // the last picture observed started a period
    // H.264 and H.265 pictures of an AVI or ASF: each observed picture's
    // chunk time (ms), its decoding place (lost pictures counted), and
    // whether the clock went back in its period before it, until it is timed.
    struct NalChunk {
        int64_t ms;
        int64_t place;
        bool clockBack;
    };
    std::deque<NalChunk> m_nalChunks;
    int64_t m_nalLastMs = -1;        // chunk time of the last picture observed
    int64_t m_nalShortestStep = -1;  // ms: the shortest step between two pictures' chunks; -1 none yet
    int64_t m_nalLastStep = -1;      // ms: the step between the last two pictures' chunks; -1 none yet
    bool m_nalClockBack = false;     // the clock of the current period went back
    int64_t m_nalPlace = 0;          // decoding place of the next picture, lost ones counted
    int64_t m_nalLost = 0;           // pictures lost or damaged since the last one observed
    // Raw MPEG-4 part 2 video (no times): each observed picture's
    // presentation time (ms; -1 none found) until it is timed, from the VOP
    // times in units of the layer's time increment resolution.
    std::deque<int64_t> m_rawVopPts;
    Codec::Mpeg4VopClock m_vopClock;
    int32_t m_vopRate = 0;          // pictures per second by the VOP times; 0 not known
    int64_t m_vopFirstTicks = -1;
    // MPEG-4 part 2 pictures of an AVI: each observed picture's presentation
    // time (ms; -1 for a reference VOP until the next one comes) until it is
    // timed.
    std::deque<int64_t> m_decodeOrderShown;
    int m_decodeOrderStamped = -1;  // -1 not decided; 1 reordered, stamped; 0 keeps its times
    bool m_decodeOrderPacked = false;  // a chunk held more than one VOP
    int64_t m_decodeOrderLast = -1;    // ms: decoding time of the last picture observed
    int64_t m_decodeOrderGap = 0;      // ms: between the last two pictures observed
    // The VOP times of those pictures (ticks of the layer's resolution): of
    // the last reference VOP observed, and of the one before it, which was
    // shown at m_decodeOrderRefShown (ms); -1 not known.
    Codec::Mpeg4VopClock m_decodeOrderClock;
    int64_t m_decodeOrderRefTicks = -1;
    int64_t m_decodeOrderRefShownTicks = -1;
    int64_t m_decodeOrderRefShown = -1;
    bool m_decodeOrderLoss = false;    // pictures were lost after the last one observed

    std::deque<std::unique_ptr<HeldFrame>> m_held;
    size_t m_heldBytes = 0;
    HeldFrame::ShareBytes m_share;
    const HeldFrame* m_handingOn = nullptr;
};

}  // namespace Veltrane
}  // namespace Tavemo
