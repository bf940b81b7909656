// File front end of MVQ recordings: the MVQ stream parser over the file base;
// frames read back by index are deciphered with the parser's keys.
#pragma once

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CQXAVStream;

class CQXAVFile : public CFileParseBase {
public:
    CQXAVFile();
    ~CQXAVFile() override;

    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    CQXAVStream* Stream();
    // Points body at the frame's whole stored body (ahead of a data frame's
    // prefix); false when the frame is too short to hold one.
    static bool ToStoredBody(FrameRecord* frame);
    // Moves a deciphered data frame's body past its prefix (sub types 4..6:
    // 12 bytes; 21: its first byte; 22: its first 16-bit word); false when
    // the prefix does not fit.
    static bool SkipDataPrefix(FrameRecord* frame);
};

}  // namespace Lindqual
}  // namespace Tavemo
