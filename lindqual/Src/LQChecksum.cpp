#include "LQChecksum.h"

#include <array>

#include "Utils/Crc32.h"
#include "Utils/WordCheck.h"

namespace Tavemo {
namespace Lindqual {

namespace {

template <typename T>
constexpr std::array<T, 256> ReflectedTable(T polynomial)
{
    std::array<T, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        T crc = static_cast<T>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<T>((crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = ReflectedTable<uint16_t>(0xA001);

}  // namespace

uint16_t Crc16ArcStep(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ byte) & 0xFF]);
}

uint16_t Crc16Arc(const uint8_t* data, int length, uint16_t initial)
{
    uint16_t crc = initial;
    if (data == nullptr)
        return crc;
    for (int i = 0; i < length; ++i)
        crc = Crc16ArcStep(crc, data[i]);
    return crc;
}

uint32_t Crc32(const uint8_t* data, int length)
{
    return length > 0 ? Utils::Crc32(data, static_cast<size_t>(length)) : 0;
}

uint32_t WordSum(const uint8_t* data, int length)
{
    return length > 0 ? Utils::WordCheckOf(Utils::WordCheckMode::kSum, data, static_cast<size_t>(length)) : 0;
}

uint32_t WordXor(const uint8_t* data, int length)
{
    return length > 0 ? Utils::WordCheckOf(Utils::WordCheckMode::kXor, data, static_cast<size_t>(length)) : 0;
}

uint8_t ByteSum(const uint8_t* data, int length)
{
    uint8_t sum = 0;
    if (data != nullptr)
        for (int i = 0; i < length; ++i)
            sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace Lindqual
}  // namespace Tavemo
