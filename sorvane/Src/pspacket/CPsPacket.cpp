/*
 * Turns each incoming frame into a run of program stream packs and hands them on in one piece. A
 * table ties the package kinds to the classes that do the packing. For each frame the buffer is
 * emptied and sized, the chosen class fills it, and the bytes go out only if the reported count
 * matches what the buffer holds.
 */
#include "pspacket/CPsPacket.h"

#include <new>

#include "SVLog.h"
#include "pspacket/CCdjfPsPacket.h"
#include "pspacket/CGDPsPacket.h"
#include "pspacket/CGaysPsPacket.h"
#include "pspacket/CQxPsPacket.h"
#include "pspacket/CStdsPsPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kInitialCapacity = 4096;

const PackageKindRow<CPSPackaging> kPsPackages[] = {
    {SV_PACKAGE_PS, MakePackage<CPSPackaging, CStdsPsPacket>},
    {SV_PACKAGE_QXPS, MakePackage<CPSPackaging, CQxPsPacket>},
    {SV_PACKAGE_GAYSPS, MakePackage<CPSPackaging, CGaysPsPacket>},
    {SV_PACKAGE_GDPS, MakePackage<CPSPackaging, CGDPsPacket>},
    {SV_PACKAGE_CDJFPS, MakePackage<CPSPackaging, CCdjfPsPacket>},
};

}  // namespace

CPackage* CreatePsPacket(const SVPackageSetup& setup) { return CPsPacket::Create<CPsPacket>(setup, kPsPackages); }

CPsPacket::CPsPacket(const SVPackageSetup& setup, std::unique_ptr<CPSPackaging> package)
    : CDelegatingPackage(setup, std::move(package), "m_pPSPackage")
{
    m_buffer.Allocate(kInitialCapacity);
}

CPsPacket::~CPsPacket() = default;

int CPsPacket::InputData(const SVFrameInfo* frame, CPacket&) { return InputData(frame); }

int CPsPacket::InputData(const SVFrameInfo* frame)
{
    // An earlier frame may have failed halfway, and its leftover bytes would spoil the length
    // comparison below.
    m_buffer.Clear();
    int check = CheckPackageAndFrame(frame);
    if (check != SV_OK)
        return check;

    // Make room for the frame and its headers at once, so that a large frame
    // does not grow the buffer in many small steps; anything beyond still grows.
    uint64_t want = uint64_t(frame->frame_size) + frame->frame_size / 8 + kInitialCapacity;
    // A frame of 80000 bytes asks for 80000 + 10000 + 4096 = 94096 bytes.
    if (uint8_t* area = OutputArea(want))
        m_buffer.Lend(area, static_cast<uint32_t>(want));
    else if (want > m_buffer.Capacity() && want <= 0xFFFFFFFFu &&
             m_buffer.Allocate(static_cast<uint32_t>(want)) != SV_OK)
        return SV_ERR_MEMORY;

    SVOutputInfo info = OutputInfoOf(*frame);
    int64_t n = m_package->Packet_One_Frame(frame, m_buffer, &info);
    if (n == kPsNoMemory)
        return SV_ERR_MEMORY;
    // A video frame held back before the first key frame gives 0 and so answers unsupported, just
    // like a refused one.
    if (n <= 0 || uint64_t(n) != m_buffer.Length())
        return SV_ERR_UNSUPPORTED;
    EmitFrame(m_buffer.Data(), m_buffer.Length(), info);
    m_buffer.Clear();
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
