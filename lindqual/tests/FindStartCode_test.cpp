// The start-code search answers what a plain byte-by-byte scan answers, for
// every start position and tail reserve, on data dense with zeros and ones.
#include <gtest/gtest.h>

#include "ESParse/ESParser.h"
#include "ESParse/ESScan.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "TestSupport.h"
#include "Utils/StartCode.h"

using Tavemo::Lindqual::FindStartCode;

namespace {

uint32_t PlainScan(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need)
{
    for (uint64_t i = from; i + 3 + need <= length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return static_cast<uint32_t>(i);
    return length;
}

std::vector<uint32_t> PlainScanAll(const uint8_t* data, uint32_t length)
{
    std::vector<uint32_t> all;
    for (uint32_t at = PlainScan(data, length, 0, 0); at < length; at = PlainScan(data, length, at + 3, 0))
        all.push_back(at);
    return all;
}

// Data dense with zeros and ones, so that start codes, 4-byte codes and near
// misses are common.
std::vector<uint8_t> DenseBytes(remuxel_test::Rng& rng, uint32_t length)
{
    std::vector<uint8_t> data(length);
    for (uint8_t& b : data) {
        const uint64_t r = rng.below(8);
        b = r < 4 ? 0 : (r < 6 ? 1 : static_cast<uint8_t>(rng.below(256)));
    }
    return data;
}

TEST(FindStartCode, SameAnswersAsAPlainScan)
{
    remuxel_test::Rng rng(2024);
    for (int round = 0; round < 300; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(64));
        const std::vector<uint8_t> data = DenseBytes(rng, length);
        for (uint32_t from = 0; from <= length + 1; ++from)
            for (uint32_t need = 0; need <= 3; ++need)
                ASSERT_EQ(FindStartCode(data.data(), length, from, need), PlainScan(data.data(), length, from, need))
                    << "round " << round << " from " << from << " need " << need;
    }
    // Longer strings where codes are rare, as in coded pictures: the search
    // goes many bytes at a time and must neither miss a code across its
    // steps nor read past the end.
    for (int round = 0; round < 200; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(300));
        std::vector<uint8_t> data(length);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(2 + rng.below(254));
        for (uint64_t codes = rng.below(4); codes > 0 && length >= 4; --codes) {
            const size_t at = static_cast<size_t>(rng.below(length - 2));
            data[at] = 0;
            data[at + 1] = 0;
            data[at + 2] = rng.below(4) == 0 ? 3 : 1;  // now and then a near miss
        }
        const std::vector<uint8_t> exact(data);  // the sanitizer sees a read past it
        for (uint32_t from = 0; from <= length + 1; ++from)
            for (uint32_t need = 0; need <= 2; ++need)
                ASSERT_EQ(FindStartCode(exact.data(), length, from, need), PlainScan(exact.data(), length, from, need))
                    << "sparse round " << round << " from " << from << " need " << need;
    }
    EXPECT_EQ(FindStartCode(nullptr, 10, 0, 1), 10u);
    const uint8_t code[] = {0, 0, 1, 0x65, 0, 0, 0, 1, 0x41};
    EXPECT_EQ(FindStartCode(code, sizeof code, 0, 1), 0u);
    EXPECT_EQ(FindStartCode(code, sizeof code, 1, 1), 5u);
    EXPECT_EQ(FindStartCode(code, sizeof code, 1, 2), 9u) << "too few bytes after the last code";
}

// The search for one code (the decode time line's) stops at the first start
// code with that fourth byte, as a byte-by-byte scan does.
TEST(FindStartCode, OfOneCodeSameAsAPlainScan)
{
    remuxel_test::Rng rng(77);
    for (int round = 0; round < 300; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(64));
        std::vector<uint8_t> data = DenseBytes(rng, length);
        for (uint8_t code : {uint8_t(0), uint8_t(1), uint8_t(0xB6)}) {
            for (uint32_t from = 0; from <= length; ++from) {
                size_t plain = length;
                for (size_t i = from; i + 3 < length; ++i) {
                    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code) {
                        plain = i;
                        break;
                    }
                }
                ASSERT_EQ(Tavemo::Utils::FindStartCodeOf(data.data(), length, code, from), plain)
                    << "round " << round << " code " << int(code) << " from " << from;
            }
        }
    }
}

// The MPEG picture parsers' walk jumps from one start code to the next: it
// visits the codes the byte-by-byte walk visited, at the same offsets, for
// visitors that move over 4 bytes and over 1.
TEST(FindStartCode, ScanVisitsWhatAByteWalkVisits)
{
    using Tavemo::Lindqual::BitReader;
    remuxel_test::Rng rng(99);
    for (int round = 0; round < 300; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(80));
        const std::vector<uint8_t> data = DenseBytes(rng, length);
        for (const uint64_t move : {uint64_t(8), uint64_t(32), uint64_t(35)}) {
            std::vector<std::pair<uint64_t, uint32_t>> walked;
            BitReader plain(data.data(), data.size());
            const uint64_t sizeBits = uint64_t(length) * 8;
            for (size_t steps = 0; steps < plain.Size() && plain.BitsRead() < sizeBits; ++steps) {
                plain.ByteAlign();
                if (plain.BitsRead() + 32 > sizeBits)
                    break;
                const uint32_t word = plain.Peek(32);
                if ((word >> 8) == 1) {
                    walked.emplace_back(plain.BitsRead(), word & 0x1FF);
                    plain.Skip(move);
                } else {
                    plain.Skip(8);
                }
            }
            std::vector<std::pair<uint64_t, uint32_t>> scanned;
            BitReader br(data.data(), data.size());
            Tavemo::Lindqual::ScanStartCodes(br, [&](uint32_t code) {
                scanned.emplace_back(br.BitsRead(), code);
                br.Skip(move);
                return true;
            });
            ASSERT_EQ(scanned, walked) << "round " << round << " move " << move;
        }
    }
}

// A frame's start codes, listed once by its parser, answer what the search
// answers; a list that does not describe the bytes at hand (another pointer,
// another length, or bytes changed since: a listed code gone) is passed
// over for the search, never believed.
TEST(FindStartCode, ListedCodesAnswerAsTheSearch)
{
    using Tavemo::Utils::NextStartCode;
    remuxel_test::Rng rng(53);
    for (int round = 0; round < 300; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(64));
        std::vector<uint8_t> data = DenseBytes(rng, length);
        StartCodeList list{};
        Tavemo::Lindqual::ListStartCodes(data.data(), length, &list);
        if (list.data == nullptr)
            continue;  // more codes than a list holds
        ASSERT_EQ(list.count, PlainScanAll(data.data(), length).size()) << "round " << round;
        const std::vector<uint8_t> copy(data);
        StartCodeList moved = list;
        moved.data = copy.data();  // describes other bytes than `data`
        StartCodeList shorter = list;
        shorter.length = length > 0 ? length - 1 : 0;
        for (const StartCodeList* l : {&list, &moved, &shorter})
            for (uint32_t from = 0; from <= length + 1; ++from)
                for (uint32_t need = 0; need <= 2; ++need)
                    ASSERT_EQ(NextStartCode(l, data.data(), length, from, need), PlainScan(data.data(), length, from, need))
                        << "round " << round << " from " << from << " need " << need;
        // A listed code that the bytes no longer hold.
        if (list.count > 0) {
            data[list.at[list.count / 2] + 2] = 2;
            for (uint32_t from = 0; from <= length + 1; ++from)
                ASSERT_EQ(NextStartCode(&list, data.data(), length, from, 0), PlainScan(data.data(), length, from, 0))
                    << "round " << round << " from " << from;
        }
    }
}

}  // namespace

namespace {

using Tavemo::Utils::FindStartCodeWhere;
using Tavemo::Utils::IsStartCodeAt;
using Tavemo::Utils::StartCodeIdAt;
using Tavemo::Utils::StartCodeLengthAt;

// What stands at one offset: a start code, its code byte, its length (a
// 00 00 00 01 is four bytes at its first zero, three at its second). A code
// whose last byte, or code byte, lies past the end is not taken.
TEST(FindStartCode, WhatStandsAtOneOffset)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t at;
        bool code;
        int id;
        int length;
    };
    const std::vector<Case> cases = {
        {"three-byte code", {0, 0, 1, 0xBA}, 0, true, 0xBA, 3},
        {"four-byte code at its first zero", {0, 0, 0, 1, 0x67}, 0, false, -1, 4},
        {"four-byte code at its second zero", {0, 0, 0, 1, 0x67}, 1, true, 0x67, 3},
        {"code byte cut by the end", {0x55, 0, 0, 1}, 1, true, -1, 3},
        {"01 cut by the end", {0x55, 0, 0}, 1, false, -1, 0},
        {"four-byte code whose 01 the end cuts", {0, 0, 0}, 0, false, -1, 0},
        {"trailing zeros", {0x41, 0, 0, 0, 0}, 1, false, -1, 0},
        {"offset past the end", {0, 0, 1, 0xB3}, 5, false, -1, 0},
        {"near miss 00 00 02", {0, 0, 2, 0xB3}, 0, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> exact(c.bytes);  // the sanitizer sees a read past it
        EXPECT_EQ(IsStartCodeAt(exact.data(), exact.size(), c.at), c.code);
        EXPECT_EQ(StartCodeIdAt(exact.data(), exact.size(), c.at), c.id);
        EXPECT_EQ(StartCodeLengthAt(exact.data(), exact.size(), c.at), c.length);
    }
    EXPECT_FALSE(IsStartCodeAt(nullptr, 4, 0));
    EXPECT_EQ(StartCodeLengthAt(nullptr, 4, 0), 0);
}

// The search for a code of a given kind (pack and PES ids, NAL types) answers
// what a plain byte-by-byte scan answers, for every start and tail reserve.
TEST(FindStartCode, WhereTheCodeMatchesSameAsAPlainScan)
{
    struct Kind {
        const char* name;
        bool (*matches)(uint8_t);
    };
    const Kind kinds[] = {
        {"pack or PES id", [](uint8_t c) { return c >= 0xBA; }},
        {"zero", [](uint8_t c) { return c == 0; }},
        {"odd", [](uint8_t c) { return (c & 1) != 0; }},
    };
    remuxel_test::Rng rng(4711);
    for (int round = 0; round < 300; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(64));
        std::vector<uint8_t> data = DenseBytes(rng, length);
        for (uint8_t& b : data)
            if (b > 1 && rng.below(2) == 0)
                b = static_cast<uint8_t>(0xBA + rng.below(0x46));
        const std::vector<uint8_t> exact(data);
        for (const Kind& k : kinds) {
            for (uint32_t from = 0; from <= length + 1; ++from) {
                for (uint32_t need = 1; need <= 3; ++need) {
                    size_t plain = length;
                    for (size_t i = from; i + 3 + need <= length; ++i) {
                        if (exact[i] == 0 && exact[i + 1] == 0 && exact[i + 2] == 1 && k.matches(exact[i + 3])) {
                            plain = i;
                            break;
                        }
                    }
                    ASSERT_EQ(FindStartCodeWhere(exact.data(), length, from, k.matches, need), plain)
                        << k.name << " round " << round << " from " << from << " need " << need;
                }
            }
        }
    }
}

}  // namespace
