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

template <typename T>
std::unique_ptr<CPSPackaging> MakePackage()
{
    return std::unique_ptr<CPSPackaging>(new (std::nothrow) T);
}

struct PsPackageRow {
    SVPackageType kind;
    std::unique_ptr<CPSPackaging> (*make)();
};

const PsPackageRow kPsPackages[] = {
    {SV_PACKAGE_PS, MakePackage<CStdsPsPacket>},   {SV_PACKAGE_QXPS, MakePackage<CQxPsPacket>},
    {SV_PACKAGE_GAYSPS, MakePackage<CGaysPsPacket>}, {SV_PACKAGE_GDPS, MakePackage<CGDPsPacket>},
    {SV_PACKAGE_CDJFPS, MakePackage<CCdjfPsPacket>},
};

}  // namespace

CPackage* CreatePsPacket(const SVPackageSetup& setup)
{
    std::unique_ptr<CPSPackaging> package;
    for (const PsPackageRow& row : kPsPackages)
        if (row.kind == setup.kind)
            package = row.make();
    return new (std::nothrow) CPsPacket(setup, std::move(package));
}

CPsPacket::CPsPacket(const SVPackageSetup& setup, std::unique_ptr<CPSPackaging> package)
    : CPackage(setup), m_package(std::move(package))
{
    m_buffer.Allocate(kInitialCapacity);
}

CPsPacket::~CPsPacket() = default;

bool CPsPacket::IsSupported(const SVFrameInfo* frame) { return m_package && m_package->IsSupported(frame); }

int CPsPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    if (!m_package)
        return SV_ERR_HANDLE;
    return m_package->GetPacketCapacityC(type, list, count);
}

int CPsPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    if (!m_package)
        return SV_ERR_HANDLE;
    return m_package->GetPacketCapacityCPP(type, list, count);
}

int CPsPacket::InputData(const SVFrameInfo* frame, CPacket&) { return InputData(frame); }

int CPsPacket::InputData(const SVFrameInfo* frame)
{
    if (!m_package) {
        SV_LOG_NULL("m_pPSPackage");
        return SV_ERR_HANDLE;
    }
    if (!frame) {
        SV_LOG_NULL("pFrame");
        return SV_ERR_PARAM;
    }
    if (!frame->frame_pointer) {
        SV_LOG_NULL("pFrame->frame_pointer");
        return SV_ERR_PARAM;
    }
    if (frame->frame_size == 0) {
        SV_LOG_ZERO("pFrame->frame_size");
        return SV_ERR_PARAM;
    }
    m_buffer.Clear();
    if (!m_package->IsSupported(frame))
        return RefuseEncodeType(*frame);

    // Make room for the frame and its headers at once, so that a large frame
    // does not grow the buffer in many small steps; anything beyond still grows.
    uint64_t want = uint64_t(frame->frame_size) + frame->frame_size / 8 + kInitialCapacity;
    if (want > m_buffer.Capacity() && want <= 0xFFFFFFFFu && m_buffer.Allocate(static_cast<uint32_t>(want)) != SV_OK)
        return SV_ERR_MEMORY;

    SVOutputInfo info{};
    info.valid = 1;
    info.frame_type = frame->frame_type;
    info.frame_sub_type = frame->frame_sub_type;
    int64_t n = m_package->Packet_One_Frame(frame, m_buffer, &info);
    if (n == kPsNoMemory)
        return SV_ERR_MEMORY;
    if (n <= 0 || uint64_t(n) != m_buffer.Length())
        return SV_ERR_UNSUPPORTED;
    m_written += EmitBlock(m_buffer.Data(), m_buffer.Length(), SV_OFFSET_BEGIN, static_cast<int64_t>(m_written), &info,
                           true);
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
