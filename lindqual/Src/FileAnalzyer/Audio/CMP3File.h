// File front end of MP3 files (stream type 155): behind the ID3v2 tags at
// the start, every MPEG audio frame is indexed at its file position, stamped
// with the end of its duration (the samples its header states).
#pragma once

#include "FileAnalzyer/Audio/CAudioFileBase.h"

namespace Tavemo {
namespace Lindqual {

class CMP3File : public CAudioFileBase {
protected:
    int FindFirstFrame() override;
    int WalkFrames() override;
    void LogNotFound() const override;
    void LogWalkFailed() const override;
    uint32_t DurationSeconds() const override { return static_cast<uint32_t>(m_clock.EndMs() / 1000); }

private:
    // The next frame header from the walk position on whose successor (when
    // the file holds one) is a frame header too.
    int FindFrameSync();

    AudioSampleClock m_clock;  // the end of the frames indexed so far
};

}  // namespace Lindqual
}  // namespace Tavemo
