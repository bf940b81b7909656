// File front end of the maker's older frame formats.
#pragma once

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CQXOldFile : public CFileParseBase {
public:
    CQXOldFile();
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;
};

}  // namespace Lindqual
}  // namespace Tavemo
