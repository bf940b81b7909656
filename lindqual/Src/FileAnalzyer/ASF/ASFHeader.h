// The Header Object of an ASF file: the File Properties Object (for the data
// packet size) and, for one video and one audio stream, their stream numbers,
// formats, codec mapping and codec private data. Every other header object is
// stepped over.
#pragma once

#include <cstdint>
#include <vector>

#include "FileAnalzyer/IFileAnalzyer.h"
#include "FrameRecord.h"
#include "LQAnnouncedStreams.h"

namespace Tavemo {
namespace Lindqual {

inline uint16_t AsfLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t AsfLe32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t AsfLe64(const uint8_t* p)
{
    return AsfLe32(p) | (static_cast<uint64_t>(AsfLe32(p + 4)) << 32);
}

extern const uint8_t kAsfHeaderObjectGuid[16];
extern const uint8_t kAsfFilePropertiesGuid[16];
extern const uint8_t kAsfStreamPropertiesGuid[16];
extern const uint8_t kAsfVideoMediaGuid[16];
extern const uint8_t kAsfAudioMediaGuid[16];
extern const uint8_t kAsfDataObjectGuid[16];

struct ASFVideoFormat {
    uint32_t encodedWidth;
    uint32_t encodedHeight;
    uint8_t reserved;
    uint16_t formatDataSize;
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    char biCompression[4];
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct ASFAudioFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct ASFHeaderInfo {
    uint8_t fileProperties[104];  // as stored, little-endian
    bool hasFileProperties = false;
    uint64_t headerSize = 0;  // the Header Object's size
    ASFVideoFormat video{};
    ASFAudioFormat audio{};
    int videoEncodeType = 0;
    int videoStream = -1;  // 7-bit stream numbers; -1 when the header has none
    int audioStream = -1;
    // The video streams the header lists after the first (whose format the
    // fields above hold): their stream numbers and codecs, in order.
    struct OtherVideoStream {
        int stream;
        int encodeType;
    };
    std::vector<OtherVideoStream> otherVideo;
    std::vector<uint8_t> videoPrivate;
    // H.264 and H.265 whose private data is an avcC or hvcC record (ffmpeg's
    // copy from an MP4, tagged "avc1", "hvc1" or "hev1"): the parameter sets
    // it lists, behind start codes; the pictures keep the MP4's NAL lengths.
    std::vector<uint8_t> videoConfig;
    // Bytes of each of those NAL lengths, as the record states; 0 without a
    // record (the pictures carry start codes).
    int videoNalLengthSize = 0;
    std::vector<uint8_t> audioPrivate;

    ASFHeaderInfo();
    uint32_t MinPacketSize() const;
    // The audio codec data, for an audio frame only (null and -1 otherwise).
    const uint8_t* AudioPrivate(const FrameRecord& frame, int* length) const;
};

// Reads and parses the Header Object at the file's current position; the
// file then stands after it. 0, -1 (not a usable header), 13 (no file or no
// memory).
int ReadHeaderObject(ASFHeaderInfo* info, IFileManipulate* file);
// The header object size, or -1.
int64_t ParseHeaderObject(ASFHeaderInfo* info, const uint8_t* header, uint64_t length);
// The code is upper-cased in place first.
int MapVideoCompression(char code[4]);
int WaveFormatToEncodeType(int formatTag);
void FillAudioFormat(const ASFHeaderInfo& info, FrameRecord* frame);
void FillVideoFormat(const ASFHeaderInfo& info, FrameRecord* frame);
// The header's video and audio stream with the encode types their frames
// carry ("N264" frames go out as H.264; the HIK stream inside "HKH4" frames
// names its own codec, 0 here).
LQAnnouncedStreams AnnouncedStreams(const ASFHeaderInfo& info);

}  // namespace Lindqual
}  // namespace Tavemo
