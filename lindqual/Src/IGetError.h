// Objects that keep the code of their last failure.
#pragma once

namespace Tavemo {
namespace Lindqual {

class IGetError {
public:
    virtual ~IGetError() = default;
    virtual int GetLastError() = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
