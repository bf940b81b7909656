// The visual sample entry layout (ISO/IEC 14496-12) shared by "mp4v",
// "avc1", "hvc1", "jpeg" and "mp2v": picture size, 72 dpi, one frame per
// sample, 24-bit depth, then the codec's configuration box when it has one.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CVisualSampleEntry : public CBox {
public:
    CVisualSampleEntry(int type, int mode);

    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;

    static constexpr uint32_t kFieldsSize = 78;

protected:
    // The configuration box after the fixed fields; null when there is none.
    virtual CBox* Child() { return nullptr; }
    uint32_t ContentSize() override { return kFieldsSize + UpdatedSize(Child()); }
    uint32_t WriteData(CSVBuffer& buffer) override;

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// The fixed fields of a visual sample entry without their last two bytes.
uint32_t PutVisualFields(CSVBuffer& buffer, uint32_t width, uint32_t height);

}  // namespace Sorvane
}  // namespace Tavemo
