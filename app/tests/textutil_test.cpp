// Text and path functions: file-name parts, directory creation, and the
// conversions between wide texts and UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "TextUtil.h"

using namespace Remuxel;

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(TextUtil, CutExtensionDropsOnlyTheLastExtension)
{
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"rec.001.mvq", "rec.001"}, {"noext", "noext"}, {".mvq", ""}, {"a.b.", "a.b"}, {"", ""},
        // A dot in a folder's name is no extension.
        {"/rec/2026.12.14/cam1", "/rec/2026.12.14/cam1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutExtension(c.name), c.expected);
    }
    // Only the first 500 bytes are looked at: a dot beyond them does not count.
    const std::string longName = std::string(600, 'x') + ".mp4";
    EXPECT_EQ(CutExtension(longName), std::string(500, 'x'));
}

TEST(TextUtil, CreateDirectoryRecursiveMakesEveryLevelBeforeASeparator)
{
    remuxel_test::TempDir dir("mkdir");
    const std::string base = dir.path();

    // Existing directory: 0 at once.
    EXPECT_EQ(CreateDirectoryRecursive(WideText(base)), 0);
    // Missing levels with a trailing separator: all made.
    EXPECT_EQ(CreateDirectoryRecursive(WideText(base + "/a/b/")), 0);
    EXPECT_TRUE(IsDirectory(base + "/a/b"));
    // No trailing separator and every prefix existing: nothing made, -1.
    EXPECT_EQ(CreateDirectoryRecursive(WideText(base + "/a/c")), -1);
    EXPECT_FALSE(IsDirectory(base + "/a/c"));
    // Relative paths are refused.
    EXPECT_EQ(CreateDirectoryRecursive(L"relative/x/"), -1);
    EXPECT_EQ(CreateDirectoryRecursive(L""), -1);
    // A level that cannot be made (a file is in the way): -1.
    ASSERT_TRUE(remuxel_test::writeFile(base + "/file", std::string("x")));
    EXPECT_EQ(CreateDirectoryRecursive(WideText(base + "/file/sub/")), -1);
    // Non-ASCII names reach the file system as UTF-8.
    EXPECT_EQ(CreateDirectoryRecursive(WideText(base) + L"/\u89c6\u9891/"), 0);
    EXPECT_TRUE(IsDirectory(base + "/\xe8\xa7\x86\xe9\xa2\x91"));
}

TEST(TextUtil, WideAndNarrowConversions)
{
    const std::wstring wide = L"D:/\u6807\u51c6 caf\u00e9 \U0001F600";
    const std::string narrow = "D:/\xe6\xa0\x87\xe5\x87\x86 caf\xc3\xa9 \xf0\x9f\x98\x80";
    EXPECT_EQ(NarrowText(wide), narrow);
    EXPECT_EQ(WideText(narrow), wide);

    // Malformed UTF-8 becomes U+FFFD, never a crash or a read past the end.
    EXPECT_EQ(WideText(std::string("a\xc3")), L"a\uFFFD");
    EXPECT_EQ(WideText(std::string("\xe6\xa0")), L"\uFFFD\uFFFD");
    EXPECT_EQ(WideText(std::string("\xc0\xaf")), L"\uFFFD\uFFFD");  // overlong "/"

    wchar_t small[4];
    EXPECT_EQ(WideFromMultiByte("abc", small, 4), 4);
    EXPECT_STREQ(small, L"abc");
    EXPECT_EQ(WideFromMultiByte("abcd", small, 4), 0);  // does not fit
    char bytes[3];
    EXPECT_EQ(NarrowFromWide(L"\u00e9", bytes, 3), 3);
    EXPECT_EQ(NarrowFromWide(L"\u6807", bytes, 3), 0);

    EXPECT_EQ(NarrowString(L"").c_str(), nullptr);
    EXPECT_STREQ(NarrowString(L"x\u00e9").c_str(), "x\xc3\xa9");
    EXPECT_EQ(WideString("").c_str(), nullptr);
    EXPECT_STREQ(WideString("x\xc3\xa9").c_str(), L"x\u00e9");

    std::wstring path = L"/a/b/";
    ToBackslashPath(path);
    EXPECT_EQ(path, L"/a/b/");
}

TEST(TextUtil, NumbersAndBoundedFormatting)
{
    wchar_t buffer[500];
    EXPECT_EQ(FormatWide(buffer, L"%ls%d", L"Complete task number: ", 7), 23);
    EXPECT_STREQ(buffer, L"Complete task number: 7");
    // Longer texts are cut at 499 characters, terminated.
    const std::wstring longText(800, L'x');
    FormatWide(buffer, L"%ls", longText.c_str());
    EXPECT_LE(std::wcslen(buffer), 499u);

    wchar_t digits[12];
    IntToWide(-2147483647 - 1, digits);
    EXPECT_STREQ(digits, L"-2147483648");

    int value = -1;
    EXPECT_TRUE(ParseDigitsA("0123", 4, value));
    EXPECT_EQ(value, 123);
    EXPECT_FALSE(ParseDigitsW(L"12a", 3, value));
    EXPECT_TRUE(ParseDigitsW(L"", 3, value));
    EXPECT_EQ(value, 0);
    double real = 0;
    EXPECT_TRUE(ParseDecimalText(L"12.25", real));
    EXPECT_DOUBLE_EQ(real, 12.25);
    EXPECT_FALSE(ParseDecimalText(L"1.2.3", real));
    EXPECT_FALSE(ParseDecimalText(L"1e5", real));
    EXPECT_EQ(FormatReal(1.23456, 3), L"1.235");
    EXPECT_EQ(FormatReal(1.25, 1), L"1.2");

    std::string text = "mp4-x";
    EXPECT_EQ(UpperCaseAscii(text), 5u);
    EXPECT_EQ(text, "MP4-X");
    char zeroed[4];
    CopyTextZeroed(zeroed, sizeof zeroed, "abcdef");
    EXPECT_STREQ(zeroed, "abc");
}

TEST(TextUtil, FreeDiskSpace)
{
    remuxel_test::TempDir dir("free");
    uint64_t bytes = 0;
    EXPECT_TRUE(FreeDiskSpace(WideText(dir.path()), bytes));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(FreeDiskSpace(WideText(dir.path() + "/missing/x"), bytes));
    EXPECT_FALSE(FreeDiskSpace(L"", bytes));

    EXPECT_EQ(FreeSpaceText(512ull << 20), L"512.00MB");
    EXPECT_EQ(FreeSpaceText(0), L"0.00MB");
    EXPECT_EQ(FreeSpaceText(3ull << 30), L"3.00GB");
    EXPECT_EQ(FreeSpaceText((1ull << 30) + (1ull << 29)), L"1.50GB");
}
