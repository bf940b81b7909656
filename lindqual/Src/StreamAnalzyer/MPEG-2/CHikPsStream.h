// The program stream of the HIK cameras: an optional 40-byte file header
// ("IMKH") and standard packs. Byte input goes to an embedded CPSStream,
// which knows the HIK descriptors; frame records whose body is a HIK program
// stream (from other vendors' parsers) go through CMPEG2PSDemux instead.
#pragma once

#include <cstdint>

#include "CStreamParseBase.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/MPEG-2/CMPEG2PSDemux.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"

namespace Tavemo {
namespace Lindqual {

class CHikPsStream : public CStreamParseBase {
public:
    CHikPsStream();
    ~CHikPsStream() override;
    CHikPsStream(const CHikPsStream&) = delete;
    CHikPsStream& operator=(const CHikPsStream&) = delete;

    // 6 for a null input or sink; else 0 (or the input's SetIndex error
    // while no header or pack has been found).
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_HIKPS; }
    // Ends the embedded program stream parser, which delivers its last
    // frames; 0.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

    // One frame record whose frame bytes are a HIK program stream: each
    // elementary frame found goes to the sink's OnFrame, numbered per frame
    // type, its frame and body in copies of this parser's own (valid until
    // the next input). 0, or 6 when the record or its frame pointer is null.
    int InputFrameRecord(FrameRecord* frame, IFrameCallBack* sink);
    // As InputFrameRecord, for a frame read back by its index entry: each
    // frame found goes to the index sink's OnIndex with the entry, and with
    // the frame pointer and length of the record given (the body is the
    // elementary frame). 0, or 6 when the entry, the record or its frame
    // pointer is null.
    int InputIndexedFrame(const LQIndexEntry* entry, FrameRecord* frame, IIndexCallBack* sink);
    // The entry points of the readers that hand over frames they cut out:
    // InputFrameRecord, and InputIndexedFrame with a sink required and
    // frame bytes present (6 otherwise).
    int ParseWholeFrame(FrameRecord* frame, IFrameCallBack* sink);
    int ParseFrame(const LQIndexEntry* entry, FrameRecord* frame, IIndexCallBack* sink);
    // Where the demultiplexer delivers.
    void OnDemuxFrame(FrameRecord* frame);

protected:
    bool IsFrameHead(uint32_t) override { return true; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return true; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return true; }

private:
    bool m_headerSeen = false;
    FrameCopyList m_copies;
    CMPEG2PSDemux m_demux;
    CPSStream m_ps;
    int32_t m_videoCounter = 1;
    int32_t m_audioCounter = 1;
    FrameRecord m_inputRecord{};
    LQIndexEntry m_inputEntry{};
    // Where the frames of the record being demultiplexed go: one of the two.
    IFrameCallBack* m_recordSink = nullptr;
    IIndexCallBack* m_indexSink = nullptr;
};

}  // namespace Lindqual
}  // namespace Tavemo
