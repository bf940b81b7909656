// Parser of RIFF/WAVE streams (stream type 17): the "data" chunk is cut into
// audio frames of 4096 bytes (IMA ADPCM: one block each). The format is read
// from the canonical header layout at offsets 16 to 35; frames carry no time.
#pragma once

#include <cstdint>

#include "IStreamAnalzyer.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

struct FrameRecord;

class CWavStream : public IStreamAnalzyer {
public:
    static constexpr uint32_t kFrameSize = 4096;

    // 6 for a null input or sink; 7 while the "data" chunk's size has not
    // come; else the answer of SetIndex (0).
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_WAV; }

private:
    struct WaveFormat {
        uint32_t formatSize;
        uint16_t formatTag;
        uint16_t channels;
        uint32_t samplesPerSec;
        uint32_t avgBytesPerSec;
        uint16_t blockAlign;
        uint16_t bitsPerSample;
    };

    bool ReadWaveFormat(CLogicData* input);
    int FindDataChunk(CLogicData* input);
    bool BuildFrame(CLogicData* input, int pos, FrameRecord* frame);
    void FillFrameInfo(FrameRecord* frame) const;
    int ParseFrames(CLogicData* input, IFrameCallBack* sink);

    bool m_headerRead = false;
    bool m_dataFound = false;
    bool m_firstPass = true;
    WaveFormat m_format{};
    uint32_t m_frameSize = kFrameSize;
    int m_dataStart = 0;
    uint32_t m_dataLength = 0xFFFFFFFFu;  // streamed WAVE: never runs out
    uint32_t m_dataConsumed = 0;
    int32_t m_counter = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
