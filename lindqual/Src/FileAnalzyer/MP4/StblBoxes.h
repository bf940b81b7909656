// The sample-table boxes of one MP4 track ("stco"/"co64", "stsz", "stsc",
// "stss", "stts", "ctts", "stsd"). Each table is copied once into an array and then
// read strictly in order through a cursor, which is how a track converts
// sample after sample. Every count read from a box is checked against the
// bytes the box really holds before anything is copied or allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Lindqual {

// Encode type of MPEG-1 audio (object type 0x6B) until the first frame's
// header tells its layer.
constexpr int kMpegAudioLayerPending = 129;

inline uint16_t Mp4Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t Mp4Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t Mp4Be64(const uint8_t* p)
{
    return (static_cast<uint64_t>(Mp4Be32(p)) << 32) | Mp4Be32(p + 4);
}
// The times at the start of a movie or media header ("mvhd", "mdhd"):
// version 1 holds 64-bit creation and modification times and duration,
// version 0 32-bit ones. `fieldsEnd` is where the fields after them start
// (the rate of "mvhd", the language of "mdhd"). The box must hold at least
// 44 bytes.
struct Mp4HeaderTimes {
    uint64_t creationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    int fieldsEnd = 0;
};
inline Mp4HeaderTimes ReadMp4HeaderTimes(const uint8_t* box)
{
    Mp4HeaderTimes t;
    if (box[8] == 1) {
        t.creationTime = Mp4Be64(box + 12);
        t.timescale = Mp4Be32(box + 28);
        t.duration = Mp4Be64(box + 32);
        t.fieldsEnd = 40;
    } else {
        t.creationTime = Mp4Be32(box + 12);
        t.timescale = Mp4Be32(box + 20);
        t.duration = Mp4Be32(box + 24);
        t.fieldsEnd = 28;
    }
    return t;
}
constexpr uint32_t Mp4Tag(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

// Start of the first box whose type occurs in the bytes (the type stands 4
// bytes after the box start), or -1. Every byte offset is looked at, so a
// type is found wherever it occurs; a type in the first 4 bytes has no room
// for its size field and is not answered.
int FindFourCC(uint32_t type, const uint8_t* data, int length);

// True when count entries of width bytes fit in `room` bytes (no overflow).
inline bool EntriesFit(uint64_t count, uint64_t width, uint64_t room)
{
    return width != 0 && count <= room / width;
}

class CStcoBox {
public:
    // width 4 ("stco") or 8 ("co64"). Answers the bytes consumed.
    unsigned Parse(const uint8_t* box, unsigned length, int width);
    // Next chunk offset; -1 at the end or without entries.
    int64_t GetCurItem();
    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    int Width() const { return m_width; }

private:
    int m_width = 4;
    std::vector<int64_t> m_entries;
    size_t m_cursor = 0;
};

class CStszBox {
public:
    unsigned Parse(const uint8_t* box, unsigned length);
    // Next sample size; -1 at the end or when listed sizes are missing.
    int64_t GetCurItem();
    int64_t GetSampleCount() const { return m_sampleCount; }
    uint32_t GetLargest() const { return m_largest; }
    uint32_t GetCommonSize() const { return m_commonSize; }

private:
    uint32_t m_commonSize = 0;
    int64_t m_sampleCount = 0;
    std::vector<uint32_t> m_entries;
    int64_t m_cursor = 0;
    uint32_t m_largest = 0;
};

class CStscBox {
public:
    unsigned Parse(const uint8_t* box, unsigned length);
    // Samples in the next chunk; -1 without entries.
    int64_t GetCurItem();

private:
    struct Entry {
        int64_t chunks;  // chunks in the run; -1 for the last run, which has no end
        uint32_t samplesPerChunk;
        uint32_t descriptionIndex;
    };
    std::vector<Entry> m_entries;
    size_t m_current = 0;
    int64_t m_takenFromCurrent = 0;
    int64_t m_takenTotal = 0;
};

class CStssBox {
public:
    unsigned Parse(const uint8_t* box, unsigned length);
    // Next sync sample number; 0 at the end or without entries.
    uint32_t GetCurItem();
    int EntryCount() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<uint32_t> m_entries;
    size_t m_cursor = 0;
};

class CSttsBox {
public:
    unsigned Parse(const uint8_t* box, unsigned length);
    // Delta of the next sample; -1 when every entry is used or without entries.
    int64_t GetCurItem();
    // Summed deltas of samples first .. end - 1 (numbered from 1); -1 for an
    // empty range or without entries.
    int64_t GetDurationByIndex(int64_t first, int64_t end) const;
    int64_t GetTotalSamples() const { return m_totalSamples; }
    uint64_t GetTotalDuration() const { return m_totalDuration; }

private:
    struct Entry {
        uint32_t count;
        uint32_t delta;
    };
    std::vector<Entry> m_entries;
    // Samples and duration before each entry, for lookups by sample number
    // that do not walk the whole table.
    std::vector<int64_t> m_samplesBefore;
    std::vector<uint64_t> m_durationBefore;
    int64_t m_totalSamples = 0;
    uint64_t m_totalDuration = 0;
    size_t m_current = 0;
    int64_t m_takenFromCurrent = 0;
    int64_t m_takenTotal = 0;
};

// Composition offsets ("ctts"): runs of {sample count, offset}, the offset
// being presentation minus decoding time of each sample in media units.
class CCttsBox {
public:
    unsigned Parse(const uint8_t* box, unsigned length);
    // Offset of the next sample; 0 once the runs are used up.
    int64_t GetCurItem();
    // How far the smallest offset lies below 0 (0 when none is negative):
    // decoding times move back by it, so that no picture is shown before it
    // is decoded.
    int64_t DecodeShift() const { return m_decodeShift; }
    bool Empty() const { return m_entries.empty(); }

private:
    struct Entry {
        uint32_t count;
        int32_t offset;
    };
    std::vector<Entry> m_entries;
    int64_t m_decodeShift = 0;
    size_t m_current = 0;
    int64_t m_takenFromCurrent = 0;
};

class CStsdBox {
public:
    // trackType: 0 video, 1 audio, others. Answers the bytes consumed, or -1
    // when the box is not an "stsd".
    int64_t Parse(const uint8_t* box, unsigned length, int trackType);

    int EncodeType() const { return m_encodeType; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int SamplesPerSec() const { return m_samplesPerSec; }
    int BitsPerSample() const { return m_bitsPerSample; }
    int Channels() const { return m_channels; }
    const uint8_t* CodecData() const { return m_codecData.empty() ? nullptr : m_codecData.data(); }
    int CodecLength() const { return static_cast<int>(m_codecData.size()); }
    // Bytes of each NAL length in the samples (lengthSizeMinusOne + 1 of
    // the avcC or hvcC record; 4 where none is read).
    int NalLengthSize() const { return m_nalLengthSize; }

    // Decoder configurations (each answers 0 or -1; the box starts at its
    // size field). ESDS stores the object type indication in *objectType
    // (-1 when none was read) and appends the decoder specific information;
    // an avcC or hvcC box gives its parameter sets in start-code form (every
    // unit of every array) and the NAL length size of the samples.
    int GetESDSInfo(const uint8_t* esds, int length, int* objectType);
    int GetAVCCInfo(const uint8_t* avcc, int length);
    int GetHVCCInfo(const uint8_t* hvcc, int length);

    static int VideoEncodeType(uint32_t entryType);
    static int AudioEncodeType(uint32_t entryType);
    static int AudioFormatTagType(uint32_t formatTag);
    static int AudioObjectType(int objectTypeIndication);
    static int VideoObjectType(int objectTypeIndication);

private:
    void GetHideInfo(const uint8_t* children, int length);
    // The one reader behind GetAVCCInfo and GetHVCCInfo: the record of the
    // codec library (Codec::DecoderConfigUnits) inside the box.
    int GetDecoderConfigInfo(const uint8_t* box, int length, bool h265);

    int m_encodeType = 0;
    int m_trackType = -1;
    int m_width = 0;
    int m_height = 0;
    int m_samplesPerSec = 0;
    int m_bitsPerSample = 0;
    int m_channels = 0;
    int m_nalLengthSize = 4;
    std::vector<uint8_t> m_codecData;
};

}  // namespace Lindqual
}  // namespace Tavemo
