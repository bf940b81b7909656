// Raw MPEG-4 part 2 video elementary stream, cut into frames at its start
// codes, with the maker's private audio frames (00 00 01 F0 and an 8-byte
// header) that recorders interleave with it.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "ESParse/MPEG4ESParser.h"
#include "StreamAnalzyer/CCheckedParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CRawMPEG4Stream : public CCheckedParseBase, public CFrameHelper {
public:
    CRawMPEG4Stream() = default;
    ~CRawMPEG4Stream() override = default;

    int GetStreamType() override;
    // Appends 00 00 01 F0 so that the last video frame finds its end.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // An audio frame not followed by a frame head is re-cut at the next one.
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // Counts video and audio frames separately for their sequence numbers.
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    // The private audio frame at `start`; false until it is all buffered.
    virtual bool BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame);
    // Whether the four bytes at start + offset are an accepted frame head.
    virtual bool IsCodeAt(CLogicData* input, int start, int offset);

    // Reads the private audio frame whose header is `headerLength` bytes.
    bool BuildAudioFrameWithHeader(CLogicData* input, int start, int headerLength, FrameRecord* frame);

private:
    bool BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame);

    CMPEG4ESParser m_esParser;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
