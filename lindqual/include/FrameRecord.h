// The two records in which every stream parser describes a frame it found.
// Parsers start from a zeroed record (value-initialise: `FrameRecord fr{};`).
// Records travel by value; the engines copy them whole.
//
// Pointers point into the engine's input buffer (or into a copy that the
// parser owns) and stay valid until the next input call on the same engine.
#pragma once

#include <cstdint>

#include "MediaVocabulary.h"
#include "StreamTypeCode.h"
#include "Utils/StartCodeList.h"

namespace Tavemo {
namespace Memory {
class CPacket;
}

namespace Lindqual {

enum FrameType : int32_t {
    FRAME_TYPE_UNKNOWN = Media::kFrameUnknown,
    FRAME_TYPE_VIDEO = Media::kFrameVideo,
    FRAME_TYPE_AUDIO = Media::kFrameAudio,
    FRAME_TYPE_DATA = Media::kFrameData,
};

// Video sub types.
enum FrameSubType : int32_t {
    FRAME_SUBTYPE_I = Media::kSubI,
    FRAME_SUBTYPE_P = Media::kSubP,
    FRAME_SUBTYPE_B = Media::kSubB,
    FRAME_SUBTYPE_MVQ_KEY = Media::kSubMvqKey,
    FRAME_SUBTYPE_KEY_VARIANT_18 = Media::kSubKeyVariant18,
    FRAME_SUBTYPE_P_VARIANT_19 = Media::kSubPVariant19,
    FRAME_SUBTYPE_KEY_VARIANT_20 = Media::kSubKeyVariant20,
    FRAME_SUBTYPE_PREFIX_21 = Media::kSubPrefix21,
    FRAME_SUBTYPE_PREFIX_22 = Media::kSubPrefix22,
};

enum FrameValidity : int32_t {
    FRAME_VALID = 0,
    FRAME_LENGTH_UNKNOWN = 2,  // the frame ends at the next frame end code
    // No frame: a mark, without body, of where damaged data was passed over
    // and frames of its kind (or of no known kind) were lost: `lostFrames`
    // of them, or one where that is 0. The conversion names the loss after
    // the stream the mark names as its frames do: frame type, track
    // (`macurchannel`) and encode type.
    FRAME_LOST_MARK = 7,
    // No frame: a mark, without body, of a part of the source that this
    // parser does not read (a movie fragment of an MP4 file), one for each
    // stream the part holds frames of: `lostFrames` of them, as the part's
    // header counts them (0 where it does not). The stream is named as for
    // FRAME_LOST_MARK; the samples of a track the parser does not read at
    // all go in a mark of no kind, and a part that holds none gets one such
    // mark of 0. `sequence` numbers the parts (from 0): the marks of one
    // part share it.
    FRAME_UNREAD_MARK = 8,
    // No frame: a mark, without body, of a frame the parser does not hand
    // on because it belongs to a program of the source other than the one
    // handed on (a transport stream that multiplexes several): its frame
    // type, encode type, program (`programnumber`), track among the
    // program's streams of its kind (`macurchannel`) and, in `lostFrames`,
    // its codec frames (one for a picture).
    FRAME_LEFT_OUT_MARK = 9,
};

struct FrameRecord {
    int32_t frameType;      // FrameType
    int32_t subType;        // FrameSubType for video; the format's data kind for data frames
    int32_t encodeType;     // codec code in the numbering of the MVQ format
    int32_t streamType;     // StreamTypeCode of the stream the frame came from
    uint8_t* body;          // first byte of the elementary-stream payload
    int32_t bodyLength;
    uint8_t* frame;         // first byte of the whole frame, header included
    int32_t frameLength;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t timestamp;      // relative, milliseconds
    int32_t sequence;
    int32_t validity;       // FrameValidity, or a code named by the parser
    uint8_t matotalchannels;
    uint8_t macurchannel;
    int32_t fileTimeLow;    // set only by the ASF front end; passed through
    int32_t fileTimeHigh;
    int32_t encrypttype;    // 0 or a KeyType naming how the body is encrypted
    int32_t encryptlen;     // encrypted body bytes
    uint16_t encryptoffset; // offset of the encrypted span
    uint8_t markFlag;
    uint16_t programcount;
    uint16_t programnumber;
    int32_t rate;           // frames per second
    int32_t width;
    int32_t height;
    int32_t deinterlace;    // 0, 1 or 2
    int32_t sliceFlags;     // H.264: picture structures of the slices or'ed (1 top, 2 bottom, 3 frame)
    uint8_t rotationangle;
    uint8_t vendorFormat;   // 0, 1 or 2; passed through
    uint16_t ratevalue;     // frame rate numerator
    uint16_t ratedenominator;
    int32_t samplespersec;
    int32_t bitspersample;
    int32_t channels;
    int32_t bitspersec;
    uint8_t prefix21A;
    uint8_t prefix21B;
    uint8_t prefix21C;
    uint16_t prefix22A;
    uint16_t prefix22B;
    int32_t prefix22C;
    uint8_t prefix22D;
    uint8_t prefix22E;
    uint16_t tpcompanytype;     // non-zero: body carries a foreign vendor's stream
    uint16_t tpstreamheaderlen; // length of that stream's header inside the body
    uint8_t keyId1[16];
    int32_t keyInfo1;           // only the low 16 bits travel on
    uint8_t keyCheck1[16];
    int32_t encryptRecordPos1;  // from the frame start
    uint8_t keyId2[16];
    int32_t keyType2;
    uint8_t keyData2[20];
    uint8_t keyCheck2[16];
    int32_t encryptRecordPos2;
    int32_t encryptInfoPos;
    uint8_t decrypted;          // 1: the parser decrypted the body in place
    uint8_t svcalllevels;
    uint8_t svclevelorder;
    int32_t bitDepth;
    // Packet road only: an array from new[] covering the frame; whoever hands
    // the frame out frees it.
    Memory::CPacket* packets;
    uint32_t packetCount;
    // Presentation time minus decoding time in milliseconds, for a picture
    // that is decoded before pictures it is shown after (B-frame streams);
    // 0 when the source gives one time, which is then both.
    int32_t compositionOffset;
    // FRAME_LOST_MARK only: how many frames were lost there, as the stream's
    // clock tells (audio in codec frames); 0 when not known, taken as one.
    // FRAME_UNREAD_MARK: the frames of the stream in the part not read.
    // FRAME_LEFT_OUT_MARK: the codec frames of the frame left out.
    int32_t lostFrames;
    // Video: the start codes of `body` as the parser found them; describes
    // nothing (null data) where the parser kept no list.
    StartCodeList startCodes;
};

// Optional blocks of a frame; all zero unless a parser of the MVQ family
// fills it.
struct FrameExtRecord {
    int32_t ownerSequence;      // `sequence` of the frame it belongs to
    int32_t reserved1;
    int32_t fogPresent;
    int32_t fogthmode;
    int32_t fogthintension;
    int32_t fogairlightmode;
    int32_t fogairlightintension;
    uint8_t customchangetype;   // 1: the first custonchangelen body bytes were raised by custonchangevalue
    uint8_t custonchangelen;
    uint8_t custonchangevalue;
    uint8_t reserved2;
    uint16_t n_slice;           // slice grid columns
    uint16_t m_slice;           // slice grid rows
    uint16_t sliceWidth;
    uint16_t sliceHeight;
    uint16_t blockTableOffset;  // from the frame start; 16 bytes per entry
    uint16_t blockTableLength;  // n_slice * m_slice * 16
    uint8_t fisheyegain;
    uint8_t fisheyedenoiselevel;
    uint8_t fishinstallstyle;   // non-zero: the fisheye block is present
    uint8_t fisheyecorrectmode;
    uint16_t fisheyecircle_x;
    uint16_t fisheyecircle_y;
    uint16_t fisheyeradius;
    uint8_t ratiowidth;
    uint8_t ratioheigth;
    uint8_t ratioencodewidth;
    uint8_t ratioencodeheight;
    int32_t digtalsignaturesamplelen;  // non-zero: signature block present
    uint16_t digtalsignatureencdeclen;
    uint8_t digestAlgorithm;
    uint8_t encryptAlgorithm;
    uint8_t* digtalsignatureencdecptr; // copy of the signature bytes
    uint8_t customKind;
    uint16_t customLength;
    uint8_t* customData;
    uint8_t userDataLength;
    uint8_t* userData;
    int32_t referenceDelta;
    int32_t extValue;
    uint8_t extByteA;
    uint8_t extByteB;
    uint8_t gridCountA;
    uint8_t gridCountB;
    uint16_t gridOffset;        // from the frame start
    uint16_t gridLength;
    int32_t ownerSubType;       // `subType` of the video frame it came with
};

// A frame of an MVQ-style stream that the parser already decrypted is handed
// out as a plain frame: callers must not decrypt it a second time.
inline void ClearDecryptedMarks(FrameRecord& fr)
{
    const bool ownCipher = fr.encrypttype == KEY_TYPE_LQ_AES ||
                           fr.encrypttype == KEY_TYPE_AES256_KEYID ||
                           fr.encrypttype == KEY_TYPE_AES256_WRAPPED;
    if (IsMvqStyleStreamType(fr.streamType) && fr.decrypted && ownCipher) {
        fr.encrypttype = 0;
        fr.encryptlen = 0;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
