// The files of a task's runs: its source and destination, opened through the
// base runtime's file systems as the conversion library opens its own, and
// the output of the stream road written into the destination.
#pragma once

#include <cstdio>
#include <string>

#include "Baskel3/StdioFile.h"
#include "Component/TComPtr.h"
#include "IStreamToStream.h"

namespace Remuxel {

using Tavemo::Baskel::StdioFile;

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
