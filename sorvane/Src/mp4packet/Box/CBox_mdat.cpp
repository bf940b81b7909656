#include "mp4packet/Box/CBox_mdat.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kSmallHeader = 8;
constexpr uint32_t kLargeHeader = 16;
// A 32-bit size of 1 announces the 64-bit size after the type.
constexpr uint32_t kLargeSizeMarker = 1;
}  // namespace

CBox_mdat::CBox_mdat(int mode) : CBox(kBoxMdat, mode) { UpdateSize(); }

void CBox_mdat::AddSample(uint32_t length)
{
    if (m_mode == kBoxModeNoSeek)
        m_payload = length;
    else
        m_payload += length;
    UpdateSize();
}

uint32_t CBox_mdat::HeaderLength() const { return m_mode == kBoxModeNoSeek ? kSmallHeader : kLargeHeader; }

bool CBox_mdat::FitsSmallHeader() const
{
    if (IsLargeOffsetMode(m_mode))
        return false;
    return m_payload + kSmallHeader <= 0xFFFFFFFFull;
}

uint64_t CBox_mdat::TotalSize() const
{
    return m_payload + (FitsSmallHeader() ? kSmallHeader : kLargeHeader);
}

uint32_t CBox_mdat::UpdateSize()
{
    m_contentSize = static_cast<uint32_t>(m_payload);
    m_size = FitsSmallHeader() ? static_cast<uint32_t>(m_payload + kSmallHeader) : kLargeSizeMarker;
    return m_size;
}

uint32_t CBox_mdat::Write(CSVBuffer* buffer)
{
    if (!buffer)
        return 0;
    UpdateSize();
    uint32_t n = 0;
    if (m_mode == kBoxModeNoSeek || FitsSmallHeader()) {
        if (m_mode != kBoxModeNoSeek)
            n += PutBE32(*buffer, kSmallHeader) + PutFourCC(*buffer, BoxTypeName(kBoxFreeSpacer));
        return n + PutBE32(*buffer, m_size) + PutFourCC(*buffer, BoxTypeName(kBoxMdat));
    }
    return PutBE32(*buffer, kLargeSizeMarker) + PutFourCC(*buffer, BoxTypeName(kBoxMdat)) +
           PutBE64(*buffer, m_payload + kLargeHeader);
}

}  // namespace Sorvane
}  // namespace Tavemo
