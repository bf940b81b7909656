// The sound sample entry layout (ISO/IEC 14496-12, QuickTime version 0 and 1)
// shared by "mp4a" and "alaw": channels, sample size and sample rate, then
// what the codec adds.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CSoundSampleEntry : public CBox {
public:
    CSoundSampleEntry(int type, int mode, uint32_t defaultChannels);

    void Init(int trackType, const void* info) override;

    static constexpr uint32_t kFieldsSize = 28;

protected:
    // QuickTime sound description version (1 adds four 32-bit fields).
    virtual uint32_t Version() const { return 0; }
    virtual uint32_t CompressionId() const { return 0; }
    // Bytes after the fixed fields, and their writer.
    virtual uint32_t ExtraSize() { return 0; }
    virtual uint32_t WriteExtra(CSVBuffer&) { return 0; }
    // Called by Init after the fields are taken: children start here.
    virtual void InitExtra(int, const void*) {}

    uint32_t ContentSize() override { return kFieldsSize + ExtraSize(); }
    uint32_t WriteData(CSVBuffer& buffer) override;

private:
    uint32_t m_channels;
    uint32_t m_sampleSize = 16;
    uint32_t m_sampleRate = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
