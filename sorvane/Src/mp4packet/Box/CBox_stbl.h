// Sample table of a track. Every sample is a chunk of its own, so each table
// grows by one entry per sample; a sample is recorded in all of them or, when
// one cannot grow, in none.
//
// Chunk offsets go to co64 in the 64-bit modes. The other modes start with
// stco and move to co64 when a sample lies 4 GiB or more into the file, so
// that offsets never wrap.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stsd;
class CBox_stts;
class CBox_ctts;
class CBox_stss;
class CBox_stsc;
class CBox_stsz;
class CBox_stco;
class CBox_co64;

class CBox_stbl : public CBox {
public:
    explicit CBox_stbl(int mode);
    ~CBox_stbl() override;

    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;
    // Track duration in the media timescale.
    uint64_t Duration() const;
    // Latest end of a sample's presentation (decoding time plus duration
    // plus composition offset), in the media timescale.
    uint64_t PresentationEnd() const { return m_presentationEnd; }
    uint32_t SampleCount() const { return m_nextSample - 1; }

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_stbl:WriteData error!\n"; }

private:
    bool SwitchToCo64();

    int m_trackType = 0;
    uint32_t m_nextSample = 1;
    uint64_t m_presentationEnd = 0;
    std::unique_ptr<CBox_stsd> m_stsd;
    std::unique_ptr<CBox_stts> m_stts;
    std::unique_ptr<CBox_ctts> m_ctts;  // video tracks with reordered pictures
    std::unique_ptr<CBox_stss> m_stss;
    std::unique_ptr<CBox_stsc> m_stsc;
    std::unique_ptr<CBox_stsz> m_stsz;
    std::unique_ptr<CBox_stco> m_stco;
    std::unique_ptr<CBox_co64> m_co64;
};

}  // namespace Sorvane
}  // namespace Tavemo
