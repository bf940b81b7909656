#include "LQChecksum.h"

#include <array>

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
constexpr std::array<uint32_t, 256> kCrc32Table = ReflectedTable<uint32_t>(0xEDB88320u);

template <typename Combine>
uint32_t WordCheck(const uint8_t* data, int length, Combine combine)
{
    if (data == nullptr || length <= 0)
        return 0;
    uint32_t acc = 0;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        const uint32_t word = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24;
        acc = combine(acc, word);
    }
    if (i < length) {
        uint32_t word = 0;
        for (int shift = 0; i < length; ++i, shift += 8)
            word |= uint32_t(data[i]) << shift;
        acc = combine(acc, word);
    }
    return acc;
}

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
    uint32_t crc = 0xFFFFFFFFu;
    if (data != nullptr)
        for (int i = 0; i < length; ++i)
            crc = (crc >> 8) ^ kCrc32Table[(crc ^ data[i]) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

uint32_t WordSum(const uint8_t* data, int length)
{
    return WordCheck(data, length, [](uint32_t a, uint32_t w) { return a + w; });
}

uint32_t WordXor(const uint8_t* data, int length)
{
    return WordCheck(data, length, [](uint32_t a, uint32_t w) { return a ^ w; });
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
