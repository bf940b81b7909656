/*
 * Reads the sample tables of an MP4 track and its sample description from memory. The table
 * parsers clear their state, check the stated entry count against the bytes at hand, copy the
 * big-endian entries into vectors and answer how many bytes the box takes up. After that,
 * GetCurItem hands out one value a call and moves a cursor that only another Parse sets back.
 * CStsdBox works differently: it maps the type of the first sample entry to a codec number through
 * the tag tables, then lets the boxes inside that entry correct the number and supply the codec
 * data.
 */
#include "FileAnalzyer/MP4/StblBoxes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FileAnalzyer/FrontEndLog.h"
#include "MediaVocabulary.h"
#include "codec/NalSample.h"

namespace Tavemo {
namespace Lindqual {

namespace {

using Baskel::LOG_DEBUG;

// Allocates n entries; false (the vector left empty) when memory fails.
template <class T>
bool Allocate(std::vector<T>& v, uint64_t n)
{
    // Turns a failed allocation into a plain answer, so the Parse methods can give up on the box
    // and report its whole length instead of letting the exception out.
    try {
        v.assign(static_cast<size_t>(n), T());
        return true;
    } catch (const std::bad_alloc&) {
        v.clear();
        return false;
    }
}

// The table frame shared by "stss" and "stts": an entry count at byte 12 and
// entries of `width` bytes from byte 16. Answers the bytes consumed; *count
// becomes the number of entries that may be read (0 when they do not fit).
unsigned TableCount(const uint8_t* box, unsigned length, unsigned width, const char* name, uint64_t* count)
{
    *count = 0;
    // Needs length to be at least 16, or length - 16 wraps around; the callers return early on 15
    // bytes or fewer.
    uint64_t n = Mp4Be32(box + 12);
    const uint32_t size = Mp4Be32(box);
    unsigned answer = std::min<uint32_t>(size, length);
    // A box cut short keeps the whole entries that are there. With 50 bytes and a width of 8, (50
    // - 16) / 8 gives 4 entries and the last 2 bytes are ignored.
    if (size > length) {
        n = (length - 16) / width;
        answer = length;
    }
    // On failure *count is still 0, so the caller allocates an empty table and its GetCurItem
    // behaves as if the table had no entries.
    if (!EntriesFit(n, width, length - 16)) {
        FRONT_WARN("%s box is error！", name);
        return length;
    }
    *count = n;
    return answer;
}

// Reads one descriptor tag and its expandable length (7 bits a byte, at most
// four bytes) at *pos; false when it runs past the end.
bool ReadDescriptor(const uint8_t* p, int length, int* pos, int* tag, uint32_t* size)
{
    // *pos moves even when the read fails halfway, so a caller has to stop at false and not try
    // again from there.
    if (*pos >= length)
        return false;
    *tag = p[(*pos)++];
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (*pos >= length)
            return false;
        const uint8_t b = p[(*pos)++];
        // The high bit of a byte says that another one follows. The bytes 81 05 give (1 << 7) | 5
        // = 133, and 80 80 80 22 give 34, since leading 80 bytes only pad.
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
            break;
    }
    *size = value;
    return true;
}

// One row from a key found in the file to a codec number. Video and audio numbers are separate
// sets: 9 is the type of "m2v1" among the video rows and of "ima4" among the audio rows, so a
// number means something only together with the track type.
struct TagRow {
    uint32_t key;
    int encodeType;
};

// Keys are compared as whole 32-bit values, so case counts; that is why "h263" and "H263" both
// have a row.
const TagRow kVideoEntryTypes[] = {
    {Mp4Tag("jpeg"), 3}, {Mp4Tag("mjpa"), 3}, {Mp4Tag("dmb1"), 3}, {Mp4Tag("mjpb"), 3},
    {Mp4Tag("mp4v"), 1}, {Mp4Tag("DIVX"), 1}, {Mp4Tag("XVID"), 1}, {Mp4Tag("3IV2"), 1},
    {Mp4Tag("h263"), 35}, {Mp4Tag("s263"), 35}, {Mp4Tag("H263"), 35},
    {Mp4Tag("hev1"), 12}, {Mp4Tag("hvc1"), 12},
    {Mp4Tag("avc1"), 4}, {Mp4Tag("ai5p"), 4}, {Mp4Tag("ai5q"), 4}, {Mp4Tag("ai52"), 4}, {Mp4Tag("ai53"), 4},
    {Mp4Tag("ai55"), 4}, {Mp4Tag("ai56"), 4}, {Mp4Tag("ai1p"), 4}, {Mp4Tag("ai1q"), 4}, {Mp4Tag("ai12"), 4},
    {Mp4Tag("ai13"), 4}, {Mp4Tag("ai15"), 4}, {Mp4Tag("ai16"), 4}, {Mp4Tag("AVin"), 4}, {Mp4Tag("aivx"), 4},
    {Mp4Tag("rv64"), 4},
    {Mp4Tag("m2v1"), 9}, {Mp4Tag("hdv1"), 9}, {Mp4Tag("hdv2"), 9}, {Mp4Tag("hdv3"), 9}, {Mp4Tag("hdv4"), 9},
    {Mp4Tag("hdv5"), 9}, {Mp4Tag("hdv6"), 9}, {Mp4Tag("hdv7"), 9}, {Mp4Tag("hdv8"), 9}, {Mp4Tag("hdv9"), 9},
    {Mp4Tag("hdva"), 9}, {Mp4Tag("mx5n"), 9}, {Mp4Tag("mx5p"), 9}, {Mp4Tag("mx4n"), 9}, {Mp4Tag("mx4p"), 9},
    {Mp4Tag("mx3n"), 9}, {Mp4Tag("mx3p"), 9}, {Mp4Tag("xd51"), 9}, {Mp4Tag("xd54"), 9}, {Mp4Tag("xd55"), 9},
    {Mp4Tag("xd59"), 9}, {Mp4Tag("xd5a"), 9}, {Mp4Tag("xd5b"), 9}, {Mp4Tag("xd5c"), 9}, {Mp4Tag("xd5d"), 9},
    {Mp4Tag("xd5e"), 9}, {Mp4Tag("xd5f"), 9}, {Mp4Tag("xdv1"), 9}, {Mp4Tag("xdv2"), 9}, {Mp4Tag("xdv3"), 9},
    {Mp4Tag("xdv4"), 9}, {Mp4Tag("xdv5"), 9}, {Mp4Tag("xdv6"), 9}, {Mp4Tag("xdv7"), 9}, {Mp4Tag("xdv8"), 9},
    {Mp4Tag("xdv9"), 9}, {Mp4Tag("xdva"), 9}, {Mp4Tag("xdvb"), 9}, {Mp4Tag("xdvc"), 9}, {Mp4Tag("xdvd"), 9},
    {Mp4Tag("xdve"), 9}, {Mp4Tag("xdvf"), 9}, {Mp4Tag("xdhd"), 9}, {Mp4Tag("xdh2"), 9}, {Mp4Tag("AVmp"), 9},
    {Mp4Tag("mp2v"), 9},
    {Mp4Tag("mjp2"), 6},
    {Mp4Tag("3IVD"), 39},
};

// The key written as a number contains a zero byte, so it is not a tag of four printable
// characters like the others.
const TagRow kAudioEntryTypes[] = {
    {Mp4Tag("mp4a"), 26}, {Mp4Tag("ac-3"), 49}, {Mp4Tag("sac3"), 49}, {Mp4Tag("ima4"), 9},
    {Mp4Tag("samr"), 15}, {Mp4Tag("sawb"), 15}, {Mp4Tag(".mp2"), 31}, {Mp4Tag(".mp3"), 33},
    {0x5500736Du, 33},    {Mp4Tag("alaw"), 14},
};

// Keys here are the 16-bit format tags that follow "ms" or "TS" in a sample entry type. The
// numbers agree with kAudioEntryTypes: 0x0055 gives 33, as ".mp3" does.
const TagRow kAudioFormatTags[] = {
    {0x0011, 9}, {0x0069, 9}, {0x706D, 26}, {0x4143, 26}, {0x00FF, 26}, {0x1600, 26},
    {0xA106, 26}, {0x0050, 31}, {0x0055, 33}, {0x2000, 49},
};

// Keys are object type indications from an esds box, in decimal. 105 and 107 say MPEG audio but
// not which layer, hence the pending value in place of a codec number.
const TagRow kAudioObjectTypes[] = {
    {102, 26}, {103, 26}, {104, 26}, {105, kMpegAudioLayerPending}, {107, kMpegAudioLayerPending},
};

// Gives the same numbers as kVideoEntryTypes: 33 maps to 4 like "avc1", 96 to 9 like "m2v1". An
// object type without a row leaves the codec of the sample entry in force.
const TagRow kVideoObjectTypes[] = {
    {32, 1}, {33, 4}, {96, 9}, {97, 9}, {98, 9}, {99, 9}, {100, 9}, {101, 9}, {108, 3}, {110, 3},
};

// N comes from the array itself, so a row can be added to a table without keeping a count in step.
template <size_t N>
int Lookup(const TagRow (&rows)[N], uint32_t key)
{
    for (const TagRow& row : rows)
        if (row.key == key)
            return row.encodeType;
    // 0 means "not listed", so no row may use it as its codec number. GetHideInfo keeps the
    // earlier codec on 0, and Parse goes on to try the format tag.
    return 0;
}

}  // namespace

// Searches byte by byte instead of stepping from box to box, so it also finds a box nested inside
// another. The answer is the offset of the box's size field, four bytes before the type. The
// search starts at 4 so that this offset is never negative: a type at bytes 4 to 7 answers 0.
int FindFourCC(uint32_t type, const uint8_t* data, int length)
{
    if (data == nullptr)
        return -1;
    for (int i = 4; i + 3 < length; ++i) {
        if (Mp4Be32(data + i) == type)
            return i - 4;
    }
    return -1;
}

// ------------------------------------------------------------------ stco/co64

unsigned CStcoBox::Parse(const uint8_t* box, unsigned length, int width)
{
    // The width is 8 for 64-bit offsets; with any other value the entries are read as 32-bit ones.
    m_width = width;
    m_entries.clear();
    m_cursor = 0;
    if (length < 16) {
        FRONT_WARN("Stco has no enough data. %d ", static_cast<int>(length));
        return length;
    }
    uint64_t count = Mp4Be32(box + 12);
    const uint32_t size = Mp4Be32(box);
    unsigned answer = size;
    // The stated size runs past the data, so the count is worked out anew from what is there: 30
    // bytes with a width of 4 leave (30 - 16) / 4 = 3 offsets.
    if (size > length) {
        count = (length - 16) / static_cast<unsigned>(width);
        answer = length;
    }
    if (!EntriesFit(count, static_cast<uint64_t>(width), length - 16)) {
        FRONT_WARN("stco box error！");
        return length;
    }
    if (!Allocate(m_entries, count)) {
        FRONT_ERROR("alloc memory failed！");
        return length;
    }
    const uint8_t* p = box + 16;
    // Clearing the top bit keeps a 64-bit offset from turning negative, which leaves -1 free to
    // mean "no more chunks" in GetCurItem.
    for (uint64_t i = 0; i < count; ++i, p += width)
        m_entries[i] = width == 8 ? static_cast<int64_t>(Mp4Be64(p) & 0x7FFFFFFFFFFFFFFFull) : Mp4Be32(p);
    return answer;
}

// Answers the offset of the next chunk and steps past it, so a second call gives a different
// chunk. -1 marks an empty or used-up table.
int64_t CStcoBox::GetCurItem()
{
    if (m_entries.empty()) {
        FRONT_DEBUG("m_lsEntry is empty!");
        return -1;
    }
    if (m_cursor >= m_entries.size()) {
        FRONT_DEBUG("Stco end nIndex = %d, EntryCount = %d", static_cast<int>(m_cursor),
                    static_cast<int>(m_entries.size()));
        return -1;
    }
    return m_entries[m_cursor++];
}

// ----------------------------------------------------------------------- stsz

unsigned CStszBox::Parse(const uint8_t* box, unsigned length)
{
    m_entries.clear();
    m_cursor = 0;
    m_commonSize = 0;
    m_sampleCount = 0;
    m_largest = 0;
    // The fixed part is 20 bytes here, not 16: the common sample size stands at byte 12, ahead of
    // the count at byte 16.
    if (length < 20)
        return length;
    const uint32_t size = Mp4Be32(box);
    m_commonSize = Mp4Be32(box + 12);
    uint64_t count = Mp4Be32(box + 16);
    // With a common size the box holds no table, so the count is only what the file claims and
    // cannot be checked against the bytes of the box. m_entries stays empty, and GetCurItem has to
    // look at m_commonSize first.
    if (m_commonSize != 0) {
        m_sampleCount = static_cast<int64_t>(count);
        m_largest = m_commonSize;
        return std::min<uint32_t>(size, length);
    }
    unsigned answer = size;
    if (size > length) {
        count = (length - 20) / 4;
        answer = length;
    }
    if (!EntriesFit(count, 4, length - 20)) {
        FRONT_WARN("stsz box is error！");
        return length;
    }
    if (!Allocate(m_entries, count)) {
        FRONT_ERROR("alloc memory failed！");
        return length;
    }
    m_sampleCount = static_cast<int64_t>(count);
    for (uint64_t i = 0; i < count; ++i) {
        m_entries[i] = Mp4Be32(box + 20 + 4 * i);
        // The largest sample size is gathered while reading, so it is known without moving the
        // cursor.
        m_largest = std::max(m_largest, m_entries[i]);
    }
    return answer;
}

// The 64-bit answer holds any 32-bit size and still leaves -1 for the end. A size of 0 is an
// ordinary entry and does not end the table.
int64_t CStszBox::GetCurItem()
{
    if (m_commonSize != 0) {
        if (m_cursor >= m_sampleCount)
            return -1;
        ++m_cursor;
        return m_commonSize;
    }
    if (m_entries.empty()) {
        FRONT_WARN("m_lsEntry is empty!");
        return -1;
    }
    if (m_cursor >= static_cast<int64_t>(m_entries.size()))
        return -1;
    return m_entries[static_cast<size_t>(m_cursor++)];
}

// ----------------------------------------------------------------------- stsc

unsigned CStscBox::Parse(const uint8_t* box, unsigned length)
{
    m_entries.clear();
    m_current = 0;
    m_takenFromCurrent = 0;
    m_takenTotal = 0;
    if (length <= 15)
        return length;
    const uint32_t size = Mp4Be32(box);
    uint64_t count = Mp4Be32(box + 12);
    // An empty table is not damage: the box is stepped over by its own size and m_entries stays
    // empty.
    if (count == 0) {
        FRONT_WARN("Stsc Box Sample Count Error！");
        return std::min<uint32_t>(size, length);
    }
    unsigned answer = size;
    if (size > length) {
        count = (length - 16) / 12;
        answer = length;
    }
    if (!EntriesFit(count, 12, length - 16)) {
        FRONT_WARN("Stsc Box is Error！");
        return length;
    }
    // A box cut short may hold no whole entry at all.
    if (count == 0)
        return answer;
    if (!Allocate(m_entries, count)) {
        FRONT_ERROR("alloc memory failed！");
        return length;
    }
    // The box gives only the first chunk of each run. A run's length is the distance to the next
    // run's first chunk, so all of them are read before any length can be set: first chunks 1, 4
    // and 10 give runs of 3 and 6 chunks and an open last one.
    std::vector<uint32_t> firstChunk(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const uint8_t* p = box + 16 + 12 * i;
        firstChunk[i] = Mp4Be32(p);
        m_entries[i].samplesPerChunk = Mp4Be32(p + 4);
        m_entries[i].descriptionIndex = Mp4Be32(p + 8);
    }
    for (size_t i = 0; i + 1 < m_entries.size(); ++i)
        m_entries[i].chunks = static_cast<int64_t>(firstChunk[i + 1]) - firstChunk[i];
    // No later run ends the last one. The -1 marks it as open, and GetCurItem goes on answering
    // from it however many chunks are asked for; the caller has to know where the chunks end.
    m_entries.back().chunks = -1;
    return answer;
}

// One call stands for one chunk and answers how many samples it holds.
int64_t CStscBox::GetCurItem()
{
    if (m_entries.empty()) {
        FRONT_WARN("m_lsEntry is empty!");
        return -1;
    }
    // A run that claims no chunks (or fewer than none) is passed over.
    while (m_current + 1 < m_entries.size() && m_entries[m_current].chunks >= 0 &&
           m_takenFromCurrent >= m_entries[m_current].chunks) {
        ++m_current;
        m_takenFromCurrent = 0;
    }
    const Entry& e = m_entries[m_current];
    ++m_takenFromCurrent;
    ++m_takenTotal;
    // Steps on as soon as a run is used up. In a run of 3 chunks the third call brings
    // m_takenFromCurrent to 3 and moves m_current, while e still refers to the run just taken
    // from, so the answer below is the right one.
    if (e.chunks >= 0 && m_takenFromCurrent >= e.chunks && m_current + 1 < m_entries.size()) {
        ++m_current;
        m_takenFromCurrent = 0;
    }
    return e.samplesPerChunk;
}

// ----------------------------------------------------------------------- stss

unsigned CStssBox::Parse(const uint8_t* box, unsigned length)
{
    m_entries.clear();
    m_cursor = 0;
    if (length <= 15)
        return length;
    uint64_t count = 0;
    const unsigned answer = TableCount(box, length, 4, "stss", &count);
    // When the table did not fit, count is 0 and this leaves an empty vector.
    if (!Allocate(m_entries, count)) {
        FRONT_ERROR("alloc memory failed！");
        return length;
    }
    for (uint64_t i = 0; i < count; ++i)
        m_entries[i] = Mp4Be32(box + 16 + 4 * i);
    return answer;
}

// Sample numbers in this table start at 1, so 0 can safely say that no sync sample is left.
uint32_t CStssBox::GetCurItem()
{
    if (m_entries.empty()) {
        FRONT_WARN("m_lsEntry is empty!");
        return 0;
    }
    if (m_cursor >= m_entries.size())
        return 0;
    return m_entries[m_cursor++];
}

// ----------------------------------------------------------------------- stts

unsigned CSttsBox::Parse(const uint8_t* box, unsigned length)
{
    m_entries.clear();
    m_samplesBefore.clear();
    m_durationBefore.clear();
    m_totalSamples = 0;
    m_totalDuration = 0;
    m_current = 0;
    m_takenFromCurrent = 0;
    m_takenTotal = 0;
    if (length <= 15)
        return length;
    uint64_t count = 0;
    const unsigned answer = TableCount(box, length, 8, "Stts", &count);
    // The three vectors run in parallel and are indexed together, so if one cannot be allocated
    // all are emptied. GetDurationByIndex then stops at its check of m_entries.
    if (!Allocate(m_entries, count) || !Allocate(m_samplesBefore, count) || !Allocate(m_durationBefore, count)) {
        m_entries.clear();
        m_samplesBefore.clear();
        m_durationBefore.clear();
        FRONT_ERROR("alloc memory failed！");
        return length;
    }
    for (uint64_t i = 0; i < count; ++i) {
        m_entries[i].count = Mp4Be32(box + 16 + 8 * i);
        m_entries[i].delta = Mp4Be32(box + 20 + 8 * i);
        // The sums are stored before the entry itself is added. Entries of 3 samples of 10 and 2
        // samples of 20 give samples before 0 and 3, durations before 0 and 30, and totals of 5
        // and 70.
        m_samplesBefore[i] = m_totalSamples;
        m_durationBefore[i] = m_totalDuration;
        m_totalSamples += m_entries[i].count;
        // Widened before multiplying, as the product of two 32-bit numbers can overflow 32 bits.
        m_totalDuration += static_cast<uint64_t>(m_entries[i].count) * m_entries[i].delta;
    }
    return answer;
}

// Answers the duration of the next sample, one call a sample.
int64_t CSttsBox::GetCurItem()
{
    if (m_entries.empty()) {
        FRONT_WARN("m_lsEntry is empty!");
        return -1;
    }
    // A loop and not a single step, so that entries with a count of 0 are passed over as well.
    while (m_current < m_entries.size() && m_takenFromCurrent >= m_entries[m_current].count) {
        ++m_current;
        m_takenFromCurrent = 0;
    }
    if (m_current >= m_entries.size()) {
        if (m_takenTotal != m_totalSamples - 1)
            FRONT_WARN("stts sampleCount error!");
        return -1;
    }
    ++m_takenFromCurrent;
    ++m_takenTotal;
    return m_entries[m_current].delta;
}

// Sums the durations of samples first to end - 1, numbered from 1, and leaves the cursor of
// GetCurItem alone. With entries of 3 samples of 10 and 2 of 20, first 2 and end 5 give before(4)
// - before(1) = 50 - 10 = 40, which is 10 + 10 + 20.
int64_t CSttsBox::GetDurationByIndex(int64_t first, int64_t end) const
{
    if (m_entries.empty()) {
        FRONT_WARN("m_lsEntry is empty!");
        return -1;
    }
    if (end <= first || first < 1)
        return -1;
    // Duration of the samples before sample number n + 1 (n samples).
    auto before = [this](int64_t n) -> uint64_t {
        // Numbers past the table count as its end, so a range reaching too far gets the duration
        // up to the last sample.
        if (n >= m_totalSamples)
            return m_totalDuration;
        // The last entry whose first sample lies at or before sample n + 1.
        const auto it = std::upper_bound(m_samplesBefore.begin(), m_samplesBefore.end(), n);
        // The subtraction cannot go below 0: m_samplesBefore starts with 0 and n is at least 0, so
        // upper_bound never answers begin(). Where entries with a count of 0 repeat a value, it
        // picks the last of them, the one that holds samples.
        const size_t i = static_cast<size_t>(it - m_samplesBefore.begin()) - 1;
        return m_durationBefore[i] + static_cast<uint64_t>(n - m_samplesBefore[i]) * m_entries[i].delta;
    };
    return static_cast<int64_t>(before(end - 1) - before(first - 1));
}

// ----------------------------------------------------------------------- ctts

unsigned CCttsBox::Parse(const uint8_t* box, unsigned length)
{
    m_entries.clear();
    m_decodeShift = 0;
    m_current = 0;
    m_takenFromCurrent = 0;
    if (length <= 15)
        return length;
    uint64_t count = 0;
    const unsigned answer = TableCount(box, length, 8, "ctts", &count);
    if (!Allocate(m_entries, count)) {
        FRONT_ERROR("alloc memory failed！");
        return length;
    }
    // Version 1 states signed offsets; writers have put negative ones in
    // version 0 boxes too, so both are read signed.
    constexpr int32_t kLargestOffset = 1 << 28;
    for (uint64_t i = 0; i < count; ++i) {
        m_entries[i].count = Mp4Be32(box + 16 + 8 * i);
        m_entries[i].offset = static_cast<int32_t>(Mp4Be32(box + 20 + 8 * i));
        const int32_t offset = m_entries[i].offset;
        if (offset > kLargestOffset || offset < -kLargestOffset) {
            // No stream reorders over such spans: the table is damaged and
            // its samples keep one time.
            FRONT_WARN("ctts box is error！");
            // Earlier entries may already have raised the shift, so it is reset together with
            // them. GetCurItem then answers 0 for each sample.
            m_entries.clear();
            m_decodeShift = 0;
            return answer;
        }
        // Keeps the size of the most negative offset: 0, -512 and 1024 give 512. Added to any
        // offset of the table, it leaves none below zero.
        if (offset < 0)
            m_decodeShift = std::max<int64_t>(m_decodeShift, -static_cast<int64_t>(offset));
    }
    return answer;
}

// Past the end, or without a table, a sample simply has no offset. An end mark such as -1 would
// not work here, because it is also a valid offset.
int64_t CCttsBox::GetCurItem()
{
    while (m_current < m_entries.size() && m_takenFromCurrent >= m_entries[m_current].count) {
        ++m_current;
        m_takenFromCurrent = 0;
    }
    if (m_current >= m_entries.size())
        return 0;
    ++m_takenFromCurrent;
    return m_entries[m_current].offset;
}

// ----------------------------------------------------------------------- stsd

int CStsdBox::VideoEncodeType(uint32_t entryType)
{
    return Lookup(kVideoEntryTypes, entryType);
}
int CStsdBox::AudioEncodeType(uint32_t entryType)
{
    return Lookup(kAudioEntryTypes, entryType);
}
int CStsdBox::AudioFormatTagType(uint32_t formatTag)
{
    return Lookup(kAudioFormatTags, formatTag);
}
int CStsdBox::AudioObjectType(int objectTypeIndication)
{
    // A caller that found no object type passes -1; as an unsigned key that matches no row, and
    // the answer is 0.
    return Lookup(kAudioObjectTypes, static_cast<uint32_t>(objectTypeIndication));
}
int CStsdBox::VideoObjectType(int objectTypeIndication)
{
    return Lookup(kVideoObjectTypes, static_cast<uint32_t>(objectTypeIndication));
}

int64_t CStsdBox::Parse(const uint8_t* box, unsigned length, int trackType)
{
    if (length < 16)
        return length;
    // The only case that answers -1; the other early returns answer the length given.
    if (Mp4Be32(box + 4) != Mp4Tag("stsd"))
        return -1;
    m_trackType = trackType;
    const uint32_t size = Mp4Be32(box);
    // Unlike the tables, a description that runs past the data is not read in part.
    if (size > length)
        return length;
    // From here on only the box's own bytes are read.
    length = size;
    // Only the first entry is read. It starts at byte 16, after the box header, version and flags,
    // and entry count, with its type at byte 20. The fixed part is 36 bytes for audio and 86 for
    // video, so the inner boxes start at 16 + 36 = 52 or 16 + 86 = 102.
    unsigned childStart = 16;
    if (trackType == 1) {
        if (length < 52)
            return length;
        m_channels = Mp4Be16(box + 40);
        m_bitsPerSample = Mp4Be16(box + 42);
        // The rate is a 16.16 fixed-point number, and the shift drops the fraction: 0xAC440000
        // gives 44100.
        m_samplesPerSec = static_cast<int>(Mp4Be32(box + 48) >> 16);
        const uint32_t entryType = Mp4Be32(box + 20);
        m_encodeType = AudioEncodeType(entryType);
        // Such types carry a format tag in their last two bytes: 'm', 's', 00, 55 is looked up as
        // 0x0055 and gives 33.
        if (m_encodeType == 0 && ((box[20] == 'm' && box[21] == 's') || (box[20] == 'T' && box[21] == 'S')))
            m_encodeType = AudioFormatTagType(Mp4Be16(box + 22));
        childStart = 52;
    } else if (trackType == 0) {
        if (length < 102)
            return length;
        m_width = Mp4Be16(box + 48);
        m_height = Mp4Be16(box + 50);
        m_encodeType = VideoEncodeType(Mp4Be32(box + 20));
        childStart = 102;
    }
    if (length >= childStart)
        GetHideInfo(box + childStart, static_cast<int>(length - childStart));
    return size;
}

void CStsdBox::GetHideInfo(const uint8_t* children, int length)
{
    int objectType = -1;
    if (m_trackType == 0) {
        // The children are read as an esds box from their first byte, without a search. An object
        // type counts even when GetESDSInfo fails further on, because it is stored before the
        // decoder data is reached.
        if (GetESDSInfo(children, length, &objectType) == 0 || objectType >= 0) {
            const int mapped = VideoObjectType(objectType);
            if (mapped != 0) {
                m_encodeType = mapped;
                FRONT_DEBUG("EncodeType has change in ESDS box, EncodeType:%d ", m_encodeType);
            }
        }
        // Has to come after the esds step, as that may have changed the codec: an "mp4v" entry
        // with object type 33 becomes 4 and is then searched for its avcC box.
        if (m_encodeType == Media::Video::kH264) {
            const int at = FindFourCC(Mp4Tag("avcC"), children, length);
            if (at >= 0)
                GetAVCCInfo(children + at, length - at);
        } else if (m_encodeType == Media::Video::kH265) {
            const int at = FindFourCC(Mp4Tag("hvcC"), children, length);
            if (at >= 0)
                GetHVCCInfo(children + at, length - at);
        }
    } else if (m_trackType == 1 && m_encodeType == Media::Audio::kAac) {
        // The esds box of an audio entry may sit inside another box, so it is searched for and not
        // expected at the start.
        const int at = FindFourCC(Mp4Tag("esds"), children, length);
        if (at < 0)
            return;
        // GetESDSInfo appends to the codec data, so data from before would end up in front of the
        // new bytes.
        m_codecData.clear();
        GetESDSInfo(children + at, length - at, &objectType);
        const int mapped = AudioObjectType(objectType);
        // An "mp4a" entry may hold something other than AAC; object type 107, for example, turns
        // it into MPEG audio. The channel count below replaces the one from the sample entry:
        // config bytes 12 10 give (0x10 >> 3) & 15 = 2.
        if (mapped != 0)
            m_encodeType = mapped;
        // The channel configuration of the AudioSpecificConfig.
        if (m_codecData.size() >= 2)
            m_channels = (m_codecData[1] >> 3) & 15;
    }
}

// Walks the nested descriptors: tag 3 around tag 4, which names the codec, around tag 5, which
// holds the decoder's setup bytes. It answers 0 only when tag 5 was reached, but *objectType may
// be set on -1 too.
int CStsdBox::GetESDSInfo(const uint8_t* esds, int length, int* objectType)
{
    *objectType = -1;
    if (esds == nullptr || length < 13)
        return -1;
    // Only the box's own bytes, when its size says less than what follows.
    const uint32_t size = Mp4Be32(esds);
    if (size >= 8 && size < static_cast<uint32_t>(length))
        length = static_cast<int>(size);
    // Skips the 8-byte box header and the 4 bytes of version and flags.
    int pos = 12;
    int tag = 0;
    uint32_t descriptorLength = 0;
    if (esds[12] == 3) {
        if (!ReadDescriptor(esds, length, &pos, &tag, &descriptorLength) || (descriptorLength & 0xFF) < 20)
            return -1;
        pos += 3;  // ES_ID and flags
    } else {
        // Without an outer tag 3 the tag 4 descriptor is expected three bytes further on, at 12 +
        // 3.
        pos = 15;
    }
    if (!ReadDescriptor(esds, length, &pos, &tag, &descriptorLength) || tag != 4 || pos >= length)
        return -1;
    const int oti = esds[pos];
    *objectType = oti;
    if ((descriptorLength & 0xFF) < 15)
        return -1;
    // Steps over the fixed fields of tag 4: object type 1 byte, stream type 1, buffer size 3, and
    // two bit rates of 4 each, 13 in all. If that passes the end, ReadDescriptor answers false.
    pos += 13;
    if (!ReadDescriptor(esds, length, &pos, &tag, &descriptorLength) || tag != 5)
        return -1;
    // A payload longer than the bytes left is not copied even in part, yet the answer is still 0.
    if (descriptorLength <= static_cast<uint32_t>(length - pos))
        m_codecData.insert(m_codecData.end(), esds + pos, esds + pos + descriptorLength);
    return 0;
}

int CStsdBox::GetAVCCInfo(const uint8_t* avcc, int length) { return GetDecoderConfigInfo(avcc, length, false); }

int CStsdBox::GetHVCCInfo(const uint8_t* hvcc, int length) { return GetDecoderConfigInfo(hvcc, length, true); }

// Shared by avcC and hvcC, which differ in their record layout. For hvcC the least length is the
// 8-byte header plus 23 bytes up to and including the number of arrays, 31 in all.
int CStsdBox::GetDecoderConfigInfo(const uint8_t* box, int length, bool h265)
{
    // The box header, and the record's fixed part with at least the first
    // list's count (avcC) or the number of arrays (hvcC).
    if (box == nullptr || (h265 ? length < 31 : length <= 14)) {
        FRONT_WARN("%s Param Error %p, %d ", h265 ? "GetHvccInfo" : "GetAvccInfo", static_cast<const void*>(box),
                   length);
        return -1;
    }
    const uint32_t size = Mp4Be32(box);
    // A stated size below 8 is ignored, which also keeps length - 8 below from going negative and
    // turning into a huge size_t.
    if (size >= 8 && size < static_cast<uint32_t>(length))
        length = static_cast<int>(size);
    // The record starts after the 8-byte box header. Its units go to m_codecData and the width of
    // the NAL length fields to m_nalLengthSize; the 0 answered below says that the record was
    // handed on, not that it held any units.
    Codec::DecoderConfigUnits(box + 8, static_cast<size_t>(length - 8), h265, &m_codecData, &m_nalLengthSize);
    FRONT_DEBUG("%s read, CodecLen = %d, NalLengthSize = %d ", h265 ? "Hvcc" : "Avcc", CodecLength(), m_nalLengthSize);
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
