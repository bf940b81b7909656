// File front end of the "KAER" format: indexed by the KAER stream parser;
// a frame read back by its index entry holds its raw blocks followed by the
// joined payloads of its blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CKaerFile : public CFileParseBase {
public:
    CKaerFile();
    ~CKaerFile() override = default;

    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    std::vector<uint8_t> m_output;
};

}  // namespace Lindqual
}  // namespace Tavemo
