// Growth of the sample tables without exceptions: a table first makes room
// for one more entry, so that a sample is recorded in every table or in none.
#pragma once

#include <new>
#include <stdexcept>
#include <vector>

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

}  // namespace Sorvane
}  // namespace Tavemo
