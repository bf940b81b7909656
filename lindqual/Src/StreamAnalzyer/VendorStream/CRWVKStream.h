// Parser of RWVK frames (stream type 150; 13 for frames with an SVC layer
// record), a recording format of the maker's frame family: a 24-byte header
// ("RWVK"), an extension area of tagged records, the payload and an 8-byte
// trailer ("rwvk" and the frame length again). Multi-byte fields are
// little-endian.
//
// Validity codes of its frames (the family's, QXAVValidity): 0 valid; 2 header wrong (a 4-byte frame, the
// scan resynchronises at the next code) or trailer missing; 3 header check
// byte wrong; 4 body check value mismatch; 5 a trailer met where a frame was
// expected (4 bytes); 7 marker of a gap in the video sequence; 8 data-frame
// header wrong; 11 trailer length differs from the header's.
//
// Every length the frame names is bounded before use: the encrypted span by
// the body, record data by the extension area, the data of a data frame by
// its body.
#pragma once

#include <cstdint>

#include "CLQAes.h"
#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/MvqFamilyCodes.h"

namespace Tavemo {
namespace Lindqual {

class CRWVKStream : public CStreamParseBase {
public:
    CRWVKStream();
    ~CRWVKStream() override;
    CRWVKStream(const CRWVKStream&) = delete;
    CRWVKStream& operator=(const CRWVKStream&) = delete;

    int GetStreamType() override { return STREAM_TYPE_RWVK; }
    // Key type 1: the raw AES key (16, 24 or 32 bytes). 0 when taken, else 6.
    int SetKey(int keyType, const void* data, int length) override;

    // A frame another reader cut out (frame and frameLength of the record):
    // kind, extension records and body. 6 for null arguments, a frame
    // shorter than its header, another magic or an extension area that does
    // not fit. The body is left as it stands (not deciphered).
    virtual int ParseWholeFrame(CLogicData* input, FrameRecord* frame, FrameExtRecord* ext);

    // Deciphers the encrypted span of a frame of encryption type 1 in place
    // (AES, ECB, whole 16-byte blocks; the part of the span that lies outside
    // the body is not touched). False without a key or with nothing to do.
    bool DecryptBody(FrameRecord* frame);

    static constexpr uint32_t kMaxFrameLength = 0x13FFFFF;

    // What the extension walk found besides the record fields.
    struct Records {
        bool check = false;
        uint32_t checkValue = 0;
        uint8_t checkType = 0;
        bool wholeBodyEncrypted = false;  // record 0x89
        bool encryptSpan = false;         // record 0x95
        bool svc = false;                 // record 0x94
    };

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    bool IsFrameEnd(uint32_t code) override;
    void BeginParse() override;
    // The header always gives the length: nothing to search for.
    bool FindFrameEnd(CLogicData*, int, FrameRecord*) override { return true; }

private:
    // Kind, sequence, time, records and body of the frame at `f` whose
    // header names `headerLength` and of which `available` bytes are held.
    void ReadFrame(uint8_t* f, uint32_t headerLength, int available, FrameRecord* fr, FrameExtRecord* ext,
                   Records* records);
    void WalkRecords(const uint8_t* area, int length, FrameRecord* fr, FrameExtRecord* ext, Records* records);
    void ApplyKeyFrame(FrameRecord* fr);

    uint32_t m_openCode = 0;
    bool m_haveLastSequence = false;
    uint32_t m_lastSequence = 0;
    FrameRecord m_keyFrame{};
    Records m_records;               // of the frame BuildFrame last read
    MvqTimeLine m_times;             // the frames' 16-bit times counted on across their wraps
    const uint8_t* m_recordsFrame = nullptr;
    FrameCopyList m_copies;          // record data (signature, extra data), valid until the next input
    CLQAes m_aes;
};

}  // namespace Lindqual
}  // namespace Tavemo
