// The FileToFile component: converts a whole source file on its own thread.
// Sources the parsing library reads only as whole files are parsed by the
// library's thread; all others are read here in 10,240-byte blocks and pushed
// through the conversion handle.
#pragma once

#include <atomic>
#include <cstdint>

#include "Baskel3/CLfsFile.h"
#include "Baskel3/CThread.h"
#include "Component/TLocalFactory.h"
#include "CVTMutex.h"
#include "CVeltraneDataImpl.h"
#include "Component/PropertyMap.h"
#include "IFileToFile.h"

namespace Tavemo {
namespace Veltrane {

class CFileToFile : public IFileToFile, public Baskel::CThread {
public:
    using CFactory = Component::TLocalFactory<IFileToFile, CFileToFile, &fileToFileInterfaceName,
                                              Baskel::flex_string, Baskel::flex_string>;

    static constexpr int kBlockSize = 10240;

    CFileToFile(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType);
    ~CFileToFile() override;

    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool openToProc(const char* sourcePath, DataProc proc) override;
    bool openToFile(const char* sourcePath, const char* targetPath) override;
    bool start(StatusProc proc) override;
    bool getProgress(int* percent) override;
    // Ends the worker, finishes the container when the worker has not, stores
    // "filecount" and closes the handle and the source. The object may then
    // be opened again.
    bool stop() override;
    bool setParam(const char* name, int64_t value) override;
    bool getHeader(Memory::TSharedPtr<IVeltraneData>& block, Component::PropertyMap& values) override;
    bool setParamData(const char* name, const void* data, int length) override;
    bool getParam(const char* name, int64_t* value) override;

    int handle() const { return m_handle; }

protected:
    void threadProc() override;

private:
    bool OpenSource(const char* sourcePath);
    void RunFileRoad();
    void RunStreamRoad();
    // Finishes the container once and notes the file count; progress 100.
    void FinishConversion();
    void DeliverPostedStatus();
    // Ends the worker thread when it runs.
    void EndWorker();
    void CloseHandle();

    static void DataCallbackProc(const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType, void* user);
    static void StatusCallbackProc(int status, void* user);

    int m_handle = 0;
    int32_t m_sourceType = 0;
    int32_t m_targetType = -1;
    Baskel::CLfsFile m_source;
    int64_t m_sourceLength = 0;
    std::atomic<int> m_progress{0};
    DataProc m_dataProc;
    StatusProc m_statusProc;
    CVeltraneDataImpl m_view;
    Component::PropertyMap m_values;
    std::atomic<int> m_postedStatus{0};
    int32_t m_preheaderlen = 0;
    CVTMutex m_lock;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};  // the container was finished
};

}  // namespace Veltrane
}  // namespace Tavemo
