// Base of the packagers that leave the format to a package object chosen by
// the packager kind (the transport and program stream writers): it owns the
// package, forwards the codec questions to it, makes the checks before a frame
// is packed and emits each packed frame at the running byte count.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "CFramePackage.h"
#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

// One row of a writer's package table: the kind and how its package is made.
template <typename Package>
struct PackageKindRow {
    SVPackageType kind;
    std::unique_ptr<Package> (*make)();
};

// The `make` of a row: the package, or null when it cannot be allocated.
template <typename Package, typename Derived>
std::unique_ptr<Package> MakePackage()
{
    return std::unique_ptr<Package>(new (std::nothrow) Derived);
}

template <typename Package>
class CDelegatingPackage : public CFramePackage {
public:
    int Reset() override { return SV_OK; }
    int CreateTailer(void*, void*) override { return SV_OK; }
    bool IsSupported(const SVFrameInfo* frame) override { return m_package && m_package->IsSupported(frame); }
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override
    {
        return m_package ? m_package->GetPacketCapacityC(type, list, count) : SV_ERR_HANDLE;
    }
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override
    {
        return m_package ? m_package->GetPacketCapacityCPP(type, list, count) : SV_ERR_HANDLE;
    }

    // Builds the packager `Writer` with the package of the kind's row; the
    // package is null when no row names the kind or its allocation failed.
    template <typename Writer, size_t N>
    static CPackage* Create(const SVPackageSetup& setup, const PackageKindRow<Package> (&rows)[N])
    {
        std::unique_ptr<Package> package;
        for (const PackageKindRow<Package>& row : rows)
            if (row.kind == setup.kind)
                package = row.make();
        return new (std::nothrow) Writer(setup, std::move(package));
    }

protected:
    // `packageName` is how a missing package is named in the log.
    CDelegatingPackage(const SVPackageSetup& setup, std::unique_ptr<Package> package, const char* packageName)
        : CFramePackage(setup), m_package(std::move(package)), m_packageName(packageName)
    {
    }

    // A package first, then the frame checks of CFramePackage, logged.
    int CheckPackageAndFrame(const SVFrameInfo* frame, const char* missingBuffer = nullptr)
    {
        if (!m_package) {
            SV_LOG_NULL(m_packageName);
            return SV_ERR_HANDLE;
        }
        return CheckFrame(frame, true, missingBuffer);
    }

    // The record that goes out with a frame's bytes, as the package receives it.
    static SVOutputInfo OutputInfoOf(const SVFrameInfo& frame)
    {
        SVOutputInfo info{};
        info.valid = 1;
        info.frame_type = frame.frame_type;
        info.frame_sub_type = frame.frame_sub_type;
        return info;
    }

    // Emits one packed frame at the running byte count and advances it.
    void EmitFrame(const uint8_t* data, uint32_t length, const SVOutputInfo& info)
    {
        m_written += EmitBlock(data, length, SV_OFFSET_BEGIN, static_cast<int64_t>(m_written), &info, true);
    }

    std::unique_ptr<Package> m_package;

private:
    const char* m_packageName;
    uint64_t m_written = 0;  // bytes emitted so far: the offset of the next block
};

}  // namespace Sorvane
}  // namespace Tavemo
