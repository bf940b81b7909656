// The transport stream packager (kinds 10, 22, 24 and 25): owns the output
// buffer, checks each frame, lets the kind's transport stream package pack it
// and emits the packets with the running byte count as offset. There is no
// file header or trailer: every frame yields a self-contained run of packets.
#pragma once

#include <memory>

#include "CDelegatingPackage.h"
#include "tspacket/CTSPackageBase.h"

namespace Tavemo {
namespace Sorvane {

class CTsPacket : public CDelegatingPackage<CTSPackageBase> {
public:
    // `package` may be null (its allocation failed): every frame then answers 1.
    CTsPacket(const SVPackageSetup& setup, std::unique_ptr<CTSPackageBase> package);
    ~CTsPacket() override;

    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    int InputData(const SVFrameInfo* frame) override;
    int InputData(const SVFrameInfo* frame, CPacket& out) override;

private:
    // Packs into dst and emits; the answer for the frame.
    int PackAndEmit(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame);

    uint8_t* m_outBuffer = nullptr;
    uint64_t m_outCapacity = 0;
};

// Builds the transport stream packager of a TS kind.
CPackage* CreateTsPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
