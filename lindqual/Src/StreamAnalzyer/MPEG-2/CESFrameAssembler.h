// Joins PES payloads (byte input) into whole video frames: decides where a
// frame starts, fills the codec fields through the elementary-stream parser,
// pairs the two fields of interlaced pictures and reports each finished frame
// to its sink with stream type 11. The frame is reported in place, from the
// assembler's own buffer; a sink that keeps it copies it.
#pragma once

#include <cstdint>
#include <memory>

#include "ESParse/ESParser.h"
#include "FrameCopyList.h"
#include "GrowBuffer.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"

namespace Tavemo {
namespace Lindqual {

// Stream type of the records an assembler reports to its owner.
constexpr int32_t kAssembledFrameStreamType = STREAM_TYPE_RAW;
// Validity of a lone field given up when new parameter sets arrive.
constexpr int32_t kLoneFieldValidity = 11;

// An MPEG-2 picture whose header damage spoiled gets its start code and,
// where damage took it too, its coding type back (from the picture coding
// extension's f_codes: no forward ones, intra; no backward ones,
// predicted). Only the first six bytes change; true when they did.
bool MendMpeg2PictureHeader(uint8_t* data, int length);

class CESFrameAssembler {
public:
    CESFrameAssembler();
    ~CESFrameAssembler();
    CESFrameAssembler(const CESFrameAssembler&) = delete;
    CESFrameAssembler& operator=(const CESFrameAssembler&) = delete;

    void SetSink(IFrameCallBack* sink) { m_sink = sink; }
    // Where a frame handed on keeps its bytes until the sink's parser clears
    // them: the assembled block itself goes there, not a copy.
    void SetFrameStore(FrameCopyList* store) { m_store = store; }
    // A new type waits until the current input is done; the answer is the
    // parser's encode type, 0 without a parser.
    int SetType(int type);
    // SetType, and a first type (no parser yet) takes effect at once.
    void TakeType(int type);
    int GetType() const { return m_type; }
    // Pictures may start anywhere inside a payload (a stream whose PES
    // packets are cut by size, as in ffmpeg's program streams): frames are
    // then cut at the first unit of each picture, not at payload starts.
    void SetSplitInside(bool on) { m_splitInside = on; }
    // While a frame is reported: the picture that begins after it began in
    // an earlier payload than the current one (its start code was cut by
    // the payload's start).
    bool NextStartedBefore() const { return m_startedBefore; }
    // 0, or 13 for null data, a type without parser, or when memory fails.
    int Input(const PESPayload& payload);
    // Reports the frame still being assembled; 0. A frame that holds a cut
    // payload goes out with kTruncatedFrameValidity, as does one cut inside
    // payloads (no start code after it showed where it ends) when `endCut`
    // says the source ended inside a unit, or when it is an MPEG-2 picture
    // whose slices stop short of its last row.
    int Flush(bool endCut = false);

private:
    // lastUse: the buffer is emptied right after, so the frame may take its
    // block along (to the frame store).
    void Report(FrameRecord* r, bool lastUse = false);
    // The buffered frame with its codec fields read, then an empty buffer.
    void ReportBuffered();
    // The frame ends with the code that ends the video sequence.
    bool EndsWithSequenceEnd() const;
    // The frame, an MPEG-2 picture, has no slice of its last row.
    bool LacksLastSlices() const;
    int InputSplitting(const PESPayload& payload);
    // Offset in data of the first start code at [from, before) that opens a
    // picture after picture data seen before; -1 when there is none. Codes
    // too near the end to be judged are left.
    int NextPictureStart(const uint8_t* data, int length, int from, int before);
    int StartCodeReach() const;
    // Bytes at the end of the frame buffered that begin a start code opening
    // a picture, which the payload completes; 0 when there is none.
    int CarriedPictureStart(const PESPayload& payload);
    void ResetFrame();
    void ApplyPendingType();
    // `codes`: the payload's start codes, which the frame's list takes on;
    // without them the buffered frame goes out without a list.
    int Append(const PESPayload& payload, const StartCodeList* codes = nullptr);
    // The list of the buffered frame where it is whole, else null.
    const StartCodeList* FrameStartCodes();

    std::unique_ptr<CESParser> m_parser;
    int m_type = 0;
    IFrameCallBack* m_sink = nullptr;
    GrowBuffer m_frame;
    FrameCopyList* m_store = nullptr;
    int m_fieldBits = 0;
    bool m_hasPicture = false;
    bool m_pendingChange = false;
    bool m_splitInside = false;
    bool m_afterPicture = false;  // picture data came since the last start
    bool m_startedBefore = false;
    int m_pendingType = 0;
    // Marked frames (types above 36): the buffer was reported already.
    bool m_reported = false;
    // A payload of the buffered frame had lengths that did not agree.
    bool m_frameDamaged = false;
    // The stream ended inside a payload of the buffered frame.
    bool m_frameCut = false;
    // Lines of the last picture reported with a size (cut inside payloads).
    int m_pictureHeight = 0;
    // The start codes of the buffered frame (offsets kept while the buffer
    // moves as it grows), while every payload came with its own.
    StartCodeList m_codes{};
    bool m_codesWhole = true;
};

}  // namespace Lindqual
}  // namespace Tavemo
