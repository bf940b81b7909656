// File front end of FLV files (stream type 18): the FLV stream parser run
// over the whole file, every frame indexed at its tag's position, and frames
// read back by index rebuilt from their tag as the parser hands them out.
#pragma once

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CFlvStream;

class CFLVFile : public CFileParseBase {
public:
    CFLVFile();

    // Reads the tag at the entry's position (its declared size bounds the
    // read) and rebuilds the frame: 6 for null arguments or a tag that does
    // not hold the indexed frame; 10 when the file does not give the tag.
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    CFlvStream* const m_flv;  // the base's parser
};

}  // namespace Lindqual
}  // namespace Tavemo
