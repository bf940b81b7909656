// The HB recorders' frame format: an MPEG-4 part 2 video stream cut into
// fixed 1040-byte frames (a 16-byte header behind 00 00 01 F2 and 1024 bytes
// of the stream) and private audio frames behind 00 00 01 F0 with a 16-byte
// header. The video pieces are joined again and cut into MPEG-4 frames by an
// embedded raw MPEG-4 parser; a break in the piece sequence or a change of
// picture size or rate restarts the joining at the next key frame.
#pragma once

#include <cstdint>

#include "CLogicData.h"
#include "FrameCopyList.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/CCheckedParseBase.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4StreamEx.h"

namespace Tavemo {
namespace Lindqual {

class CHBStream : public CCheckedParseBase, public IFrameCallBack {
public:
    CHBStream() = default;
    ~CHBStream() override = default;

    int GetStreamType() override;
    int Init() override { return 0; }
    // Drops what is being joined; the next MPEG-4 frames go out at once.
    void Reset();

    // Frames of this parser (stream type 5) and of the embedded MPEG-4 parser
    // (stream type 21).
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // Frame end and piece sequence checks.
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override;

private:
    enum JoinState {
        JOIN_IDLE = 0,     // the next piece only starts the joining
        JOIN_WAIT_KEY = 1, // pieces are joined; MPEG-4 frames wait for a key frame
        JOIN_RUNNING = 2,  // MPEG-4 frames go out
    };

    bool BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame);
    bool BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame);
    void RestartJoining();
    void JoinPiece(const FrameRecord* piece);
    void OnMpeg4Frame(FrameRecord* frame, FrameExtRecord* ext);

    int32_t m_audioCount = 1;       // sequence of the next audio frame
    bool m_expectedValid = false;
    int32_t m_expectedSequence = 0; // sequence of the last piece in order
    JoinState m_state = JOIN_IDLE;
    bool m_havePrevious = false;
    FrameRecord m_previous{};       // the last HB video piece
    CLogicData m_joined;            // pieces of the MPEG-4 stream
    CRawMPEG4StreamEx m_mpeg4;
    FrameCopyList m_copies;         // MPEG-4 frames handed out in this scan
    bool m_dropJoined = false;      // set during a scan of the joined bytes: clear them after it
};

}  // namespace Lindqual
}  // namespace Tavemo
