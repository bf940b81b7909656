// Text and path functions: file-name parts, directory creation, and the
// conversions between wide texts and UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ControlText.h"
#include "TestSupport.h"
#include "TextUtil.h"

using namespace Remuxel;

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The output folder check as the user "nobody" (in a child process), for tests that run as
// root, for whom every folder is writable: 1 accepted, 0 refused, -1 when the child could
// not take that user.
int CheckFolderAsNobody(const std::string& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        std::wstring text = WideText(folder);
        ::_exit(PrepareOutputFolder(text) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return WEXITSTATUS(status);
}

// A list control and an edit field that keep what is set into them.
class CellList : public CKQListCtrl {
public:
    CellList() : CKQListCtrl(nullptr) {}
    std::map<std::pair<int, int>, std::wstring> cells;
    int SetItemText(int row, int column, const wchar_t* text) override
    {
        cells[{row, column}] = text;
        return 1;
    }
    int GetItemText(int row, int column, wchar_t* buffer, int length) const override
    {
        const auto found = cells.find({row, column});
        if (found == cells.end() || length <= 0)
            return -1;
        const std::wstring text = found->second.substr(0, static_cast<size_t>(length - 1));
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
};

class TextField : public CKQEditCtrl {
public:
    TextField() : CKQEditCtrl(nullptr) {}
    std::wstring text = L"(unset)";
    void SetWindowTextW(const wchar_t* value) override { text = value; }
};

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
    // Wide values that are no character (a lone surrogate, past U+10FFFF, negative)
    // each become U+FFFD; a zero inside the text stays.
    const std::wstring invalid = {L'a', wchar_t(0xD800), wchar_t(0x110000), wchar_t(-1), L'\0', L'b'};
    EXPECT_EQ(NarrowText(invalid), std::string("a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 10) + std::string(1, '\0') + "b");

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

    std::wstring path = L"C:/a/b/";
    ToBackslashPath(path);
    EXPECT_EQ(path, L"C:\\a\\b\\");
    path = L"/\u89c6//x\\y";
    ToBackslashPath(path);
    EXPECT_EQ(path, L"\\\u89c6\\\\x\\y");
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
    struct statvfs before {}, after {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &before), 0);
    EXPECT_TRUE(FreeDiskSpace(WideText(dir.path()), bytes));
    ASSERT_EQ(::statvfs(dir.path().c_str(), &after), 0);
    // What the user may fill, not the blocks kept for the administrator (other processes
    // write meanwhile: the figure lies between the two readings around it).
    const uint64_t low = std::min(before.f_bavail, after.f_bavail) * before.f_frsize;
    const uint64_t high = std::max(before.f_bavail, after.f_bavail) * before.f_frsize;
    EXPECT_GE(bytes, low);
    EXPECT_LE(bytes, high);
    EXPECT_TRUE(FreeDiskSpace(WideText(dir.path() + "/"), bytes));
    // A folder that does not exist yet is measured on the disk it will be made on: that of
    // its nearest existing parent.
    for (const std::string& path : {dir.path() + "/missing", dir.path() + "/missing/x/", dir.path() + "//a/../b/c"}) {
        uint64_t figure = 0;
        EXPECT_TRUE(FreeDiskSpace(WideText(path), figure)) << path;
        ASSERT_EQ(::statvfs(dir.path().c_str(), &after), 0);
        EXPECT_GE(figure, std::min<uint64_t>(low, after.f_bavail * after.f_frsize)) << path;
        EXPECT_LE(figure, std::max<uint64_t>(high, after.f_bavail * after.f_frsize)) << path;
    }
    // No figure for what is no folder and cannot become one.
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("file"), std::string("x")));
    for (const std::string& path : {dir.file("file"), dir.file("file/under-a-file"), std::string("relative-missing"),
                                    std::string()}) {
        uint64_t none = 7;
        EXPECT_FALSE(FreeDiskSpace(WideText(path), none)) << path;
        EXPECT_EQ(none, 7u) << path;
    }

    EXPECT_EQ(FreeSpaceText(512ull << 20), L"512.00MB");
    EXPECT_EQ(FreeSpaceText(0), L"0.00MB");
    EXPECT_EQ(FreeSpaceText(3ull << 30), L"3.00GB");
    EXPECT_EQ(FreeSpaceText((1ull << 30) + (1ull << 29)), L"1.50GB");
}

TEST(TextUtil, OutputFolderCheckMakesTheFolderAndRefusesOneThatCannotBeWritten)
{
    remuxel_test::TempDir dir("outfolder");
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("file"), std::string("x")));
    const struct {
        std::string folder;
        bool accepted;
        std::string checked;  // the folder with its closing separator
    } cases[] = {
        {dir.file("new/deeper"), true, dir.file("new/deeper/")},
        {dir.file("new/deeper/"), true, dir.file("new/deeper/")},
        {dir.path(), true, dir.path() + "/"},
        {"", false, ""},
        {"relative/out", false, "relative/out/"},
        {"\\\\server\\share", false, "\\\\server\\share/"},
        {dir.file("file/sub"), false, dir.file("file/sub/")},  // a file is in the way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::wstring text = WideText(c.folder);
        EXPECT_EQ(PrepareOutputFolder(text), c.accepted);
        EXPECT_EQ(NarrowText(text), c.checked);
    }
    EXPECT_TRUE(IsDirectory(dir.file("new/deeper")));

    // A folder without write permission: refused (as root, checked as another user).
    // The folders lie in /tmp, which every user can reach.
    char base[] = "/tmp/remuxel-outfolder-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    ASSERT_EQ(::chmod(base, 0755), 0);
    const std::string open = std::string(base) + "/open", shut = std::string(base) + "/shut";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(shut.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(shut.c_str(), 0555), 0);
    int openAnswer, shutAnswer, underShut;
    if (::geteuid() == 0) {
        openAnswer = CheckFolderAsNobody(open);
        shutAnswer = CheckFolderAsNobody(shut);
        underShut = CheckFolderAsNobody(shut + "/inner");
    } else {
        std::wstring o = WideText(open), s = WideText(shut), u = WideText(shut + "/inner");
        openAnswer = PrepareOutputFolder(o);
        shutAnswer = PrepareOutputFolder(s);
        underShut = PrepareOutputFolder(u);
    }
    ::rmdir(open.c_str());
    ::rmdir(shut.c_str());
    ::rmdir(base);
    if (openAnswer < 0)
        GTEST_SKIP() << "running as root and the check cannot run as another user here";
    EXPECT_EQ(openAnswer, 1);
    EXPECT_EQ(shutAnswer, 0);
    EXPECT_EQ(underShut, 0);
}

TEST(TextUtil, ControlAndListCellTexts)
{
    CellList list;
    SetListCellTextA(&list, 0, 1, "rec\xe6\xa0\x87.ts");
    SetListCellTextA(&list, 0, 2, nullptr);
    EXPECT_EQ(SetListCellInt(&list, 1, 0, -42), 1);
    EXPECT_EQ(SetListCellTextW(&list, 1, 1, L"wide"), 1);
    // A name longer than a fixed buffer would hold is set whole.
    const std::string longName(600, 'n');
    SetListCellTextA(&list, 2, 1, longName.c_str());
    EXPECT_EQ(list.cells[std::make_pair(0, 1)], L"rec\u6807.ts");
    EXPECT_EQ(list.cells[std::make_pair(0, 2)], L"");
    EXPECT_EQ(list.cells[std::make_pair(1, 0)], L"-42");
    EXPECT_EQ(list.cells[std::make_pair(1, 1)], L"wide");
    EXPECT_EQ(list.cells[std::make_pair(2, 1)], std::wstring(600, L'n'));
    wchar_t buffer[4];
    EXPECT_EQ(GetListCellText(&list, 1, 1, buffer, 4), 3);
    EXPECT_STREQ(buffer, L"wid");

    // A null control or list: nothing happens, 0 where an answer is given.
    SetListCellTextA(nullptr, 0, 0, "x");
    EXPECT_EQ(SetListCellInt(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(SetListCellTextW(nullptr, 0, 0, L"x"), 0);
    EXPECT_EQ(GetListCellText(nullptr, 0, 0, buffer, 4), 0);
    SetControlTextA(nullptr, "x");
    SetControlTextInt(nullptr, 1);

    TextField field;
    SetControlTextA(&field, "caf\xc3\xa9");
    EXPECT_EQ(field.text, L"caf\u00e9");
    SetControlTextInt(&field, 2147483647);
    EXPECT_EQ(field.text, L"2147483647");
    // The narrow text takes at most 250 bytes; a longer one leaves the field as it was.
    SetControlTextA(&field, std::string(250, 'a').c_str());
    EXPECT_EQ(field.text, std::wstring(250, L'a'));
    SetControlTextA(&field, std::string(251, 'b').c_str());
    EXPECT_EQ(field.text, std::wstring(250, L'a'));
}

TEST(TextUtil, PrintWideIsBoundedByTheCallersArrayAndFreeMemoryFreesABlock)
{
    wchar_t small[8];
    EXPECT_EQ(PrintWide(small, L"%d-%ls", 12, L"ab"), 5);
    EXPECT_STREQ(small, L"12-ab");
    // Longer than the array: cut and terminated, never written past its end.
    EXPECT_LT(PrintWide(small, L"%ls", L"0123456789"), 0);
    EXPECT_LE(std::wcslen(small), 7u);

    void* block = std::malloc(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 64);
    FreeMemory(block);  // the sanitizer reports a leak otherwise
    FreeMemory(nullptr);
}
