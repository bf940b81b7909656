// A password among the settings ("LoginPsw") reaches config.xml sealed: not
// in the clear, not as its hex digits; it loads back with the key file, and
// not at all with another key or after a change to the stored text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Config/StoredSecret.h"
#include "Config/UIConfigSettings.h"
#include "TestSupport.h"
#include "TextUtil.h"

namespace {

using remuxel_test::TempDir;

// Points the key-file setting into a scratch folder for one test.
class KeyFileScope {
public:
    explicit KeyFileScope(const std::string& path) : m_old(Remuxel::SecretKeyFile())
    {
        Remuxel::SetSecretKeyFile(path);
    }
    ~KeyFileScope() { Remuxel::SetSecretKeyFile(m_old); }

private:
    std::string m_old;
};

std::string ReadText(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::wstring SaveAndLoad(const std::wstring& password, const std::string& file, const std::string* editedFile = nullptr)
{
    {
        Remuxel::UIConfigSettings settings;
        std::wstring psw = password;
        settings.AddStringItem(L"Device", L"LoginPsw", &psw, std::wstring());
        EXPECT_TRUE(settings.SaveAll(file));
    }
    if (editedFile)
        remuxel_test::writeFile(file, *editedFile);
    Remuxel::UIConfigSettings settings;
    settings.SetStore(std::make_unique<Remuxel::CConfigXMLPersistImp>(nullptr, file));
    std::wstring loaded = L"unchanged";
    settings.AddStringItem(L"Device", L"LoginPsw", &loaded, std::wstring());
    for (const auto& item : settings.Items())
        item->Load(*settings.GetStore());
    return loaded;
}

TEST(StoredSecret, PasswordIsSealedInTheFileAndLoadsBack)
{
    TempDir dir("secret");
    KeyFileScope scope(dir.file("keys/secret.key"));
    const std::wstring passwords[] = {L"s3cret!", L"пароль密码", std::wstring(300, L'p')};
    for (const std::wstring& pw : passwords) {
        const std::string file = dir.file("config.xml");
        EXPECT_EQ(SaveAndLoad(pw, file), pw);
        const std::string text = ReadText(file);
        const std::string clear = Remuxel::NarrowText(pw);
        EXPECT_EQ(text.find(clear), std::string::npos) << text;
        EXPECT_EQ(text.find(Remuxel::HexEncode(clear)), std::string::npos) << "stored as its hex digits";
        EXPECT_NE(text.find("gcm1:"), std::string::npos);
    }
    // The key file is the user's alone.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("keys/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // An empty password stays empty; other items are stored as they are.
    EXPECT_EQ(SaveAndLoad(L"", dir.file("empty.xml")), L"");
}

TEST(StoredSecret, OtherKeyOrChangedTextLoadsNothing)
{
    TempDir dir("secret2");
    const std::string file = dir.file("config.xml");
    {
        KeyFileScope scope(dir.file("a.key"));
        EXPECT_EQ(SaveAndLoad(L"hunter2", file), L"hunter2");
    }
    std::string stored = ReadText(file);
    {
        // Another key (a missing key file is made anew): the secret stays closed.
        KeyFileScope scope(dir.file("b.key"));
        Remuxel::UIConfigSettings settings;
        settings.SetStore(std::make_unique<Remuxel::CConfigXMLPersistImp>(nullptr, file));
        std::wstring loaded = L"x";
        settings.AddStringItem(L"Device", L"LoginPsw", &loaded, std::wstring());
        for (const auto& item : settings.Items())
            item->Load(*settings.GetStore());
        EXPECT_EQ(loaded, L"");
    }
    {
        KeyFileScope scope(dir.file("a.key"));
        const size_t at = stored.find("gcm1:") + 10;
        stored[at] = stored[at] == '0' ? '1' : '0';  // one nibble of the nonce
        EXPECT_EQ(SaveAndLoad(L"hunter2", file, &stored), L"");
        // A key file of the wrong length is not a key.
        remuxel_test::writeFile(dir.file("a.key"), std::string(31, 'k'));
        Remuxel::SecretKey key;
        EXPECT_FALSE(Remuxel::LoadOrCreateSecretKey(dir.file("a.key"), key));
    }
}

TEST(StoredSecret, OlderHexFormStillLoads)
{
    TempDir dir("secret3");
    KeyFileScope scope(dir.file("k.key"));
    const std::string file = dir.file("config.xml");
    const std::string older =
        "<Setting><Device><LoginPsw value=\"68756E74657232\" Default=\"\" /></Device></Setting>";
    EXPECT_EQ(SaveAndLoad(L"ignored", file, &older), L"hunter2");
    const std::string broken = "<Setting><Device><LoginPsw value=\"6g\" Default=\"\" /></Device></Setting>";
    EXPECT_EQ(SaveAndLoad(L"ignored", file, &broken), L"");

    std::string bytes;
    EXPECT_TRUE(Remuxel::HexDecode("00ff7A", bytes));
    EXPECT_EQ(bytes, std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(Remuxel::HexEncode(bytes), "00ff7a");
    EXPECT_FALSE(Remuxel::HexDecode("abc", bytes));
}

}  // namespace
