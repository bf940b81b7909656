// The maker's "new" frame format: video frames behind 00 00 01 FA..FD with a
// short header (P frames) or a key header (I frames with picture size, rate
// and date), private audio frames behind 00 00 01 F0 (and, in later
// recorders, behind 00 00 01 FA where no picture can stand) and data frames
// behind 00 00 01 F1 and 00 00 01 F9. Three recorder generations differ only
// in which head word carries which header; the variant code names the
// generation.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "codec/FrameRate.h"
#include "LQHelpers.h"
#include "StreamAnalzyer/CCheckedParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CNewStream : public CCheckedParseBase, public CFrameHelper {
public:
    // variant: STREAM_TYPE_NEW (4), STREAM_TYPE_NEW_VARIANT_A (192) or
    // STREAM_TYPE_NEW_VARIANT_B (193).
    explicit CNewStream(int32_t variant);
    // The last frame, which no further head confirms, goes out.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;
    ~CNewStream() override = default;

    int GetStreamType() override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // A frame not followed by a frame head is re-cut at the next one.
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // Drops video frames that have a width but no height; numbers video,
    // audio and data frames separately.
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

private:
    struct VideoHeader {
        int length;  // 8, 12, 16 or 20
        bool key;
    };
    VideoHeader HeaderOf(uint32_t head) const;

    bool BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame);
    bool BuildDataFrame(CLogicData* input, int start, FrameRecord* frame);
    bool BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame);
    // Recorders of the later generations write their audio chunks behind
    // 00 00 01 FA with the 8-byte audio header: 1 when the frame at `start`
    // reads as no picture (a key header 0 pixels high, or a length past the
    // head where the audio reading ends) and its audio reading ends exactly on
    // a frame head (or the end of the stream); 0 when it is a picture; -1 when
    // more data is needed to tell.
    int AudioChunkAt(CLogicData* input, int start);
    void SetDate(FrameRecord* frame, const LQDateTime& date) const;

    int32_t m_variant;
    LQDateTime m_keyDate{};  // date of the last key frame
    // Codec of the last key frame (0 before one): a short frame behind the
    // other codec's head word is no picture of this stream (cameras put
    // their audio chunks there).
    int m_keyCodec = 0;
    Codec::FrameRate m_keyStatedRate;  // from the key picture's parameter set where its header gives no rate
    bool m_final = false;  // inside Flush: nothing follows the data
    int32_t m_dataCount = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
