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
};

}  // namespace Lindqual
}  // namespace Tavemo
