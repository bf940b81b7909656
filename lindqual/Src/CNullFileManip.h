// The file object answered when a location cannot be opened: it is never
// open, reads nothing, and reports a size of 1 and the path "Null".
#pragma once

#include "IFileManipulate.h"

namespace Tavemo {
namespace Lindqual {

class CNullFileManip : public IFileManipulate {
public:
    bool Open(const char* /*path*/, int /*mode*/) override { return false; }
    bool Close() override { return false; }
    bool IsOpen() override { return false; }
    int64_t Write(const void* /*data*/, int64_t /*length*/) override { return 0; }
    int64_t Read(void* /*buffer*/, int64_t /*length*/) override { return 0; }
    int64_t GetSize() override { return 1; }
    bool Seek(int64_t /*offset*/, int /*whence*/) override { return false; }
    const char* GetPath() override { return "Null"; }
};

}  // namespace Lindqual
}  // namespace Tavemo
