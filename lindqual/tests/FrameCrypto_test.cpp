// Frame decryption and checksums of the parsing library against published
// vectors (FIPS-197, SP 800-38A, the CRC catalogue, FIPS 180 "abc") and against
// the openssl and sha256sum command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CLQAes.h"
#include "CLQDecrypt.h"
#include "LQChecksum.h"
#include "TestSupport.h"
#include "Utils/MVQLayout.h"

using namespace Tavemo::Lindqual;
using remuxel_test::hex;
using remuxel_test::unhex;

namespace {

// This AES-256 key serves as the cipher key in the ECB and OFB vectors and as the wrapping key in
// the unwrap test, so changing it breaks the published ciphertexts in each of them.
const char* const kSp800Key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// It starts the frame body's OFB stream in the key record test, but the unwrapping of the content
// key in the wrapped key test.
const char* const kSp800Iv = "000102030405060708090a0b0c0d0e0f";
// The text is 128 hex digits, 64 bytes or four AES blocks; the wrapped key test cuts its first 64
// digits off as a 32-byte content key.
const char* const kSp800Plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Runs one whole-block pass. The count check demands as many bytes out as in, so an input with a
// partial block would fail here. The checks are EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
std::vector<uint8_t> AesRun(CLQAes& aes, const std::vector<uint8_t>& in, bool encrypt)
{
    std::vector<uint8_t> out(in.size());
    // The count goes in as the room in the output buffer and comes back as the number of bytes
    // written.
    int n = static_cast<int>(out.size());
    const bool ok = encrypt ? aes.Encrypt(in.data(), static_cast<int>(in.size()), out.data(), &n)
                            : aes.Decrypt(in.data(), static_cast<int>(in.size()), out.data(), &n);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, static_cast<int>(in.size()));
    return out;
}

// Runs `openssl enc` over the bytes with hex key (and iv), argv only.
std::vector<uint8_t> OpensslEnc(const std::string& cipher, const std::vector<uint8_t>& in, const std::string& key,
                                const std::string& iv = std::string())
{
    remuxel_test::TempDir dir("enc");
    EXPECT_TRUE(remuxel_test::writeFile(dir.file("in"), in));
    // Without -nopad, openssl would append a full padding block to block-aligned ECB input, and
    // the ciphertext would no longer be as long as the plaintext.
    std::vector<std::string> argv = {"openssl", "enc", "-" + cipher, "-nopad", "-K", key};
    // ECB callers leave the vector out, and then no -iv argument is passed.
    if (!iv.empty()) {
        argv.push_back("-iv");
        argv.push_back(iv);
    }
    argv.insert(argv.end(), {"-in", dir.file("in"), "-out", dir.file("out")});
    auto r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return remuxel_test::readFile(dir.file("out"));
}

// The key check value computed outside: sha256sum of the check block, then
// the CRC-16 (checked against its catalogue value below).
uint16_t ExternalCheckValue(const std::vector<uint8_t>& keyId, const std::vector<uint8_t>& key)
{
    namespace L = Tavemo::Utils::MvqLayout;
    // The hashed block is marker, separator, key id, separator, key. With a 16-byte id and a
    // 32-byte key that is 1 + 1 + 16 + 1 + 32 = 51 bytes.
    std::vector<uint8_t> block = {L::kKeyCheckMarker, L::kKeyCheckSeparator};
    block.insert(block.end(), keyId.begin(), keyId.end());
    block.push_back(L::kKeyCheckSeparator);
    block.insert(block.end(), key.begin(), key.end());
    remuxel_test::TempDir dir("kcv");
    remuxel_test::writeFile(dir.file("block"), block);
    // sha256sum reports hex text, while the CRC runs over the 32 raw digest bytes, so the text is
    // turned back into bytes first.
    const std::vector<uint8_t> digest = unhex(remuxel_test::sha256sumOf(dir.file("block")));
    return Crc16Arc(digest.data(), static_cast<int>(digest.size()), 0);
}

// Builds a frame record that names its key by id and carries the check value and initialisation
// vector. The id and the decoded vector must each hold at least 16 bytes, because 16 are copied
// without a length check.
FrameRecord EncryptedFrame(int kind, const std::vector<uint8_t>& keyId, uint16_t check, const std::string& iv)
{
    FrameRecord fr{};
    fr.encrypttype = kind;
    std::memcpy(fr.keyId1, keyId.data(), 16);
    fr.keyInfo1 = check;
    const std::vector<uint8_t> ivBytes = unhex(iv);
    // The body's initialisation vector travels in keyCheck1; the check value itself sits in
    // keyInfo1.
    std::memcpy(fr.keyCheck1, ivBytes.data(), 16);
    return fr;
}

// The verdict comes back through ok instead of being asserted here, so that tests can also expect
// a refusal. The returned bytes mean something only when ok is true.
std::vector<uint8_t> DecryptWith(CLQDecrypt& store, const FrameRecord& fr, const std::vector<uint8_t>& in, bool* ok)
{
    std::vector<uint8_t> out(in.size());
    int n = static_cast<int>(out.size());
    *ok = store.DecryptFrame(&fr, in.data(), static_cast<int>(in.size()), out.data(), &n);
    return out;
}

}  // namespace

TEST(LQChecksum, CatalogueValues)
{
    // These nine digits are the customary check input of CRC catalogues.
    const std::string digits = "123456789";
    const auto* d = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(Crc16Arc(d, 9, 0), 0xBB3D);
    // Feeding the bytes one at a time from the same zero seed must end at the value of the single
    // call.
    uint16_t stepped = 0;
    for (uint8_t b : digits)
        stepped = Crc16ArcStep(stepped, b);
    EXPECT_EQ(stepped, 0xBB3D);
    EXPECT_EQ(Crc32(d, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 9), 0u);

    const uint8_t five[] = {1, 2, 3, 4, 5};
    // The first four bytes form the little-endian word 0x04030201 and the leftover 5 counts as a
    // word of its own: the sum is 0x04030206, and the XOR is 0x04030204 because 1 ^ 5 = 4.
    EXPECT_EQ(WordSum(five, 5), 0x04030206u);
    EXPECT_EQ(WordXor(five, 5), 0x04030204u);
    EXPECT_EQ(ByteSum(five, 5), 15);
    EXPECT_EQ(WordXor(nullptr, 5), 0u);
    EXPECT_EQ(WordSum(five, 0), 0u);
    // As little-endian words this is 0xFFFFFFFF and 2, whose sum wraps to 1.
    const uint8_t wrap[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0};
    EXPECT_EQ(WordSum(wrap, 8), 1u) << "the sum runs modulo 2^32";
}

TEST(LQChecksum, Crc32AgreesWithZlibOverRandomLengths)
{
    // python3's zlib is an outside judge of the same polynomial.
    if (!remuxel_test::haveProgram("python3"))
        GTEST_SKIP();
    remuxel_test::Rng rng(11);
    // The lengths include multiples of four and lengths that leave one or three bytes over.
    for (size_t length : {1u, 3u, 4u, 255u, 4097u}) {
        const std::vector<uint8_t> data = rng.bytes(length);
        auto r = remuxel_test::runProcess(
            {"python3", "-c", "import sys,zlib;print(zlib.crc32(bytes.fromhex(sys.argv[1])))", hex(data)});
        ASSERT_EQ(r.exitCode, 0);
        // Python's print ends its output with a newline, hence the one appended to the expected
        // text.
        EXPECT_EQ(std::to_string(Crc32(data.data(), static_cast<int>(data.size()))) + "\n", r.out);
    }
}

TEST(LQAes, PublishedVectors)
{
    struct Vector {
        const char* name;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"FIPS-197 C.2", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {"SP 800-38A F.1.1 ECB-AES128", "2b7e151628aed2a6abf7158809cf4f3c", kSp800Plain,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"SP 800-38A F.1.5 ECB-AES256", kSp800Key256, kSp800Plain,
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        // A fresh object for each vector keeps one key schedule from helping the next; within a
        // vector, a single SetKey serves both directions.
        CLQAes aes;
        const std::vector<uint8_t> key = unhex(v.key);
        ASSERT_TRUE(aes.SetKey(key.data(), static_cast<int>(key.size())));
        EXPECT_EQ(hex(AesRun(aes, unhex(v.plain), true)), v.cipher);
        EXPECT_EQ(hex(AesRun(aes, unhex(v.cipher), false)), v.plain);
    }
}

TEST(LQAes, DecryptsWhatOpensslEnciphered)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP();
    remuxel_test::Rng rng(3);
    for (int keyLength : {16, 24, 32}) {
        SCOPED_TRACE(keyLength);
        const std::vector<uint8_t> key = rng.bytes(keyLength);
        // 4800 bytes are exactly 300 blocks, which ECB without padding requires.
        const std::vector<uint8_t> plain = rng.bytes(16 * 300);
        const std::vector<uint8_t> cipher =
            OpensslEnc("aes-" + std::to_string(keyLength * 8) + "-ecb", plain, hex(key));
        CLQAes aes;
        ASSERT_TRUE(aes.SetKey(key.data(), keyLength));
        EXPECT_EQ(AesRun(aes, cipher, false), plain);
    }
}

TEST(LQAes, KeysAndPartialBlocks)
{
    CLQAes aes;
    const std::vector<uint8_t> key = unhex(kSp800Key256);
    // 20 bytes is none of the AES key sizes of 16, 24 and 32.
    EXPECT_FALSE(aes.SetKey(key.data(), 20));
    EXPECT_FALSE(aes.HasKey());
    ASSERT_TRUE(aes.SetKey(key.data(), 32));
    EXPECT_TRUE(aes.HasKey());

    // 40 bytes are two whole blocks and 8 bytes over. Only 32 are deciphered, and the 0xEE filling
    // shows that the output's tail is left untouched.
    std::vector<uint8_t> in(40, 0x5A), out(40, 0xEE);
    int n = 40;
    ASSERT_TRUE(aes.Decrypt(in.data(), 40, out.data(), &n));
    EXPECT_EQ(n, 32);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), std::vector<uint8_t>(8, 0xEE));
    // The call before lowered the count to 32, so the room is set again. Now 15 input bytes hold
    // no whole block, and that is a failure rather than an empty success.
    n = 40;
    EXPECT_FALSE(aes.Encrypt(in.data(), 15, out.data(), &n));
    // Two blocks need 32 bytes of room; one byte less is refused.
    n = 31;
    EXPECT_FALSE(aes.Decrypt(in.data(), 40, out.data(), &n));

    // The object still holds the 32-byte key set above, so this also shows that a refusal clears
    // an earlier key.
    EXPECT_FALSE(aes.SetKey(nullptr, 32));
    EXPECT_FALSE(aes.HasKey()) << "a refused key leaves no key behind";
}

// Eight threads each set up and run their own cipher object at the same time, so a race in state
// shared between objects could show up as a wrong ciphertext.
TEST(LQAes, ParsersStartingOnManyThreadsAgree)
{
    std::vector<std::thread> threads;
    // The results are sized before any thread starts: each thread writes its own element, so no
    // lock is needed and no reallocation can move the strings.
    std::vector<std::string> results(8);
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            CLQAes aes;
            const std::vector<uint8_t> key = unhex("000102030405060708090a0b0c0d0e0f");
            aes.SetKey(key.data(), 16);
            results[i] = hex(AesRun(aes, unhex("00112233445566778899aabbccddeeff"), true));
        });
    // Joining comes before the results are read, since it is what makes the threads' writes
    // visible here.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& r : results)
        EXPECT_EQ(r, "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(LQDecrypt, DeriveKeyIsChainedSha256)
{
    CLQDecrypt store;
    const std::string abc = "abc";
    std::vector<uint8_t> out(64);
    // 64 bytes take two digests: the first is SHA-256 of "abc", the second SHA-256 of the first
    // digest's 32 raw bytes.
    ASSERT_TRUE(store.DeriveKey(reinterpret_cast<const uint8_t*>(abc.data()), 3, out.data(), 64));
    EXPECT_EQ(hex(out.data(), 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    remuxel_test::TempDir dir("derive");
    remuxel_test::writeFile(dir.file("first"), std::vector<uint8_t>(out.begin(), out.begin() + 32));
    EXPECT_EQ(hex(out.data() + 32, 32), remuxel_test::sha256sumOf(dir.file("first")));

    // A null output is accepted, and so is a length that is no multiple of the 32-byte digest;
    // null input, empty input and a negative output length are refused below.
    EXPECT_TRUE(store.DeriveKey(reinterpret_cast<const uint8_t*>(abc.data()), 3, nullptr, 40));
    EXPECT_FALSE(store.DeriveKey(nullptr, 3, out.data(), 32));
    EXPECT_FALSE(store.DeriveKey(out.data(), 0, out.data(), 32));
    EXPECT_FALSE(store.DeriveKey(out.data(), 3, out.data(), -1));
}

TEST(LQDecrypt, KeyCheckValueMatchesAnOutsideComputation)
{
    const std::vector<uint8_t> id = unhex("00112233445566778899aabbccddeeff");
    const std::vector<uint8_t> key = unhex(kSp800Key256);
    // The outside value is built from the block layout with sha256sum, so a change in the order of
    // marker, id and key on either side shows up here.
    EXPECT_EQ(CLQDecrypt::KeyCheckValue(id.data(), key.data()), ExternalCheckValue(id, key));
}

TEST(LQDecrypt, OfbAes256VectorWithAKeyRecord)
{
    // SP 800-38A F.4.5, OFB-AES256 (deciphering is the same operation).
    const std::vector<uint8_t> id = unhex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    const std::vector<uint8_t> key = unhex(kSp800Key256);
    // A key record is a leading 1, the 16-byte id and the 32-byte key, 49 bytes in all.
    std::vector<uint8_t> record = {1};
    record.insert(record.end(), id.begin(), id.end());
    record.insert(record.end(), key.begin(), key.end());
    CLQDecrypt store;
    ASSERT_TRUE(store.SetKey(KEY_TYPE_AES256_KEYID, record.data(), static_cast<int>(record.size())));
    EXPECT_TRUE(store.HasKey());

    const std::vector<uint8_t> cipher = unhex(
        "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484");
    bool ok = false;
    FrameRecord fr = EncryptedFrame(KEY_TYPE_AES256_KEYID, id, ExternalCheckValue(id, key), kSp800Iv);
    EXPECT_EQ(hex(DecryptWith(store, fr, cipher, &ok)), kSp800Plain);
    EXPECT_TRUE(ok);

    // One flipped bit in the check value is enough for a refusal, though the id still finds its
    // slot.
    fr.keyInfo1 ^= 1;
    DecryptWith(store, fr, cipher, &ok);
    EXPECT_FALSE(ok) << "a check value that does not match the key";
    // The check value is right for the stored key, so it is the id lookup that has to refuse the
    // frame.
    fr = EncryptedFrame(KEY_TYPE_AES256_KEYID, unhex("ffffffffffffffffffffffffffffffff"),
                        ExternalCheckValue(id, key), kSp800Iv);
    DecryptWith(store, fr, cipher, &ok);
    EXPECT_FALSE(ok) << "no slot holds that key id";
    // Id and check value both match the stored key here; the frame's kind alone is wrong.
    fr = EncryptedFrame(KEY_TYPE_LQ_AES, id, ExternalCheckValue(id, key), kSp800Iv);
    DecryptWith(store, fr, cipher, &ok);
    EXPECT_FALSE(ok) << "not a kind of this store";
}

TEST(LQDecrypt, WrappedKeysUnwrapByCbcAndOfb)
{
    // The content key is the SP 800-38A plaintext's first two blocks, wrapped
    // with the vector key: CBC-AES256 (F.2.6) or OFB-AES256 (F.4.6) gives the
    // published ciphertext as the wrapped form.
    const std::vector<uint8_t> contentKey = unhex(std::string(kSp800Plain).substr(0, 64));
    const std::vector<uint8_t> wrappingKey = unhex(kSp800Key256);
    const std::vector<uint8_t> id = unhex("0f0e0d0c0b0a09080706050403020100");
    const std::vector<uint8_t> companion = unhex("c0c1c2c3c4c5c6c7");
    struct Case {
        const char* name;
        int32_t unwrapMode;
        const char* wrapped;
        int32_t schemeMode;
    };
    const Case cases[] = {
        {"CBC, companion lookup", CLQDecrypt::UNWRAP_CBC,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d", 0},
        {"OFB, companion lookup", CLQDecrypt::UNWRAP_OFB,
         "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d", 0},
        {"CBC, current wrapping key", CLQDecrypt::UNWRAP_CBC,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d", 1},
    };
    // 100 bytes are six blocks and 4 bytes over, so the OFB body also covers a partial last block.
    const std::vector<uint8_t> plain = remuxel_test::Rng(5).bytes(100);
    const std::string bodyIv = "101112131415161718191a1b1c1d1e1f";
    // Without openssl the body stays equal to the plaintext. The test then still checks that the
    // frame is accepted, but skips comparing the output.
    std::vector<uint8_t> cipher = plain;
    if (remuxel_test::haveProgram("openssl"))
        cipher = OpensslEnc("aes-256-ofb", plain, hex(contentKey), bodyIv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLQDecrypt store;
        // The companion bytes are stored beside the wrapping key, and the key block below repeats
        // them, which lets the lookup cases pair the two.
        ASSERT_TRUE(store.SetWrappingKey(wrappingKey.data(), 32, companion.data(),
                                         static_cast<int>(companion.size())));
        store.SetSchemeMode(c.schemeMode);
        const std::vector<uint8_t> wrapped = unhex(c.wrapped);
        CLQDecrypt::KeyBlock block{};
        block.key = wrapped.data();
        block.keyLength = 32;
        std::memcpy(block.keyId, id.data(), 16);
        block.unwrapMode = c.unwrapMode;
        block.companion = companion.data();
        block.companionLength = static_cast<int>(companion.size());
        const std::vector<uint8_t> iv = unhex(kSp800Iv);
        // This vector unwraps the key; the body has a different one, bodyIv, carried by the frame
        // record.
        std::memcpy(block.iv, iv.data(), 16);
        ASSERT_TRUE(store.AddKeyBlock(block));
        bool ok = false;
        // The check value is computed from the unwrapped content key, so acceptance of the frame
        // already shows that unwrapping gave the right key, even when no body could be enciphered.
        const FrameRecord fr =
            EncryptedFrame(KEY_TYPE_AES256_WRAPPED, id, ExternalCheckValue(id, contentKey), bodyIv);
        const std::vector<uint8_t> out = DecryptWith(store, fr, cipher, &ok);
        EXPECT_TRUE(ok);
        if (cipher != plain) {
            EXPECT_EQ(out, plain);
        }
    }
}

TEST(LQDecrypt, StoreRules)
{
    // 98 bytes are two 49-byte records, and each begins with its 1, at offsets 0 and 49.
    std::vector<uint8_t> records(98, 0);
    records[0] = 1;
    records[49] = 1;
    CLQDecrypt store;
    ASSERT_TRUE(store.SetKey(KEY_TYPE_AES256_KEYID, records.data(), 98));
    EXPECT_EQ(store.RingIndex(), 2) << "98 bytes starting with 1: two key records";
    ASSERT_TRUE(store.SetKey(KEY_TYPE_AES256_KEYID, records.data(), 97));
    EXPECT_EQ(store.RingIndex(), 3) << "97 bytes: one derived key";
    // Three slots are used so far, and seven more keys bring the index to 10, which wraps to 0 in
    // a ring of ten.
    for (int i = 0; i < 7; ++i)
        store.SetKey(KEY_TYPE_AES256_KEYID, records.data(), 5);
    EXPECT_EQ(store.RingIndex(), 0) << "the eleventh key goes to slot 0";

    EXPECT_FALSE(store.SetKey(KEY_TYPE_LQ_AES, records.data(), 32));
    EXPECT_FALSE(store.SetKey(KEY_TYPE_AES256_KEYID, nullptr, 32));
    EXPECT_FALSE(store.SetKey(KEY_TYPE_AES256_KEYID, records.data(), 0));

    CLQDecrypt fresh;
    EXPECT_FALSE(fresh.HasKey());
    // The longest wrapping key accepted is 64 bytes: 65 is refused here and 64 passes below.
    EXPECT_FALSE(fresh.SetWrappingKey(records.data(), 65, nullptr, 0));
    EXPECT_FALSE(fresh.SetWrappingKey(nullptr, 32, nullptr, 0));
    EXPECT_TRUE(fresh.SetWrappingKey(records.data(), 64, nullptr, 0));
    EXPECT_FALSE(fresh.HasKey()) << "a wrapping key alone decrypts nothing";
    // Mode 5 stays in force for the key block checks that follow.
    fresh.SetSchemeMode(5);
    fresh.SetSchemeMode(1);
    EXPECT_EQ(fresh.SchemeMode(), 5) << "an unknown mode sticks";

    // The block starts zeroed and is completed one field at a time, so each refusal below hangs on
    // the one field still missing.
    CLQDecrypt::KeyBlock block{};
    const std::vector<uint8_t> key(32, 9);
    block.key = key.data();
    block.keyLength = 32;
    block.keyId[0] = 1;
    EXPECT_FALSE(fresh.AddKeyBlock(block)) << "all-zero initialisation vector";
    block.iv[0] = 1;
    block.keyLength = 0;
    EXPECT_FALSE(fresh.AddKeyBlock(block));
    block.keyLength = 32;
    // With a nonzero vector and a length of 32 the same block is taken, even with no companion and
    // an unknown scheme mode, and the store now reports a key.
    EXPECT_TRUE(fresh.AddKeyBlock(block));
    EXPECT_TRUE(fresh.HasKey());
}
