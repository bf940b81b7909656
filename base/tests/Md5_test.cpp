#include "Utils/MD5.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Tavemo::Utils::CMd5;

namespace {

std::string hexOf(CMd5& md5)
{
    char out[33] = {};
    md5.hex(out);
    return std::string(out, 32);
}

std::string digestOf(CMd5& md5)
{
    uint8_t out[16];
    md5.final(out);
    return remuxel_test::hex(out, sizeof out);
}

struct Vector {
    const char* input;
    const char* md5;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace

TEST(Md5, Rfc1321Vectors)
{
    for (const Vector& v : kRfc1321) {
        SCOPED_TRACE(v.input);
        CMd5 md5;
        // The empty input is digested without any feed at all.
        if (*v.input) {
            EXPECT_NE(md5.feed(v.input, std::strlen(v.input)), 0);
        }
        EXPECT_EQ(hexOf(md5), v.md5);
        EXPECT_EQ(digestOf(md5), v.md5) << "asking again answers the same digest";
    }
}

// Lengths around the padding boundary (55/56/64 bytes) decide whether the bit
// count fits into the last block; md5sum judges them.
TEST(Md5, PaddingBoundariesAgainstMd5sum)
{
    remuxel_test::Rng rng(55);
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data = rng.bytes(n);
        CMd5 md5;
        md5.feed(data.data(), data.size());
        EXPECT_EQ(hexOf(md5), remuxel_test::md5sumOf(data));
    }
}

TEST(Md5, RandomSplitsAgainstMd5sum)
{
    const size_t kPieces[] = {1, 63, 64, 65, 102400};
    remuxel_test::Rng rng(1321);
    const size_t sizes[] = {0, 1, 64, 1000, 102400, 102401, 1234567};
    for (size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::vector<uint8_t> data = rng.bytes(size);
        const std::string expected = remuxel_test::md5sumOf(data);
        ASSERT_EQ(expected.size(), 32u);
        for (int round = 0; round < 3; ++round) {
            CMd5 md5;
            size_t at = 0;
            while (at < data.size()) {
                size_t piece = std::min(kPieces[rng.below(5)], data.size() - at);
                md5.feed(data.data() + at, piece);
                at += piece;
            }
            EXPECT_EQ(hexOf(md5), expected);
        }
    }
}

TEST(Md5, NullOrEmptyFeedChangesNothing)
{
    CMd5 md5;
    EXPECT_EQ(md5.feed(nullptr, 5), 0);
    EXPECT_EQ(md5.feed("abc", 0), 0);
    EXPECT_EQ(hexOf(md5), "d41d8cd98f00b204e9800998ecf8427e");

    // After a digest was produced, an empty feed must not start a new one either.
    EXPECT_EQ(md5.feed("", 0), 0);
    EXPECT_EQ(hexOf(md5), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, FeedAfterDigestStartsOver)
{
    CMd5 md5;
    md5.feed("message ", 8);
    EXPECT_EQ(hexOf(md5), remuxel_test::md5sumOf(std::vector<uint8_t>{'m', 'e', 's', 's', 'a', 'g', 'e', ' '}));
    md5.feed("abc", 3);
    EXPECT_EQ(hexOf(md5), "900150983cd24fb0d6963f7d28e17f72");

    md5.feed("a", 1);
    md5.reset();
    md5.feed("abc", 3);
    EXPECT_EQ(digestOf(md5), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, NullOutputIsRefused)
{
    CMd5 md5;
    md5.feed("abc", 3);
    md5.final(nullptr);
    md5.hex(nullptr);
    // The refused requests did not finish the digest early.
    md5.feed("def", 3);
    EXPECT_EQ(hexOf(md5), remuxel_test::md5sumOf(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}
