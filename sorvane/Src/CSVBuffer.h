// Growable byte buffer of the writers: capacity and used length, memory owned.
#pragma once

#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Sorvane {

class CSVBuffer {
public:
    CSVBuffer() = default;
    ~CSVBuffer() = default;
    CSVBuffer(const CSVBuffer&) = delete;
    CSVBuffer& operator=(const CSVBuffer&) = delete;

    // Drops the old memory and obtains `capacity` zeroed bytes, length 0.
    // 0, or 4 when the memory cannot be had (capacity stays, data null).
    int Allocate(uint32_t capacity);
    // Copies `length` bytes behind the used ones. 6 for a null source; 4 when
    // they do not fit in the capacity.
    int Append(const void* source, uint32_t length);
    // Enlarges the capacity by one of the growth steps of Memory/GrowthSteps.h
    // keeping the used bytes: 16384 from nothing, then doubling up to 256000,
    // then a quarter more (at least 65536). 0, or 4 on failure.
    int Grow();
    // Append, growing once (straight to the first capacity of the steps that
    // holds the bytes) when they do not fit. 6 for a null source, 4 when
    // growing fails.
    int AppendGrow(const void* source, uint32_t length);
    // Empties the buffer; appends go to its own memory again.
    void Clear()
    {
        m_length = 0;
        m_lent = nullptr;
    }
    bool IsEmpty() const { return m_capacity == 0; }
    // Empties the buffer and writes into the `capacity` bytes at `area`
    // (another's memory) until Clear or Allocate; a Grow past them moves the
    // bytes into the buffer's own memory.
    void Lend(uint8_t* area, uint32_t capacity);

    uint8_t* Data() { return m_lent ? m_lent : m_data.get(); }
    const uint8_t* Data() const { return m_lent ? m_lent : m_data.get(); }
    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_lent ? m_lentCapacity : m_capacity; }

private:
    // Moves the used bytes into own zeroed memory of `capacity` bytes.
    int GrowTo(uint64_t capacity);

    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    uint8_t* m_lent = nullptr;
    uint32_t m_lentCapacity = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
