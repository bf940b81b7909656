// A non-owning view {data, length} of a block of converted bytes.
#pragma once

#include <cstdint>

#include "IVeltraneData.h"

namespace Tavemo {
namespace Veltrane {

class CVeltraneDataImpl : public IVeltraneData {
public:
    CVeltraneDataImpl() = default;
    CVeltraneDataImpl(const uint8_t* data, int32_t length) : m_data(data), m_length(length) {}

    const uint8_t* getData() override { return m_data; }
    int32_t getSize() override { return m_length; }
    void set(const uint8_t* data, int32_t length)
    {
        m_data = data;
        m_length = length;
    }

private:
    const uint8_t* m_data = nullptr;
    int32_t m_length = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
