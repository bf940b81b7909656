#include "mp4packet/Box/CBox_ftyp.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// Minor version 512 for both brands.
constexpr uint32_t kMinorVersion = 0x00000200;
constexpr const char* kMp4Brands[] = {"isom", "iso2", "avc1", "mp41"};
}  // namespace

CBox_ftyp::CBox_ftyp(int mode) : CBox(kBoxFtyp, mode) { UpdateSize(); }

uint32_t CBox_ftyp::ContentSize() { return IsMovMode(m_mode) ? 12 : 24; }

uint32_t CBox_ftyp::WriteData(CSVBuffer& buffer)
{
    if (IsMovMode(m_mode))
        return PutFourCC(buffer, "qt  ") + PutBE32(buffer, kMinorVersion) + PutFourCC(buffer, "qt  ");
    uint32_t n = PutFourCC(buffer, "isom") + PutBE32(buffer, kMinorVersion);
    for (const char* brand : kMp4Brands)
        n += PutFourCC(buffer, brand);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
