// File front end of ADTS AAC files (stream type 156): behind the ID3v2 tags
// at the start, every ADTS frame indexed at its file position, stamped with
// the end of its duration (1024 samples a frame).
#pragma once

#include "FileAnalzyer/Audio/CAudioFileBase.h"

namespace Tavemo {
namespace Lindqual {

class CAACFile : public CAudioFileBase {
protected:
    int FindFirstFrame() override;
    int WalkFrames() override;
    void LogNotFound() const override;
    void LogWalkFailed() const override;
    uint32_t DurationSeconds() const override { return 0; }

private:
    AudioSampleClock m_clock;  // the end of the frames indexed so far
};

}  // namespace Lindqual
}  // namespace Tavemo
