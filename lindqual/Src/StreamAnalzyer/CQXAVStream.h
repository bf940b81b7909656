// Parser of the maker's MVQ frame stream (stream type 8; 13 for frames with
// an SVC layer record). Each frame is a 24-byte header, an extension area of
// tagged records, the payload and an 8-byte trailer; the parser checks header
// sum, trailer and body check value, reads the records into the frame
// records, deciphers encrypted spans in place when it holds the key, carries
// the picture parameters of key frames to the frames that depend on them and
// marks gaps in the video sequence numbers.
//
// Validity codes of its frames: 0 valid; 2 header or trailer wrong (a 4-byte
// frame) or a body prefix that does not fit; 3 header check byte wrong; 4
// body check value mismatch; 5 a trailer met where a frame was expected (4
// bytes); 7 marker of a gap in the video sequence; 8 data-frame prefix wrong;
// 11 trailer length differs from the header's; 13 decryption failed.
#pragma once

#include <cstdint>
#include <map>

#include "CLQAes.h"
#include "CLQDecrypt.h"
#include "CStreamParseBase.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/MvqFamilyCodes.h"

namespace Tavemo {
namespace Lindqual {

class CQXAVStream : public CStreamParseBase {
public:
    CQXAVStream();
    ~CQXAVStream() override;

    int GetStreamType() override { return STREAM_TYPE_QXAV; }
    // 1: the library's own AES (16, 24 or 32 bytes); 8: AES-256 key material;
    // 9: a wrapping key given as an LQKeyBlock (key, length, companion,
    // length). 0 when the store took the key, else 6.
    int SetKey(int keyType, const void* data, int length) override;

    // Reads a frame again from `frame` and `frameLength` of the record: frame
    // type, sub type, extension records, body. 0, or 6 when the bytes are not
    // a frame.
    int ReparseFrame(FrameRecord* frame, FrameExtRecord* ext);
    // Deciphers the frame's encrypted span (encryptoffset, encryptlen) in
    // place with the key of its kind; false when there is no such key, the
    // span does not lie inside the body or the key check fails.
    bool DecryptSpan(FrameRecord* frame);

    // The header test of stream type detection: 24 bytes with a known frame
    // type byte, a total length up to 0xA00000 and a right header sum.
    static bool IsHeader(const uint8_t* header, int length);

    // What the extension walk found besides the record fields.
    struct Walk {
        bool checkPresent = false;
        uint32_t checkValue = 0;
        uint8_t checkType = 0;
        int pos89 = -1;  // area offsets of the encryption records
        int pos95 = -1;
        int posB5 = -1;
        int posB6 = -1;
        bool multiChannel = false;
        bool svc = false;
        int pendingRate = -1;
    };

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    bool IsFrameEnd(uint32_t code) override;
    void BeginParse() override;
    int SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame) override;
    // A frame of unknown length keeps the 4 bytes BuildFrame gave it.
    bool FindFrameEnd(CLogicData*, int, FrameRecord*) override { return true; }

private:
    // Walks the E bytes of the extension area into the records.
    void WalkExtension(const uint8_t* area, int length, FrameRecord* fr, FrameExtRecord* ext, Walk* walk,
                       bool makeCopies);
    void Decrypt(uint8_t* frameBytes, FrameRecord* fr, const Walk& walk);
    void ApplyPictureParameters(FrameRecord* fr, FrameExtRecord* ext, const Walk& walk);
    bool ReadBodyPrefix(FrameRecord* fr);
    void ReadInBandKeys(const FrameRecord& fr);
    // The body check of the frame check; true when it holds.
    bool BodyCheckHolds(const uint8_t* frameBytes, const FrameRecord& fr, const Walk& walk) const;

    struct KeyFrame {
        FrameRecord record;
        FrameExtRecord ext;
        uint64_t parseCall;  // which ParseData stored it: its copies live only that long
    };

    // Recordings joined end to end: a video or audio frame whose sequence
    // number goes back is its track's first of a new recording, the
    // counters begun again. Where it would play before the end of the
    // track's frames of the old recording, the track's later times are
    // moved on so that it plays right after them (a track whose times go
    // on, or that another writer already closed up, keeps them). So does a
    // key picture (`key`) or sound frame whose time goes back further than
    // pictures are reordered while the numbers go on.
    void ContinueAcrossJoin(FrameRecord* fr, const Walk& walk, bool key);

    uint32_t m_headMagic = 0;
    MvqTimeLine m_times;  // the frames' 16-bit times counted on across their wraps
    struct TrackEnd {
        bool seen = false;
        uint32_t sequence = 0;  // the last frame's
        int64_t last = 0;       // its time, moved on (ms)
        int64_t end = 0;        // the latest time a frame of the track plays to
        int64_t shift = 0;      // ms added to the track's times since its joins
        int joins = 0;          // the new recordings it began
    };
    TrackEnd m_tracks[2];  // video, audio
    bool m_haveLastSequence = false;
    uint32_t m_lastSequence = 0;
    uint32_t m_strayTrailers = 0;  // trailers without their frames since the last picture
    std::map<uint8_t, KeyFrame> m_keyFrames;  // by svclevelorder
    KeyFrame m_lastKey{};
    FrameCopyList m_copies;      // signature and custom data of the current input
    FrameCopyList m_userCopies;  // user data of the current input
    uint64_t m_parseCall = 0;
    int m_pendingRate = -1;
    bool m_inBandKeySeen = false;
    CLQAes m_aes;
    CLQDecrypt m_decrypt;
    CH264ESParser m_h264;
    CH265ESParser m_h265;
    CMPEG4ESParser m_mpeg4;

    // The walk of the frame BuildFrame last finished, for its FillFrameInfo.
    const uint8_t* m_walkFrame = nullptr;
    Walk m_walk;
};

}  // namespace Lindqual
}  // namespace Tavemo
