// The last failure code an object keeps (0 at construction).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class CError {
public:
    CError() = default;
    virtual ~CError() = default;

    int32_t Get() const { return m_code; }
    void Set(int32_t code) { m_code = code; }

private:
    int32_t m_code = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
