#include "tspacket/CTsPacket.h"

#include <algorithm>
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
// Room beside that for the program tables and the stuffing of a small frame,
// when the frame goes straight into memory the caller lends.
constexpr uint64_t kLentSlack = 65536;
constexpr uint64_t kMaxCapacity = 0x7FFFFFFF;  // the allocator takes a signed 32-bit length

const PackageKindRow<CTSPackageBase> kTsPackages[] = {
    {SV_PACKAGE_TS, MakePackage<CTSPackageBase, CStdTSPackage>},
    {SV_PACKAGE_CDJFTS, MakePackage<CTSPackageBase, CCdjfTSPackage>},
    {SV_PACKAGE_TZDZTS, MakePackage<CTSPackageBase, CTzdzTSPacket>},
    {SV_PACKAGE_QXTS, MakePackage<CTSPackageBase, CQxTSPackage>},
};

}  // namespace

CPackage* CreateTsPacket(const SVPackageSetup& setup) { return CTsPacket::Create<CTsPacket>(setup, kTsPackages); }

CTsPacket::CTsPacket(const SVPackageSetup& setup, std::unique_ptr<CTSPackageBase> package)
    : CDelegatingPackage(setup, std::move(package), "m_pTSPackage")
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

int CTsPacket::PackAndEmit(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    SVOutputInfo info = OutputInfoOf(*frame);
    int64_t n = m_package->Packet_One_Frame(dst, dstLen, frame, &info);
    if (n <= 0)
        return SV_ERR_UNSUPPORTED;
    EmitFrame(dst, static_cast<uint32_t>(n), info);
    return SV_OK;
}

int CTsPacket::InputData(const SVFrameInfo* frame)
{
    int check = CheckPackageAndFrame(frame, m_outBuffer ? nullptr : "m_pOutBuffer");
    if (check != SV_OK)
        return check;
    // Lent memory is asked for this frame's packets only: asking for the
    // whole own buffer every time would grow the caller's memory by
    // megabytes ahead of each frame, small ones too. The own buffer grows
    // only when it is written.
    const uint64_t lent =
        std::min<uint64_t>(uint64_t(frame->frame_size * kOverheadFactor) + kLentSlack, kMaxCapacity);
    if (uint8_t* area = OutputArea(lent))
        return PackAndEmit(area, static_cast<size_t>(lent), frame);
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
    int check = CheckPackageAndFrame(frame);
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
