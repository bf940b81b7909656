// Growth of the sample tables without exceptions: a table first makes room
// for one more entry, so that a sample is recorded in every table or in none.
// Serialisation of the tables a block of fields at a time.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "CSVBuffer.h"
#include "SVByteOrder.h"

namespace Tavemo {
namespace Sorvane {

// Room for one more entry: first 2048, then doubling. False when the memory
// cannot be had; the table is unchanged then.
template <typename T>
bool ReserveOneMore(std::vector<T>& table)
{
    if (table.size() < table.capacity())
        return true;
    try {
        table.reserve(table.capacity() ? table.capacity() * 2 : 2048);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Gathers big-endian fields in a block on the stack and appends the block to
// the buffer when it is full: a table holds one entry per sample, and one
// append per field would cost a call and a capacity check each.
class CTableWriter {
public:
    explicit CTableWriter(CSVBuffer& buffer) : m_buffer(buffer) {}
    CTableWriter(const CTableWriter&) = delete;
    CTableWriter& operator=(const CTableWriter&) = delete;

    void PutBE32(uint32_t v)
    {
        if (m_used + 4 > sizeof m_block)
            Flush();
        m_used += static_cast<uint32_t>(WriteBE32(m_block + m_used, v));
    }
    void PutBE64(uint64_t v)
    {
        if (m_used + 8 > sizeof m_block)
            Flush();
        const uint32_t low = static_cast<uint32_t>(v);
        const uint32_t high = static_cast<uint32_t>(v >> 32);
        m_used += static_cast<uint32_t>(WriteBE64(m_block + m_used, low, high));
    }
    // Appends what is gathered; answers the bytes appended in all (a block
    // the buffer could not take counts nothing).
    uint32_t Finish()
    {
        Flush();
        return m_appended;
    }

private:
    void Flush()
    {
        if (m_used && m_buffer.AppendGrow(m_block, m_used) == 0)
            m_appended += m_used;
        m_used = 0;
    }

    CSVBuffer& m_buffer;
    uint8_t m_block[4096];
    uint32_t m_used = 0;
    uint32_t m_appended = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
