// The maker's older frame formats as one stream type: the parser finds out
// from the first video heads which format the stream has (QXPT, one of the
// three "new" generations, or HB) and hands all parsing to that format's
// parser. Private audio frames met before the first video head are cut here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FrameRecord.h"
#include "IStreamAnalzyer.h"

namespace Tavemo {
namespace Lindqual {

class CQXOldStream : public IStreamAnalzyer {
public:
    CQXOldStream() = default;
    ~CQXOldStream() override;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    // The chosen sub-parser's flush; 0 while there is none.
    int Flush(CLogicData* input, IFrameCallBack* sink) override
    {
        return m_sub ? m_sub->Flush(input, sink) : 0;
    }
    // The chosen format's stream type; 0 before one is chosen.
    int GetStreamType() override;

    // A frame cut here, with where it lies in the stream (bytes from the
    // first byte ever input).
    struct ListedFrame {
        FrameRecord frame;
        int64_t bodyPos;
        int64_t framePos;
    };
    // While no sub-parser is chosen, the frames of one input go to the sink
    // together after the scan: the stream positions recorded with `frame`
    // (a record handed to the sink by the last ParseData); false for another.
    bool ListedPositions(const FrameRecord* frame, int64_t* bodyPos, int64_t* framePos) const;

private:
    enum AudioVariant { AUDIO_UNKNOWN = -1, AUDIO_HEADER_8 = 0, AUDIO_HEADER_16 = 1 };

    // Reads the audio frame at `start` with the given header length; false
    // when it is not all buffered.
    bool ReadAudioFrame(CLogicData* input, int start, int headerLength, FrameRecord* frame);
    // Whether a private audio head (or the end of the data) follows the frame.
    bool IsFollowedByAudio(CLogicData* input, int start, const FrameRecord& frame);
    // The format the data shows; 0 while it shows none.
    int32_t ChooseVariant(CLogicData* input);
    int32_t VariantAt(CLogicData* input, uint32_t window, int pos);
    // Creates the format's parser: 0, 13 when its Init fails, 15 when it
    // cannot be made.
    int CreateSubParser(int32_t code);

    std::unique_ptr<IStreamAnalzyer> m_sub;
    int32_t m_audioSequence = 1;
    int m_audioVariant = AUDIO_UNKNOWN;
    int32_t m_hbHeadCount = 0;  // 00 00 01 F2 words met while choosing
    std::vector<ListedFrame> m_frames;
};

}  // namespace Lindqual
}  // namespace Tavemo
