#include "StreamOutput.h"

#include <cerrno>

#include "Baskel3/Error.h"
#include "IVeltraneData.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

int writeStreamOutput(const Component::TComPtr<IStreamToStream>& conv, FILE* destination)
{
    Memory::TSharedPtr<IVeltraneData> out;
    while (conv->getOutput(out)) {
        const int32_t length = out->getSize();
        if (length > 0) {
            errno = 0;
            if (std::fwrite(out->getData(), 1, static_cast<size_t>(length), destination) !=
                    static_cast<size_t>(length) ||
                std::fflush(destination) != 0)
                return errno != 0 ? errno : EIO;
        }
        out.reset();
    }
    return 0;
}

int finishStreamOutput(const Component::TComPtr<IStreamToStream>& conv, FILE* destination, bool readingStopped)
{
    if (readingStopped)
        conv->setParam(kOptionReadingStopped, 1);
    // A false answer with no write behind it (nothing of the source was
    // usable) is the outcome's to tell.
    const bool flushed = conv->setParam(kOptionFlush, 1);
    const bool shortWrite = !flushed && Baskel::getThreadError() == ConvErrorShortWrite;
    const int written = writeStreamOutput(conv, destination);
    if (written != 0)
        return written;
    return shortWrite ? EIO : 0;
}

}  // namespace Veltrane
}  // namespace Tavemo
