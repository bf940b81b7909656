// The files of a task's runs: its source and destination, opened through the
// base runtime's file systems as the conversion library opens its own, and
// the output of the stream road written into the destination.
#pragma once

#include <cstdio>
#include <string>

#include "Baskel3/IFileSystem.h"
#include "Component/TComPtr.h"
#include "IStreamToStream.h"

namespace Remuxel {

class StdioFile {
public:
    StdioFile(const std::string& path, const char* mode)
        : m_fs(Tavemo::Baskel::resolveFileSystem(path.c_str())), m_file(m_fs->fopen(path.c_str(), mode))
    {
    }
    ~StdioFile() { Close(); }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;
    FILE* get() const { return m_file; }
    bool Close()
    {
        FILE* file = m_file;
        m_file = nullptr;
        return !file || m_fs->fclose(file) == 0;
    }

private:
    Tavemo::Baskel::IFileSystem* m_fs;
    FILE* m_file;
};

// Writes every block the converter has to give; false when the destination
// could not take one.
inline bool WriteStreamOutput(const Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToStream>& conv,
                              FILE* destination)
{
    Tavemo::Memory::TSharedPtr<Tavemo::Veltrane::IVeltraneData> out;
    while (conv->getOutput(out)) {
        const int32_t length = out->getSize();
        if (length > 0 &&
            (std::fwrite(out->getData(), 1, static_cast<size_t>(length), destination) != static_cast<size_t>(length) ||
             std::fflush(destination) != 0))
            return false;
        out.reset();
    }
    return true;
}

}  // namespace Remuxel
