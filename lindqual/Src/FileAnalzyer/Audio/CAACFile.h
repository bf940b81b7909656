// File front end of ADTS AAC files (stream type 156): behind the ID3v2 tags
// at the start, every ADTS frame indexed at its file position with a
// duration-based timestamp.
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
    uint32_t m_timestamp = 0;  // ms, the end of the frames indexed so far
};

}  // namespace Lindqual
}  // namespace Tavemo
