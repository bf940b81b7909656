// What the raw start-code video parsers (H.264, H.265, SVAC) share: one scan
// that the flush runs once more with the end of the stream as the last
// boundary, and the delivery of a picture that lies whole in the input.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CRawNalStreamBase : public CStreamParseBase, public CFrameHelper {
public:
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    // The end of the stream ends the last picture, which goes out too.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    CRawNalStreamBase(int32_t streamType, int32_t encodeType) : m_streamType(streamType), m_encodeType(encodeType) {}

    int GetStreamType() override { return m_streamType; }
    bool IsFrameHead(uint32_t code) override { return code == 1; }
    bool IsFrameEnd(uint32_t code) override { return code == 1; }
    // Pictures are cut by the scan itself.
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return false; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}

    // One pass over the input's bytes (data, size of them); final: nothing
    // follows. Answers the SetIndex result.
    virtual int Scan(CLogicData* input, const uint8_t* data, int size, bool final) = 0;
    // Fills the record of the picture [start, end): lengths, pointers, frame
    // type, codec, stream type, deinterlace and the next sequence number.
    // False when the bytes are not there.
    bool PictureRecord(CLogicData* input, int start, int end, int32_t validity, FrameRecord* frame);
    // Hands a completed record to the sink with its position.
    void DeliverPicture(CLogicData* input, int start, FrameRecord* frame);

private:
    int Run(CLogicData* input, IFrameCallBack* sink, bool final);

    int32_t m_streamType;
    int32_t m_encodeType;
};

}  // namespace Lindqual
}  // namespace Tavemo
