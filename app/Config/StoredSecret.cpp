#include "Config/StoredSecret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace Remuxel {
namespace {

constexpr char kPrefix[] = "gcm1:";
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::mutex g_keyFileLock;

std::string& KeyFileSetting()
{
    static std::string path = [] {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        std::string base = xdg && *xdg ? xdg : std::string(home && *home ? home : "/tmp") + "/.config";
        return base + "/remuxel/secret.key";
    }();
    return path;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

bool ReadAll(int fd, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    uint8_t extra;
    return ::read(fd, &extra, 1) == 0;  // exactly a key, nothing after it
}

}  // namespace

std::string SecretKeyFile()
{
    std::lock_guard<std::mutex> lock(g_keyFileLock);
    return KeyFileSetting();
}

void SetSecretKeyFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_keyFileLock);
    KeyFileSetting() = path;
}

bool LoadOrCreateSecretKey(const std::string& path, SecretKey& key)
{
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool ok = ReadAll(fd, key.data(), key.size());
        ::close(fd);
        return ok;
    }
    if (errno != ENOENT)
        return false;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // Make the missing folders, each readable by the user only.
        for (size_t pos = path.find('/', 1); pos != std::string::npos && pos <= slash; pos = path.find('/', pos + 1))
            ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        return false;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process made it first: use that one.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ReadAll(fd, key.data(), key.size());
        ::close(fd);
        return ok;
    }
    const bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size());
    ::close(fd);
    return ok;
}

std::string HexEncode(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool HexDecode(const std::string& text, std::string& bytes)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi << 4 | lo);
    }
    bytes.swap(out);
    return true;
}

std::string SealSecret(const std::string& plain, const SecretKey& key)
{
    uint8_t nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return std::string();
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1)
        return std::string();
    std::string sealed(reinterpret_cast<const char*>(nonce), sizeof nonce);
    std::string cipher(plain.size() + 16, '\0');
    int len = 0, tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(&cipher[0]), &len,
                          reinterpret_cast<const uint8_t*>(plain.data()), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(&cipher[0]) + len, &tail) != 1)
        return std::string();
    cipher.resize(size_t(len + tail));
    uint8_t tag[kTagSize];
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) != 1)
        return std::string();
    sealed += cipher;
    sealed.append(reinterpret_cast<const char*>(tag), sizeof tag);
    return kPrefix + HexEncode(sealed);
}

bool OpenSealedSecret(const std::string& stored, const SecretKey& key, std::string& plain)
{
    const size_t prefixLength = sizeof kPrefix - 1;
    if (stored.compare(0, prefixLength, kPrefix) != 0)
        return HexDecode(stored, plain);
    std::string sealed;
    if (!HexDecode(stored.substr(prefixLength), sealed) || sealed.size() < kNonceSize + kTagSize)
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(sealed.data());
    const size_t cipherSize = sealed.size() - kNonceSize - kTagSize;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), data) != 1)
        return false;
    std::string out(cipherSize + 16, '\0');
    int len = 0, tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(&out[0]), &len, data + kNonceSize,
                          int(cipherSize)) != 1)
        return false;
    uint8_t tag[kTagSize];
    std::copy(data + kNonceSize + cipherSize, data + sealed.size(), tag);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(&out[0]) + len, &tail) != 1)
        return false;  // another key, or the text was changed
    out.resize(size_t(len + tail));
    plain.swap(out);
    return true;
}

bool IsSecretKeyName(const std::wstring& key)
{
    return key == L"LoginPsw";
}

std::string StoredFormOfSecret(const std::string& plain)
{
    if (plain.empty())
        return std::string();
    SecretKey key;
    if (!LoadOrCreateSecretKey(SecretKeyFile(), key))
        return std::string();  // without a key the secret is not kept rather than kept in the clear
    return SealSecret(plain, key);
}

std::string ClearFormOfSecret(const std::string& stored)
{
    if (stored.empty())
        return std::string();
    SecretKey key{};
    const bool sealed = stored.compare(0, sizeof kPrefix - 1, kPrefix) == 0;
    if (sealed && !LoadOrCreateSecretKey(SecretKeyFile(), key))
        return std::string();
    std::string plain;
    return OpenSealedSecret(stored, key, plain) ? plain : std::string();
}

}  // namespace Remuxel
