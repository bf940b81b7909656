// The packaging library's AES against the published vectors (FIPS-197
// appendix C, SP 800-38A ECB) and the openssl command line, and its contract
// on partial blocks, key lengths and threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "CAes.h"
#include "TestSupport.h"

using Tavemo::Sorvane::CAes;
using remuxel_test::hex;
using remuxel_test::unhex;

namespace {

// Checks the cipher class in both directions against fixed vectors, against openssl on random
// data, and on the edges of its contract. Expected and actual bytes are mostly compared as hex
// text, with Cipher wrapping the calls that must succeed on whole blocks. A key has to be set
// before a CAes object can encrypt or decrypt, and the tests also pin which refused keys leave an
// earlier one in place. The last test builds ciphers on eight threads at once and compares the
// results after joining them.
struct Vector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// The key size follows from the hex text: 32, 48 or 64 digits make 16, 24 or 32 bytes. Digits must
// be lower case, because the results of hex() are compared with these strings directly.
const Vector kVectors[] = {
    // FIPS-197 appendix C.
    {"C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    // SP 800-38A F.1.1, F.1.3, F.1.5: ECB over four blocks.
    {"F.1.1 ECB-AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"F.1.3 ECB-AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eefef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"F.1.5 ECB-AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

// Here n goes in as the room in the output and comes back as the bytes written. Input must be a
// multiple of 16 bytes, since a partial block is not processed and the size check would fail.
std::vector<uint8_t> Cipher(CAes& aes, const std::vector<uint8_t>& in, bool encrypt)
{
    std::vector<uint8_t> out(in.size());
    unsigned n = static_cast<unsigned>(out.size());
    const bool ok = encrypt ? aes.Encrypt(in.data(), static_cast<unsigned>(in.size()), out.data(), &n)
                            : aes.Decrypt(in.data(), static_cast<unsigned>(in.size()), out.data(), &n);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, in.size());
    return out;
}

}  // namespace

TEST(SorvaneAes, PublishedVectors)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        CAes aes;
        const std::vector<uint8_t> key = unhex(v.key);
        ASSERT_TRUE(aes.SetKey(key.data(), static_cast<unsigned>(key.size())));
        // The same object then decrypts, so a single SetKey has to prepare both directions.
        EXPECT_EQ(hex(Cipher(aes, unhex(v.plain), true)), v.cipher);
        EXPECT_EQ(hex(Cipher(aes, unhex(v.cipher), false)), v.plain);
    }
}

TEST(SorvaneAes, AgreesWithOpensslEcbOverManyBlocks)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    remuxel_test::TempDir dir("aes");
    remuxel_test::Rng rng(7);
    for (int keyLength : {16, 24, 32}) {
        SCOPED_TRACE(keyLength);
        const std::vector<uint8_t> key = rng.bytes(keyLength);
        // 4112 bytes, an exact multiple of the block size, as both Cipher and the -nopad option
        // below require.
        const std::vector<uint8_t> plain = rng.bytes(16 * 257);
        ASSERT_TRUE(remuxel_test::writeFile(dir.file("plain"), plain));
        const std::string cipherName = "-aes-" + std::to_string(keyLength * 8) + "-ecb";
        // Without -nopad openssl would add a whole padding block, giving 4128 bytes against the
        // 4112 of the class. The cipher name takes the key size in bits, so 16 bytes become
        // -aes-128-ecb.
        auto r = remuxel_test::runProcess({"openssl", "enc", cipherName, "-nopad", "-K", hex(key), "-in",
                                           dir.file("plain"), "-out", dir.file("cipher")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        CAes aes;
        ASSERT_TRUE(aes.SetKey(key.data(), static_cast<unsigned>(key.size())));
        EXPECT_EQ(Cipher(aes, plain, true), remuxel_test::readFile(dir.file("cipher")));
    }
}

TEST(SorvaneAes, PartialBlocksAndShortSources)
{
    CAes aes;
    const std::vector<uint8_t> key(16, 0x42);
    ASSERT_TRUE(aes.SetKey(key.data(), 16));
    // The 0xEE fill makes stray writes visible: 40 source bytes hold two whole blocks, so bytes 32
    // to 39 must still read 0xEE.
    std::vector<uint8_t> src(40, 0x11), dst(40, 0xEE);
    unsigned n = 40;
    ASSERT_TRUE(aes.Encrypt(src.data(), 40, dst.data(), &n));
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 32, dst.end()), std::vector<uint8_t>(8, 0xEE))
        << "the last 8 destination bytes stay untouched";

    n = 40;
    // The two directions differ when the source is shorter than a block: encryption refuses 15
    // bytes, while decryption succeeds and reports 0 bytes written. Since n is also an output, it
    // is set again before the next call.
    EXPECT_FALSE(aes.Encrypt(src.data(), 15, dst.data(), &n));
    n = 40;
    EXPECT_TRUE(aes.Decrypt(src.data(), 15, dst.data(), &n));
    EXPECT_EQ(n, 0u);

    n = 31;  // room for one block, the source has two
    // Room is measured against the 32 bytes the source would produce, so 31 fails outright instead
    // of encrypting the one block that fits.
    EXPECT_FALSE(aes.Encrypt(src.data(), 40, dst.data(), &n));
    n = 40;
    EXPECT_FALSE(aes.Encrypt(nullptr, 40, dst.data(), &n));
    EXPECT_FALSE(aes.Encrypt(src.data(), 40, nullptr, &n));

    CAes noKey;
    n = 40;
    EXPECT_FALSE(noKey.Encrypt(src.data(), 40, dst.data(), &n));
    EXPECT_FALSE(noKey.Decrypt(src.data(), 40, dst.data(), &n));
}

TEST(SorvaneAes, KeyLengths)
{
    const std::vector<uint8_t> key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    struct Case {
        unsigned length;
        bool accepted;
        // Tells the two kinds of refusal apart: lengths 0, 15 and 33 leave the earlier key usable,
        // while 1, 2 and 20 leave the object with no key.
        bool keepsOldKey;  // refused before anything changes
    };
    const Case cases[] = {
        {16, true, false}, {24, true, false}, {32, true, false}, {20, false, false}, {1, false, false},
        {2, false, false}, {0, false, true},  {15, false, true}, {33, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CAes aes;
        ASSERT_TRUE(aes.SetKey(key.data(), 16));
        // Long enough to cover the largest length tried, 33, so SetKey is never given a length
        // beyond the buffer.
        std::vector<uint8_t> longKey(64, 7);
        EXPECT_EQ(aes.SetKey(longKey.data(), c.length), c.accepted);
        // With length 20, SetKey returns false and HasKey must be false; with 15 it also returns
        // false, but the key set just before must remain.
        EXPECT_EQ(aes.HasKey(), c.accepted || c.keepsOldKey);
    }
    CAes aes;
    EXPECT_FALSE(aes.SetKey(nullptr, 16));
    EXPECT_FALSE(aes.HasKey());
    ASSERT_TRUE(aes.SetKey(key.data(), 16));
    // Setting an identical key must still report success, and the encryption after it shows that
    // the key works.
    EXPECT_TRUE(aes.SetKey(key.data(), 16)) << "the same key again";
    EXPECT_EQ(hex(Cipher(aes, unhex("00112233445566778899aabbccddeeff"), true)), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(SorvaneAes, CiphersBuiltOnManyThreadsAgree)
{
    // Writers construct their ciphers on the conversions' threads; the shared
    // tables must be complete for every one of them.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each can write its own element without a lock and without
    // the vector moving.
    std::vector<std::string> results(8);
    for (size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&results, i] {
            CAes aes;
            const std::vector<uint8_t> key = unhex("000102030405060708090a0b0c0d0e0f");
            aes.SetKey(key.data(), 16);
            std::vector<uint8_t> in = unhex("00112233445566778899aabbccddeeff"), out(16);
            unsigned n = 16;
            // Return values are not checked on the thread; a failed call leaves out at zeros,
            // which the comparison after the join reports.
            aes.Encrypt(in.data(), 16, out.data(), &n);
            results[i] = hex(out);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::string& r : results)
        EXPECT_EQ(r, "69c4e0d86a7b0430d8cdb78070b4c55a");
}
