/*
 * Drives one conversion in the shared manager through an integer handle, where 0 means nothing is
 * open. An open creates the handle, the input calls push bytes through it, and close stops the
 * conversion, gathers its results in m_values and drops the handle. The manager calls back into
 * static functions that get this object as their user pointer, so the object must outlive the open
 * handle.
 */
#include "CStreamToFile.h"

#include <cstring>

#include "Baskel3/Error.h"
#include "CStreamConvManager.h"
#include "ComponentHeader.h"
#include "ConvNames.h"
#include "Veltrane.h"

namespace Tavemo {
namespace Veltrane {

CStreamToFile::CStreamToFile(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType)
{
    m_targetType = TargetTypeFromName(FrontEndStreamToFile, targetType.c_str());
    m_sourceType = SourceTypeFromName(FrontEndStreamToFile, sourceType.c_str());
    CStreamConvManager::instance().Init();
    // A conversion that never ran has converted nothing.
    KeepOutcome(0, m_values);
}

CStreamToFile::~CStreamToFile()
{
    if (m_handle) {
        CStreamConvManager& manager = CStreamConvManager::instance();
        manager.Close(m_handle);
        manager.Uninit();
        m_handle = 0;
    }
}

Baskel::CLibraryVersion CStreamToFile::getVersion() { return libraryVersion(); }

bool CStreamToFile::openToFile(const char* path)
{
    if (!path)
        return false;
    if (m_handle) {
        // A second open would orphan the first handle and its half-written file.
        Baskel::setThreadError(ConvErrorMode);
        return false;
    }
    const int r =
        CStreamConvManager::instance().CreateStreamToFile(m_sourceType, m_targetType, path, &m_handle, m_preheaderlen);
    if (r != 0) {
        Baskel::setThreadError(r);
        return false;
    }
    // The path can only be passed once the handle exists. Its answer is not checked, so the open
    // still succeeds if the manager refuses it.
    PassSourcePath();
    return true;
}

bool CStreamToFile::openToProc(DataProc proc)
{
    if (proc.empty())
        return false;
    if (m_handle) {
        Baskel::setThreadError(ConvErrorMode);
        return false;
    }
    // Stored before the create call, because DataCallbackProc reads it from this object whenever
    // the manager delivers output.
    m_dataProc = proc;
    const int r = CStreamConvManager::instance().CreateStreamToProc(m_sourceType, m_targetType, &DataCallbackProc,
                                                                     this, &m_handle, m_preheaderlen);
    if (r != 0) {
        Baskel::setThreadError(r);
        return false;
    }
    PassSourcePath();
    return true;
}

bool CStreamToFile::inputData(const uint8_t* data, int length)
{
    if (!data || length == 0 || !m_handle)
        return false;
    return Answer(CStreamConvManager::instance().InputData(m_handle, data, length));
}

// Gives the caller room to write input in place; commitInput then says how many bytes were written
// there. Null while nothing is open.
uint8_t* CStreamToFile::inputSpace(int length)
{
    return m_handle ? CStreamConvManager::instance().InputSpace(m_handle, length) : nullptr;
}

bool CStreamToFile::commitInput(int length)
{
    if (length == 0 || !m_handle)
        return false;
    return Answer(CStreamConvManager::instance().CommitInput(m_handle, length));
}

bool CStreamToFile::Answer(int r)
{
    // The status is cleared before the proc runs, so a proc that calls back into this object does
    // not get it twice. It is delivered even when r is an error.
    if (!m_statusProc.empty() && m_postedStatus != 0) {
        const int status = m_postedStatus;
        m_postedStatus = 0;
        m_statusProc(status);
    }
    if (r != 0) {
        Baskel::setThreadError(r);
        return false;
    }
    return true;
}

bool CStreamToFile::close()
{
    if (!m_handle)
        return true;
    CStreamConvManager& manager = CStreamConvManager::instance();
    // Stop comes first so that the counts are final, and they are read before Close, while the
    // handle still names the conversion.
    manager.Stop(m_handle);
    m_values["filecount"] = static_cast<int64_t>(manager.GetFileCount(m_handle, "filecount"));
    KeepOutcome(m_handle, m_values);
    const int64_t writeErrno = m_values[kOptionWriteErrno];
    manager.Close(m_handle);
    // Cleared on failure too: with a write errno of 28 this call returns false, but a second close
    // finds no handle and returns true.
    m_handle = 0;
    // A container some of whose bytes never reached the disk (a full disk
    // while the index went out) is no finished file.
    if (writeErrno != 0) {
        Baskel::setThreadError(ConvErrorShortWrite);
        return false;
    }
    return true;
}

bool CStreamToFile::setParam(const char* name, int64_t value)
{
    if (!name)
        return false;
    bool known = false;
    // A name recognised here is settled by this answer; others go to the manager, and true is
    // returned whatever it makes of them.
    const bool taken = SetFileComponentOption(m_handle, name, value, m_preheaderlen, known);
    if (known)
        return taken;
    CStreamConvManager::instance().SetIntParam(m_handle, name, value);
    return true;
}

bool CStreamToFile::getHeader(Memory::TSharedPtr<IVeltraneData>& block, Component::PropertyMap& values)
{
    return FetchComponentHeader(m_handle, m_view, block, values);
}

bool CStreamToFile::setParamData(const char* name, const void* data, int length)
{
    if (!name || !data || length == 0)
        return false;
    CStreamConvManager& manager = CStreamConvManager::instance();
    if (std::strcmp(name, "encryptkey_aes") == 0 || std::strcmp(name, "encryptkey_aes_decrypt") == 0) {
        manager.SetKey(m_handle, 1, data, length);
        return true;
    }
    if (std::strcmp(name, "encryptkey_aes256_decrypt") == 0) {
        manager.SetKey(m_handle, 8, data, length);
        return true;
    }
    if (std::strcmp(name, kOptionSourcePath) == 0) {
        // Zero was refused above, so this stops negative lengths: -1 cast to size_t would become
        // the largest possible size.
        if (length <= 0)
            return false;
        m_sourcePath.assign(static_cast<const char*>(data), static_cast<size_t>(length));
        // Before an open the path is only kept, and the open passes it on; afterwards the
        // manager's answer decides.
        return !m_handle || PassSourcePath();
    }
    return false;
}

bool CStreamToFile::PassSourcePath()
{
    if (m_sourcePath.empty())
        return true;
    return CStreamConvManager::instance().SetDataParam(m_handle, kOptionSourcePath, m_sourcePath.data(),
                                                       static_cast<int>(m_sourcePath.size())) == 0;
}

bool CStreamToFile::getParam(const char* name, int64_t* value)
{
    if (!name)
        return false;
    // Reads the kept results, not the running conversion, so figures from a conversion appear only
    // after close.
    const int64_t found = m_values[name];
    if (value)
        *value = found;
    return true;
}

bool CStreamToFile::attachStatusProc(StatusProc proc)
{
    if (proc.empty())
        return false;
    m_statusProc = proc;
    CStreamConvManager::instance().SetStatusCallback(&StatusCallbackProc, this, m_handle);
    return true;
}

void CStreamToFile::DataCallbackProc(const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType,
                                     void* user)
{
    if (user)
        CallDataProc(static_cast<CStreamToFile*>(user)->m_dataProc, data, length, fileOffset, offsetType);
}

void CStreamToFile::StatusCallbackProc(int status, void* user)
{
    // Only noted here, so the caller's proc never runs inside a manager call; Answer delivers it.
    // One value is held: 3 followed by 5 before the next Answer delivers just 5.
    if (user)
        static_cast<CStreamToFile*>(user)->m_postedStatus = status;
}

}  // namespace Veltrane
}  // namespace Tavemo
