/*
 * Turns the Header Object at the front of an ASF file into an ASFHeaderInfo and maps its codec
 * identifiers to the program's encode types. ReadHeaderObject loads the object into memory,
 * ParseHeaderObject walks the objects inside it, and ParseStreamProperties fills in the stream
 * formats. The fill functions and AnnouncedStreams only read the result, so they need a successful
 * parse first. A parse that fails can leave the info partly filled.
 */
#include "FileAnalzyer/ASF/ASFHeader.h"

#include <cstring>
#include <new>

#include "LQHelpers.h"
#include "MediaVocabulary.h"
#include "LQErrorCode.h"
#include "codec/NalSample.h"

namespace Tavemo {
namespace Lindqual {

// GUIDs as stored in the file (the first three fields little-endian).
const uint8_t kAsfHeaderObjectGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kAsfFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kAsfStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kAsfVideoMediaGuid[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                        0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t kAsfAudioMediaGuid[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                        0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// Differs from the Header Object GUID in its first byte only (0x36 against 0x30), so a comparison
// must include that byte.
const uint8_t kAsfDataObjectGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

ASFHeaderInfo::ASFHeaderInfo()
{
    // The array has no initializer in the struct, unlike the other plain fields, so it is zeroed
    // here.
    std::memset(fileProperties, 0, sizeof fileProperties);
}

uint32_t ASFHeaderInfo::MinPacketSize() const
{
    // Offset 92 counts from the object's GUID, because the stored copy includes the 24 bytes of
    // GUID and size.
    return hasFileProperties ? AsfLe32(fileProperties + 92) : 0;
}

const uint8_t* ASFHeaderInfo::AudioPrivate(const FrameRecord& frame, int* length) const
{
    // An audio frame of a stream without codec data gets the same answer as a frame that is not
    // audio.
    if (frame.frameType != FRAME_TYPE_AUDIO || audioPrivate.empty()) {
        *length = -1;
        return nullptr;
    }
    *length = static_cast<int>(audioPrivate.size());
    return audioPrivate.data();
}

namespace {

// `o` points at the object's GUID and `room` is what the header still holds from there. False
// means that a length does not fit, which makes the whole header unusable. `advance` is computed
// from the two data lengths, not from the object's size field: 51 bytes of type data and no
// correction data give 129.
bool ParseStreamProperties(ASFHeaderInfo* info, const uint8_t* o, uint64_t room, uint64_t* advance)
{
    // The fixed part: GUID, size, stream type, error correction type, time
    // offset, data lengths, flags, reserved.
    if (room < 78)
        return false;
    const uint32_t typeLength = AsfLe32(o + 64);
    const uint32_t correctionLength = AsfLe32(o + 68);
    const uint16_t flags = AsfLe16(o + 72);
    // The sum is made in 64 bits so that two large 32-bit lengths cannot wrap, and the check above
    // keeps room - 78 from going below zero.
    if (static_cast<uint64_t>(typeLength) + correctionLength > room - 78)
        return false;
    const uint8_t* data = o + 78;
    // The low 7 bits of the flags are the stream number. A repeated entry for the first video
    // stream's own number fails this test and is read again by the next branch.
    if (std::memcmp(o + 24, kAsfVideoMediaGuid, 16) == 0 && info->videoStream >= 0 &&
        info->videoStream != (flags & 0x7F)) {
        // A video stream after the first: named by its codec only.
        char code[4] = {0, 0, 0, 0};
        // With less type data the code stays zero and maps to encode type 0, but the stream is
        // still listed, so later ones keep their place in the order.
        if (typeLength >= 51)
            std::memcpy(code, data + 11 + 16, 4);
        info->otherVideo.push_back({flags & 0x7F, MapVideoCompression(code)});
    } else if (std::memcmp(o + 24, kAsfVideoMediaGuid, 16) == 0) {
        // 51 is the 11 bytes in front of the BITMAPINFOHEADER plus its 40 bytes.
        if (typeLength < 51)
            return false;
        ASFVideoFormat& v = info->video;
        v.encodedWidth = AsfLe32(data);
        v.encodedHeight = AsfLe32(data + 4);
        v.reserved = data[8];
        v.formatDataSize = AsfLe16(data + 9);
        const uint8_t* bi = data + 11;
        v.biSize = AsfLe32(bi);
        v.biWidth = static_cast<int32_t>(AsfLe32(bi + 4));
        v.biHeight = static_cast<int32_t>(AsfLe32(bi + 8));
        v.biPlanes = AsfLe16(bi + 12);
        v.biBitCount = AsfLe16(bi + 14);
        std::memcpy(v.biCompression, bi + 16, 4);
        v.biSizeImage = AsfLe32(bi + 20);
        v.biXPelsPerMeter = static_cast<int32_t>(AsfLe32(bi + 24));
        v.biYPelsPerMeter = static_cast<int32_t>(AsfLe32(bi + 28));
        v.biClrUsed = AsfLe32(bi + 32);
        v.biClrImportant = AsfLe32(bi + 36);
        // biSize counts from the BITMAPINFOHEADER, 11 bytes into the type data. This bound keeps
        // the copy of the codec data below inside the object.
        if (static_cast<uint64_t>(v.biSize) + 11 > typeLength)
            return false;
        // The mapping upper-cases its argument, so it gets a copy and biCompression stays as
        // stored.
        char code[4];
        std::memcpy(code, v.biCompression, 4);
        info->videoEncodeType = MapVideoCompression(code);
        info->videoStream = flags & 0x7F;
        // The codec data follows the 40 bytes of the BITMAPINFOHEADER; the
        // type-specific data may be padded behind it.
        if (v.biSize > 40 && info->videoPrivate.empty()) {
            // A biSize of 87 gives 47 bytes of codec data. Once some is held, a repeated entry
            // does not replace it.
            info->videoPrivate.assign(bi + 40, bi + v.biSize);
            const bool h265 = info->videoEncodeType == Media::Video::kH265;
            if (h265 || info->videoEncodeType == Media::Video::kH264)
                Codec::DecoderConfigUnits(info->videoPrivate.data(), info->videoPrivate.size(), h265,
                                          &info->videoConfig, &info->videoNalLengthSize);
        }
    } else if (std::memcmp(o + 24, kAsfAudioMediaGuid, 16) == 0) {
        if (typeLength < 18)
            return false;
        // A later audio stream replaces an earlier one, so codec data of the earlier one must not
        // remain beside the new format.
        info->audioPrivate.clear();
        ASFAudioFormat& a = info->audio;
        a.formatTag = AsfLe16(data);
        a.channels = AsfLe16(data + 2);
        a.samplesPerSec = AsfLe32(data + 4);
        a.avgBytesPerSec = AsfLe32(data + 8);
        a.blockAlign = AsfLe16(data + 12);
        a.bitsPerSample = AsfLe16(data + 14);
        a.extraSize = AsfLe16(data + 16);
        if (static_cast<uint64_t>(a.extraSize) + 18 > typeLength)
            return false;
        info->audioStream = flags & 0x7F;
        // The codec data follows the 18 bytes of the WAVEFORMATEX; writers
        // pad the type-specific data to an even length behind it.
        if (a.extraSize != 0)
            info->audioPrivate.assign(data + 18, data + 18 + a.extraSize);
    }
    *advance = 78 + static_cast<uint64_t>(typeLength) + correctionLength;
    return true;
}

}  // namespace

// Walks the objects from byte 30, after the GUID, size, object count and two reserved bytes. The
// count is not used; the walk is bounded by the size alone.
int64_t ParseHeaderObject(ASFHeaderInfo* info, const uint8_t* header, uint64_t length)
{
    if (info == nullptr || header == nullptr || length < 30)
        return -1;
    const uint64_t size = AsfLe64(header + 16);
    if (std::memcmp(header, kAsfHeaderObjectGuid, 16) != 0 || (size >> 32) != 0 || size > length)
        return -1;
    uint64_t pos = 30;
    try {
        // Each object starts with a 16-byte GUID and an 8-byte size, so both can be read inside
        // the loop. A shorter remainder ends the walk without an error.
        while (pos + 24 < size) {
            const uint8_t* o = header + pos;
            const uint64_t room = size - pos;
            uint64_t advance = 0;
            if (std::memcmp(o, kAsfStreamPropertiesGuid, 16) == 0) {
                if (!ParseStreamProperties(info, o, room, &advance))
                    return -1;
            } else if (std::memcmp(o, kAsfFilePropertiesGuid, 16) == 0) {
                if (room < 104)
                    return -1;
                std::memcpy(info->fileProperties, o, 104);
                info->hasFileProperties = true;
                advance = AsfLe64(o + 16);
            } else {
                advance = AsfLe64(o + 16);
            }
            // An object that does not move the walk on would hold it for ever.
            if (advance < 24)
                return -1;
            // Comparing with the remainder avoids adding a huge 64-bit advance to pos. With size
            // 200 and pos 150, an advance of 50 or more ends the walk as a success.
            if (advance >= size - pos)
                break;
            pos += advance;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Finding no stream is no failure: the stream numbers then stay -1.
    return static_cast<int64_t>(size);
}

// Reads 30 bytes to learn the size, steps back over them, then reads the whole object in one
// buffer for ParseHeaderObject.
int ReadHeaderObject(ASFHeaderInfo* info, IFileManipulate* file)
{
    if (file == nullptr || info == nullptr)
        return LQ_OUT_OF_MEMORY;
    uint8_t head[30];
    int64_t got = file->Read(head, 30);
    if (got < 30)
        return -1;
    if (!file->Seek(-30, 1))
        return -1;
    const uint64_t size = AsfLe64(head + 16);
    if ((size >> 32) != 0 || size < 30)
        return -1;
    // The header cannot be larger than the file that holds it.
    const int64_t fileSize = file->GetSize();
    // Tested before the buffer is allocated, so a damaged size field cannot ask for gigabytes. A
    // file size that is not positive skips the test.
    if (fileSize > 0 && size > static_cast<uint64_t>(fileSize))
        return -1;
    std::vector<uint8_t> header;
    try {
        header.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    got = 0;
    // One Read may return fewer bytes than asked for, so reading goes on until the object is
    // complete or nothing more comes.
    while (got < static_cast<int64_t>(size)) {
        const int64_t r = file->Read(header.data() + got, static_cast<int64_t>(size) - got);
        if (r <= 0)
            break;
        got += r;
    }
    if (got < static_cast<int64_t>(size))
        return -1;
    if (ParseHeaderObject(info, header.data(), size) < 0)
        return -1;
    info->headerSize = size;
    return 0;
}

int MapVideoCompression(char code[4])
{
    ToUpperAscii(code, 4);
    struct Row {
        const char* code;
        int encodeType;
    };
    // Codes are compared after upper-casing, so a row must be in capitals to match: "avc1" in a
    // file finds "AVC1". A code without a row gives 0.
    static const Row rows[] = {
        {"X264", 4}, {"H264", 4}, {"MP4S", 1}, {"M4S2", 1}, {"MCM4", 1}, {"MP43", 39}, {"MP42", 38},
        {"WMV1", 40}, {"WMV2", 41}, {"HKH4", Media::Video::kHikH4}, {"N264", Media::Video::kN264}, {"MJPG", 3}, {"H265", 12}, {"HEVC", 12},
        {"AVC1", 4}, {"HVC1", 12}, {"HEV1", 12},
    };
    for (const Row& row : rows)
        if (std::memcmp(code, row.code, 4) == 0)
            return row.encodeType;
    return 0;
}

// The tags are written in decimal, so 85 is 0x55 in a hex dump. An unlisted tag gives 0.
int WaveFormatToEncodeType(int formatTag)
{
    switch (formatTag) {
    case 1: return 16;
    case 2:
    case 17: return 13;
    case 6: return 14;
    case 7: return 10;
    case 20: return 25;
    case 64: return 11;
    case 68: return 8;
    case 80: return 31;
    case 85: return 33;
    case 101: return 34;
    case 255: return 26;
    case 16897: return 15;
    default: return 0;
    }
}

void FillAudioFormat(const ASFHeaderInfo& info, FrameRecord* frame)
{
    // The header's rate is in bytes: 16000 becomes 128000 bits per second. The sample size is set
    // to 16 whatever the header states.
    frame->channels = info.audio.channels;
    frame->samplespersec = static_cast<int32_t>(info.audio.samplesPerSec);
    frame->bitspersec = static_cast<int32_t>(info.audio.avgBytesPerSec * 8);
    frame->bitspersample = 16;
    frame->encodeType = WaveFormatToEncodeType(info.audio.formatTag);
}

void FillVideoFormat(const ASFHeaderInfo& info, FrameRecord* frame)
{
    // The size comes from the BITMAPINFOHEADER, not from the encodedWidth and encodedHeight stored
    // in front of it.
    frame->width = info.video.biWidth;
    frame->height = info.video.biHeight;
    frame->encodeType = info.videoEncodeType;
}

LQAnnouncedStreams AnnouncedStreams(const ASFHeaderInfo& info)
{
    LQAnnouncedStreams announced{};
    if (info.videoStream >= 0) {
        announced.videoPresent = 1;
        const int type = info.videoEncodeType;
        announced.videoEncodeType = type == Media::Video::kN264    ? Media::Video::kH264
                                    : type == Media::Video::kHikH4 ? 0
                                                                   : type;
    }
    if (info.audioStream >= 0) {
        // Filled through the same function as a real frame, so the announced values follow any
        // change made there.
        FrameRecord frame{};
        FillAudioFormat(info, &frame);
        announced.audioPresent = 1;
        announced.audioEncodeType = frame.encodeType;
        announced.audioSamplesPerSec = frame.samplespersec;
        announced.audioChannels = frame.channels;
    }
    return announced;
}

}  // namespace Lindqual
}  // namespace Tavemo
