#include "Convert/ConvertFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Baskel3/Log.h"
#include "Component/CComponentHelper.h"
#include "Component/IClient.h"
#include "ConvOutcome.h"
#include "Convert/TaskOutput.h"
#include "StreamOutput.h"
#include "VeltraneTypes.h"
#include "VeltraneTargets.h"

namespace Remuxel {

namespace {

using Tavemo::Component::CComponentHelper;
using Tavemo::Component::IClient;
using Tavemo::Component::IFactoryUnknown;
using Tavemo::Component::TComPtr;

template <class Interface>
TComPtr<Interface> MakeConverter(const char* interfaceName, const std::string& targetName)
{
    IClient* client = nullptr;
    IFactoryUnknown* found = CComponentHelper::getComponentFactory(interfaceName, Tavemo::Component::localClassID,
                                                                   Tavemo::Component::defaultServerInfo, client);
    auto* factory = dynamic_cast<typename Interface::IFactory*>(found);
    if (!factory) {
        CComponentHelper::releaseComponent(client);
        return TComPtr<Interface>();
    }
    // The source type is detected by the parser from the first bytes.
    Tavemo::Component::IUnknown* object =
        CComponentHelper::completeObject(factory->create("UNKNOWN", targetName.c_str()));
    auto* typed = dynamic_cast<Interface*>(object);
    if (!typed) {
        CComponentHelper::releaseComponent(object);
        CComponentHelper::releaseComponent(client);
        return TComPtr<Interface>();
    }
    return TComPtr<Interface>(typed, client);
}

}  // namespace

ConvertFile::ConvertFile(const std::string& srcPath_, const std::string& fileName_, const std::string& dstPath_,
                         const std::string& format_)
    : srcPath(srcPath_), fileName(fileName_), format(format_), m_dstPath(dstPath_)
{
    const std::string target = TargetTypeName(format);
    m_streamToStream = MakeConverter<Tavemo::Veltrane::IStreamToStream>(
        Tavemo::Veltrane::streamToStreamInterfaceName(), target);
    m_streamToFile =
        MakeConverter<Tavemo::Veltrane::IStreamToFile>(Tavemo::Veltrane::streamToFileInterfaceName(), target);
    // The parser may read ahead in a regular source file (an AVI's index, to
    // keep the frames after a stretch of lost movie data at their times).
    struct stat st {};
    if (::stat(srcPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const int length = static_cast<int>(srcPath.size());
        if (m_streamToStream)
            m_streamToStream->setParamData(Tavemo::Veltrane::kOptionSourcePath, srcPath.data(), length);
        if (m_streamToFile)
            m_streamToFile->setParamData(Tavemo::Veltrane::kOptionSourcePath, srcPath.data(), length);
    }
}

ConvertFile::~ConvertFile()
{
    ReleaseConverters();
}

TComPtr<Tavemo::Veltrane::IStreamToStream> ConvertFile::StreamToStream() const
{
    std::lock_guard<std::mutex> guard(m_convMutex);
    return m_streamToStream;
}

TComPtr<Tavemo::Veltrane::IStreamToFile> ConvertFile::StreamToFile() const
{
    std::lock_guard<std::mutex> guard(m_convMutex);
    return m_streamToFile;
}

void ConvertFile::ReleaseConverters()
{
    TComPtr<Tavemo::Veltrane::IStreamToStream> streamConv;
    TComPtr<Tavemo::Veltrane::IStreamToFile> fileConv;
    {
        std::lock_guard<std::mutex> guard(m_convMutex);
        streamConv = m_streamToStream;
        fileConv = m_streamToFile;
        m_streamToStream = TComPtr<Tavemo::Veltrane::IStreamToStream>();
        m_streamToFile = TComPtr<Tavemo::Veltrane::IStreamToFile>();
    }
    // A paused task deleted, or closed with the program, ends its conversion
    // here: its file keeps what was read. A frame the pause cut short is left
    // out (never written in part), and both that and a write that failed are
    // told, as remux-file tells them when a stop signal ends its reading.
    const bool stopped = opened && !sourceDone && !failed;
    // Closing an open converter writes the indexes and headers that make its
    // file playable; one that was never opened or is closed already has
    // nothing to write.
    if (fileConv) {
        if (stopped && !UsesStreamRoad())
            fileConv->setParam(Tavemo::Veltrane::kOptionReadingStopped, 1);
        const bool closed = fileConv->close();
        if (stopped && !UsesStreamRoad()) {
            sourceDone = true;
            int64_t error = 0;
            fileConv->getParam(Tavemo::Veltrane::kOptionWriteErrno, &error);
            TellStop(Tavemo::Veltrane::readConvOutcome(fileConv).cut,
                     closed ? 0 : error != 0 ? static_cast<int>(error) : EIO);
        }
    }
    // A paused run of the stream road leaves frames inside the converter:
    // the first pictures wait there for an announced stream's first frame,
    // the parser and the packager each hold the last ones. They go into the
    // destination as the end of the source would send them, so that the file
    // holds all that was read.
    if (streamConv && stopped && UsesStreamRoad()) {
        sourceDone = true;
        errno = 0;
        StdioFile destination(DstPath(), "ab");
        int error = destination.get() ? Tavemo::Veltrane::finishStreamOutput(streamConv, destination.get(), true)
                                      : (errno != 0 ? errno : EIO);
        errno = 0;
        if (destination.get() && !destination.close() && error == 0)
            error = errno != 0 ? errno : EIO;
        TellStop(Tavemo::Veltrane::readConvOutcome(streamConv).cut, error);
    }
}

void ConvertFile::TellStop(int64_t cut, int writeError) const
{
    // No row shows the task any more: the log tells, and standard error,
    // where the log's standard output goes nowhere.
    std::string line;
    if (writeError != 0)
        line = "Remuxel: cannot write " + DstPath() + ": " + std::strerror(writeError) +
               "; it ends before all that was read of " + srcPath + "\n";
    if (cut > 0)
        line += "Remuxel: warning: " + srcPath + " was stopped inside a frame; the " + std::to_string(cut) +
                " frame(s) it cut short were left out of " + DstPath() + "\n";
    if (line.empty())
        return;
    Tavemo::Baskel::printLevelLog(writeError != 0 ? Tavemo::Baskel::LOG_ERROR : Tavemo::Baskel::LOG_WARN, "Remuxel",
                                  "%s", line.c_str());
    std::fputs(line.c_str(), stderr);
}

std::string ConvertFile::TargetTypeName(const std::string& format)
{
    const Tavemo::Veltrane::OfferedTarget* target = Tavemo::Veltrane::findOfferedTarget(format.c_str());
    return target ? std::string(target->targetName) : format;
}

bool ConvertFile::UsesStreamRoad(const std::string& format)
{
    const Tavemo::Veltrane::OfferedTarget* target = Tavemo::Veltrane::findOfferedTarget(format.c_str());
    return target && target->streamRoad;
}

std::string ConvertFile::DstPath() const
{
    std::lock_guard<std::mutex> guard(m_dstMutex);
    return m_dstPath;
}

void ConvertFile::SetDstPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_dstMutex);
    m_dstPath = path;
}

bool ConvertFile::SetUserState(int32_t target)
{
    int32_t current = state.load();
    do {
        if (current == TASK_FINISH || current == TASK_ERROR)
            return false;
    } while (!state.compare_exchange_weak(current, target));
    return true;
}

}  // namespace Remuxel
