// Byte layout of the maker's MVQ frames, shared by the packaging library's
// writer and the parsing library's reader so that both name every fixed byte
// the same way. Header only; constants, no code.
//
// A frame: 24-byte header, extension area of E tagged records (E = header
// byte 22, 0..255), payload, 8-byte trailer ("qxav" + the total length).
// Multi-byte fields are little-endian.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Utils {
namespace MvqLayout {

// "QXAV" and "qxav" as a scanner's four-byte window holds them (the first
// byte on top).
constexpr uint32_t kHeadCode = 0x51584156u;
constexpr uint32_t kTrailerCode = 0x71786176u;
constexpr uint8_t kHeadMagic[4] = {'Q', 'X', 'A', 'V'};
constexpr uint8_t kTrailerMagic[4] = {'q', 'x', 'a', 'v'};

constexpr int kHeaderSize = 24;
constexpr int kTrailerSize = 8;
constexpr int kFrameOverhead = kHeaderSize + kTrailerSize;
constexpr int kMaxExtensionSize = 255;

// Header fields.
constexpr int kOffFrameType = 4;
constexpr int kOffSubType = 5;
constexpr int kOffChannel = 6;
constexpr int kOffSequence = 8;      // u32
constexpr int kOffTotalLength = 12;  // u32, the whole frame
constexpr int kOffDateTime = 16;     // u32, packed local date-time
constexpr int kOffTimestamp = 20;    // u16, milliseconds modulo 65536
constexpr int kOffExtLength = 22;    // E
constexpr int kOffHeaderCheck = 23;  // 8-bit sum of bytes 0..22

// Frame-type byte (header byte 4).
constexpr uint8_t kTypeVideoOther = 0x00;
constexpr uint8_t kTypeVideoKey = 0xFD;
constexpr uint8_t kTypeVideoP = 0xFC;
constexpr uint8_t kTypeVideoB = 0xFE;
constexpr uint8_t kTypeVideoMjpeg = 0xFB;
constexpr uint8_t kTypeAudio = 0xF0;
constexpr uint8_t kTypeData = 0xF1;
constexpr uint8_t kTypeData2 = 0xF2;
constexpr uint8_t kTypeDataRaw = 0x55;

// Extension record tags.
constexpr uint8_t kTagPictureCompact = 0x80;  // 4 bytes
constexpr uint8_t kTagVideoFormat = 0x81;     // 4
constexpr uint8_t kTagPictureFull = 0x82;     // 8
constexpr uint8_t kTagAudioFormat = 0x83;     // 4
constexpr uint8_t kTagRemembered84 = 0x84;    // 4
constexpr uint8_t kTagCustomChange = 0x85;    // 4
constexpr uint8_t kTagCheck = 0x88;           // 8
constexpr uint8_t kTagEncryptOld = 0x89;      // 4
constexpr uint8_t kTagVideoRate = 0x8A;       // 8
constexpr uint8_t kTagRotation = 0x8B;        // 4
constexpr uint8_t kTagAudioBitRate = 0x8C;    // 8
constexpr uint8_t kTagFisheye = 0x91;         // 8 (16 as written: 0x91 then 0x9A)
constexpr uint8_t kTagVendorStream = 0x92;    // 8
constexpr uint8_t kTagFog = 0x93;             // 8
constexpr uint8_t kTagSvc = 0x94;             // 4
constexpr uint8_t kTagEncrypt = 0x95;         // 8
constexpr uint8_t kTagMultiChannel = 0x96;    // 4
constexpr uint8_t kTagBlockLayout = 0x99;     // 8 + 16 * n * m
constexpr uint8_t kTagFisheyeCorrect = 0x9A;  // 8
constexpr uint8_t kTagRatio = 0x9B;           // 8
constexpr uint8_t kTagSignature = 0x9C;       // 8 + L
constexpr uint8_t kTagMillisecond = 0xA0;     // 4
constexpr uint8_t kTagMark = 0xA1;            // 4
constexpr uint8_t kTagCustomData = 0xB0;      // byte 1
constexpr uint8_t kTagUserData = 0xB1;        // byte 1 (3..255)
constexpr uint8_t kTagReference = 0xB2;       // byte 1
constexpr uint8_t kTagExtValue = 0xB3;        // byte 1
constexpr uint8_t kTagGrid = 0xB4;            // byte 1
constexpr uint8_t kTagEncryptAes256 = 0xB5;   // byte 1
constexpr uint8_t kTagEncryptSm = 0xB6;       // byte 1

constexpr int kBlockEntrySize = 16;
constexpr int kFisheyeWrittenSize = 16;
constexpr uint8_t kFisheyeSecondTag = kTagFisheyeCorrect;

// Check types of record 0x88 (its byte 7).
constexpr uint8_t kCheckWordSum = 0;
constexpr uint8_t kCheckWordXor = 1;
constexpr uint8_t kCheckCrc32 = 2;

// Data frames of kind 6 carry a 12-byte prefix ahead of their payload:
// content name, CRC-32 of the payload, payload length.
constexpr uint8_t kDataKindPrefixed = 6;
constexpr int kDataPrefixSize = 12;

// The key check value of an AES-256 content key is the CRC-16/ARC of the
// SHA-256 of {marker, separator, 16-byte key id, separator, 32-byte key}.
constexpr uint8_t kKeyCheckMarker = 0x01;
constexpr uint8_t kKeyCheckSeparator = 0x3A;
constexpr int kKeyCheckBlockSize = 1 + 1 + 16 + 1 + 32;

// Sample rate and bit rate of the audio records (0x83, 0x8C) by their index
// byte; index 0 names no rate, and a writer gives 0 for a rate not listed.
constexpr int32_t kAudioSampleRates[] = {0,     4000,  8000,  11025, 16000,  20000,  22050,
                                         32000, 44100, 48000, 96000, 128000, 192000, 64000};
constexpr int32_t kAudioBitRates[] = {0,      16000,  32000,  5300,   6300,   8000,   24000,  40000,
                                      48000,  56000,  64000,  80000,  96000,  112000, 128000, 144000,
                                      160000, 192000, 224000, 256000, 320000, 384000};

}  // namespace MvqLayout
}  // namespace Utils
}  // namespace Tavemo
