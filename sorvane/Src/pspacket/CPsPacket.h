// The program stream packager (kinds 11, 17, 18, 20 and 21): checks each
// frame, lets the kind's program stream package pack it into one growable
// buffer and emits the packs with the running byte count as offset. There is
// no file header or trailer: every frame yields a self-contained run of packs.
#pragma once

#include <memory>

#include "CPackage.h"
#include "CSVBuffer.h"
#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CPsPacket : public CPackage {
public:
    // `package` may be null (its allocation failed): every frame then answers 1.
    CPsPacket(const SVPackageSetup& setup, std::unique_ptr<CPSPackaging> package);
    ~CPsPacket() override;

    int Init() override { return SV_OK; }
    int Reset() override { return SV_OK; }
    int CreateHeader(const SVHeaderInfo*, void*) override { return SV_OK; }
    using CPackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    // Same as the plain form: the packet is not used.
    int InputData(const SVFrameInfo* frame, CPacket& out) override;
    int InputDataEx(int32_t, const SVFrameInfo*, CPacket&) override { return SV_OK; }
    int GetFrameInfo(SVPacketFrameInfo*) override { return SV_OK; }
    int CreateTailer(void*, void*) override { return SV_OK; }
    // Leaves the record untouched: a program stream has no index.
    int GetIndex(SVOutputData*) override { return SV_OK; }
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    std::unique_ptr<CPSPackaging> m_package;
    uint64_t m_written = 0;  // bytes emitted so far: the offset of the next block
    CSVBuffer m_buffer;
};

// Builds the program stream packager of a PS kind; null when it cannot be allocated.
CPackage* CreatePsPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
