// File front end of MP3 files (stream type 155): behind the ID3v2 tags at
// the start, every MPEG audio frame is indexed at its file position with a
// duration-based timestamp.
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
    uint32_t DurationSeconds() const override
    {
        return static_cast<uint32_t>(static_cast<uint64_t>(m_frames) * static_cast<uint32_t>(m_frameDuration) / 1000);
    }

private:
    // The next frame header from the walk position on whose successor (when
    // the file holds one) is a frame header too.
    int FindFrameSync();

    int32_t m_frameDuration = 0;  // ms, truncated
};

}  // namespace Lindqual
}  // namespace Tavemo
