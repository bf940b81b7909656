// The "FilePackage" component: a container file written by a packager chosen
// by format name, into a file of the component's own (every block written at
// its offset) or handed block by block to a data callback with its offset.
// The component holds no lock: one thread at a time may use it.
#pragma once

#include <cstdint>
#include <memory>

#include "Baskel3/CLfsFile.h"
#include "Component/TLocalFactory.h"
#include "CPackage.h"
#include "IFilePackage.h"

namespace Tavemo {
namespace Sorvane {

class CFilePackage : public IFilePackage {
public:
    using CFactory =
        Component::TLocalFactory<IFilePackage, CFilePackage, &filePackageInterfaceName, Baskel::flex_string>;

    explicit CFilePackage(const Baskel::flex_string& format);
    ~CFilePackage() override;

    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool openToProc(SorvaneDataProc proc) override;
    bool openToFile(const char* path) override;
    bool inputFrame(const uint8_t* data, int32_t length, Component::PropertyMap& props) override;
    // Trailer and patches, Reset, then the file is closed; false (160) when
    // any block of the file could not be written.
    bool close() override;
    bool getIndex(Memory::TSharedPtr<ISorvaneData>& out, Component::PropertyMap& props) override;
    bool getCapacity(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    static int32_t Sink(const SVOutputData* block, void* user);
    bool Start();
    bool Fail(int code) const;

    std::unique_ptr<CPackage> m_package;
    std::unique_ptr<Baskel::CLfsFile> m_file;
    SorvaneDataProc m_proc;
    bool m_writeFailed = false;
};

}  // namespace Sorvane
}  // namespace Tavemo
