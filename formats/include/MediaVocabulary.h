// Names of the numbers every library speaks about frames: frame types, video
// sub types and codec codes ("encode types", in the numbering of the MVQ
// format), with one predicate per question asked of them. Header only; no
// dependency on any library.
//
// Video and audio codec codes are two numberings: the same number names a
// different codec in each (8 is H.264 for video, G.729 for audio), so a code
// is read together with the frame type.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Media {

// Frame types.
constexpr int32_t kFrameUnknown = 0;
constexpr int32_t kFrameVideo = 1;
constexpr int32_t kFrameAudio = 2;
constexpr int32_t kFrameData = 3;  // private, intelligent, picture or text frames

constexpr bool IsVideoFrame(int32_t frameType) { return frameType == kFrameVideo; }
constexpr bool IsAudioFrame(int32_t frameType) { return frameType == kFrameAudio; }
constexpr bool IsMediaFrame(int32_t frameType) { return frameType == kFrameVideo || frameType == kFrameAudio; }

// Video sub types.
constexpr int32_t kSubI = 0;
constexpr int32_t kSubP = 1;
constexpr int32_t kSubB = 2;
constexpr int32_t kSubMvqKey = 8;         // an MVQ picture coded on its own (the MJPEG frame kind)
constexpr int32_t kSubKeyVariant18 = 18;  // MVQ key picture, sub byte 1
constexpr int32_t kSubPVariant19 = 19;    // MVQ P picture, sub byte 1
constexpr int32_t kSubKeyVariant20 = 20;  // MVQ key picture, sub byte 2
constexpr int32_t kSubPrefix21 = 21;      // body starts with three parameter bytes
constexpr int32_t kSubPrefix22 = 22;      // body starts with a parameter prefix

// Sub types of data frames.
constexpr int32_t kSubDataText = 4;   // kinds 4 to 6 carry a picture or text behind a 12-byte prefix
constexpr int32_t kSubDataJpeg = 5;
constexpr int32_t kSubDataBmp = 6;
constexpr int32_t kSubDataKeys = 25;  // the stream's keys, carried in band

// The key-picture sets in use. They differ in sub type 8 (a picture coded on
// its own that the MVQ format marks apart) and 19 (an MVQ P picture that still
// carries its own extension record).
//
// Key picture: an I picture of an inter-coded stream, MVQ key variants
// included. It leaves sub type 8 out: a writer that carries MJPEG flags its
// random-access points by the set below.
constexpr bool IsKeyPicture(int32_t subType)
{
    return subType == kSubI || subType == kSubKeyVariant18 || subType == kSubKeyVariant20;
}

// Key picture or a picture coded on its own (sub type 8): every picture a
// decoder can start from.
constexpr bool IsKeyPictureOrMvqKey(int32_t subType) { return IsKeyPicture(subType) || subType == kSubMvqKey; }

// Sub types whose MVQ frame carries its own extension record: the key set
// above plus the P variant 19.
constexpr bool CarriesExtensionRecord(int32_t subType)
{
    return IsKeyPictureOrMvqKey(subType) || subType == kSubPVariant19;
}

// Pictures decoded from others: P, B and the P variant 19.
constexpr bool IsDependentPicture(int32_t subType)
{
    return subType == kSubP || subType == kSubB || subType == kSubPVariant19;
}

// Video codec codes.
namespace Video {
constexpr int32_t kMpeg4 = 1;
constexpr int32_t kH264Alt2 = 2;  // H.264 under an older code
constexpr int32_t kMjpeg = 3;
constexpr int32_t kH264 = 4;
constexpr int32_t kMjpeg2000 = 6;
constexpr int32_t kH264Alt8 = 8;  // H.264 under an older code
constexpr int32_t kMpeg2 = 9;
constexpr int32_t kVideo10 = 10;  // named by MVQ codec byte 10; no syntax known
constexpr int32_t kSvac = 11;
constexpr int32_t kH265 = 12;
constexpr int32_t kPrivate13 = 13;  // a platform's own video
constexpr int32_t kH263 = 35;
constexpr int32_t kPrivate37 = 37;  // 37 to 41: codecs of no known syntax, carried as they come
constexpr int32_t kFlv1 = 46;  // Sorenson H.263
constexpr int32_t kRawYuv = 52;
constexpr int32_t kPrivate129 = 129;  // a maker's own video, declared by stream type 0xB0
// Vendor forms an ASF file names by its compression id; their frames carry a
// stream of another format.
constexpr int32_t kHikH4 = 130;  // "HKH4": a HIK program stream or private stream
constexpr int32_t kN264 = 131;   // "N264": a LIYUAN stream
}  // namespace Video

// Audio codec codes.
namespace Audio {
constexpr int32_t kPcm8 = 7;
constexpr int32_t kG729 = 8;
constexpr int32_t kImaAdpcm = 9;
constexpr int32_t kG711UAlt10 = 10;  // G.711 mu-law under an older code
constexpr int32_t kG721 = 11;
constexpr int32_t kAudio12 = 12;
constexpr int32_t kMsAdpcm = 13;
constexpr int32_t kG711A = 14;
constexpr int32_t kAmr = 15;
constexpr int32_t kPcm16 = 16;
constexpr int32_t kG711U = 22;
constexpr int32_t kG723 = 23;
constexpr int32_t kMp3 = 25;
constexpr int32_t kAac = 26;
// G.726 by its bit rate; program-stream maps name G.726 by the 32 kbit/s code.
constexpr int32_t kG726At40k = 27;
constexpr int32_t kG726At32k = 28;
constexpr int32_t kG726At24k = 29;
constexpr int32_t kG726At16k = 30;
constexpr int32_t kMpegAudio = 31;
constexpr int32_t kAudio32 = 32;
constexpr int32_t kOpus = 38;
constexpr int32_t kMp3Alt = 33;
constexpr int32_t kG7221 = 34;
constexpr int32_t kAudio35 = 35;  // named by the HB V3.0 format's audio codec 2; no syntax known
constexpr int32_t kAudio48 = 48;  // an 8-bit codec of the MVQ family; no syntax known
constexpr int32_t kAc3 = 49;
constexpr int32_t kEac3 = 50;
// DVD LPCM: big-endian samples in private stream 1 packets, which no target
// carries or re-encodes.
constexpr int32_t kLpcm = 51;
// AAC in LATM/LOAS frames (a transport stream's stream type 0x11), which no
// target carries and nothing here decodes.
constexpr int32_t kAacLatm = 52;
// AAC raw data blocks in a PES without the ADTS headers that would state
// their profile, sampling and channels (as some muxers write it): no target
// carries it and nothing here can frame it.
constexpr int32_t kAacRaw = 53;
}  // namespace Audio

// The codecs' traits and container tags: CodecTable.h.

// G.711 in either law.
constexpr bool IsG711(int32_t audioCode) { return audioCode == Audio::kG711A || audioCode == Audio::kG711U; }

}  // namespace Media
}  // namespace Tavemo
