/*
 * Reads one MP4 "trak" box and then hands out its samples one at a time as frame records. Parse
 * descends through the nested boxes, collects header times, rotation, edit list and sample tables,
 * and ends with PrepareSamples, which fixes the frame count and time offset. GetCurFrame then
 * advances the table cursors in step, so it can only go forward; it notes each delivered sample in
 * m_items, from which GetFrameByIndex answers later. The movie timescale, where an empty edit is
 * to count, and the frame limit must be set before Parse, because PrepareSamples uses both.
 */
#include "FileAnalzyer/MP4/TrackBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "FileAnalzyer/FrontEndLog.h"
#include "LQHelpers.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Marks a sync sample in the top bit of SampleItem::size. The bit is free because GetCurFrame caps
// sizes at INT32_MAX, and GetFrameByIndex must mask it out again.
constexpr uint32_t kSyncFlag = 0x80000000u;
constexpr double kPi = 3.14159265358979323846;

double Fixed16ToDouble(uint32_t v)
{
    // The cast to a signed type comes first so that negative matrix entries survive: 0x00010000
    // gives 1.0 and 0xFFFF0000 gives -1.0.
    return static_cast<int32_t>(v) / 65536.0;
}

void SetDate(FrameRecord* frame, const LQDateTime& d)
{
    frame->year = d.year;
    frame->month = d.month;
    frame->day = d.day;
    frame->hour = d.hour;
    frame->minute = d.minute;
    frame->second = d.second;
    frame->millisecond = 0;
}

// A box inside [0, length) that claims more than is left counts as its
// 8-byte header only.
int BoxSpan(const uint8_t* p, int at, int length)
{
    // A size below 8 comes back as it is; with 0 the caller's next search starts at this same box
    // again.
    const uint32_t size = Mp4Be32(p + at);
    return size > static_cast<uint32_t>(length - at) ? 8 : static_cast<int>(size);
}

int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

// Times beyond this many media units are taken as damaged and held there, so
// that sums of them stay far from overflow.
constexpr int64_t kTimeLimit = int64_t(1) << 48;

int64_t ClampTime(__int128 v)
{
    // At this limit a time in milliseconds still fits 64 bits even with a timescale of 1, since
    // 2^48 * 1000 is about 2.8e17. The 128-bit argument lets callers add and subtract before
    // clamping.
    return static_cast<int64_t>(std::max<__int128>(-kTimeLimit, std::min<__int128>(kTimeLimit, v)));
}

}  // namespace

// Answers the bytes used up to the end of the media box, or 0 when the track box or its "mdia"
// cannot be found. Each search starts behind the box found before it, so "mdia" has to follow
// "tkhd".
int CTrackBox::Parse(const uint8_t* trak, int length)
{
    if (length < 8) {
        FRONT_WARN("trak box has no emough data! nSize:%d,header:%d", length, 8);
        return 0;
    }
    const uint32_t size = Mp4Be32(trak);
    if (Mp4Be32(trak + 4) != Mp4Tag("trak") || size > static_cast<uint32_t>(length) || size < 8) {
        FRONT_WARN("trak box has a error tag! %x", Mp4Be32(trak + 4));
        return 0;
    }
    // From here on only this box's own bytes count, so the searches below cannot run into the next
    // track.
    length = static_cast<int>(size);
    ParseEdts(trak, length);
    int pos = 0;
    const int tkhd = FindFourCC(Mp4Tag("tkhd"), trak, length);
    if (tkhd < 0) {
        FRONT_WARN("No tkhd Box! ");
    } else {
        const int used = ParseTkhd(trak + tkhd, length - tkhd);
        // A track header that could not be read is stepped over by its 8-byte box header only, and
        // the media box is still looked for behind it.
        pos = tkhd + (used > 0 ? used : 8);
    }
    if (pos >= length) {
        FRONT_WARN("No mdia Box! ");
        return 0;
    }
    const int mdia = FindFourCC(Mp4Tag("mdia"), trak + pos, length - pos);
    if (mdia < 0 || pos + mdia >= length) {
        FRONT_WARN("No mdia Box! ");
        return 0;
    }
    const int used = ParseMdia(trak + pos + mdia, length - pos - mdia);
    // Runs even when ParseMdia answered 0: tables that were not reached then count as empty and
    // the frame count becomes 0.
    PrepareSamples();
    return used > 0 ? pos + mdia + used : pos + mdia + 8;
}

int CTrackBox::ParseTkhd(const uint8_t* p, int length)
{
    // Version 1 holds 64-bit times and duration: the matrix stands 12 bytes
    // later than in version 0.
    const int later = length > 8 && p[8] == 1 ? 12 : 0;
    // Version 0 needs 92 bytes and version 1 needs 104, which covers the whole matrix and the two
    // size fields after it.
    if (length <= 91 + later) {
        FRONT_WARN("Tkhd has no enough data! ");
        return 0;
    }
    const uint32_t size = Mp4Be32(p);
    if (size > static_cast<uint32_t>(length))
        return length;
    // The ID follows the two times: at 8 + 4 + 4 + 4 = 20 in version 0, and 8 bytes later where
    // both times are 64-bit. The duration behind it widens by 4 more, which makes up the 12 of the
    // matrix.
    m_trackId = Mp4Be32(p + 20 + (later != 0 ? 8 : 0));
    const uint8_t* matrix = p + 48 + later;
    const double a = Fixed16ToDouble(Mp4Be32(matrix));
    const double b = Fixed16ToDouble(Mp4Be32(matrix + 4));
    const double c = Fixed16ToDouble(Mp4Be32(matrix + 12));
    const double d = Fixed16ToDouble(Mp4Be32(matrix + 16));
    // Dividing by the length of each matrix column removes scaling before the angle is taken. A
    // quarter turn with a = 0, b = 1, c = -1, d = 0 gives atan2(1, 0) = 90; with b = -1 and c = 1
    // it gives -90, stored as 270. A column of zeros has no direction and leaves m_rotation
    // untouched.
    const double sb = std::sqrt(b * b + d * d);
    const double sa = std::sqrt(a * a + c * c);
    if (sa > 0 && sb > 0) {
        double angle = std::atan2(b / sb, a / sa) * 180.0 / kPi;
        if (angle < 0)
            angle += 360.0;
        m_rotation = angle;
    }
    return static_cast<int>(size);
}

void CTrackBox::ParseEdts(const uint8_t* trak, int length)
{
    // The edit box is a direct child of the track box; its children are
    // walked by their sizes, so that bytes inside other boxes are never
    // taken for one.
    auto child = [](const uint8_t* p, int length, uint32_t type, int* childLength) -> const uint8_t* {
        // The first child starts behind the parent's own 8-byte header.
        int pos = 8;
        while (length - pos >= 8) {
            uint32_t size = Mp4Be32(p + pos);
            if (size == 0)
                size = static_cast<uint32_t>(length - pos);
            // A child that is smaller than a header or larger than its parent ends the search, so
            // a returned child lies wholly inside the parent and each step moves forward.
            if (size < 8 || size > static_cast<uint32_t>(length - pos))
                return nullptr;
            if (Mp4Be32(p + pos + 4) == type) {
                *childLength = static_cast<int>(size);
                return p + pos;
            }
            pos += static_cast<int>(size);
        }
        return nullptr;
    };
    int edtsLength = 0;
    const uint8_t* edts = child(trak, length, Mp4Tag("edts"), &edtsLength);
    int elstLength = 0;
    const uint8_t* elst = edts != nullptr ? child(edts, edtsLength, Mp4Tag("elst"), &elstLength) : nullptr;
    if (elst != nullptr)
        ParseElst(elst, elstLength);
}

void CTrackBox::ParseElst(const uint8_t* p, int length)
{
    // Only the start of the edit list is followed: a first empty edit
    // (media time -1) delays the track, and the first media edit's start
    // is where presentation begins. Later edits are not applied.
    if (length < 16)
        return;
    const int version = p[8];
    // An entry is a duration, a media time and a 4-byte rate: 8 + 8 + 4 = 20 bytes in version 1, 4
    // + 4 + 4 = 12 in version 0.
    const int width = version == 1 ? 20 : 12;
    const uint64_t count = Mp4Be32(p + 12);
    // The claimed count is held to what the box has room for: 40 bytes of version 0 leave (40 -
    // 16) / 12 = 2 entries.
    const uint64_t fit = static_cast<uint64_t>(length - 16) / static_cast<uint64_t>(width);
    const uint64_t usable = std::min<uint64_t>({count, fit, 2});
    for (uint64_t i = 0; i < usable; ++i) {
        const uint8_t* e = p + 16 + i * static_cast<uint64_t>(width);
        const uint64_t duration = version == 1 ? Mp4Be64(e) : Mp4Be32(e);
        // The version 0 value passes through int32_t so that 0xFFFFFFFF is widened to -1 and
        // recognised as an empty edit.
        const int64_t mediaTime =
            version == 1 ? static_cast<int64_t>(Mp4Be64(e + 8)) : static_cast<int32_t>(Mp4Be32(e + 4));
        if (mediaTime == -1) {
            // This duration counts in the movie's timescale, unlike the media time below;
            // PrepareSamples converts it. Widening to 128 bits keeps a huge unsigned duration
            // positive until it is clamped.
            if (i == 0)
                m_emptyEdit = ClampTime(static_cast<__int128>(duration));
            continue;
        }
        // A media time below -1 is not taken over, but it still ends the loop like a real media
        // edit.
        if (mediaTime >= 0)
            m_mediaStart = ClampTime(mediaTime);
        break;
    }
}

// Expects "mdhd", "hdlr" and "minf" in this order, each searched for behind the one before. The
// handler has to be read before the sample tables because the "stsd" parser is told the track
// type. Answers the offset behind "minf", or 0 when one of the three is not found.
int CTrackBox::ParseMdia(const uint8_t* p, int length)
{
    if (length < 8) {
        FRONT_WARN("Mdia box has no emough data! nSize:%d,header:%d", length, 8);
        return 0;
    }
    const uint32_t size = Mp4Be32(p);
    if (Mp4Be32(p + 4) != Mp4Tag("mdia") || size > static_cast<uint32_t>(length) || size < 8) {
        FRONT_WARN("trak box has a error tag! %x", Mp4Be32(p + 4));
        return 0;
    }
    length = static_cast<int>(size);
    int pos = 0;
    const int mdhd = FindFourCC(Mp4Tag("mdhd"), p, length);
    if (mdhd < 0) {
        FRONT_WARN("No mdhd Box! ");
        return 0;
    }
    // The result is not needed: a header too short to read leaves the times as they were, and the
    // walk goes on by the box's size.
    ParseMdhd(p + mdhd, length - mdhd);
    pos = mdhd + BoxSpan(p, mdhd, length);
    if (pos >= length) {
        FRONT_WARN("No hdlr Box! ");
        return 0;
    }
    const int hdlr = FindFourCC(Mp4Tag("hdlr"), p + pos, length - pos);
    if (hdlr < 0) {
        FRONT_WARN("No hdlr Box! ");
        return 0;
    }
    ParseHdlr(p + pos + hdlr, length - pos - hdlr);
    // `hdlr` is relative to the old `pos`, so BoxSpan gets the sum while `pos` itself moves by
    // offset plus span.
    pos += hdlr + BoxSpan(p, pos + hdlr, length);
    if (pos >= length) {
        FRONT_WARN("No minf Box! ");
        return 0;
    }
    const int minf = FindFourCC(Mp4Tag("minf"), p + pos, length - pos);
    if (minf < 0) {
        FRONT_WARN("No minf Box! ");
        return 0;
    }
    pos += minf;
    ParseMinf(p + pos, length - pos);
    return pos + BoxSpan(p, pos, length);
}

int CTrackBox::ParseMdhd(const uint8_t* p, int length)
{
    if (length <= 34) {
        FRONT_WARN("Mdhd has no enough data! ");
        return 0;
    }
    // The check above is enough for version 0, whose fields end at byte 28; the 64-bit fields of
    // version 1 reach byte 40.
    if (p[8] == 1 && length < 44) {
        FRONT_WARN("Mdhd has no enough data! ");
        return 0;
    }
    const Mp4HeaderTimes times = ReadMp4HeaderTimes(p);
    m_creationTime = times.creationTime;
    m_timescale = times.timescale;
    // In media units for now; PrepareSamples replaces it with whole seconds summed from "stts".
    // The times are kept even when the size check below fails.
    m_duration = times.duration;
    const uint32_t size = Mp4Be32(p);
    if (size > static_cast<uint32_t>(length)) {
        FRONT_WARN("mdhd box has too much size! %x", size);
        return 0;
    }
    return static_cast<int>(size);
}

int CTrackBox::ParseHdlr(const uint8_t* p, int length)
{
    if (length < 32) {
        FRONT_WARN("Hdlr has no enough data! ");
        return 0;
    }
    // The handler type stands behind the box header, version and flags, and one 4-byte field: 8 +
    // 4 + 4 = 16. A handler not listed here leaves m_trackType unchanged.
    const uint32_t handler = Mp4Be32(p + 16);
    if (handler == Mp4Tag("vide"))
        m_trackType = TRACK_VIDEO;
    else if (handler == Mp4Tag("soun"))
        m_trackType = TRACK_AUDIO;
    else if (handler == Mp4Tag("hint"))
        m_trackType = TRACK_HINT;
    return static_cast<int>(std::min<uint32_t>(Mp4Be32(p), static_cast<uint32_t>(length)));
}

int CTrackBox::ParseMinf(const uint8_t* p, int length)
{
    if (length < 8) {
        FRONT_WARN("Minf box has no emough data! nSize:%d,header:%d", length, 8);
        return 0;
    }
    const uint32_t size = Mp4Be32(p);
    if (Mp4Be32(p + 4) != Mp4Tag("minf")) {
        FRONT_WARN("trak box has a error tag! %x", Mp4Be32(p + 4));
        return 0;
    }
    if (size > static_cast<uint32_t>(length) || size < 8) {
        FRONT_WARN("trak box has too much data! %x", size);
        return 0;
    }
    const int stbl = FindFourCC(Mp4Tag("stbl"), p, static_cast<int>(size));
    if (stbl < 0) {
        FRONT_WARN("No stbl Box! ");
        return 0;
    }
    return stbl + ParseStbl(p + stbl, static_cast<int>(size) - stbl);
}

int CTrackBox::ParseStbl(const uint8_t* p, int length)
{
    if (length < 8) {
        FRONT_WARN("Stbl box has no emough data! nSize:%d,headerlen:%d", length, 8);
        return 0;
    }
    const uint32_t size = Mp4Be32(p);
    if (Mp4Be32(p + 4) != Mp4Tag("stbl")) {
        FRONT_WARN("trak box has a error tag! %x", Mp4Be32(p + 4));
        return 0;
    }
    if (size > static_cast<uint32_t>(length) || size < 8) {
        FRONT_WARN("trak box has too much size! %x", size);
        return 0;
    }
    // The walk sees only the children, so the 8-byte header is taken off before it and added back
    // to the bytes consumed.
    return WalkSampleTable(p + 8, static_cast<int>(size) - 8) + 8;
}

// Parses the tables side by side in whatever order they stand. A repeated table replaces the
// earlier one, cursor included, because each match starts with a new object.
int CTrackBox::WalkSampleTable(const uint8_t* p, int length)
{
    int pos = 0;
    while (length - pos >= 8) {
        const uint8_t* box = p + pos;
        const unsigned left = static_cast<unsigned>(length - pos);
        const uint32_t type = Mp4Be32(box + 4);
        uint32_t size = Mp4Be32(box);
        // A size of 0 reaches to the end of the parent; one smaller than a
        // box header cannot be stepped over and ends the walk.
        if (size == 0)
            size = left;
        if (size < 8)
            break;
        // Signed and 64 bits wide, so it holds both the -1 that the "stsd" parser may answer and
        // any 32-bit box size.
        int64_t used = 0;
        try {
            if (type == Mp4Tag("stco") || type == Mp4Tag("co64")) {
                m_stco.reset(new CStcoBox());
                used = m_stco->Parse(box, left, type == Mp4Tag("co64") ? 8 : 4);
            } else if (type == Mp4Tag("stsc")) {
                m_stsc.reset(new CStscBox());
                used = m_stsc->Parse(box, left);
            } else if (type == Mp4Tag("stsd")) {
                m_stsd.reset(new CStsdBox());
                used = m_stsd->Parse(box, left, m_trackType);
            } else if (type == Mp4Tag("stss")) {
                m_stss.reset(new CStssBox());
                used = m_stss->Parse(box, left);
                // This stays set after FreeCursorBoxes has dropped m_stss itself.
                m_hadStss = true;
            } else if (type == Mp4Tag("stts")) {
                m_stts.reset(new CSttsBox());
                used = m_stts->Parse(box, left);
            } else if (type == Mp4Tag("ctts")) {
                m_ctts.reset(new CCttsBox());
                used = m_ctts->Parse(box, left);
            } else if (type == Mp4Tag("stsz")) {
                m_stsz.reset(new CStszBox());
                used = m_stsz->Parse(box, left);
            } else {
                used = size;
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory ends the walk but not the track: the tables read before it
            // remain in use.
            break;
        }
        // A table parse that consumed less than a header would stand still.
        if (used < 8)
            used = size;
        // A box that claims more than its parent holds ends the walk exactly at the parent's end.
        if (used > static_cast<int64_t>(left))
            used = left;
        pos += static_cast<int>(used);
    }
    return pos;
}

void CTrackBox::PrepareSamples()
{
    // Whole seconds, rounded down. Without a timescale or an "stts" table it is 0.
    m_duration = m_timescale != 0 && m_stts ? m_stts->GetTotalDuration() / m_timescale : 0;
    int64_t count = m_stts ? m_stts->GetTotalSamples() : 0;
    int64_t sizes = m_stsz ? m_stsz->GetSampleCount() : 0;
    // Has to be set before ChunkFrames is asked, which decides by it.
    m_encodeType = m_stsd ? m_stsd->EncodeType() : 0;
    if (ChunkFrames())
        sizes = m_stco ? m_stco->EntryCount() : 0;
    // The shorter table limits the track: 100 samples in "stts" and 90 sizes make 90 frames. For
    // chunk frames the number of chunks takes the place of the sizes.
    count = std::min(count, sizes);
    count = std::max<int64_t>(0, std::min(count, m_maxFrames));
    // One less than INT32_MAX leaves room for the sample number that stands one past the last
    // frame.
    m_frameCount = static_cast<int>(std::min<int64_t>(count, INT32_MAX - 1));
    // Items are made as samples are delivered, so a table that claims more
    // samples than it delivers costs no memory.
    m_items.clear();
    // Loads the first sync sample number; GetCurFrame fetches the next one each time a sample
    // matches it.
    if (m_stss)
        m_nextSync = m_stss->GetCurItem();
    m_sampleNumber = 1;
    m_encodeType = m_stsd ? m_stsd->EncodeType() : 0;
    // Composition offsets belong to pictures; audio and chunk frames keep
    // one time.
    if (m_trackType != TRACK_VIDEO)
        m_ctts.reset();
    m_decodeShift = m_ctts ? m_ctts->DecodeShift() : 0;
    __int128 empty = 0;
    // Converts the delay from movie to media units: 500 at a movie timescale of 1000 becomes 24000
    // at a media timescale of 48000. With a media start of 1024 the offset is then 22976. The
    // product can exceed 64 bits, hence the wide type.
    if (m_emptyEdit != 0 && m_movieTimescale != 0)
        empty = static_cast<__int128>(m_emptyEdit) * m_timescale / m_movieTimescale;
    m_timeOffset = ClampTime(empty - m_mediaStart);
}

int64_t CTrackBox::TicksToMs(int64_t ticks) const
{
    if (m_timescale == 0)
        return 0;
    // Rounded down, so that times before 0 keep their order too.
    const __int128 scaled = static_cast<__int128>(ticks) * 1000;
    // Division truncates towards 0, so a negative time with a remainder needs one step down: -1
    // tick at 90000 would give 0 and becomes -1 ms.
    __int128 ms = scaled / m_timescale;
    if (scaled % m_timescale != 0 && scaled < 0)
        --ms;
    return static_cast<int64_t>(ms);
}

// True when a whole chunk, not a single sample, makes one frame. PrepareSamples counts frames by
// this and GetCurFrame reads by it, so both have to see the same answer. Except for IMA ADPCM it
// depends on m_stsz, which FreeCursorBoxes drops.
bool CTrackBox::ChunkFrames() const
{
    if (m_trackType != TRACK_AUDIO)
        return false;
    if (m_encodeType == Media::Audio::kImaAdpcm)
        return true;
    // Samples of one common size are the codec's own samples where they are
    // this small (G.711, and PCM or the like of a codec not known here, one
    // sample of every channel): no frames, the chunk is.
    constexpr uint32_t kLargestSampleSize = 8;
    const uint32_t common = m_stsz ? m_stsz->GetCommonSize() : 0;
    return common != 0 && (m_encodeType == Media::Audio::kG711A || (m_encodeType == 0 && common <= kLargestSampleSize));
}

// Decoding time in milliseconds of the frame GetCurFrame would deliver next, without moving a
// cursor. The formula has to stay the same as the one for decodeMs there.
int64_t CTrackBox::GetNextSampleTime() const
{
    return TicksToMs(ClampTime(static_cast<__int128>(m_decodeTime) - m_decodeShift + m_timeOffset)) + m_moveMs;
}

// The same time for a decode time of 0, but without m_moveMs.
int64_t CTrackBox::FirstDecodeTime() const
{
    return TicksToMs(ClampTime(static_cast<__int128>(m_timeOffset) - m_decodeShift));
}

// Adds room for bytes that go with a sample besides its own: 7 for audio, the codec data for
// video. Once the track is exhausted m_stsz is gone and the largest size counts as 0.
int64_t CTrackBox::GetLargestFrame() const
{
    const int64_t largest = m_stsz ? m_stsz->GetLargest() : 0;
    if (m_trackType == TRACK_AUDIO)
        return largest + 7;
    if (m_trackType == TRACK_VIDEO)
        return largest + CodecLength();
    return largest;
}

void CTrackBox::FillFormat(FrameRecord* frame) const
{
    frame->streamType = STREAM_TYPE_MP4;
    if (m_trackType == TRACK_VIDEO) {
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->width = m_stsd ? m_stsd->Width() : 0;
        frame->height = m_stsd ? m_stsd->Height() : 0;
        frame->deinterlace = 2;
        if (m_rotation != 0) {
            // Rounded because the angle comes from floating-point arithmetic. Only exact quarter
            // turns have a code; 45 degrees, for example, is reported as 0.
            const int angle = static_cast<int>(std::lround(m_rotation));
            frame->rotationangle = angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0;
        }
    } else if (m_trackType == TRACK_AUDIO) {
        frame->frameType = FRAME_TYPE_AUDIO;
        frame->samplespersec = m_stsd ? m_stsd->SamplesPerSec() : 0;
        frame->bitspersample = m_stsd ? m_stsd->BitsPerSample() : 0;
        frame->channels = m_stsd ? m_stsd->Channels() : 0;
    }
    frame->encodeType = m_encodeType;
}

// Drops the tables only sequential reading needs. m_stsd stays because FillFormat reads it for
// GetFrameByIndex, which goes on working from m_items.
void CTrackBox::FreeCursorBoxes()
{
    m_stco.reset();
    m_stts.reset();
    m_stss.reset();
    m_stsz.reset();
    m_stsc.reset();
    m_ctts.reset();
}

// Delivers the next frame and answers 0, or 17 at the end of the track; a missing table or a track
// that is neither video nor audio gives LQ_BAD_PARAMETER. Each delivery takes entries from several
// cursors, so skipping or repeating one read would shift all later frames.
int CTrackBox::GetCurFrame(FrameRecord* frame, LQIndexEntry* entry)
{
    if (m_exhausted)
        return 17;
    if (!m_stsd || !m_stts || !m_stsz || !m_stco || !m_stsc) {
        FRONT_WARN("Lost Box %p, %p, %p, %p, %p", static_cast<void*>(m_stsd.get()), static_cast<void*>(m_stts.get()),
                   static_cast<void*>(m_stsz.get()), static_cast<void*>(m_stco.get()),
                   static_cast<void*>(m_stsc.get()));
        return LQ_BAD_PARAMETER;
    }
    FillFormat(frame);
    if (m_trackType != TRACK_VIDEO && m_trackType != TRACK_AUDIO) {
        frame->frameType = FRAME_TYPE_DATA;
        FRONT_DEBUG("Frmaetype is Data");
        return LQ_BAD_PARAMETER;
    }
    if (m_sampleNumber > m_frameCount) {
        // Has to be set together with freeing the tables: later calls then answer 17 instead of
        // reporting lost boxes.
        m_exhausted = true;
        FreeCursorBoxes();
        FRONT_DEBUG("samplesize is -1");
        return 17;
    }
    int64_t size = m_stsz->GetCurItem();
    if (size < 0) {
        m_exhausted = true;
        FreeCursorBoxes();
        FRONT_DEBUG("samplesize is -1");
        return 17;
    }
    // The time is taken before "stts" advances m_decodeTime, so it is the start of this sample,
    // not its end.
    const int64_t decodeTicks = ClampTime(static_cast<__int128>(m_decodeTime) - m_decodeShift + m_timeOffset);
    const int64_t decodeMs = TicksToMs(decodeTicks) + m_moveMs;
    int64_t presentMs = decodeMs;
    // The shift inside decodeTicks is added back before the sample's own offset. With a smallest
    // offset of -512 the shift is 512: a sample at 0 with offset 1024 decodes at -512 and is shown
    // at 1024, 1536 ticks later.
    if (m_ctts && !ChunkFrames())
        presentMs =
            TicksToMs(ClampTime(static_cast<__int128>(decodeTicks) + m_decodeShift + m_ctts->GetCurItem())) + m_moveMs;
    // A table whose offsets lie below the shift taken from them is damaged:
    // such a picture is shown as it is decoded.
    const int32_t compositionOffset = ClampToInt32(std::max<int64_t>(0, presentMs - decodeMs));
    const int32_t timestamp = ClampToInt32(decodeMs + compositionOffset);
    int64_t position = 0;
    int64_t thisDelta = 0;
    if (ChunkFrames()) {
        // IMA ADPCM: one frame per chunk, covering exactly the chunk's samples.
        // The size read above is the chunk's first sample.
        // A chunk claims its sample count; the tables running out ends it.
        const int64_t samples = std::min<int64_t>(m_stsc->GetCurItem(), 1 << 24);
        // Takes one delta for each sample but one size fewer, as the first was read above: three
        // samples of 100 bytes give 100 + 100 + 100 = 300. A count of -1 from "stsc" skips the
        // loop.
        for (int64_t i = 0; i < samples; ++i) {
            const int64_t delta = m_stts->GetCurItem();
            if (delta < 0)
                break;
            m_decodeTime += static_cast<uint64_t>(delta);
            if (i == 0)
                continue;
            const int64_t s = m_stsz->GetCurItem();
            if (s < 0)
                break;
            size += s;
        }
        position = m_stco->GetCurItem();
    } else {
        thisDelta = m_stts->GetCurItem();
        if (thisDelta > 0)
            m_decodeTime += static_cast<uint64_t>(thisDelta);
        // Calendar time is the creation time plus the whole seconds of the timestamp; a timestamp
        // before 0 counts as 0.
        SetDate(frame, Mp4TimeToDate(static_cast<uint32_t>(std::max(0, timestamp) / 1000) + m_creationTime));
        // Samples lie back to back in a chunk, so an offset is fetched only when the chunk is used
        // up. A chunk at 1000 with sizes 100, 200 and 50 places its samples at 1000, 1100 and
        // 1300.
        if (m_chunkTaken >= m_chunkSamples) {
            // Chunks that hold no sample are passed over.
            int guard = 0;
            // Both cursors move together so that count and offset belong to the same chunk. The
            // guard bounds the loop when a table lists nothing but empty chunks.
            do {
                m_chunkSamples = m_stsc->GetCurItem();
                m_nextPosition = m_stco->GetCurItem();
            } while (m_chunkSamples == 0 && m_nextPosition >= 0 && ++guard < 1024);
            m_chunkTaken = 0;
        }
        position = m_nextPosition;
        // An offset near the top of the 64-bit range (a damaged "co64"
        // entry) leaves no place for the next sample: it has none (-1).
        if (m_nextPosition >= 0)
            m_nextPosition = m_nextPosition <= INT64_MAX - size ? m_nextPosition + size : -1;
        ++m_chunkTaken;
    }
    // Besides fitting the record's 32-bit fields, this keeps the top bit clear for kSyncFlag.
    if (size > INT32_MAX)
        size = INT32_MAX;
    frame->frameLength = static_cast<int32_t>(size);
    frame->bodyLength = static_cast<int32_t>(size);
    frame->timestamp = timestamp;
    frame->compositionOffset = compositionOffset;
    frame->sequence = m_sampleNumber;
    entry->bodyFilePos = position;
    entry->frameFilePos = position;

    uint32_t itemSize = static_cast<uint32_t>(size) & ~kSyncFlag;
    if (m_trackType == TRACK_VIDEO) {
        // Whole frames per second from one delta: 90000 / 3000 = 30. A delta longer than a second
        // gives 0, which the callers replace with 25.
        auto rateOf = [this](int64_t delta) { return delta > 0 ? static_cast<int>(m_timescale / delta) : 25; };
        if (m_encodeType == Media::Video::kMjpeg) {
            frame->subType = FRAME_SUBTYPE_MVQ_KEY;
            frame->rate = rateOf(thisDelta);
            if (frame->rate == 0)
                frame->rate = 25;
        } else if (m_stss) {
            // After the last sync sample m_nextSync is 0, which no sample number equals, so all
            // later samples are P frames and keep the last rate.
            if (static_cast<uint32_t>(m_sampleNumber) != m_nextSync) {
                frame->subType = FRAME_SUBTYPE_P;
                frame->rate = m_lastRate;
            } else {
                frame->subType = FRAME_SUBTYPE_I;
                itemSize |= kSyncFlag;
                m_nextSync = m_stss->GetCurItem();
                // The rate is averaged over the samples up to the next sync sample; the last sync
                // sample has only its own delta. With syncs at 1 and 31, a timescale of 90000 and
                // deltas of 3003, 30 * 90000 / 90090 = 29.97 rounds to 30.
                const int64_t end = m_nextSync != 0 ? m_nextSync : m_sampleNumber + 1;
                const int64_t samples = end - m_sampleNumber;
                const int64_t duration = m_stts->GetDurationByIndex(m_sampleNumber, end);
                int rate = 0;
                if (duration > 0) {
                    const float r = static_cast<float>(samples) * static_cast<float>(m_timescale) /
                                    static_cast<float>(duration);
                    // A rate no int holds comes from damaged tables: the default then.
                    if (r < 2147483520.0f)
                        rate = static_cast<int>(std::floor(r + 0.5f));
                }
                frame->rate = rate != 0 ? rate : 25;
                m_lastRate = frame->rate;
            }
        } else {
            // Without an "stss" table every sample is a sync sample.
            frame->subType = FRAME_SUBTYPE_I;
            itemSize |= kSyncFlag;
            frame->rate = rateOf(thisDelta);
            if (frame->rate == 0)
                frame->rate = 25;
        }
    }
    try {
        // Items are indexed by the sample number itself, which starts at 1, so slot 0 is never
        // filled by a delivery.
        if (m_items.size() <= static_cast<size_t>(m_sampleNumber))
            m_items.resize(static_cast<size_t>(m_sampleNumber) + 1);
        SampleItem& item = m_items[static_cast<size_t>(m_sampleNumber)];
        item.subType = frame->subType;
        item.rate = frame->rate;
        item.position = position;
        item.size = itemSize;
        item.timestamp = timestamp;
        item.compositionOffset = compositionOffset;
        // The order of these seven values must match the way GetFrameByIndex reads them back.
        const int32_t date[7] = {frame->year, frame->month, frame->day, frame->hour,
                                 frame->minute, frame->second, frame->millisecond};
        std::memcpy(item.date, date, sizeof date);
    } catch (const std::bad_alloc&) {
        // The frame is still delivered; it cannot be read back by index.
    }
    ++m_sampleNumber;
    return 0;
}

// Answers a frame GetCurFrame has already delivered, by its sample number. It touches no cursor,
// so it can be mixed with sequential reading and still works after the track is exhausted.
int CTrackBox::GetFrameByIndex(int number, Mp4FrameSlot* slot)
{
    if (number < 0 || number > m_frameCount) {
        FRONT_WARN("index is invailed [%d] ", number);
        return 17;
    }
    // A number within the frame count that has not been delivered yet has no item and also ends
    // here, with 16.
    if (slot == nullptr || static_cast<size_t>(number) >= m_items.size()) {
        FRONT_WARN("pFrameInfo is NULL ");
        return 16;
    }
    FrameRecord* frame = &slot->frame;
    frame->sequence = number;
    FillFormat(frame);
    if (m_trackType != TRACK_VIDEO && m_trackType != TRACK_AUDIO) {
        frame->frameType = FRAME_TYPE_DATA;
        FRONT_DEBUG("FrameType is data");
        return LQ_BAD_PARAMETER;
    }
    const SampleItem& item = m_items[static_cast<size_t>(number)];
    slot->entry.bodyFilePos = item.position;
    slot->entry.frameFilePos = item.position;
    // Without the mask a sync sample would come back with a negative length.
    frame->bodyLength = static_cast<int32_t>(item.size & ~kSyncFlag);
    frame->frameLength = frame->bodyLength;
    frame->timestamp = item.timestamp;
    frame->compositionOffset = item.compositionOffset;
    frame->year = item.date[0];
    frame->month = item.date[1];
    frame->day = item.date[2];
    frame->hour = item.date[3];
    frame->minute = item.date[4];
    frame->second = item.date[5];
    frame->millisecond = item.date[6];
    if (m_trackType == TRACK_VIDEO) {
        frame->subType = item.subType;
        frame->rate = item.rate;
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
