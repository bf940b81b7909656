// The program stream packager (kinds 11, 17, 18, 20 and 21): checks each
// frame, lets the kind's program stream package pack it into one growable
// buffer and emits the packs with the running byte count as offset. There is
// no file header or trailer: every frame yields a self-contained run of packs.
#pragma once

#include <memory>

#include "CDelegatingPackage.h"
#include "CSVBuffer.h"
#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CPsPacket : public CDelegatingPackage<CPSPackaging> {
public:
    // `package` may be null (its allocation failed): every frame then answers 1.
    CPsPacket(const SVPackageSetup& setup, std::unique_ptr<CPSPackaging> package);
    ~CPsPacket() override;

    // A header record declares the streams the map lists before their
    // first frames; without one nothing happens.
    int CreateHeader(const SVHeaderInfo* header, void*) override
    {
        if (header && m_package)
            m_package->SetHeader(header);
        return SV_OK;
    }
    int InputData(const SVFrameInfo* frame) override;
    // Same as the plain form: the packet is not used.
    int InputData(const SVFrameInfo* frame, CPacket& out) override;
    // Leaves the record untouched: a program stream has no index.
    int GetIndex(SVOutputData*) override { return SV_OK; }

private:
    CSVBuffer m_buffer;
};

// Builds the program stream packager of a PS kind; null when it cannot be allocated.
CPackage* CreatePsPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
