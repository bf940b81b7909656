// A secret kept among the settings (the string item "LoginPsw") is never
// written in the clear: it is sealed with AES-256-GCM under a key of its own,
// kept apart from config.xml in a key file readable by the user only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Remuxel {

using SecretKey = std::array<uint8_t, 32>;

// The key file: $XDG_CONFIG_HOME/remuxel/secret.key (or ~/.config/...).
// The setting can be changed (tests point it into a scratch folder).
std::string SecretKeyFile();
void SetSecretKeyFile(const std::string& path);

// Reads the key file, or makes it (32 random bytes, mode 0600, its folder
// 0700) when it does not exist; false when neither works or the file is not
// a key.
bool LoadOrCreateSecretKey(const std::string& path, SecretKey& key);

// "gcm1:" followed by the hexadecimal digits of nonce, ciphertext and tag;
// the empty text when sealing fails.
std::string SealSecret(const std::string& plain, const SecretKey& key);
// The clear secret of a sealed text; false for a text that was sealed under
// another key or changed. A text of plain hexadecimal digit pairs (the form
// older files hold) is decoded as it stands, so that such a file still loads;
// the next save seals it.
bool OpenSealedSecret(const std::string& stored, const SecretKey& key, std::string& plain);

// Two lower-case hexadecimal digits per byte, and back (false for a text
// that is not whole pairs of hexadecimal digits).
std::string HexEncode(const std::string& bytes);
bool HexDecode(const std::string& text, std::string& bytes);

// The item whose value is a secret.
bool IsSecretKeyName(const std::wstring& key);
// What the settings file stores for a secret value, and back; both use the
// key file, and answer the empty text when it cannot be had.
std::string StoredFormOfSecret(const std::string& plain);
std::string ClearFormOfSecret(const std::string& stored);

}  // namespace Remuxel
