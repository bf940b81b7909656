// File front end of RWVK recordings: the RWVK stream parser over the file
// base; frames read back by index are deciphered with the parser's key.
#pragma once

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CRWVKStream;

class CRWVKFile : public CFileParseBase {
public:
    CRWVKFile();
    ~CRWVKFile() override;

    // Hands the key to the stream parser; 0 whether or not it took it.
    int SetKey(int keyType, const void* data, int length) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    CRWVKStream* Stream();
};

}  // namespace Lindqual
}  // namespace Tavemo
