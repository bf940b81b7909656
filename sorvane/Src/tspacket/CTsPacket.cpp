#include "tspacket/CTsPacket.h"

#include <new>

#include "Memory/CPacket.h"
#include "SVLog.h"
#include "tspacket/CCdjfTSPackage.h"
#include "tspacket/CQxTSPackage.h"
#include "tspacket/CStdTSPackage.h"
#include "tspacket/CTzdzTSPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint64_t kInitialCapacity = 3145728;
// The buffer must hold a frame with its packet overhead; 1.2 times the frame
// leaves room for headers, program tables and adaptation fields.
constexpr double kOverheadFactor = 1.2;
constexpr uint64_t kMaxCapacity = 0x7FFFFFFF;  // the allocator takes a signed 32-bit length

template <typename T>
std::unique_ptr<CTSPackageBase> MakePackage()
{
    return std::unique_ptr<CTSPackageBase>(new (std::nothrow) T);
}

struct TsPackageRow {
    SVPackageType kind;
    std::unique_ptr<CTSPackageBase> (*make)();
};

const TsPackageRow kTsPackages[] = {
    {SV_PACKAGE_TS, MakePackage<CStdTSPackage>},
    {SV_PACKAGE_CDJFTS, MakePackage<CCdjfTSPackage>},
    {SV_PACKAGE_TZDZTS, MakePackage<CTzdzTSPacket>},
    {SV_PACKAGE_QXTS, MakePackage<CQxTSPackage>},
};

}  // namespace

CPackage* CreateTsPacket(const SVPackageSetup& setup)
{
    std::unique_ptr<CTSPackageBase> package;
    for (const TsPackageRow& row : kTsPackages)
        if (row.kind == setup.kind)
            package = row.make();
    return new (std::nothrow) CTsPacket(setup, std::move(package));
}

CTsPacket::CTsPacket(const SVPackageSetup& setup, std::unique_ptr<CTSPackageBase> package)
    : CPackage(setup), m_package(std::move(package))
{
    m_outBuffer = AllocBuffer(static_cast<uint32_t>(kInitialCapacity));
    m_outCapacity = m_outBuffer ? kInitialCapacity : 0;
}

CTsPacket::~CTsPacket()
{
    FreeBuffer(m_outBuffer);
    m_outBuffer = nullptr;
}

int CTsPacket::CreateHeader(const SVHeaderInfo* header, void*)
{
    if (!m_package)
        return SV_ERR_HANDLE;
    m_package->SetHeader(header);
    return SV_OK;
}

bool CTsPacket::IsSupported(const SVFrameInfo* frame) { return m_package && m_package->IsSupported(frame); }

int CTsPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    if (!m_package)
        return SV_ERR_HANDLE;
    return m_package->GetPacketCapacityC(type, list, count);
}

int CTsPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    if (!m_package)
        return SV_ERR_HANDLE;
    return m_package->GetPacketCapacityCPP(type, list, count);
}

int CTsPacket::CheckFrame(const SVFrameInfo* frame, bool needBuffer)
{
    if (!m_package) {
        SV_LOG_NULL("m_pTSPackage");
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
    if (needBuffer && !m_outBuffer) {
        SV_LOG_NULL("m_pOutBuffer");
        return SV_ERR_PARAM;
    }
    if (frame->frame_size == 0) {
        SV_LOG_ZERO("pFrame->frame_size");
        return SV_ERR_PARAM;
    }
    if (!m_package->IsSupported(frame))
        return RefuseEncodeType(*frame);
    return SV_OK;
}

int CTsPacket::PackAndEmit(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    SVOutputInfo info{};
    info.valid = 1;
    info.frame_type = frame->frame_type;
    info.frame_sub_type = frame->frame_sub_type;
    int64_t n = m_package->Packet_One_Frame(dst, dstLen, frame, &info);
    if (n <= 0)
        return SV_ERR_UNSUPPORTED;
    m_written += EmitBlock(dst, static_cast<uint32_t>(n), SV_OFFSET_BEGIN, static_cast<int64_t>(m_written), &info,
                           true);
    return SV_OK;
}

int CTsPacket::InputData(const SVFrameInfo* frame)
{
    int check = CheckFrame(frame, true);
    if (check != SV_OK)
        return check;
    if (frame->frame_size * kOverheadFactor > double(m_outCapacity)) {
        FreeBuffer(m_outBuffer);
        m_outBuffer = nullptr;
        uint64_t capacity = m_outCapacity ? m_outCapacity : kInitialCapacity;
        while (frame->frame_size * kOverheadFactor > double(capacity))
            capacity *= 2;
        if (capacity <= kMaxCapacity)
            m_outBuffer = AllocBuffer(static_cast<uint32_t>(capacity));
        if (!m_outBuffer) {
            m_outCapacity = 0;
            return SV_ERR_MEMORY;
        }
        m_outCapacity = capacity;
    }
    return PackAndEmit(m_outBuffer, static_cast<size_t>(m_outCapacity), frame);
}

int CTsPacket::InputData(const SVFrameInfo* frame, CPacket& out)
{
    int check = CheckFrame(frame, false);
    if (check != SV_OK)
        return check;
    if (!out.getBuffer()) {
        SV_LOG_NULL("pOutPacket");
        return SV_ERR_PARAM;
    }
    return PackAndEmit(out.getBuffer(), out.size(), frame);
}

}  // namespace Sorvane
}  // namespace Tavemo
