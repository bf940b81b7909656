// One row per codec code: its kind, its name, the traits the libraries ask
// of it and the tag each container declares it with. Writers, the parsers'
// code conversions and the converters' routing read codecs here, so that a
// codec is added or mended in one row. Header only.
//
// A code is read together with its kind (frame type): video and audio are
// two numberings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MediaVocabulary.h"

namespace Tavemo {
namespace Media {

// Traits of a codec's bitstream.
enum CodecTrait : uint32_t {
    kTraitStartCode = 1u << 0,  // pictures delimited by start codes (00 00 01)
    kTraitNal = 1u << 1,        // NAL units: access unit delimiters, parameter sets
    kTraitH264 = 1u << 2,
    kTraitH265 = 1u << 3,
    // Of the video codes that share a component code or a container tag, the
    // one they convert back to.
    kTraitComponentHome = 1u << 4,
    kTraitEightBitSamples = 1u << 5,  // audio: samples of 8 bits, where a format leaves the width unsaid
};

constexpr uint32_t FourCCCode(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct CodecDescriptor {
    int32_t kind;  // kFrameVideo or kFrameAudio
    int32_t code;
    const char* name;
    uint32_t traits;
    int32_t componentCode;  // the component numbering of the flat interfaces; 0 none
    uint8_t tsStreamType;   // stream_type of a transport stream's program map; 0 none
    uint8_t psStreamType;   // stream_type of a program stream map; 0 none
    uint32_t aviFourCC;     // video: AVI stream handler and compression
    uint32_t asfFourCC;     // video: ASF compression id
    uint16_t waveFormatTag; // audio: WAVEFORMATEX tag of AVI and ASF; 0 none
    uint8_t mvqCodecByte = 0;  // video: codec byte of the MVQ video records; 0 none
    // FLV: video CodecID of a VIDEODATA header, audio SoundFormat of an
    // AUDIODATA header, and the "videocodecid"/"audiocodecid" of the
    // metadata; 0 none (SoundFormat 0 is PCM in the recorder's byte order,
    // which nothing is written as).
    uint8_t flvCodecId = 0;
};

namespace Detail {
constexpr uint32_t kH264Traits = kTraitStartCode | kTraitNal | kTraitH264;
constexpr uint32_t kH264Fourcc = FourCCCode('H', '2', '6', '4');
}  // namespace Detail

constexpr CodecDescriptor kCodecDescriptors[] = {
    // kind, code, name, traits, component, TS and PS stream_type, AVI FourCC, ASF FourCC, format tag, MVQ byte,
    // FLV codec id. MPEG-4 part 2 is no codec of FLV: recorders write it under
    // CodecID 9.
    {kFrameVideo, Video::kMpeg4, "MPEG-4 Visual", kTraitStartCode | kTraitComponentHome, 1, 0x10, 0x10, FourCCCode('X', 'V', 'I', 'D'), FourCCCode('M', '4', 'S', '2'), 0, 1, 9},
    {kFrameVideo, Video::kH264Alt2, "H.264", Detail::kH264Traits, 2, 0x1B, 0x1B, Detail::kH264Fourcc, Detail::kH264Fourcc, 0, 2, 7},
    {kFrameVideo, Video::kMjpeg, "Motion JPEG", kTraitComponentHome, 3, 0, 0xB1, FourCCCode('M', 'J', 'P', 'G'), FourCCCode('M', 'J', 'P', 'G'), 0, 5},
    {kFrameVideo, Video::kH264, "H.264", Detail::kH264Traits | kTraitComponentHome, 2, 0x1B, 0x1B, Detail::kH264Fourcc, Detail::kH264Fourcc, 0, 8, 7},
    {kFrameVideo, Video::kMjpeg2000, "Motion JPEG 2000", 0, 0, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kH264Alt8, "H.264", Detail::kH264Traits, 2, 0x1B, 0x1B, 0, 0, 0, 0, 7},
    {kFrameVideo, Video::kMpeg2, "MPEG-1/2 video", kTraitStartCode | kTraitComponentHome, 6, 0x02, 0x02, 0, 0, 0, 9},
    {kFrameVideo, Video::kSvac, "SVAC", kTraitStartCode | kTraitNal | kTraitComponentHome, 4, 0, 0x80, 0, 0, 0, 11},
    {kFrameVideo, Video::kH265, "H.265", kTraitStartCode | kTraitNal | kTraitH265 | kTraitComponentHome, 5, 0x24, 0x24, FourCCCode('H', 'E', 'V', 'C'), FourCCCode('H', '2', '6', '5'), 0, 12},
    {kFrameVideo, Video::kPrivate13, "private video 13", 0, 0, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kH263, "H.263", kTraitComponentHome, 7, 0, 0, 0, 0, 0, 13},
    {kFrameVideo, Video::kPrivate37, "private video 37", kTraitComponentHome, 8, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kPrivate37 + 1, "private video 38", kTraitComponentHome, 9, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kPrivate37 + 2, "private video 39", kTraitComponentHome, 10, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kPrivate37 + 3, "private video 40", kTraitComponentHome, 11, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kPrivate37 + 4, "private video 41", kTraitComponentHome, 12, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kFlv1, "Sorenson H.263", 0, 0, 0, 0, 0, 0, 0, 0, 2},
    {kFrameVideo, Video::kRawYuv, "raw YUV", 0, 0, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kPrivate129, "private video 129", kTraitComponentHome, 13, 0, 0xB0, 0, 0, 0, 14},
    {kFrameVideo, Video::kHikH4, "HIK H4", 0, 0, 0, 0, 0, 0, 0},
    {kFrameVideo, Video::kN264, "N264", 0, 0, 0, 0, 0, 0, 0},

    {kFrameAudio, Audio::kPcm8, "PCM 8-bit", kTraitEightBitSamples, 21, 0, 0x9C, 0, 0, 0x0001, 0, 3},
    {kFrameAudio, Audio::kG729, "G.729", 0, 22, 0, 0x99, 0, 0, 0x0044},
    {kFrameAudio, Audio::kImaAdpcm, "IMA ADPCM", 0, 23, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kG711UAlt10, "G.711 mu-law", 0, 24, 0, 0, 0, 0, 0x0007},
    {kFrameAudio, Audio::kG721, "G.721 ADPCM", 0, 25, 0, 0, 0, 0, 0x0040},
    {kFrameAudio, Audio::kAudio12, "audio 12", 0, 26, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kMsAdpcm, "MS ADPCM", 0, 27, 0, 0, 0, 0, 0x0002},
    {kFrameAudio, Audio::kG711A, "G.711 A-law", 0, 28, 0x90, 0x90, 0, 0, 0x0006, 0, 7},
    {kFrameAudio, Audio::kAmr, "AMR", 0, 29, 0, 0, 0, 0, 0x4201},
    {kFrameAudio, Audio::kPcm16, "PCM 16-bit", 0, 30, 0, 0, 0, 0, 0x0001, 0, 3},
    {kFrameAudio, Audio::kG711U, "G.711 mu-law", 0, 31, 0x91, 0x91, 0, 0, 0x0007, 0, 8},
    {kFrameAudio, Audio::kG723, "G.723 ADPCM", 0, 0, 0, 0, 0, 0, 0x0014},
    {kFrameAudio, Audio::kMp3, "MP3", 0, 32, 0, 0x93, 0, 0, 0},
    {kFrameAudio, Audio::kAac, "AAC", 0, 33, 0x0F, 0x0F, 0, 0, 0x00FF, 0, 10},
    {kFrameAudio, Audio::kG726At40k, "G.726 40 kbit/s", 0, 34, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kG726At32k, "G.726", 0, 35, 0, 0x96, 0, 0, 0},
    {kFrameAudio, Audio::kG726At24k, "G.726 24 kbit/s", 0, 36, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kG726At16k, "G.726 16 kbit/s", 0, 37, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kMpegAudio, "MPEG audio", 0, 38, 0x04, 0x04, 0, 0, 0x0050, 0, 2},
    {kFrameAudio, Audio::kAudio32, "audio 32", 0, 39, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kMp3Alt, "MP3", 0, 40, 0, 0, 0, 0, 0x0055},
    {kFrameAudio, Audio::kG7221, "G.722.1", 0, 41, 0, 0x92, 0, 0, 0},
    {kFrameAudio, Audio::kAudio35, "audio 35", 0, 0, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kAudio48, "audio 48", kTraitEightBitSamples, 0, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kOpus, "Opus", 0, 0, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kAc3, "AC-3", 0, 0, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kEac3, "E-AC-3", 0, 0, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kLpcm, "LPCM", 0, 0, 0, 0, 0, 0, 0},
    {kFrameAudio, Audio::kAacLatm, "AAC LATM", 0, 0, 0x11, 0, 0, 0, 0},
    {kFrameAudio, Audio::kAacRaw, "AAC without ADTS headers", 0, 0, 0, 0, 0, 0, 0},
};

// The row of a code of a kind, null when the table has none.
constexpr const CodecDescriptor* FindCodec(int32_t kind, int32_t code)
{
    for (const CodecDescriptor& row : kCodecDescriptors)
        if (row.kind == kind && row.code == code)
            return &row;
    return nullptr;
}

constexpr bool HasTrait(int32_t kind, int32_t code, uint32_t trait)
{
    const CodecDescriptor* row = FindCodec(kind, code);
    return row != nullptr && (row->traits & trait) != 0;
}

// H.264 under any of its codes.
constexpr bool IsH264(int32_t videoCode) { return HasTrait(kFrameVideo, videoCode, kTraitH264); }

constexpr bool IsH265(int32_t videoCode) { return HasTrait(kFrameVideo, videoCode, kTraitH265); }

// Audio codecs whose samples are 8 bits wide, for the formats that name only
// the codec.
constexpr bool HasEightBitSamples(int32_t audioCode) { return HasTrait(kFrameAudio, audioCode, kTraitEightBitSamples); }

// Video codecs whose pictures are delimited by start codes (00 00 01):
// H.264 and H.265 NAL units, MPEG-4 part 2 and MPEG-1/2 video, SVAC.
constexpr bool IsStartCodeVideo(int32_t videoCode) { return HasTrait(kFrameVideo, videoCode, kTraitStartCode); }

// Video codecs whose bitstream is NAL units (access unit delimiters, parameter
// sets).
constexpr bool IsNalVideo(int32_t videoCode) { return HasTrait(kFrameVideo, videoCode, kTraitNal); }

// The FLV codec id of a code (see flvCodecId); 0 for none.
constexpr uint8_t FlvCodecIdOf(int32_t kind, int32_t code)
{
    const CodecDescriptor* row = FindCodec(kind, code);
    return row != nullptr ? row->flvCodecId : 0;
}

// The component code of a code; 0 for none, and for kinds other than video
// and audio.
constexpr int32_t ComponentCodeOf(int32_t kind, int32_t code)
{
    const CodecDescriptor* row = FindCodec(kind, code);
    return row != nullptr ? row->componentCode : 0;
}

namespace Detail {
// Audio codes are unique by their component code and tags; video codes that
// share one go back to their home code.
constexpr bool IsHomeRow(const CodecDescriptor& row)
{
    return row.kind != kFrameVideo || (row.traits & kTraitComponentHome) != 0;
}
}  // namespace Detail

// The code a component code stands for; 0 for none.
constexpr int32_t CodeOfComponent(int32_t kind, int32_t componentCode)
{
    for (const CodecDescriptor& row : kCodecDescriptors)
        if (row.kind == kind && componentCode != 0 && row.componentCode == componentCode && Detail::IsHomeRow(row))
            return row.code;
    return 0;
}

// The row a transport stream's stream_type declares a codec with; null for
// none.
constexpr const CodecDescriptor* FindCodecOfTsStreamType(uint8_t streamType)
{
    for (const CodecDescriptor& row : kCodecDescriptors)
        if (streamType != 0 && row.tsStreamType == streamType && Detail::IsHomeRow(row))
            return &row;
    return nullptr;
}

// The video code an MVQ video record's codec byte names; 0 for none.
constexpr int32_t VideoCodeOfMvqByte(uint8_t codecByte)
{
    for (const CodecDescriptor& row : kCodecDescriptors)
        if (row.kind == kFrameVideo && codecByte != 0 && row.mvqCodecByte == codecByte)
            return row.code;
    return 0;
}

// The code a program stream map's stream_type declares; 0 for none.
constexpr int32_t CodeOfPsStreamType(int32_t kind, uint8_t streamType)
{
    for (const CodecDescriptor& row : kCodecDescriptors)
        if (row.kind == kind && streamType != 0 && row.psStreamType == streamType && Detail::IsHomeRow(row))
            return row.code;
    return 0;
}

}  // namespace Media
}  // namespace Tavemo
