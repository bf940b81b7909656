#include "DecodeTimeLine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CCalcuTime.h"
#include "codec/BitReader.h"
#include "codec/FrameRate.h"
#include "codec/H264Sps.h"
#include "codec/H265Sps.h"
#include "codec/Mpeg4Vol.h"
#include "codec/NalScan.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"
#include "CodecTable.h"
#include "StreamTypeCode.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Veltrane {

namespace {

bool IsKeySubType(int32_t subType) { return Media::IsKeyPictureOrMvqKey(subType); }

// Sources whose frames carry the recorder's one (presentation) time: MVQ
// frames and the maker's older frame formats.
bool HasOneTimePerFrame(int32_t streamType)
{
    using namespace Lindqual;
    return streamType == STREAM_TYPE_QXAV || streamType == STREAM_TYPE_SVC || streamType == STREAM_TYPE_QXPT ||
           streamType == STREAM_TYPE_NEW || streamType == STREAM_TYPE_HB;
}
constexpr int kMaxDepth = 16;            // both codecs allow at most 16
constexpr int64_t kRestartJumpMs = 10000;  // a time that goes back or on further starts anew
constexpr size_t kMaxParameterSetBytes = 1024;

// The parameter set whose header starts at `at`, up to the next start code,
// without its emulation prevention bytes; at most kMaxParameterSetBytes.
std::vector<uint8_t> Unescape(const uint8_t* data, int length, int at)
{
    const size_t end = Codec::NalUnitEnd(data, static_cast<size_t>(length), static_cast<size_t>(at));
    std::vector<uint8_t> out(kMaxParameterSetBytes);
    out.resize(Codec::RemoveEmulationPrevention(data + at, end - static_cast<size_t>(at), out.data(), out.size()));
    return out;
}

int CheckedDepth(uint32_t depth) { return depth > kMaxDepth ? -1 : static_cast<int>(depth); }

int H264ReorderDepth(const std::vector<uint8_t>& sps)
{
    if (sps.size() < 2)
        return -1;
    Codec::BitReader br(sps.data() + 1, sps.size() - 1);  // behind the NAL header
    Codec::H264Sps read;
    if (Codec::ReadH264Sps(br, &read, true) != Codec::H264SpsStatus::kOk || !read.reorderStated)
        return -1;
    return CheckedDepth(read.maxNumReorderFrames);
}

int H265ReorderDepth(const std::vector<uint8_t>& sps)
{
    if (sps.size() < 3)
        return -1;
    Codec::BitReader br(sps.data() + 2, sps.size() - 2);  // behind the NAL header
    Codec::H265Sps read;
    if (Codec::ReadH265SpsHead(br, &read) != Codec::H265SpsStatus::kOk ||
        Codec::ReadH265SpsCodingSizes(br, &read) != Codec::H265SpsStatus::kOk || br.Exhausted())
        return -1;
    return CheckedDepth(read.ordering.maxNumReorderPics);
}

}  // namespace

int StatedReorderDepth(const uint8_t* data, int length, int32_t encodeType)
{
    const bool h264 = Media::IsH264(encodeType);
    const bool h265 = encodeType == Media::Video::kH265;
    if (!data || length < 5 || (!h264 && !h265))
        return -1;
    const size_t n = static_cast<size_t>(length);
    // The walk goes on behind each unit's header byte.
    for (size_t i = Utils::FindStartCode(data, n, 0); i < n; i = Utils::FindStartCode(data, n, i + 4)) {
        const int at = static_cast<int>(i) + 3;
        const uint8_t header = data[at];
        const int type = h264 ? Codec::H264Nal::TypeOf(header) : Codec::H265Nal::TypeOf(header);
        if (h264 && type == Codec::H264Nal::kSps)
            return H264ReorderDepth(Unescape(data, length, at));
        if (h265 && type == Codec::H265Nal::kSps)
            return H265ReorderDepth(Unescape(data, length, at));
        // Parameter sets come before the picture's slices: none follows.
        if ((h264 && type >= Codec::H264Nal::kSlice && type <= Codec::H264Nal::kIdrSlice) ||
            (h265 && type < Codec::H265Nal::kVps))
            return -1;
    }
    return -1;
}

namespace {

// Pictures observed before the order of a source that states none is taken
// as known: MPEG video shows a B picture by the third picture of a stream that
// has them; H.264 and H.265 show their deepest reordering within a few groups
// of B pictures.
constexpr int64_t kMpegWindow = 3;
constexpr int64_t kNalWindow = 8;
// Bounds of what waits, whatever the window.
constexpr size_t kMaxHeldFrames = 1024;
constexpr size_t kMaxHeldBytes = size_t(32) << 20;

constexpr int32_t kRawMpegVideoStream = Lindqual::STREAM_TYPE_MPEG2;
constexpr int32_t kRawH264Stream = Lindqual::STREAM_TYPE_H264;
constexpr int32_t kRawH265Stream = Lindqual::STREAM_TYPE_H265;
constexpr int32_t kRawMpeg4Stream = Lindqual::STREAM_TYPE_MPEG4;
constexpr int64_t kRawFirstPts = 1000;         // ms; room for the pictures decoded before the first shown

bool IsMpegVideo(int32_t encodeType) { return encodeType == Media::Video::kMpeg2; }

// The rate a frame states, as its exact fraction (the record's whole number
// cuts 30000/1001 to 29); 25 where it states none.
Codec::FrameRate StatedRateOf(const Lindqual::LQFrameInfo& frame)
{
    const Codec::FrameRate rate = Codec::FrameRateOfRecord(frame.rate, frame.ratevalue, frame.ratedenominator);
    return rate.Known() ? rate : Codec::FrameRate{25, 1};
}

// A picture of a raw MPEG-4 part 2 stream: timed by its VOP time.
bool IsRawVopPicture(const Lindqual::LQFrameInfo& frame)
{
    return frame.frameType == Media::kFrameVideo && frame.timestamp == 0 && frame.streamType == kRawMpeg4Stream &&
           frame.encodeType == Media::Video::kMpeg4;
}

// A picture of a raw stream timed by its order count: it comes without a
// time. The maker's older recorders put H.264 or H.265 between their own
// units with a date of whole seconds and no time of the picture: those are
// timed alike.
bool IsRawOrderPicture(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameVideo || frame.timestamp != 0)
        return false;
    const bool nal = Media::IsH264(frame.encodeType) || frame.encodeType == Media::Video::kH265;
    return (frame.streamType == kRawH264Stream && Media::IsH264(frame.encodeType)) ||
           (frame.streamType == kRawH265Stream && frame.encodeType == Media::Video::kH265) ||
           (frame.streamType == Lindqual::STREAM_TYPE_NEW && nal);
}

// Codecs whose pictures may be reordered.
bool MayReorder(int32_t encodeType)
{
    return encodeType == Media::Video::kMpeg4 || encodeType == Media::Video::kH264Alt2 ||
           encodeType == Media::Video::kH264 || encodeType == Media::Video::kH264Alt8 ||
           encodeType == Media::Video::kMpeg2 || encodeType == Media::Video::kH265;
}

// Offset of the first start code 00 00 01 `code` at or after `from`, or -1.
int FindStartCode(const uint8_t* data, int length, uint8_t code, int from = 0)
{
    if (length <= 0 || from < 0)
        return -1;
    const size_t n = static_cast<size_t>(length);
    const size_t at = Utils::FindStartCodeOf(data, n, code, static_cast<size_t>(from));
    return at < n ? static_cast<int>(at) : -1;
}

struct MpegPicture {
    bool found = false;
    bool gop = false;  // a GOP header comes before it
    int temporalReference = 0;
    int codingType = 0;  // 1 I, 2 P, 3 B
};

// The first picture header of an MPEG-1/2 video frame.
MpegPicture ReadMpegPicture(const uint8_t* data, int length)
{
    MpegPicture p;
    const int at = data ? FindStartCode(data, length, Codec::Mpeg2Start::kPicture) : -1;
    if (at < 0 || at + 5 >= length)
        return p;
    p.found = true;
    p.gop = FindStartCode(data, at, Codec::Mpeg2Start::kGroup) >= 0;
    p.temporalReference = (data[at + 4] << 2) | (data[at + 5] >> 6);
    p.codingType = (data[at + 5] >> 3) & 7;
    return p;
}

// An MPEG-4 part 2 frame holds a B-VOP (vop_coding_type 2).
bool HoldsMpeg4BVop(const uint8_t* data, int length)
{
    const int at = data ? FindStartCode(data, length, Codec::Mpeg4Start::kVop) : -1;
    return at >= 0 && at + 4 < length && (data[at + 4] >> 6) == 2;
}

// Sources that give each picture its decoding time only: AVI chunks, and
// ASF payloads as ffmpeg writes and reads them.
bool TimedInDecodingOrder(int32_t streamType)
{
    return streamType == Lindqual::STREAM_TYPE_AVI || streamType == Lindqual::STREAM_TYPE_ASF;
}

// Sources whose pictures carry a presentation and a decoding time of their own.
bool CarriesBothTimes(int32_t streamType)
{
    return !HasOneTimePerFrame(streamType) && !TimedInDecodingOrder(streamType);
}

// A picture of MPEG-4 part 2 video in an AVI or ASF, timed in decoding
// order.
bool IsDecodeOrderVop(const Lindqual::LQFrameInfo& frame)
{
    return frame.frameType == Media::kFrameVideo && TimedInDecodingOrder(frame.streamType) &&
           frame.encodeType == Media::Video::kMpeg4;
}

// A picture of H.264 or H.265 video in an AVI or ASF: its chunk or payload
// gives its decoding time only, and its order count the place it is shown at.
bool IsDecodeOrderNal(const Lindqual::LQFrameInfo& frame)
{
    return frame.frameType == Media::kFrameVideo && TimedInDecodingOrder(frame.streamType) &&
           frame.validity == Lindqual::FRAME_VALID &&
           (Media::IsH264(frame.encodeType) || frame.encodeType == Media::Video::kH265);
}

// An MPEG-4 part 2 frame holds more than one VOP.
bool HoldsSeveralVops(const uint8_t* data, int length)
{
    const int at = data ? FindStartCode(data, length, Codec::Mpeg4Start::kVop) : -1;
    return at >= 0 && FindStartCode(data, length, Codec::Mpeg4Start::kVop, at + 4) >= 0;
}

}  // namespace

Codec::FrameRate DecodeTimeLine::FirstPicturesRate(int64_t pts, int depth, Codec::FrameRate stated) const
{
    // A record's rate may come from the distance between the first two
    // pictures decoded, which a reordered stream shows places apart (a key
    // picture, then one shown three frames later): the first pictures are
    // decoded the smallest distance between the first ones shown apart (of
    // twice the depth and one, which a pyramid of B pictures needs to show
    // two neighbours), where the rate stated does not agree with it.
    std::vector<int64_t> shown{pts};
    for (size_t i = 0; i < m_aheadPts.size() && i < 2 * static_cast<size_t>(depth) + 1; ++i)
        if (m_aheadPts[i] > pts - kRestartJumpMs && m_aheadPts[i] < pts + kRestartJumpMs)
            shown.push_back(m_aheadPts[i]);
    return RateOfFirstShown(std::move(shown), 2 * static_cast<size_t>(depth) + 2, stated);
}

Codec::FrameRate DecodeTimeLine::RateOfFirstShown(std::vector<int64_t> shown, size_t needed, Codec::FrameRate stated)
{
    std::sort(shown.begin(), shown.end());
    int64_t step = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        const int64_t d = shown[i] - shown[i - 1];
        if (d > 0 && (step == 0 || d < step))
            step = d;
    }
    if (step <= 0 || shown.size() < needed)
        return Codec::FrameRate();
    // Times of whole milliseconds: a step may be one off the rate's.
    if (stated.Known() && std::fabs(1000.0 * stated.den / stated.num - double(step)) <= 1.0 + 0.02 * double(step))
        return stated;
    return Codec::FrameRateOfInterval(double(step), 1000, 0.02);
}

int64_t DecodeTimeLine::RawClock::Ms(int64_t place, Codec::FrameRate stated)
{
    // Each time is counted from the last change of rate, never from the
    // time before it, so that no rounding adds up.
    if (stated != rate) {
        if (rate.Known()) {
            originMs = Ms(place, rate);
            originPlace = place;
        }
        rate = stated;
    }
    const int64_t ms = place >= originPlace ? int64_t(Codec::FrameTimeMs(uint64_t(place - originPlace), rate))
                                            : -int64_t(Codec::FrameTimeMs(uint64_t(originPlace - place), rate));
    return originMs + ms;
}

int64_t DecodeTimeLine::RawPictureTime(int64_t place, int64_t firstMs, const Lindqual::LQFrameInfo& frame)
{
    // A picture shown first is decoded after the `depth` decoded before it:
    // presentation places start that many places on, so that every
    // decoding time (the presentation time of an earlier shown picture, or
    // for the first pictures a place before) falls on the same grid, and
    // writers that count the decoding times at the rate keep each
    // picture's own time.
    const int64_t ms = m_rawClock.Ms(std::min<int64_t>(place, int64_t(1) << 30) + RawLead(), StatedRateOf(frame));
    return std::max<int64_t>(0, std::min<int64_t>(firstMs + ms, INT32_MAX));
}

int DecodeTimeLine::RawLead()
{
    if (m_rawLead < 0)
        m_rawLead = std::min(std::max(m_statedDepth >= 0 ? m_statedDepth : m_observedDepth, 0), kMaxDepth);
    return m_rawLead;
}

void DecodeTimeLine::StampRecorderSound(Lindqual::LQFrameInfo& frame)
{
    if (frame.timestamp != 0 || frame.streamType != Lindqual::STREAM_TYPE_NEW)
        return;
    const double duration = CCalcuTime().AudioFrameDuration(frame);
    if (m_soundStamped < 0) {
        // Decided once, by the order of the pictures: a sound stamped in part
        // would start over where its times begin.
        m_soundStamped = m_rawOrderStamped == 1 && RawLead() > 0 && m_rawFirstRate.Known() && duration > 0 ? 1 : 0;
    }
    if (m_soundStamped == 0)
        return;
    // The first picture shown is at place `lead` of the pictures' clock.
    const int64_t start = int64_t(Codec::FrameTimeMs(uint64_t(RawLead()), m_rawFirstRate));
    double& played = m_soundMs[frame.macurchannel];
    frame.timestamp = static_cast<int32_t>(std::min<int64_t>(start + std::llround(played), INT32_MAX));
    played += duration;
}

void DecodeTimeLine::Restart(int depth, int64_t firstPts, const Lindqual::LQFrameInfo& frame)
{
    m_depth = depth;
    m_count = 0;
    m_firstPts = firstPts;
    m_rate = StatedRateOf(frame);
    m_lastDts = 0;
    m_pending.clear();
}

bool DecodeTimeLine::OneTimePerFrame(const Lindqual::LQFrameInfo& frame) const
{
    return HasOneTimePerFrame(frame.streamType) || m_ptsOnly == 1;
}

void DecodeTimeLine::Observe(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameVideo)
        return;
    if (IsKeySubType(frame.subType)) {
        const int stated = StatedReorderDepth(frame.body, frame.bodyLength, frame.encodeType);
        if (stated >= 0)
            m_statedDepth = stated;
    }
    ++m_observed;
    if (m_ptsOnly < 0 && IsKeySubType(frame.subType) && !IsMpegVideo(frame.encodeType) &&
        MayReorder(frame.encodeType) && m_statedDepth > 0 && frame.timestamp != 0 &&
        (frame.streamType == Lindqual::STREAM_TYPE_TS || frame.streamType == Lindqual::STREAM_TYPE_PS)) {
        // H.264 and H.265 that state their reordering, in PES: the PES may
        // leave out any picture's decoding time (a muxer that writes a DTS
        // only where it differs from the PTS, none before 0, or only on some
        // pictures; an editor that dropped them). The line decides every
        // picture's decoding time, as for the sources with one time per
        // picture: a DTS the stream states stands, those it leaves out are
        // derived from the order of the pictures shown.
        m_ptsOnly = 1;
    }
    if (m_ptsOnly < 0 && !m_mpegInPes && IsKeySubType(frame.subType) && frame.timestamp != 0 &&
        (IsMpegVideo(frame.encodeType) || frame.encodeType == Media::Video::kMpeg4) &&
        (frame.streamType == Lindqual::STREAM_TYPE_TS || frame.streamType == Lindqual::STREAM_TYPE_PS)) {
        // MPEG-1/2 and MPEG-4 part 2 state no reorder depth: the first B
        // picture shows it. A stream that reorders is timed on the line as
        // H.264 that states its reordering is (its PES may leave any
        // picture's decoding time out); one without B pictures has no order
        // to keep. Until the order is known its pictures are observed as
        // those of a source with one time a picture.
        m_mpegInPes = true;
    }
    const bool oneTime = OneTimePerFrame(frame) || (m_ptsOnly < 0 && m_mpegInPes);
    // A picture on such a line that states its own decoding time: its
    // presentation time tells the order all the same.
    const bool statesDecoding = oneTime && frame.compositionOffset > 0 && CarriesBothTimes(frame.streamType);
    bool outOfPlace = false;
    if (IsMpegVideo(frame.encodeType)) {
        const MpegPicture picture = ReadMpegPicture(frame.body, frame.bodyLength);
        if (picture.found) {
            m_mpegPlace = picture.gop ? 0 : (m_mpegPlace < 0 ? -1 : m_mpegPlace + 1);
            outOfPlace = picture.codingType == 3 ||
                         (m_mpegPlace >= 0 && picture.temporalReference != m_mpegPlace % 1024);
        }
        if (outOfPlace)
            m_mpegReordered = true;
        if (frame.streamType == kRawMpegVideoStream && frame.timestamp == 0) {
            if (picture.gop)
                m_rawGopStart = m_rawCount;
            m_rawDisplay.push_back(picture.found ? m_rawGopStart + picture.temporalReference : m_rawCount);
            ++m_rawCount;
        }
    } else if (frame.encodeType == Media::Video::kMpeg4) {
        outOfPlace = HoldsMpeg4BVop(frame.body, frame.bodyLength);
        if (IsRawVopPicture(frame))
            ObserveRawVop(frame);
        if (IsDecodeOrderVop(frame))
            ObserveDecodeOrderVop(frame, outOfPlace);
    }
    int rawDepth = -1;
    if (IsRawOrderPicture(frame)) {
        rawDepth = ObserveRawOrder(frame);
    } else if (IsDecodeOrderNal(frame)) {
        rawDepth = ObserveRawOrder(frame);
        ObserveDecodeOrderNal(frame);
    } else if (frame.validity != Lindqual::FRAME_VALID) {
        NoteLoss(frame);  // a lost or damaged chunk's picture
    }
    // Where pictures carry presentation times, those tell the reordering
    // (times in decoding order despite B pictures are kept so); a B picture
    // counts where nothing else does.
    int depth = 0;
    if (rawDepth >= 0) {
        depth = rawDepth;
    } else if (!oneTime || frame.timestamp == 0 || (frame.compositionOffset != 0 && !statesDecoding)) {
        depth = outOfPlace ? 1 : 0;
    } else {
        const int64_t pts = frame.timestamp;
        int later = 0;
        for (int64_t seen : m_recentPts)
            later += seen > pts;
        depth = std::max(depth, std::min(later, kMaxDepth));
        // No MPEG-1/2 or MPEG-4 part 2 picture refers to a B picture: one
        // reference picture at most waits to be shown (more pictures shown
        // later come before a clock set back, recordings joined).
        if (IsMpegVideo(frame.encodeType) || frame.encodeType == Media::Video::kMpeg4)
            depth = std::min(depth, 1);
        m_aheadPts.push_back(pts);
        if (m_aheadPts.size() > kMaxHeldFrames + 1)
            m_aheadPts.pop_front();
        m_recentPts.push_back(pts);
        if (m_recentPts.size() > static_cast<size_t>(kMaxDepth) + 1)
            m_recentPts.pop_front();
    }
    m_observedDepth = std::max(m_observedDepth, depth);
    if (m_decided)
        return;
    // Whether this source waits for its order to be known.
    if (rawDepth >= 0) {
        if (m_statedDepth >= 0 || m_observed >= kNalWindow)
            Decide();
        return;
    }
    // Raw MPEG video waits for its first B picture as MPEG-1/2 video does.
    const bool waitsForB = IsMpegVideo(frame.encodeType) || IsRawVopPicture(frame) || IsDecodeOrderVop(frame);
    // The first pictures' decoding times need the earliest shown of them;
    // a stream without decoding times also the distance between the first
    // pictures shown, which a group of B pictures coded as a pyramid shows
    // only after twice its depth.
    // A source with one time a picture waits as long: its first picture may
    // be stamped with a later one's time (VLC's stream of an MP4 whose
    // decoding starts before 0), so that a picture decoded after more than
    // the stated depth is the first shown.
    const int64_t firstPictures = m_ptsOnly == 1 || HasOneTimePerFrame(frame.streamType)
                                      ? 2 * int64_t(m_statedDepth) + 1
                                      : m_statedDepth;
    if (oneTime && m_statedDepth > 0 && MayReorder(frame.encodeType) && m_observed <= firstPictures)
        return;
    // MPEG-1/2 and MPEG-4 part 2 without decoding times: once a B picture
    // showed the depth, the first pictures shown tell the rate as above.
    if (m_ptsOnly < 0 && m_mpegInPes && m_observedDepth > 0 &&
        m_observed < 2 * int64_t(m_observedDepth) + 2)
        return;
    // The first pictures of a stream with both times wait until their
    // decoding times can be judged (and the pictures shown tell their
    // interval): a muxer that writes no decoding time before 0 gives the
    // first ones their presentation times, or 0.
    if (!oneTime && frame.timestamp != 0 && CarriesBothTimes(frame.streamType) && MayReorder(frame.encodeType) &&
        m_statedDepth > 0 && m_observed <= 2 * int64_t(std::max(m_statedDepth, 1)) + 1)
        return;
    if (m_statedDepth >= 0 || !MayReorder(frame.encodeType) || (!oneTime && !waitsForB)) {
        Decide();
        return;
    }
    const bool mpeg = IsMpegVideo(frame.encodeType) || frame.encodeType == Media::Video::kMpeg4;
    if ((mpeg && (m_observedDepth > 0 || m_observed >= kMpegWindow)) || m_observed >= kNalWindow)
        Decide();
}

void DecodeTimeLine::DecodeFirstPicturesAhead()
{
    // The first pictures that carry both times, as they wait, and their
    // decoding times.
    std::vector<Lindqual::LQFrameInfo*> pictures;
    std::vector<int64_t> shown;
    for (const std::unique_ptr<HeldFrame>& held : m_held) {
        Lindqual::LQFrameInfo& frame = held->info;
        if (frame.frameType == Media::kFrameVideo && frame.timestamp != 0 && CarriesBothTimes(frame.streamType)) {
            pictures.push_back(&frame);
            shown.push_back(frame.timestamp);
        }
    }
    // The last of them decoded no later than a picture before it: its
    // decoding time is the stream's own, those before it were given their
    // presentation times or one time alike for want of one before 0. On a
    // line that derives the decoding times a PES leaves out, a picture
    // decoded when it is shown may have stated none: only the decoding
    // times stated ahead of the presentation are judged (a muxer that sets
    // the first pictures' decoding times back and forth, VLC's of an MP4
    // whose decoding starts before 0).
    const bool statedOnly = m_ptsOnly == 1;
    size_t stating = 0;
    bool any = false;
    int64_t latest = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (statedOnly && pictures[i]->compositionOffset <= 0)
            continue;
        const int64_t decoding = int64_t(pictures[i]->timestamp) - std::max(pictures[i]->compositionOffset, 0);
        if (any && decoding <= latest)
            stating = i;
        latest = any ? std::max(latest, decoding) : decoding;
        any = true;
    }
    if (stating == 0)
        return;
    const Lindqual::LQFrameInfo& first = *pictures[stating];
    const int64_t stated = int64_t(first.timestamp) - std::max(first.compositionOffset, 0);
    // The interval of the pictures shown, which a record's rate taken from
    // the first two pictures' stamps may not be.
    Codec::FrameRate rate = RateOfFirstShown(std::move(shown), 2, StatedRateOf(first));
    if (!rate.Known())
        rate = StatedRateOf(first);
    for (size_t j = 0; j < stating; ++j) {
        Lindqual::LQFrameInfo& frame = *pictures[j];
        // Never later than it was taken to be decoded, nor after it is shown.
        const int64_t decoding = stated - int64_t(Codec::FrameTimeMs(uint64_t(stating - j), rate));
        const int64_t taken = int64_t(frame.timestamp) - std::max(frame.compositionOffset, 0);
        if (decoding < taken)
            frame.compositionOffset = static_cast<int32_t>(frame.timestamp - decoding);
    }
}

void DecodeTimeLine::PlaceFirstSoundAhead()
{
    // Per sound track, the first frames as they wait: a muxer that writes no
    // time before 0 stamps those before it 0 alike (GStreamer's FLV muxer).
    std::map<int, std::vector<Lindqual::LQFrameInfo*>> tracks;
    for (const std::unique_ptr<HeldFrame>& held : m_held) {
        Lindqual::LQFrameInfo& frame = held->info;
        if (frame.frameType == Media::kFrameAudio && frame.timestamp != 0 && CarriesBothTimes(frame.streamType))
            tracks[frame.macurchannel].push_back(&frame);
    }
    for (auto& track : tracks) {
        std::vector<Lindqual::LQFrameInfo*>& frames = track.second;
        size_t stating = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            if (frames[i]->timestamp == frames[i - 1]->timestamp)
                stating = i;
        if (stating == 0)
            continue;
        // The frames before the last that stands still end where it begins.
        int64_t at = frames[stating]->timestamp;
        for (size_t j = stating; j-- > 0;) {
            const double duration = CCalcuTime().AudioFrameDuration(*frames[j]);
            if (duration <= 0)
                break;
            at -= std::llround(duration);
            if (at < frames[j]->timestamp)
                frames[j]->timestamp = static_cast<int32_t>(at);
        }
    }
}

void DecodeTimeLine::Decide()
{
    m_decided = true;
    if (m_ptsOnly < 0 && m_mpegInPes) {
        // A B picture shown before a picture decoded ahead of it: the line
        // decides the decoding times the PES leave out.
        m_ptsOnly = m_observedDepth > 0 ? 1 : 0;
        if (m_ptsOnly == 0) {
            m_aheadPts.clear();
            m_recentPts.clear();
        }
    }
    if (m_decodeOrderStamped < 0 && m_decodeOrderLast >= 0) {
        // An AVI's MPEG-4 pictures are reordered once a B-VOP has come in a
        // chunk of its own.
        m_decodeOrderStamped = m_observedDepth > 0 && !m_decodeOrderPacked ? 1 : 0;
        if (m_decodeOrderStamped == 0)
            m_decodeOrderShown.clear();
    }
    if (m_rawOrderStamped >= 0 || m_rawObserved == 0)
        return;
    // A stream that states reordering or showed it is timed by its order
    // counts; one in order keeps the frame counting of the writers.
    m_rawOrderStamped = m_statedDepth > 0 || m_observedDepth > 0 ? 1 : 0;
    if (m_rawOrderStamped == 0) {
        m_rawUnranked.clear();
        m_recentCounts.clear();
    }
}

int DecodeTimeLine::ObserveRawOrder(const Lindqual::LQFrameInfo& frame)
{
    if (m_rawOrderStamped == 0)
        return 0;
    const bool hevc = frame.encodeType == Media::Video::kH265;
    m_rawDefaultStep = hevc ? 1 : 2;
    // The first picture after lost ones: how often the order counts wrapped
    // over the lost pictures is not known. Where the period goes on (it is
    // no longer than the longest seen whole), its count is the one nearest
    // the place the lost pictures leave it; else the lost pictures took the
    // start of its period, and the counts go on from its own.
    const bool decodeOrder = IsDecodeOrderNal(frame);
    const bool afterLoss = decodeOrder && m_nalLost > 0 && m_rawPeriodSeen;
    const bool startLost = afterLoss && m_rawLongestPeriod > 0 && m_nalPlace - m_rawPeriodStart > m_rawLongestPeriod;
    if (afterLoss) {
        const int64_t expected = m_rawPeriodMax + m_nalLost * OrderCountStep();
        hevc ? m_hevcOrderReader.AfterLoss(!startLost, expected) : m_orderReader.AfterLoss(!startLost, expected);
    }
    Codec::PictureOrder order;
    int64_t count = m_rawLastCount;  // a picture that cannot be placed is shown after the one before
    bool newPeriod = m_rawObserved == 0;
    const size_t length = static_cast<size_t>(std::max(frame.bodyLength, 0));
    const bool placed = hevc ? m_hevcOrderReader.Take(frame.body, length, &order)
                             : m_orderReader.Take(frame.body, length, &order);
    if (placed) {
        count = order.poc;
        newPeriod = newPeriod || order.newPeriod;
    }
    const bool periodStarts = newPeriod;  // as the stream itself says
    if (m_rawObserved == 0)
        m_rawFirstRate = StatedRateOf(frame);
    // A period whose start was lost, or whose counts do not go on as the
    // loss tells, starts anew with this picture.
    if (afterLoss && !newPeriod && (startLost || !CountsGoOnAfterLoss(count, m_nalLost)))
        newPeriod = true;
    m_rawLastCount = count;
    m_rawNewPeriod = newPeriod;
    if (newPeriod) {
        // Every picture of the period before is shown before this one.
        RankRawPictures(0);
        m_recentCounts.clear();
        if (decodeOrder) {
            // The longest period seen whole, from start to start.
            if (periodStarts && m_rawPeriodSeen && !m_rawPeriodLoss)
                m_rawLongestPeriod = std::max(m_rawLongestPeriod, m_nalPlace - m_rawPeriodStart);
            m_rawPeriodStart = m_nalPlace;
            // Every picture decoded before this one, lost ones too, is
            // shown before it: its display place is its decoding place.
            m_rawNextRank = m_nalPlace;
        }
        m_rawRankedInPeriod = false;
        m_rawPeriodSeen = false;
        m_rawPeriodLoss = false;
        m_rawHolesLeft = 0;
    }
    if (!m_rawPeriodSeen || count > m_rawPeriodMax)
        m_rawPeriodMax = count;
    m_rawPeriodSeen = true;
    int later = 0;
    for (int64_t seen : m_recentCounts)
        later += seen > count;
    m_recentCounts.push_back(count);
    if (m_recentCounts.size() > static_cast<size_t>(kMaxDepth) + 1)
        m_recentCounts.pop_front();
    m_rawUnranked.emplace(count, m_rawObserved);
    m_rawRank.push_back(-1);
    ++m_rawObserved;
    // As a decoder's picture buffer does: once more pictures wait than the
    // stream may reorder, the one with the smallest count is shown.
    RankRawPictures(m_statedDepth >= 0 ? static_cast<size_t>(m_statedDepth) : static_cast<size_t>(kMaxDepth));
    return std::min(later, kMaxDepth);
}

int64_t DecodeTimeLine::OrderCountStep() const { return m_rawCountStep > 0 ? m_rawCountStep : m_rawDefaultStep; }

bool DecodeTimeLine::CountsGoOnAfterLoss(int64_t count, int64_t lost) const
{
    // A picture of the same period is never shown before one already shown;
    // past the largest count seen, the lost pictures' places lie between,
    // give or take those shown on either side of the loss (at most twice the
    // depth and the picture itself).
    if (m_rawRankedInPeriod && count <= m_rawLastRanked)
        return false;
    const int64_t depth = std::min(std::max(m_statedDepth >= 0 ? m_statedDepth : m_observedDepth, 1), kMaxDepth);
    const int64_t places = (count - m_rawPeriodMax) / OrderCountStep();
    return places >= lost - (2 * depth + 1) && places <= lost + 2 * depth + 1;
}

void DecodeTimeLine::RankRawPictures(size_t keep)
{
    while (m_rawUnranked.size() > keep) {
        const int64_t count = m_rawUnranked.begin()->first;
        const int64_t picture = m_rawUnranked.begin()->second;
        m_rawUnranked.erase(m_rawUnranked.begin());
        if (m_rawRankedInPeriod) {
            const int64_t step = count - m_rawLastRanked;
            if (m_rawHolesLeft > 0) {
                // The places the counts skip were taken by lost pictures.
                const int64_t holes = std::min(step / OrderCountStep() - 1, m_rawHolesLeft);
                if (holes > 0) {
                    m_rawNextRank += holes;
                    m_rawHolesLeft -= holes;
                }
            } else if (step > 0) {
                m_rawCountStep = m_rawCountStep > 0 ? std::min(m_rawCountStep, step) : step;
            }
        }
        m_rawRankedInPeriod = true;
        m_rawLastRanked = count;
        const int64_t at = picture - m_rawRankBase;
        if (at >= 0 && at < static_cast<int64_t>(m_rawRank.size()))
            m_rawRank[static_cast<size_t>(at)] = m_rawNextRank;
        ++m_rawNextRank;
    }
}

void DecodeTimeLine::ObserveRawVop(const Lindqual::LQFrameInfo& frame)
{
    if (m_rawOrderStamped == 0)
        return;
    ++m_rawObserved;
    const int64_t ticks =
        m_vopClock.Take(frame.body, frame.body && frame.bodyLength > 0 ? static_cast<size_t>(frame.bodyLength) : 0);
    const int64_t resolution = m_vopClock.Resolution();
    // Without a fixed rate, the pictures are one smallest gap between two
    // recent VOP times apart.
    const int64_t gap = m_vopClock.Gap();
    const int64_t rate =
        m_vopClock.FixedRate() > 0 ? m_vopClock.FixedRate() : (gap > 0 ? resolution / gap : 0);
    m_vopRate = rate >= 1 && rate <= 1000 ? static_cast<int32_t>(rate) : 0;
    int64_t pts = -1;
    if (ticks >= 0) {
        if (m_vopFirstTicks < 0)
            m_vopFirstTicks = ticks;
        const int64_t ms = (ticks - m_vopFirstTicks) * 1000 / resolution;
        pts = std::max<int64_t>(0, std::min<int64_t>(kRawFirstPts + ms, INT32_MAX));
    }
    m_rawVopPts.push_back(pts);
}

bool DecodeTimeLine::StampRawVop(Lindqual::LQFrameInfo& frame)
{
    if (m_rawVopPts.empty())
        return false;
    const int64_t pts = m_rawVopPts.front();
    m_rawVopPts.pop_front();
    if (m_rawOrderStamped != 1 || pts <= 0)
        return false;
    frame.timestamp = static_cast<int32_t>(pts);
    // The writers space pictures by the rate: the layer's own, where it
    // states one, rules over a rate guessed from other headers.
    if (m_vopRate > 0)
        frame.rate = m_vopRate;
    return true;
}

void DecodeTimeLine::ObserveDecodeOrderVop(const Lindqual::LQFrameInfo& frame, bool bVop)
{
    if (m_decodeOrderStamped == 0)
        return;
    // A packed stream puts a B-VOP behind the reference VOP decoded before
    // it and fills the B-VOP's place with an empty VOP: its chunks already
    // stand in display order.
    if (m_decodeOrderStamped < 0 && HoldsSeveralVops(frame.body, frame.bodyLength))
        m_decodeOrderPacked = true;
    const int64_t time = frame.timestamp;
    if (m_decodeOrderLast >= 0 && time > m_decodeOrderLast && !m_decodeOrderLoss)
        m_decodeOrderGap = time - m_decodeOrderLast;
    m_decodeOrderLast = time;
    const size_t length = frame.body && frame.bodyLength > 0 ? static_cast<size_t>(frame.bodyLength) : 0;
    const int64_t ticks = m_decodeOrderClock.Take(frame.body, length);
    m_decodeOrderLoss = false;
    if (bVop) {
        m_decodeOrderShown.push_back(time);
        return;
    }
    // The reference VOP decoded before this one is shown after the B-VOPs
    // decoded between them: in this one's place.
    for (auto it = m_decodeOrderShown.rbegin(); it != m_decodeOrderShown.rend(); ++it) {
        if (*it < 0) {
            *it = time;
            m_decodeOrderRefShown = time;
            m_decodeOrderRefShownTicks = m_decodeOrderRefTicks;
            break;
        }
    }
    m_decodeOrderRefTicks = ticks;
    m_decodeOrderShown.push_back(-1);
}

bool DecodeTimeLine::StampDecodeOrderVop(Lindqual::LQFrameInfo& frame)
{
    if (m_decodeOrderShown.empty())
        return false;
    int64_t pts = m_decodeOrderShown.front();
    m_decodeOrderShown.pop_front();
    if (m_decodeOrderStamped != 1)
        return false;
    const int64_t dts = frame.timestamp;
    if (pts < 0) {
        // The last reference VOP (of the source, or of what could wait) is
        // shown one frame interval after the last picture decoded.
        const int64_t gap =
            m_decodeOrderGap > 0 ? m_decodeOrderGap : int64_t(Codec::FrameTimeMs(1, StatedRateOf(frame)));
        pts = std::max(m_decodeOrderLast, dts) + gap;
    }
    if (pts < dts || pts - dts > INT32_MAX || pts > INT32_MAX)
        return false;
    frame.timestamp = static_cast<int32_t>(pts);
    frame.compositionOffset = static_cast<int32_t>(pts - dts);
    return true;
}

void DecodeTimeLine::NoteLoss(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameVideo || !TimedInDecodingOrder(frame.streamType))
        return;
    const int64_t lost = frame.validity == Lindqual::FRAME_LOST_MARK ? std::max<int64_t>(frame.lostFrames, 1) : 1;
    // The lost pictures keep their decoding places, and display places
    // between those of the pictures around them.
    m_nalLost += lost;
    m_nalPlace += lost;
    m_rawHolesLeft += lost;
    m_rawPeriodLoss = true;
    // A reference VOP shown at the decoding time of the next one, which was
    // lost or comes after the loss: shown as far after the reference VOP
    // before it as their VOP times tell (the B-VOPs between them may be
    // among those lost, a source cut inside one), else one frame interval
    // after the last picture decoded before the loss.
    if (m_decodeOrderStamped != 0 && m_decodeOrderLast >= 0 &&
        std::any_of(m_decodeOrderShown.begin(), m_decodeOrderShown.end(), [](int64_t shown) { return shown < 0; })) {
        const int64_t interval = int64_t(Codec::FrameTimeMs(1, StatedRateOf(frame)));
        const int64_t gap = m_decodeOrderGap > 0 ? m_decodeOrderGap : interval;
        int64_t at = m_decodeOrderLast + gap;
        const int64_t resolution = m_decodeOrderClock.Resolution();
        const int64_t ticks = m_decodeOrderRefTicks - m_decodeOrderRefShownTicks;
        bool byTicks = false;
        if (resolution > 0 && m_decodeOrderRefTicks >= 0 && m_decodeOrderRefShownTicks >= 0 && ticks > 0 &&
            ticks <= int64_t(kMaxDepth + 1) * resolution) {
            const int64_t told = m_decodeOrderRefShown + ticks * 1000 / resolution;
            if (told > m_decodeOrderLast &&
                told - m_decodeOrderLast <= int64_t(kMaxDepth + 1) * std::max(gap, interval)) {
                at = told;
                byTicks = true;
            }
        }
        for (int64_t& shown : m_decodeOrderShown)
            if (shown < 0)
                shown = at;
        // The next reference VOP is told from this one.
        m_decodeOrderRefShown = at;
        m_decodeOrderRefShownTicks = byTicks ? m_decodeOrderRefTicks : -1;
    }
    m_decodeOrderLoss = true;
}

void DecodeTimeLine::ObserveDecodeOrderNal(const Lindqual::LQFrameInfo& frame)
{
    if (m_rawOrderStamped == 0)
        return;
    // A lost chunk (the reader's mark) or a damaged one keeps its decoding
    // place, which the order counts of the pictures after it are placed
    // against. An empty chunk is a frame interval in which no picture was
    // coded (a muxer copying a stream of variable rate writes one for each
    // interval a picture skips) and leaves none out: the chunk times of the
    // pictures stay their decoding times. The chunks' usual step is the
    // shortest step seen between pictures with none lost between them: a
    // muxer that times a stream on a grid of twice its rate (ffmpeg copying
    // an MP4's pictures) leaves an empty chunk after every picture.
    const int64_t time = frame.timestamp;
    const int64_t step = time - m_nalLastMs;
    if (m_nalLastMs >= 0 && step > 0 && m_nalLost == 0) {
        m_nalShortestStep = m_nalShortestStep < 0 ? step : std::min(m_nalShortestStep, step);
        m_nalLastStep = step;
    } else if (m_nalLost > 0) {
        m_nalLastStep = -1;  // no step of the stream across lost pictures
    }
    // A period that an IDR or BLA picture starts counts anew; a clock that
    // does not go forward leaves no grid to place the pictures of its
    // period on.
    if (m_rawNewPeriod)
        m_nalClockBack = false;
    if (m_nalLastMs >= 0 && step <= 0 && !m_rawNewPeriod)
        m_nalClockBack = true;
    m_nalLastMs = time;
    m_nalChunks.push_back({time, m_nalPlace, m_nalClockBack});
    ++m_nalPlace;
    m_nalLost = 0;
}

bool DecodeTimeLine::StampDecodeOrderNal(Lindqual::LQFrameInfo& frame)
{
    const int64_t rank = m_rawRank.empty() ? -1 : m_rawRank.front();
    if (!m_rawRank.empty()) {
        m_rawRank.pop_front();
        ++m_rawRankBase;
    }
    if (m_nalChunks.empty())
        return false;
    const NalChunk own = m_nalChunks.front();
    m_nalChunks.pop_front();
    if (m_rawOrderStamped != 1 || rank < 0 || own.clockBack)
        return false;
    // Shown at the decoding time of the picture decoded `lead` places after
    // its display rank: the first shown one reorder depth after the first
    // decoded. Where no picture observed was decoded at that place (it was
    // lost, or comes after the last chunk seen), the grid goes on by the
    // rate from the last picture decoded before it: a picture decoded before
    // a loss is shown before the pictures after it. Only the last pictures
    // of the source (or of what could wait) are shown beyond the last chunk:
    // on the step of the last chunks where the source ends in a stretch of a
    // slower rate (empty chunks between its pictures).
    const int64_t place = std::min<int64_t>(rank, int64_t(1) << 40) + RawLead();
    if (place < own.place)
        return false;  // shown before it is decoded: the counts cannot be trusted
    NalChunk from = own;
    for (const NalChunk& c : m_nalChunks) {
        if (c.place > place)
            break;
        from = c;
    }
    const int64_t beyond = place - from.place;
    int64_t pts = from.ms;
    if (beyond > 0) {
        // Else on the chunks' usual step where it is longer than the stated one.
        const int64_t stated = int64_t(Codec::FrameTimeMs(1, StatedRateOf(frame)));
        const bool last = m_nalChunks.empty() || from.place == m_nalChunks.back().place;
        const int64_t step = last && m_nalLastStep > stated + stated / 2 ? m_nalLastStep : m_nalShortestStep;
        pts += step > stated ? beyond * step : int64_t(Codec::FrameTimeMs(uint64_t(beyond), StatedRateOf(frame)));
    }
    const int64_t dts = frame.timestamp;
    if (pts < dts || pts - dts > INT32_MAX || pts > INT32_MAX)
        return false;
    frame.timestamp = static_cast<int32_t>(pts);
    frame.compositionOffset = static_cast<int32_t>(pts - dts);
    return true;
}

bool DecodeTimeLine::Ready(const Lindqual::LQFrameInfo& frame)
{
    if (IsDecodeOrderVop(frame))
        return m_decodeOrderStamped != 1 || m_decodeOrderShown.empty() || m_decodeOrderShown.front() >= 0;
    if (!(IsRawOrderPicture(frame) || IsDecodeOrderNal(frame)) || m_rawOrderStamped == 0 || m_rawRank.empty())
        return true;
    if (m_rawRank.front() < 0)
        return false;
    // An AVI's or ASF's picture is shown at the chunk time of the picture
    // decoded at its display place: it waits until that chunk (or one after
    // it, where that place was lost) has come, as empty chunks before it move
    // it on (a stretch of a slower rate). Where the clock of its period went
    // back the picture keeps its own chunk time; a place further on than any
    // stream reorders (damaged counts) is not waited for.
    if (!IsDecodeOrderNal(frame) || m_rawOrderStamped != 1 || m_nalChunks.empty() || m_nalChunks.front().clockBack)
        return true;
    const int64_t place = std::min<int64_t>(m_rawRank.front(), int64_t(1) << 40) + RawLead();
    return place <= m_nalChunks.back().place || place - m_nalChunks.front().place > 2 * kMaxDepth;
}

bool DecodeTimeLine::StampRawOrderPicture(Lindqual::LQFrameInfo& frame)
{
    int64_t rank = -1;
    if (!m_rawRank.empty()) {
        rank = m_rawRank.front();
        m_rawRank.pop_front();
        ++m_rawRankBase;
    }
    // Pictures in order are shown in decoding order; each writer counting
    // them at a rate of its own (a whole number, a step of whole
    // milliseconds) would give every target another time line.
    const int64_t place = m_rawOrderStamped == 1 ? rank : m_rawInOrder;
    ++m_rawInOrder;
    if (place < 0)
        return false;
    // The first picture decoded is at 0; a recorder's sound without times of
    // its own starts with the first picture shown.
    frame.timestamp = static_cast<int32_t>(RawPictureTime(place, 0, frame));
    return true;
}

void DecodeTimeLine::LiftTagClock(Lindqual::LQFrameInfo& frame)
{
    if (frame.streamType != Lindqual::STREAM_TYPE_FLV ||
        (frame.frameType != Media::kFrameVideo && frame.frameType != Media::kFrameAudio))
        return;
    // FLV tag times count from 0, where a time of 0 would be taken for none
    // and the first pictures of a stream that reorders have no room to be
    // decoded before they are shown (GStreamer's muxer stamps them all 0): a
    // stream that starts within a tenth of a second is lifted as the clock
    // of a program stream that starts at 0 is.
    if (m_tagLift < 0) {
        const int64_t decoding = int64_t(frame.timestamp) - std::max(frame.compositionOffset, 0);
        m_tagLift = decoding < 100 ? Lindqual::kLiftedLineStartMs : 0;
    }
    // Tag times are milliseconds modulo 2^32.
    frame.timestamp = static_cast<int32_t>(static_cast<uint32_t>(frame.timestamp) + static_cast<uint32_t>(m_tagLift));
}

void DecodeTimeLine::Take(Lindqual::LQFrameInfo& frame, const Deliver& deliver)
{
    LiftTagClock(frame);
    Observe(frame);
    if (m_decided && m_held.empty() && Ready(frame)) {
        Apply(frame);
        deliver(frame);
        return;
    }
    Hold(frame);
    const bool full = m_held.size() >= kMaxHeldFrames || m_heldBytes >= kMaxHeldBytes;
    if (full) {
        RankRawPictures(0);
        if (!m_decided)
            Decide();
    }
    if (m_decided)
        Release(deliver, full);
}

void DecodeTimeLine::Drain(const Deliver& deliver)
{
    // A source cut short (its last chunks lost) leaves the places of the
    // pictures lost among those still waiting to be shown.
    RankRawPictures(0);
    if (!m_decided)
        Decide();
    Release(deliver, true);
}

void DecodeTimeLine::Hold(const Lindqual::LQFrameInfo& frame)
{
    std::unique_ptr<HeldFrame> held = HeldFrame::Keep(frame, m_share);
    m_heldBytes += held->Bytes();
    m_held.push_back(std::move(held));
}

void DecodeTimeLine::Release(const Deliver& deliver, bool all)
{
    if (!m_firstPicturesJudged && m_decided) {
        // Once, when the first pictures are handed on.
        m_firstPicturesJudged = true;
        DecodeFirstPicturesAhead();
        PlaceFirstSoundAhead();
    }
    while (!m_held.empty()) {
        if (!all && !Ready(m_held.front()->info))
            break;
        std::unique_ptr<HeldFrame> held = std::move(m_held.front());
        m_held.pop_front();
        m_heldBytes -= held->Bytes();
        Apply(held->info);
        struct HandingOn {
            const HeldFrame*& at;
            ~HandingOn() { at = nullptr; }
        } handing{m_handingOn};
        m_handingOn = held.get();
        deliver(held->info);
    }
}

void DecodeTimeLine::ApplyBothTimes(Lindqual::LQFrameInfo& frame)
{
    // When nothing is reordered (the stream states so, or MPEG video with no
    // picture out of its place), a decoding time ahead of the presentation
    // time is a fixed delay of the source's muxer (a program stream writer
    // may put every DTS a frame early), not an order to keep.
    if (m_statedDepth == 0 || (IsMpegVideo(frame.encodeType) && !m_mpegReordered)) {
        frame.compositionOffset = 0;
        if (IsMpegVideo(frame.encodeType))
            m_lastBothDts = frame.timestamp;
        return;
    }
    if (!IsMpegVideo(frame.encodeType) || frame.timestamp == 0)
        return;
    // MPEG video reordered: the source's times, except that pictures
    // reordered after pictures decoded at their own times are decoded after
    // them (until the source's decoding times have passed those).
    if (m_lastBothDts < 0)
        return;
    const int64_t pts = frame.timestamp;
    int64_t dts = pts - std::max(frame.compositionOffset, 0);
    if (dts <= m_lastBothDts) {
        dts = std::min(pts, m_lastBothDts + 1);
        m_lastBothDts = dts;
    } else {
        m_lastBothDts = -1;
    }
    frame.compositionOffset = static_cast<int32_t>(pts - dts);
}

bool DecodeTimeLine::StampRawPicture(Lindqual::LQFrameInfo& frame)
{
    if (frame.timestamp != 0 || m_rawDisplay.empty())
        return false;
    const int64_t display = m_rawDisplay.front();
    m_rawDisplay.pop_front();
    // A raw stream whose first pictures are reordered is timed by display
    // places, one frame interval apart; one found in order keeps the frame
    // counting of the writers throughout.
    if (m_rawStamped < 0)
        m_rawStamped = m_mpegReordered ? 1 : 0;
    if (m_rawStamped == 0)
        return false;
    frame.timestamp = static_cast<int32_t>(RawPictureTime(display, kRawFirstPts, frame));
    return true;
}

void DecodeTimeLine::Apply(Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType == Media::kFrameAudio)
        StampRecorderSound(frame);
    if (frame.frameType != Media::kFrameVideo)
        return;
    if (IsDecodeOrderVop(frame) && StampDecodeOrderVop(frame))
        return;
    if (IsDecodeOrderNal(frame) && StampDecodeOrderNal(frame))
        return;
    const bool stamped = (frame.streamType == kRawMpegVideoStream && StampRawPicture(frame)) ||
                         (IsRawOrderPicture(frame) && StampRawOrderPicture(frame)) ||
                         (IsRawVopPicture(frame) && StampRawVop(frame));
    if (!stamped && !OneTimePerFrame(frame)) {
        ApplyBothTimes(frame);
        return;
    }
    // A picture of a source that carries both times may state its own
    // decoding time (its PES did): it stands, and the line goes on from it.
    const bool statesDecoding = frame.compositionOffset > 0 && CarriesBothTimes(frame.streamType);
    if ((frame.compositionOffset != 0 && !statesDecoding) || frame.timestamp == 0)
        return;
    if (!m_aheadPts.empty())
        m_aheadPts.pop_front();  // this picture's
    // Key pictures carry the parameter sets that state the depth.
    const int stated = IsKeySubType(frame.subType) ? StatedReorderDepth(frame.body, frame.bodyLength, frame.encodeType)
                                                   : -1;
    const int64_t pts = frame.timestamp;
    // A key picture restates the depth; a time far back or far ahead starts
    // a new line: a picture is never shown before the last one decoded, a
    // clock set back by more than ten frames started over, and one that
    // jumped ahead by more than ten seconds (recordings joined) is decoded by
    // its own times, not by those the old clock still had to show. A clock
    // that goes on less far (a recorder that paused, or recordings joined
    // with a short gap) keeps the line: the pictures decoded before the gap
    // and shown last still have their places before it, and the pictures
    // decoded first after it are decoded at those places, as the encoder of
    // a paused recording decodes them (a writer that states decoding times
    // only shows a picture at the decoding time of the one decoded as many
    // places after it as the reordering reaches).
    const int64_t farBack = std::min<int64_t>(kRestartJumpMs, int64_t(Codec::FrameTimeMs(10, m_rate)));
    const bool newClock = m_count > 0 && (pts < m_lastDts - farBack || pts > m_lastDts + kRestartJumpMs);
    if (stated >= 0 && (stated != m_depth || newClock))
        Restart(stated, pts, frame);
    else if (newClock || (m_depth < 0 && m_statedDepth < 0))
        Restart(m_statedDepth >= 0 ? m_statedDepth : m_observedDepth, pts, frame);
    else if (m_statedDepth < 0 && m_observedDepth > m_depth)
        m_depth = m_observedDepth;  // deeper than seen before: the line deepens from here
    if (m_count == 0 && m_depth > 0) {
        // A picture decoded after the first one may be shown before it (the
        // leading pictures of an open GOP): the line is counted back from
        // the earliest shown of the first depth + 1.
        m_leadDepth = m_depth;
        for (size_t i = 0; i < m_aheadPts.size() && i < static_cast<size_t>(m_depth); ++i) {
            const int64_t later = m_aheadPts[i];
            if (later < m_firstPts && later > m_firstPts - kRestartJumpMs)
                m_firstPts = later;
        }
        if (HasOneTimePerFrame(frame.streamType)) {
            // A first picture stamped with a later one's time makes a
            // picture decoded after more than the stated depth the first
            // shown: the pictures before it are decoded a frame apart ahead
            // of it, and the line goes on at the stated depth after it.
            const size_t window = std::min(m_aheadPts.size(), 2 * static_cast<size_t>(m_depth) + 1);
            for (size_t i = static_cast<size_t>(m_depth); i < window; ++i) {
                const int64_t later = m_aheadPts[i];
                if (later < m_firstPts && later > m_firstPts - farBack) {
                    m_firstPts = later;
                    m_leadDepth = static_cast<int>(i) + 1;
                }
            }
        }
        if (m_ptsOnly == 1) {
            // A line started again without those pictures keeps the rate
            // the first told.
            const Codec::FrameRate told = FirstPicturesRate(pts, m_depth, m_rate);
            if (told.Known())
                m_ptsOnlyRate = told;
            if (m_ptsOnlyRate.Known())
                m_rate = m_ptsOnlyRate;
        }
    }
    if (m_ptsOnly == 1 && m_rate.Known()) {
        // Without decoding times the source's clock in decoding order steps
        // between pictures that are not neighbours on the screen, and the
        // rate read from it tells nothing: the pictures state the line's.
        frame.rate = Codec::RoundedFrameRate(m_rate);
        frame.ratevalue = static_cast<uint16_t>(m_rate.num);
        frame.ratedenominator = static_cast<uint16_t>(m_rate.den);
    }
    if (m_depth <= 0) {
        if (m_depth == 0) {
            m_lastDts = pts - (statesDecoding ? frame.compositionOffset : 0);
            ++m_count;
        }
        return;
    }
    int64_t dts;
    m_pending.insert(pts);
    // The first pictures are decoded as deep as they lead, those after them
    // at the line's depth.
    const int depth = m_count <= m_leadDepth ? std::max(m_leadDepth, m_depth) : m_depth;
    if (m_count < depth && m_pending.size() == static_cast<size_t>(m_count) + 1) {
        // On the grid of the frame rate, so that the decoding times of
        // the first pictures keep the steps of those after them.
        dts = m_firstPts - int64_t(Codec::FrameTimeMs(uint64_t(depth), m_rate) -
                                   Codec::FrameTimeMs(uint64_t(m_count), m_rate));
    } else if (m_pending.size() > static_cast<size_t>(depth)) {
        // Past a deeper lead, as many times go as the line is shallower.
        do {
            dts = *m_pending.begin();
            m_pending.erase(m_pending.begin());
        } while (m_pending.size() > static_cast<size_t>(depth));
    } else {
        dts = m_lastDts + 1;  // the line deepened: this picture waits no longer
    }
    if (m_count > 0 && dts <= m_lastDts)
        dts = m_lastDts + 1;
    if (dts > pts || dts < 0)
        dts = pts;  // a picture later than the depth allows: shown as decoded
    if (statesDecoding) {
        // The stream's own decoding time, where it goes on from the line.
        const int64_t own = pts - frame.compositionOffset;
        if (m_count == 0 || own > m_lastDts)
            dts = own;
    }
    ++m_count;
    m_lastDts = dts;
    frame.compositionOffset = static_cast<int32_t>(pts - dts);
}

}  // namespace Veltrane
}  // namespace Tavemo
