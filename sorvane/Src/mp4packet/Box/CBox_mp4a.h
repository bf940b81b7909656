// Sample entry of AAC and MPEG audio. MP4 files follow the sound fields with
// an esds box; MOV files use a QuickTime version 1 description and carry the
// esds inside a wave box. In a wave box the entry is a bare 4-byte atom.
#pragma once

#include <memory>

#include "mp4packet/Box/CSoundSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_esds;
class CBox_wave;

class CBox_mp4a : public CSoundSampleEntry {
public:
    explicit CBox_mp4a(int mode);
    ~CBox_mp4a() override;
    bool AddSample(int trackType, SampleInfo* sample) override;

protected:
    uint32_t Version() const override;
    uint32_t CompressionId() const override;
    uint32_t ExtraSize() override;
    uint32_t WriteExtra(CSVBuffer& buffer) override;
    void InitExtra(int trackType, const void* info) override;
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_mp4a:WriteData error!\n"; }

private:
    std::unique_ptr<CBox_esds> m_esds;
    std::unique_ptr<CBox_wave> m_wave;
};

}  // namespace Sorvane
}  // namespace Tavemo
