// One block of bytes handed out by the packaging components. The view does
// not own the bytes: they belong to the component (or to the caller of a data
// callback) and stay valid until the next call into that component object.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

class ISorvaneData {
public:
    virtual ~ISorvaneData() {}
    virtual const uint8_t* getData() = 0;
    virtual int32_t getSize() = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
