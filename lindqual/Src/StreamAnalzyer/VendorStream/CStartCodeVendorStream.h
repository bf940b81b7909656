// Shared scan of the recorder vendors' formats whose frames each start with a
// fixed four-byte start code and a small header giving the payload length.
// The members differ in codes and headers; they share the end check (the
// bytes right behind a frame must be a start code, else the frame is re-cut
// at the next code), the video codec guess, the picture fields and the
// key-frame store. What tells the members apart besides their header parse
// (codes, how frames end, what a delivery passes on) is one row per member in
// the base's table, found by stream type.
//
// Lengths come from the recording and are not trusted: a declared frame
// longer than kMaxVendorFrameLength is re-cut at the next end code, and a
// frame whose end code does not arrive within that many bytes is given up,
// so that damaged input never holds more than that much in the input buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "CStreamParseBase.h"
#include "ESParse/ESParser.h"

namespace Tavemo {
namespace Lindqual {

// Largest frame any of these recorders writes, with a wide margin (a 4K key
// frame is well below it).
constexpr int kMaxVendorFrameLength = 4 * 1024 * 1024;

// The four bytes of a code in stream order, the first in the top byte (as
// the scan's window holds them).
constexpr uint32_t VendorFourCC(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

// Codes the members' header parses tell apart.
constexpr uint32_t kDaliCode = 0x55AAAA55u;
constexpr uint32_t kDaliTag = VendorFourCC("DALI");  // "DALI264" / "DALIMP4" mode tags
constexpr uint32_t kTdwyVideo = 0x00000002u;
constexpr uint32_t kTdwyAudio = 0x0001A000u;
constexpr uint32_t kTdwyOther = 0x00011600u;

// How a member's frames end.
enum class VendorFrameEnd {
    // The header gives the length; the bytes behind the frame must be an end
    // code, else the frame is re-cut at the next one.
    Checked,
    // The header parse cuts the frame at the next code itself: nothing behind
    // it is checked, and at the end of the source `closingCode` closes the
    // last frame.
    AtNextCode,
    // The header gives the length and it stands: no check, and a frame of
    // unknown length keeps the length the header parse set.
    Unchecked,
};

// One member of the family. Code lists end at the first 0 entry (no member
// has the code 0).
struct StartCodeVendorCodes {
    int32_t streamType;
    // A window is a listed code when it agrees with it in these bits (ZWSJ
    // codes end in any byte).
    uint32_t codeMask;
    uint32_t heads[4];  // codes that open a frame
    uint32_t ends[4];   // codes that may follow a frame
    VendorFrameEnd frameEnd;
    const char* closingCode;  // four bytes, with VendorFrameEnd::AtNextCode
    // Header bytes of a frame cut at an end code: its body length is the
    // frame length less these (0: the body is not counted apart).
    int headerToCode;
    bool passExtension;  // deliveries hand the extension record on
};

class CStartCodeVendorStream : public CStreamParseBase {
public:
    // The member's row of the table; a type without one has no codes.
    explicit CStartCodeVendorStream(int32_t streamType);
    ~CStartCodeVendorStream() override = default;

    int GetStreamType() override { return m_streamType; }
    // Members whose frames end at the next code: the closing code is put
    // behind the input and the input parsed once more, so that the last whole
    // frame is delivered.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    // The row's codes; a head also becomes m_headCode.
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    // The end check of VendorFrameEnd::Checked: a frame not followed by an
    // end code (when the bytes behind it are there) is re-cut.
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // The base search, given up (the head skipped as an empty validity-2
    // record) once more than kMaxVendorFrameLength bytes lie behind the head.
    bool FindFrameEnd(CLogicData* input, int start, FrameRecord* frame) override;
    // The extension record only where the row passes it on.
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    // The row's header bytes counted apart from the body.
    int SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame) override;
    // Frame length measured to the end code (`end` its last byte), body
    // length = that - header, not below 0; answers the frame length.
    static int LengthToCode(int start, int end, int header, FrameRecord* frame);

    // The first `size` bytes of the frame at `start`, null while they are not
    // all in the input; the frame takes the member's stream type.
    const uint8_t* ReadHeader(CLogicData* input, int start, int size, FrameRecord* frame);
    // The frame starting at `start` cannot be read from its header: length 4,
    // validity 2, no pointers; the scan cuts it at the next end code.
    static void Recut(FrameRecord* frame);
    // Sets frame, frameLength, body and bodyLength for a frame whose bytes all
    // lie in the input; false when they are not all there yet.
    static bool PlaceFrame(CLogicData* input, int start, int frameLength, int bodyOffset, int bodyLength,
                           FrameRecord* frame);
    // Whether a declared length can be a frame of these formats.
    static bool SaneLength(int64_t length) { return length >= 0 && length <= kMaxVendorFrameLength; }

    // Codec guess over the body while no elementary-stream parser exists:
    // MPEG-4 (encode 1), H.264 (encode 2), H.265 (encode 12) when allowed.
    void GuessCodec(const uint8_t* body, int length, bool allowH265 = false);
    void UseH264();
    void UseMpeg4();
    // Encode type, then the parser's picture fields, rate 0 -> 25,
    // deinterlace 2.
    void FillPicture(FrameRecord* frame);
    // A video frame: the next frame sequence, the codec guessed while none is
    // chosen, then the picture fields.
    void FillVideo(FrameRecord* frame);
    // Video frames only: a key frame is stored whole; other frames take
    // encode type, deinterlace, size and rate from the store. With
    // `rateRule` a key frame's rate below 1 first becomes 25.
    void ApplyKeyFrame(FrameRecord* frame, bool rateRule = false);

    bool IsEndCode(CLogicData* input, int pos);

    const StartCodeVendorCodes& m_codes;
    int32_t m_streamType;
    std::unique_ptr<CESParser> m_es;
    int32_t m_videoEncode = 0;
    int32_t m_videoCount = 1;
    int32_t m_audioCount = 1;
    FrameRecord m_keyFrame{};

private:
    // A head whose end code has not come yet is kept at the start of the
    // input: how far its search got (bytes from the head) and the head's
    // first bytes, so that the next search goes on from there instead of
    // reading the whole frame again with every block (small blocks would
    // make that quadratic).
    int m_endSearched = -1;
    uint8_t m_searchedHead[8] = {};
};

uint32_t VendorLE32(const uint8_t* p);
uint16_t VendorLE16(const uint8_t* p);
uint32_t VendorBE32(const uint8_t* p);
uint16_t VendorBE16(const uint8_t* p);

}  // namespace Lindqual
}  // namespace Tavemo
