#include "FileToFile/CFileToFile.h"

#include <cstring>
#include <vector>

#include "Baskel3/Error.h"
#include "Baskel3/FileOperations.h"
#include "CStreamConvManager.h"
#include "ComponentHeader.h"
#include "ConvNames.h"
#include "Veltrane.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// Parse mode of a handle whose file the parsing library reads itself.
constexpr int kParseModeFile = 2;
constexpr int kPollMs = 10;

}  // namespace

CFileToFile::CFileToFile(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType)
    : Baskel::CThread("FileToFileThread", 64, 0, 0)
{
    m_targetType = TargetTypeFromName(FrontEndFileToFile, targetType.c_str());
    m_sourceType = SourceTypeFromName(FrontEndFileToFile, sourceType.c_str());
    CStreamConvManager::instance().Init();
    // A conversion that never ran has converted nothing.
    KeepOutcome(0, m_values);
}

CFileToFile::~CFileToFile()
{
    m_stop = true;
    EndWorker();
    if (m_handle) {
        CloseHandle();
        CStreamConvManager::instance().Uninit();
    }
}

Baskel::CLibraryVersion CFileToFile::getVersion() { return libraryVersion(); }

bool CFileToFile::OpenSource(const char* sourcePath)
{
    if (m_source.isOpen())
        m_source.close();
    if (!m_source.open(sourcePath, Baskel::FileOperations::OPEN_NO_INHERIT))
        return false;
    m_sourceLength = m_source.getLength();
    return true;
}

bool CFileToFile::openToFile(const char* sourcePath, const char* targetPath)
{
    if (!sourcePath || !targetPath)
        return false;
    CVTAutoMutexLock lock(m_lock);
    if (m_handle) {
        // A second open would orphan the running handle and its half-written file.
        Baskel::setThreadError(ConvErrorMode);
        return false;
    }
    if (!OpenSource(sourcePath))
        return false;
    const int r = CStreamConvManager::instance().CreateFileToFile(m_sourceType, m_targetType, targetPath, sourcePath,
                                                                   &m_handle, m_preheaderlen);
    if (r != 0) {
        m_source.close();
        Baskel::setThreadError(r);
        return false;
    }
    m_progress = 0;
    m_finished = false;
    return true;
}

bool CFileToFile::openToProc(const char* sourcePath, DataProc proc)
{
    if (!sourcePath || proc.empty())
        return false;
    CVTAutoMutexLock lock(m_lock);
    if (m_handle)
        return false;
    if (!OpenSource(sourcePath))
        return false;
    m_dataProc = proc;
    const int r = CStreamConvManager::instance().CreateFileToProc(m_sourceType, m_targetType, sourcePath,
                                                                   &DataCallbackProc, this, &m_handle,
                                                                   m_preheaderlen);
    if (r != 0) {
        m_source.close();
        return false;
    }
    m_progress = 0;
    m_finished = false;
    return true;
}

bool CFileToFile::start(StatusProc proc)
{
    CVTAutoMutexLock lock(m_lock);
    if (!m_handle)
        return false;
    if (!proc.empty()) {
        m_statusProc = proc;
        CStreamConvManager::instance().SetStatusCallback(&StatusCallbackProc, this, m_handle);
    }
    m_stop = false;
    return createThread();
}

bool CFileToFile::getProgress(int* percent)
{
    if (percent)
        *percent = m_progress.load();
    return true;
}

bool CFileToFile::stop()
{
    CVTAutoMutexLock lock(m_lock);
    if (!m_handle)
        return false;
    m_stop = true;
    EndWorker();
    CloseHandle();
    m_progress = 100;
    return true;
}

void CFileToFile::EndWorker()
{
    // A worker that has ended (or never started: the caller may drive the
    // conversion itself) needs no ending, and the warning about it would be
    // noise on every conversion.
    if (!isThreadFinished())
        destroyThread();
}

void CFileToFile::CloseHandle()
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    // The library's parse thread is ended before the container is finished,
    // so that no frame reaches the converter after its trailer.
    manager.EndFileParse(m_handle);
    if (!m_finished)
        FinishConversion();
    manager.Close(m_handle);
    m_handle = 0;
    if (m_source.isOpen())
        m_source.close();
}

void CFileToFile::FinishConversion()
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    manager.Stop(m_handle);
    m_values["filecount"] = static_cast<int64_t>(manager.GetFileCount(m_handle, "filecount"));
    // The frame counts, the verdict and whether every byte of the output
    // reached the disk, as StreamToFile answers them after close.
    KeepOutcome(m_handle, m_values);
    m_finished = true;
    m_progress = 100;
}

void CFileToFile::DeliverPostedStatus()
{
    if (m_statusProc.empty())
        return;
    const int status = m_postedStatus.exchange(0);
    if (status != 0)
        m_statusProc(status);
}

void CFileToFile::threadProc()
{
    if (!m_handle)
        return;
    int parseMode = -1;
    CStreamConvManager::instance().GetParseMode(m_handle, &parseMode);
    if (parseMode == kParseModeFile)
        RunFileRoad();
    else
        RunStreamRoad();
}

void CFileToFile::RunFileRoad()
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    if (manager.StartFileParse(m_handle) != 0) {
        // No parse will run: the conversion ends here, with what the
        // container holds, so that a caller polling the progress sees the end.
        FinishConversion();
        return;
    }
    while (looping() && !m_stop) {
        // The container is finished only after the parse thread's last
        // callback: the progress reads 100 while frames may still be on their way.
        if (manager.FileParseEnded(m_handle)) {
            manager.EndFileParse(m_handle);
            FinishConversion();
            return;
        }
        int percent = 0;
        manager.GetFileParseProgress(m_handle, &percent);
        m_progress = percent >= 100 ? 99 : percent;
        DeliverPostedStatus();
        Baskel::CThread::sleepMs(kPollMs);
    }
}

void CFileToFile::RunStreamRoad()
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    std::vector<uint8_t> block(kBlockSize);
    while (looping()) {
        if (!m_source.isOpen() || m_stop)
            return;
        // Read straight into the parser's input where it lends room, so the
        // block is not copied a second time.
        uint8_t* const space = manager.InputSpace(m_handle, static_cast<int>(block.size()));
        const int64_t got = m_source.read(space ? space : block.data(), block.size());
        if (got <= 0) {
            // End of the source: the worker's job is done, it ends here
            // rather than polling the empty file until stop.
            FinishConversion();
            DeliverPostedStatus();
            return;
        }
        if (space)
            manager.CommitInput(m_handle, static_cast<int>(got));
        else
            manager.InputData(m_handle, block.data(), static_cast<int>(got));
        if (m_sourceLength != 0) {
            const double position = static_cast<double>(m_source.getPosition());
            const int percent = static_cast<int>(position / static_cast<double>(static_cast<uint64_t>(m_sourceLength)) * 100.0);
            m_progress = percent >= 100 ? 99 : percent;
        }
        DeliverPostedStatus();
    }
}

bool CFileToFile::setParam(const char* name, int64_t value)
{
    if (!name)
        return false;
    bool known = false;
    return SetFileComponentOption(m_handle, name, value, m_preheaderlen, known);
}

bool CFileToFile::getHeader(Memory::TSharedPtr<IVeltraneData>& block, Component::PropertyMap& values)
{
    return FetchComponentHeader(m_handle, m_view, block, values);
}

bool CFileToFile::setParamData(const char* name, const void* data, int length)
{
    if (!name || !data)
        return false;
    CStreamConvManager& manager = CStreamConvManager::instance();
    if (std::strcmp(name, "encryptkey_aes") == 0 || std::strcmp(name, "encryptkey_aes_decrypt") == 0) {
        if (length != 0)
            manager.SetKey(m_handle, 1, data, length);
        return true;
    }
    if (std::strcmp(name, "encryptkey_aes256_decrypt") == 0) {
        if (length != 0)
            manager.SetKey(m_handle, 8, data, length);
        return true;
    }
    return false;
}

bool CFileToFile::getParam(const char* name, int64_t* value)
{
    if (!name)
        return false;
    const int64_t found = m_values[name];
    if (value)
        *value = found;
    return true;
}

void CFileToFile::DataCallbackProc(const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType,
                                   void* user)
{
    if (user)
        CallDataProc(static_cast<CFileToFile*>(user)->m_dataProc, data, length, fileOffset, offsetType);
}

void CFileToFile::StatusCallbackProc(int status, void* user)
{
    if (user)
        static_cast<CFileToFile*>(user)->m_postedStatus = status;
}

}  // namespace Veltrane
}  // namespace Tavemo
