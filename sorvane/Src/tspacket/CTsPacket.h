// The transport stream packager (kinds 10, 22, 24 and 25): owns the output
// buffer, checks each frame, lets the kind's transport stream package pack it
// and emits the packets with the running byte count as offset. There is no
// file header or trailer: every frame yields a self-contained run of packets.
#pragma once

#include <memory>

#include "CPackage.h"
#include "tspacket/CTSPackageBase.h"

namespace Tavemo {
namespace Sorvane {

class CTsPacket : public CPackage {
public:
    // `package` may be null (its allocation failed): every frame then answers 1.
    CTsPacket(const SVPackageSetup& setup, std::unique_ptr<CTSPackageBase> package);
    ~CTsPacket() override;

    int Init() override { return SV_OK; }
    int Reset() override { return SV_OK; }
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    using CPackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    int InputData(const SVFrameInfo* frame, CPacket& out) override;
    int InputDataEx(int32_t, const SVFrameInfo*, CPacket&) override { return SV_OK; }
    int GetFrameInfo(SVPacketFrameInfo*) override { return SV_OK; }
    int CreateTailer(void*, void*) override { return SV_OK; }
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    // The checks before packing: 0 to go on, else the answer for the frame.
    int CheckFrame(const SVFrameInfo* frame, bool needBuffer);
    // Packs into dst and emits; the answer for the frame.
    int PackAndEmit(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);

    std::unique_ptr<CTSPackageBase> m_package;
    uint8_t* m_outBuffer = nullptr;
    uint64_t m_outCapacity = 0;
    uint64_t m_written = 0;  // bytes emitted so far: the offset of the next block
};

// Builds the transport stream packager of a TS kind.
CPackage* CreateTsPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
