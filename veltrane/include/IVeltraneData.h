// One block of converted bytes handed out by a conversion component. The view
// does not own the bytes: they belong to the component and stay valid until
// the caller's next call into that component object.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Veltrane {

class IVeltraneData {
public:
    virtual ~IVeltraneData() {}
    virtual const uint8_t* getData() = 0;
    virtual int32_t getSize() = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
