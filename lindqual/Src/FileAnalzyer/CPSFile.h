// File front end of program streams (MPEG-2 PS and the vendor variant).
#pragma once

#include "CMPEG2FileBase.h"

namespace Tavemo {
namespace Lindqual {

class CPSFile : public CMPEG2FileBase {
public:
    explicit CPSFile(int32_t streamType) : CMPEG2FileBase(Container::ProgramStream, streamType) {}
};

}  // namespace Lindqual
}  // namespace Tavemo
