// Language texts: lookups in the table file, the key as fallback, the five
// rotating answers, the empty answer once closing, and the file looked for
// again until it appears.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <memory>

#include "LangText.h"
#include "TestSupport.h"
#include "TextUtil.h"

using namespace Remuxel;

namespace {

const char* kTable =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Lang>\n"
    "  <!-- comments and text are not entries -->\n"
    "  <String name=\"New Task\" value=\"\xe6\x96\xb0\xe5\xbb\xba\xe4\xbb\xbb\xe5\x8a\xa1\"/>\n"
    "  <Item name=\"Start\" value=\"first\"/>\n"
    "  <Item name=\"Start\" value=\"second\"/>\n"
    "  <Item name=\"NoValue\"/>\n"
    "  <Item value=\"no name\"/>\n"
    "</Lang>\n";

}  // namespace

TEST(LangText, LookupsFallbacksAndReload)
{
    remuxel_test::TempDir dir("lang");
    LangTable table(WideText(dir.path()), 1);

    // No file yet: every key shows itself, and the file is looked for again.
    EXPECT_STREQ(table.Get(L"New Task"), L"New Task");
    EXPECT_FALSE(table.Loaded());
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("Lang_1.xml"), std::string(kTable)));
    EXPECT_STREQ(table.Get(L"New Task"), L"\u65b0\u5efa\u4efb\u52a1");
    EXPECT_TRUE(table.Loaded());

    // The later of two entries with one name counts; incomplete entries are skipped.
    EXPECT_STREQ(table.Get(L"Start"), L"second");
    EXPECT_STREQ(table.Get(L"NoValue"), L"NoValue");
    // A missing key answers itself, character for character.
    EXPECT_STREQ(table.Get(L"Target folder path error!"), L"Target folder path error!");
    EXPECT_STREQ(table.Get(L""), L"");
    EXPECT_STREQ(table.Get(nullptr), L"");
}

TEST(LangText, FiveAnswersStayValid)
{
    remuxel_test::TempDir dir("lang5");
    LangTable table(WideText(dir.path()), 1);
    const wchar_t* answers[6];
    const wchar_t* keys[6] = {L"a", L"b", L"c", L"d", L"e", L"f"};
    for (int i = 0; i < 5; ++i)
        answers[i] = table.Get(keys[i]);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(answers[i], keys[i]);
    // The sixth answer reuses the first one's buffer.
    answers[5] = table.Get(keys[5]);
    EXPECT_EQ(answers[5], answers[0]);
    EXPECT_STREQ(answers[0], L"f");
    EXPECT_STREQ(answers[1], L"b");

    // Texts are cut to what the buffer holds.
    const std::wstring longKey(3000, L'k');
    EXPECT_EQ(std::wcslen(table.Get(longKey.c_str())), 1023u);
}

TEST(LangText, TableInAFolderWhosePathIsLongerThan256Bytes)
{
    remuxel_test::TempDir dir("langlong");
    // Two folder names of 80 CJK characters: 240 bytes each in UTF-8.
    std::string name;
    for (int i = 0; i < 80; ++i)
        name += "\xe8\xa7\x86";
    const std::string folder = dir.path() + "/" + name + "/" + name;
    ASSERT_GT(folder.size(), 480u);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    ASSERT_TRUE(remuxel_test::writeFile(folder + "/Lang_1.xml", std::string(kTable)));
    LangTable table(WideText(folder), 1);
    EXPECT_STREQ(table.Get(L"Start"), L"second");
    EXPECT_TRUE(table.Loaded());

    // The program's own table, with the program in that folder.
    const std::wstring previous = AppDirectory();
    SetAppDirectory(WideText(folder));
    EXPECT_STREQ(GetLangText(L"Start"), L"second");
    SetAppDirectory(previous);
}

TEST(LangText, ProgramTableAnswersEmptyOnceClosing)
{
    remuxel_test::TempDir dir("langprog");
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("Lang_1.xml"), std::string(kTable)));
    SetAppDirectory(WideText(dir.path()));
    EXPECT_STREQ(GetLangText(L"Start"), L"second");
    SetClosing(true);
    EXPECT_STREQ(GetLangText(L"Start"), L"");
    EXPECT_STREQ(GetLangText(L"Unknown key"), L"");
    SetClosing(false);
    EXPECT_STREQ(GetLangText(L"Unknown key"), L"Unknown key");

    // A missing translation file installs nothing and still answers true. The
    // application of the test program serves when there is one.
    int argc = 1;
    char name[] = "langtext_test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> own;
    if (!QCoreApplication::instance())
        own = std::make_unique<QCoreApplication>(argc, argv);
    EXPECT_TRUE(LoadQtTranslator());
}
