// The StreamToFile component: opened on a destination path (or a DataProc),
// fed with pushed blocks, and closed, which finishes the container. The object
// holds no lock: one thread at a time may use it.
#pragma once

#include <cstdint>
#include <string>

#include "Component/TLocalFactory.h"
#include "CVeltraneDataImpl.h"
#include "Component/PropertyMap.h"
#include "IStreamToFile.h"

namespace Tavemo {
namespace Veltrane {

class CStreamToFile : public IStreamToFile {
public:
    using CFactory = Component::TLocalFactory<IStreamToFile, CStreamToFile, &streamToFileInterfaceName,
                                              Baskel::flex_string, Baskel::flex_string>;

    CStreamToFile(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType);
    ~CStreamToFile() override;

    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool openToProc(DataProc proc) override;
    // An object that is open already is refused (its handle is kept).
    bool openToFile(const char* path) override;
    bool inputData(const uint8_t* data, int length) override;
    uint8_t* inputSpace(int length) override;
    bool commitInput(int length) override;
    // Finishes the container; "filecount", kOptionFramesConverted and
    // kOptionFramesSkipped can then be read with getParam. False (last error
    // 7) when a write, seek or close of the output failed at any time:
    // kOptionWriteErrno then says why.
    bool close() override;
    bool setParam(const char* name, int64_t value) override;
    bool getHeader(Memory::TSharedPtr<IVeltraneData>& block, Component::PropertyMap& values) override;
    bool setParamData(const char* name, const void* data, int length) override;
    bool getParam(const char* name, int64_t* value) override;
    bool attachStatusProc(StatusProc proc) override;

    int handle() const { return m_handle; }
    int32_t targetType() const { return m_targetType; }

private:
    // Delivers a status the conversion posted, then turns a manager answer
    // into the call's: true for 0, else false with the thread error set.
    bool Answer(int result);
    // Hands the source path set before the open to the handle's parser.
    bool PassSourcePath();
    static void DataCallbackProc(const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType, void* user);
    static void StatusCallbackProc(int status, void* user);

    int m_handle = 0;
    int32_t m_sourceType = 0;
    int32_t m_targetType = -1;
    StatusProc m_statusProc;
    DataProc m_dataProc;
    CVeltraneDataImpl m_view;
    Component::PropertyMap m_values;
    int32_t m_preheaderlen = 0;
    int32_t m_postedStatus = 0;
    std::string m_sourcePath;
};

}  // namespace Veltrane
}  // namespace Tavemo
