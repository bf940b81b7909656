// File front end of MPEG-2 transport streams.
#pragma once

#include "CMPEG2FileBase.h"

namespace Tavemo {
namespace Lindqual {

class CTSFile : public CMPEG2FileBase {
public:
    explicit CTSFile(int32_t streamType) : CMPEG2FileBase(Container::TransportStream, streamType) {}
};

}  // namespace Lindqual
}  // namespace Tavemo
