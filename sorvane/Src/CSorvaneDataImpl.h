// A non-owning view {data, size} of a block handed out by the components.
#pragma once

#include <cstdint>

#include "ISorvaneData.h"

namespace Tavemo {
namespace Sorvane {

class CSorvaneDataImpl : public ISorvaneData {
public:
    CSorvaneDataImpl(const uint8_t* data, int32_t size) : m_data(data), m_size(size) {}
    const uint8_t* getData() override { return m_data; }
    int32_t getSize() override { return m_size; }

private:
    const uint8_t* m_data;
    int32_t m_size;
};

}  // namespace Sorvane
}  // namespace Tavemo
