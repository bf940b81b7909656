// Stream and container kinds known to the parsing library, their names, their
// capabilities, and the encryption kinds that parsers accept as keys. The
// facts of each kind stand in one row of lindqual/Src/SourceFormatTable.cpp.
#pragma once

#include <cstdint>

#include "Baskel3/flex_string.h"

namespace Tavemo {
namespace Lindqual {

// One integer per stream or container kind. The numbers are shared with the
// conversion library's source types and the flat interface; never renumber.
enum StreamTypeCode : int32_t {
    STREAM_TYPE_UNKNOWN = 0,         // not determined yet: detect from the data
    STREAM_TYPE_RAW_MPEG4_ALT = 1,   // raw MPEG-4 part 2, same parser as STREAM_TYPE_MPEG4
    STREAM_TYPE_QXPT = 3,            // the maker's older QXPT frame format
    STREAM_TYPE_NEW = 4,             // the maker's older "new" frame format
    STREAM_TYPE_HB = 5,              // the maker's older HB frame format
    STREAM_TYPE_AUDIO = 6,           // audio-only stream (no parser)
    STREAM_TYPE_PS = 7,              // MPEG program stream
    STREAM_TYPE_QXAV = 8,            // MVQ frames
    STREAM_TYPE_ASF = 9,
    STREAM_TYPE_RESERVED_10 = 10,    // capability row only
    STREAM_TYPE_RAW = 11,            // raw stream (no parser)
    STREAM_TYPE_TS = 12,             // MPEG transport stream
    STREAM_TYPE_SVC = 13,            // MVQ frames that carry an SVC layer record
    STREAM_TYPE_AVI = 14,
    STREAM_TYPE_MP4 = 15,            // MP4 / MOV / 3GP
    STREAM_TYPE_CGI = 16,            // no parser
    STREAM_TYPE_WAV = 17,
    STREAM_TYPE_FLV = 18,
    STREAM_TYPE_MKV = 19,            // Matroska (no parser)
    STREAM_TYPE_RTP = 20,            // RTP packets
    STREAM_TYPE_MPEG4 = 21,          // raw MPEG-4 part 2 elementary stream
    STREAM_TYPE_H264 = 22,           // raw H.264 elementary stream
    STREAM_TYPE_H265 = 23,           // raw H.265 elementary stream
    STREAM_TYPE_RESERVED_24 = 24,    // capability row only
    STREAM_TYPE_MPEG2 = 25,          // raw MPEG-2 video elementary stream
    STREAM_TYPE_SVAC = 26,           // raw SVAC elementary stream
    STREAM_TYPE_RESERVED_27 = 27,    // capability row only
    STREAM_TYPE_VOB = 28,            // no parser
    STREAM_TYPE_RESERVED_29 = 29,    // capability row only
    STREAM_TYPE_RM = 30,             // RM / RMVB (no parser)
    STREAM_TYPE_QXPS = 31,           // the maker's program-stream variant
    STREAM_TYPE_HENGYI = 129,
    STREAM_TYPE_HUANGHE = 130,
    STREAM_TYPE_LANGCHI = 131,
    STREAM_TYPE_TDWY = 132,
    STREAM_TYPE_DALI = 133,
    STREAM_TYPE_LVFF = 134,
    STREAM_TYPE_H3C = 135,
    STREAM_TYPE_FENGDA = 136,        // no parser
    STREAM_TYPE_MDVRX = 137,
    STREAM_TYPE_PU8000 = 138,
    STREAM_TYPE_DVR = 139,
    STREAM_TYPE_IFV = 140,           // vendor file format
    STREAM_TYPE_264DV = 141,         // no parser
    STREAM_TYPE_ZWSJ = 142,
    STREAM_TYPE_SANLI = 143,
    STREAM_TYPE_HIKPRIV = 144,       // another vendor's private frame format
    STREAM_TYPE_HIKPS = 145,         // another vendor's program-stream variant
    STREAM_TYPE_STAR = 146,
    STREAM_TYPE_LIYUAN = 147,
    STREAM_TYPE_KAER = 148,
    STREAM_TYPE_SSAV = 149,
    STREAM_TYPE_RWVK = 150,          // RWVK frames
    STREAM_TYPE_RESERVED_151 = 151,  // capability row only
    STREAM_TYPE_STAREX = 152,
    STREAM_TYPE_DONGYANG = 153,
    STREAM_TYPE_CREARO = 154,
    STREAM_TYPE_MP3 = 155,           // MP3 file
    STREAM_TYPE_AAC = 156,           // AAC file of ADTS frames
    STREAM_TYPE_XGZT = 157,
    STREAM_TYPE_HB_V30 = 158,        // HB vendor format version 3.0 (MVQ-style frames)
    STREAM_TYPE_NEW_VARIANT_A = 192, // variants of the "new" family, chosen by the older-format parser
    STREAM_TYPE_NEW_VARIANT_B = 193,
    STREAM_TYPE_OLD_FAMILY = 194,    // the maker's older formats: the parser picks the variant
};

// Capability bits answered by LookupStreamTypeCapability.
enum StreamTypeCapability : int32_t {
    STREAM_CAPABILITY_STREAM = 1,  // can be parsed from blocks
    STREAM_CAPABILITY_FILE = 2,    // a file front end exists
};

// Encryption kinds: the `encrypttype` of a frame and the kind argument of
// IStreamAnalzyer::SetKey.
enum KeyType : int32_t {
    KEY_TYPE_NONE = 0,
    KEY_TYPE_LQ_AES = 1,            // the library's own AES, raw key of 16, 24 or 32 bytes
    KEY_TYPE_LEGACY_2 = 2,          // 2..7: older MVQ encryption records; never decrypted
    KEY_TYPE_LEGACY_3 = 3,
    KEY_TYPE_LEGACY_4 = 4,
    KEY_TYPE_LEGACY_5 = 5,
    KEY_TYPE_LEGACY_6 = 6,
    KEY_TYPE_LEGACY_7 = 7,
    KEY_TYPE_AES256_KEYID = 8,      // AES-256, keys picked by a 16-byte key id
    KEY_TYPE_AES256_WRAPPED = 9,    // AES-256 with wrapped keys (an LQKeyBlock)
    KEY_TYPE_SM1_ECB = 10,          // 10..13 are recognised and passed on undecrypted
    KEY_TYPE_SM1_OFB = 11,
    KEY_TYPE_SM4_ECB = 12,
    KEY_TYPE_SM4_OFB = 13,
};

// 0 for "UNKNOWN", for a null or unknown name; the code otherwise. Names are
// compared byte by byte (upper case only).
int32_t StreamTypeFromName(const char* name);
int32_t StreamTypeFromName(const Baskel::flex_string& name);

// Capability bits of a stream type (0 when the type has no row).
int32_t LookupStreamTypeCapability(int32_t streamType);

// The value the component objects report for a detected stream type (0 when
// the type has no row).
int32_t LookupComponentStreamType(int32_t streamType);

// The code of a source name the conversion components' factories take ("ts",
// "raw264"; its one lower-case or its one upper-case spelling); 0 (detect
// from the data) for any other name, and for a name the file-to-file front
// end does not know when fileToFile is set.
int32_t SourceTypeFromConvName(const char* name, bool fileToFile);

// Streams whose frames carry the MVQ frame layout.
inline bool IsMvqStyleStreamType(int32_t streamType)
{
    return streamType == STREAM_TYPE_QXAV || streamType == STREAM_TYPE_SVC ||
           streamType == STREAM_TYPE_HB_V30;
}

}  // namespace Lindqual
}  // namespace Tavemo
