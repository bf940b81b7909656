// Blocks of converted bytes as IVeltraneData: a view {data, length}, or a
// block that owns its bytes.
#pragma once

#include <cstdint>
#include <memory>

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

// A block of converted bytes that owns them: it lives as long as the caller
// keeps it, whatever the component does meanwhile.
class COwnedVeltraneData : public IVeltraneData {
public:
    COwnedVeltraneData(std::unique_ptr<uint8_t[]> data, int32_t length) : m_data(std::move(data)), m_length(length) {}

    const uint8_t* getData() override { return m_data.get(); }
    int32_t getSize() override { return m_length; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_length = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
