/*
 * Pins down how the byte stores grow and what they hold afterwards. The buffer tests run short
 * scripts on a fresh CBuffer and compare size, capacity and bytes, first for requests that fit and
 * then for ones no memory can meet, which must leave the buffer as it was. The growth step tests
 * check the arithmetic alone, without allocating. The HeldBytes test appends blocks of megabytes
 * and looks each one up again by the offset it was given.
 */
#include "Memory/CBuffer.h"
#include "Memory/GrowthSteps.h"
#include "Memory/HeldBytes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

using Tavemo::Memory::CBuffer;

namespace {

// The largest size_t, so that adding even 1 to it wraps to 0.
constexpr size_t kMax = std::numeric_limits<size_t>::max();

// Copies the bytes out for comparison. An empty buffer answers a null pointer even when it owns a
// block, so null becomes an empty vector here instead of the start of a range.
std::vector<uint8_t> contents(const CBuffer& b)
{
    const uint8_t* p = b.getBuffer();
    return p ? std::vector<uint8_t>(p, p + b.size()) : std::vector<uint8_t>();
}

// Counting bytes from `start`, wrapping at 256: with start 250 the seventh byte is 0. A shifted or
// misplaced copy therefore differs from the expected run.
std::vector<uint8_t> iota(size_t n, uint8_t start = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(start + i);
    return v;
}

// One script run on a new CBuffer, and the size and capacity it must end with.
struct GrowthCase {
    const char* name;
    std::function<void(CBuffer&)> steps;
    size_t size;
    size_t capacity;
};

}  // namespace

TEST(CBuffer, GrowthTable)
{
    // The lambdas below capture this by reference, so it has to live until the loop has run them.
    // Without an increment growth is exact (10 + 5 gives 15); with an increment of 64 the needed
    // 70 becomes 128, while a needed 128 stays 128.
    const std::vector<uint8_t> bytes = iota(256);
    const GrowthCase cases[] = {
        {"new buffer is empty", [](CBuffer&) {}, 0, 0},
        {"first put allocates exactly", [&](CBuffer& b) { b.putBuffer(bytes.data(), 10); }, 10, 10},
        {"second put grows to exactly what is needed",
         [&](CBuffer& b) { b.putBuffer(bytes.data(), 10); b.putBuffer(bytes.data(), 5); }, 15, 15},
        {"increment gives a block at once", [](CBuffer& b) { b.setIncreasedSize(64); }, 0, 64},
        {"put within the increment's block fits",
         [&](CBuffer& b) { b.setIncreasedSize(64); b.putBuffer(bytes.data(), 10); }, 10, 64},
        {"growth rounds up to the increment",
         [&](CBuffer& b) { b.setIncreasedSize(64); b.putBuffer(bytes.data(), 10); b.putBuffer(bytes.data(), 60); },
         70, 128},
        {"growth landing on a multiple is not rounded further",
         [&](CBuffer& b) { b.setIncreasedSize(64); b.putBuffer(bytes.data(), 64); b.putBuffer(bytes.data(), 64); },
         128, 128},
        {"filling the block exactly does not grow",
         [&](CBuffer& b) { b.setIncreasedSize(64); b.putBuffer(bytes.data(), 64); }, 64, 64},
        {"resize rounds up to the increment",
         [](CBuffer& b) { b.setIncreasedSize(64); b.resize(100); }, 100, 128},
        {"shrinking keeps the capacity",
         [](CBuffer& b) { b.setIncreasedSize(64); b.resize(100); b.resize(10); }, 10, 128},
        {"resize of a new buffer allocates exactly", [](CBuffer& b) { b.resize(33); }, 33, 33},
        {"reserve does not round", [](CBuffer& b) { b.setIncreasedSize(64); b.reserve(100); }, 0, 100},
        {"reserve below the capacity changes nothing",
         [](CBuffer& b) { b.reserve(100); b.reserve(50); }, 0, 100},
        {"reserve keeps the size", [&](CBuffer& b) { b.putBuffer(bytes.data(), 7); b.reserve(300); }, 7, 300},
        {"increment set later applies to later growth",
         [&](CBuffer& b) { b.putBuffer(bytes.data(), 10); b.setIncreasedSize(16); b.putBuffer(bytes.data(), 1); },
         11, 16},
        {"clear frees the block", [&](CBuffer& b) { b.putBuffer(bytes.data(), 10); b.clear(); }, 0, 0},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer b;
        c.steps(b);
        EXPECT_EQ(b.size(), c.size);
        EXPECT_EQ(b.capacity(), c.capacity);
        // Compares two truths: the pointer must be null exactly when the size is 0. The reserve
        // and increment rows have capacity but no bytes, and so expect null.
        EXPECT_EQ(b.getBuffer() == nullptr, c.size == 0) << "an empty buffer answers null even with a block";
    }
}

TEST(CBuffer, ContentsSurviveEveryMove)
{
    remuxel_test::Rng rng(127);
    CBuffer b;
    b.setIncreasedSize(48);
    // A plain vector takes the same appends, and after each round the buffer must equal it byte
    // for byte.
    std::vector<uint8_t> model;
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> piece = rng.bytes(rng.below(300));
        ASSERT_EQ(b.putBuffer(piece.data(), piece.size()), piece.size());
        model.insert(model.end(), piece.begin(), piece.end());
        // Rounds 0, 17, 34 and so on reserve a little beyond the capacity. Reserve does not round,
        // so later growth starts from capacities that need not be multiples of 48.
        if (i % 17 == 0) {
            b.reserve(b.capacity() + rng.below(100));
        }
        ASSERT_EQ(contents(b), model);
        ASSERT_GE(b.capacity(), b.size());
    }
}

TEST(CBuffer, ResizeShowsZeroesNotOldBytes)
{
    CBuffer b;
    std::vector<uint8_t> ones(40, 0xFF);
    b.putBuffer(ones.data(), ones.size());
    b.resize(4);
    b.resize(40);  // within the capacity: the old bytes 4..39 are still in the block
    std::vector<uint8_t> expected(40, 0);
    // Only the first four bytes stayed inside the size all along; the other 36 left it with
    // resize(4) and must come back as zeroes.
    std::memset(expected.data(), 0xFF, 4);
    EXPECT_EQ(contents(b), expected);

    // The capacity is 40 here, so both the kept bytes and the zeroes have to be right in the new
    // block.
    b.resize(1000);  // moves to a new block
    expected.resize(1000, 0);
    EXPECT_EQ(contents(b), expected);
}

// Requests whose arithmetic does not fit must fail cleanly, never wrap around
// into a small allocation that the copy then overruns.
TEST(CBuffer, OversizedRequestsFailAndKeepContents)
{
    const std::vector<uint8_t> ten = iota(10, 1);
    struct Case {
        const char* name;
        std::function<void(CBuffer&)> request;
        bool putAnswersZero;
    };
    // The put rows hand over only ten readable bytes, so a refusal must come before the copy. With
    // 10 bytes held, 10 + (kMax - 5) wraps to 4 and 10 + kMax wraps to 9; a check on the wrapped
    // sum would find room in the block of 10 and copy far past it.
    const Case cases[] = {
        {"put whose end wraps", [&](CBuffer& b) { EXPECT_EQ(b.putBuffer(ten.data(), kMax - 5), 0u); }, true},
        {"put of the largest size", [&](CBuffer& b) { EXPECT_EQ(b.putBuffer(ten.data(), kMax), 0u); }, true},
        {"resize to the largest size", [](CBuffer& b) { b.resize(kMax); }, false},
        {"resize whose rounding wraps",
         [](CBuffer& b) { b.setIncreasedSize(size_t(1) << 62); b.resize((size_t(1) << 62) + 1); }, false},
        {"put whose rounding wraps",
         [&](CBuffer& b) {
             b.setIncreasedSize(kMax / 3 + 1);
             EXPECT_EQ(b.putBuffer(ten.data(), kMax / 3 + 1), 0u);
         },
         true},
        {"reserve of the largest size", [](CBuffer& b) { b.reserve(kMax); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer b;
        ASSERT_EQ(b.putBuffer(ten.data(), ten.size()), 10u);
        // Taken before the request, since a refused one must change neither the block nor the
        // size.
        const size_t capacity = b.capacity();
        c.request(b);
        EXPECT_EQ(b.size(), 10u);
        EXPECT_EQ(b.capacity(), capacity);
        EXPECT_EQ(contents(b), ten);
    }

    // The same requests on a buffer without a block leave it without one.
    CBuffer empty;
    EXPECT_EQ(empty.putBuffer(ten.data(), kMax), 0u);
    empty.resize(kMax);
    empty.reserve(kMax);
    // On a buffer without a block an increment normally allocates at once, so this one is a
    // request that can fail too.
    empty.setIncreasedSize(kMax);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(CBuffer, NullDataIsRefused)
{
    CBuffer b;
    EXPECT_EQ(b.putBuffer(nullptr, 10), 0u);
    EXPECT_EQ(b.size(), 0u);
    // Zero capacity shows that the null pointer is refused before any block is allocated.
    EXPECT_EQ(b.capacity(), 0u);
}

// The growable buffers of the libraries double up to 256,000 bytes and then
// grow by a quarter, so a picture of megabytes costs a few copies of itself
// rather than one copy of everything per 64 KB.
TEST(GrowthSteps, DoubleThenAQuarterMore)
{
    using Tavemo::Memory::GrowthCapacityFor;
    using Tavemo::Memory::NextGrowthCapacity;
    // 256,000 itself still doubles; the first step past it adds a quarter: 262,144 + 65,536 =
    // 327,680.
    const std::vector<std::pair<uint64_t, uint64_t>> steps = {
        {0, 16384}, {16384, 32768}, {131072, 262144}, {256000, 512000}, {262144, 327680}, {4000000, 5000000}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.first);
        EXPECT_EQ(NextGrowthCapacity(s.first), s.second);
    }
    struct Case {
        uint64_t capacity, needed, grown;
    };
    // Steps repeat until the need is met: 300,000 from nothing goes 16,384, 32,768, 65,536,
    // 131,072, 262,144, 327,680. Quarters are cut to whole bytes, hence the odd 3,051,757, and one
    // more step, 762,939, gives 3,814,696. A capacity that already suffices is kept, but 0 becomes
    // 16,384 even when nothing is needed.
    const Case cases[] = {
        {0, 0, 16384},         {0, 1, 16384},          {16384, 16384, 16384},     {16384, 16385, 32768},
        {0, 300000, 327680},   {0, 3000000, 3051757},  {327680, 3300000, 3814696}, {5000000, 1, 5000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needed);
        EXPECT_EQ(GrowthCapacityFor(c.capacity, c.needed), c.grown);
    }
}

TEST(HeldBytes, BlocksKeepTheirPlaceAndBytesAsTheStretchGrows)
{
    // Pictures of some megabytes: the stretch grows several times (2 MiB first) and
    // keeps every block where Append said it lies.
    Tavemo::Memory::HeldBytes held;
    EXPECT_EQ(held.Size(), 0u);
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < 9; ++i) {
        // The extra i * 1001 bytes give every block its own length, and i * 37 modulo 256 its own
        // first byte, so one block cannot pass for another.
        blocks.push_back(iota((size_t(3) << 20) + i * 1001, uint8_t(i * 37)));
        offsets.push_back(held.Append(blocks.back().data(), blocks.back().size()));
    }
    // Appending nothing is allowed with a null pointer and answers the current end.
    offsets.push_back(held.Append(nullptr, 0));
    size_t expected = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(offsets[i], expected) << "block " << i;
        EXPECT_EQ(std::memcmp(held.Data() + offsets[i], blocks[i].data(), blocks[i].size()), 0) << "block " << i;
        expected += blocks[i].size();
    }
    EXPECT_EQ(offsets.back(), expected);
    EXPECT_EQ(held.Size(), expected);

    // A request no memory can hold fails and leaves the bytes held.
    EXPECT_THROW(held.Append(blocks[0].data(), kMax - 16), std::bad_alloc);
    EXPECT_EQ(held.Size(), expected);
    EXPECT_EQ(std::memcmp(held.Data() + offsets[8], blocks[8].data(), blocks[8].size()), 0);

    held.Clear();
    EXPECT_EQ(held.Size(), 0u);
    EXPECT_EQ(held.Data(), nullptr);
    // Clear leaves the object usable, and offsets start from 0 again.
    EXPECT_EQ(held.Append(blocks[1].data(), 100), 0u);
    EXPECT_EQ(std::memcmp(held.Data(), blocks[1].data(), 100), 0);
}
