// Media data box. The writer emits the samples itself; this box keeps their
// total and writes the header in front of them.
//
// Modes 0 to 3 reserve 16 header bytes. Mode 0 and 1 files use them as an
// 8-byte free box and a 32-bit mdat header while the box stays below 4 GiB,
// and as one 64-bit header (size 1, then the 64-bit size) beyond: the samples
// never move, so a long recording gets a valid header either way. Modes 2 and
// 3 always write the 64-bit header. Mode 4 wraps each sample in a box of its
// own, so its header describes the last sample only.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mdat : public CBox {
public:
    explicit CBox_mdat(int mode);

    using CBox::AddSample;
    // Accounts for one sample of `length` bytes.
    void AddSample(uint32_t length);
    // Bytes in front of the first sample that Write produces.
    uint32_t HeaderLength() const;
    // Bytes of sample data the box holds (mode 4: the last sample).
    uint64_t PayloadSize() const { return m_payload; }
    // The box size, header included, in 64 bits.
    uint64_t TotalSize() const;

    uint32_t UpdateSize() override;
    // The header region only.
    uint32_t Write(CSVBuffer* buffer) override;

private:
    bool FitsSmallHeader() const;

    uint64_t m_payload = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
