// Settings in config.xml: what SaveAll writes (read back by xmllint, an outside
// judge), what LoadAll makes of files written by hand, and the defaults.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Config/UIConfigSettings.h"
#include "TestSupport.h"
#include "TextUtil.h"

using namespace Remuxel;
using remuxel_test::runProcess;

namespace {

std::string XPath(const std::string& file, const std::string& expression)
{
    const auto result = runProcess({"xmllint", "--xpath", expression, file});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string out = result.out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

struct Loaded {
    int maxAllowed;
    std::wstring directory;
};

Loaded LoadFrom(const std::string& file)
{
    UIConfigSettings settings;
    settings.SetStore(std::make_unique<CConfigXMLPersistImp>(nullptr, file));
    settings.LoadAll();
    return {settings.Max_Allowed_Task, settings.General_Directory};
}

}  // namespace

TEST(Config, SaveWritesTheLayoutAndLoadReadsItBack)
{
    ASSERT_TRUE(remuxel_test::haveProgram("xmllint"));
    remuxel_test::TempDir dir("config");
    const std::string file = dir.file("config.xml");
    // A directory with non-ASCII characters and XML's special characters.
    const std::wstring directory = L"/home/\u7528\u6237/Vid\u00e9o & <more>\"/";
    {
        UIConfigSettings settings;
        settings.LoadAll();  // no store: defaults
        EXPECT_EQ(settings.Max_Allowed_Task, 1);
        EXPECT_TRUE(settings.General_Directory.empty());
        settings.Max_Allowed_Task = 4;
        settings.General_Directory = directory;
        ASSERT_TRUE(settings.SaveAll(file));
    }
    EXPECT_EQ(XPath(file, "string(/Setting/UIConfig/Max_Allowed_Task/@value)"), "4");
    EXPECT_EQ(XPath(file, "string(/Setting/UIConfig/Max_Allowed_Task/@Default)"), "1");
    EXPECT_EQ(XPath(file, "concat(/Setting/UIConfig/Max_Allowed_Task/@Min, ',', "
                          "/Setting/UIConfig/Max_Allowed_Task/@Max, ',', /Setting/UIConfig/Max_Allowed_Task/@Scale)"),
              "0,0,0");
    EXPECT_EQ(XPath(file, "string(/Setting/UIConfig/General_Directory/@value)"), NarrowText(directory));
    EXPECT_EQ(XPath(file, "count(/Setting/UIConfig/General_Directory/@Default)"), "1");
    EXPECT_EQ(XPath(file, "count(/Setting/*)"), "1");
    // No XML declaration.
    const auto bytes = remuxel_test::readFile(file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "<Setting");

    const Loaded loaded = LoadFrom(file);
    EXPECT_EQ(loaded.maxAllowed, 4);
    EXPECT_EQ(loaded.directory, directory);
}

TEST(Config, FilesWrittenByHand)
{
    remuxel_test::TempDir dir("confighand");
    struct Case {
        const char* name;
        const char* text;  // null: no file
        int maxAllowed;
        std::wstring directory;
    } cases[] = {
        {"absent file", nullptr, 1, L""},
        {"foreign root name", "<Other><UIConfig><Max_Allowed_Task value=\"3\"/>"
                              "<General_Directory value=\"/v\"/></UIConfig></Other>", 3, L"/v"},
        {"no range check", "<Setting><UIConfig><Max_Allowed_Task value=\"25\"/></UIConfig></Setting>", 25, L""},
        {"zero taken as it stands", "<Setting><UIConfig><Max_Allowed_Task value=\"0\"/></UIConfig></Setting>", 0,
         L""},
        {"not a number", "<Setting><UIConfig><Max_Allowed_Task value=\"many\"/></UIConfig></Setting>", 1, L""},
        {"missing value attribute", "<Setting><UIConfig><Max_Allowed_Task Default=\"7\"/></UIConfig></Setting>", 1,
         L""},
        {"malformed", "<Setting><UIConfig><Max_Allowed_Task value=\"3\"", 1, L""},
        {"empty file", "", 1, L""},
        {"other section", "<Setting><Other><Max_Allowed_Task value=\"3\"/></Other></Setting>", 1, L""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("c" + std::to_string(n++) + ".xml");
        if (c.text) {
            ASSERT_TRUE(remuxel_test::writeFile(file, std::string(c.text)));
        }
        const Loaded loaded = LoadFrom(file);
        EXPECT_EQ(loaded.maxAllowed, c.maxAllowed);
        EXPECT_EQ(loaded.directory, c.directory);
    }
}

TEST(Config, ItemsOfEveryTypeAndSectionOrder)
{
    ASSERT_TRUE(remuxel_test::haveProgram("xmllint"));
    remuxel_test::TempDir dir("configitems");
    const std::string file = dir.file("config.xml");
    bool flag = true;
    int scaled = 0;
    double ratio = 2.5;
    std::wstring text = L"t";
    {
        UIConfigSettings settings;
        settings.AddBoolItem(L"A", L"Flag", &flag, false);
        settings.AddIntItem(L"B", L"Scaled", &scaled, 5, 10, 1, 3);
        settings.AddDoubleItem(L"A", L"Ratio", &ratio, 1.0);
        settings.AddStringItem(L"B", L"Text", &text, L"def");
        ASSERT_TRUE(settings.SaveAll(file));
    }
    // Sections A, B, A, B: an element per change of section, in order.
    EXPECT_EQ(XPath(file, "concat(name(/Setting/*[1]), name(/Setting/*[2]), name(/Setting/*[3]), "
                          "name(/Setting/*[4]))"),
              "ABAB");
    EXPECT_EQ(XPath(file, "concat(/Setting/A[1]/Flag/@value, /Setting/A[1]/Flag/@Max)"), "11");

    // Loading: the integer is limited to [Min x Scale, Max x Scale]; an empty
    // string falls back to its default.
    const char* edited = "<Setting><A><Flag value=\"no\"/><Ratio value=\"0.75\"/></A>"
                         "<B><Scaled value=\"99\"/><Text value=\"\"/></B></Setting>";
    ASSERT_TRUE(remuxel_test::writeFile(file, std::string(edited)));
    UIConfigSettings settings;
    settings.SetStore(std::make_unique<CConfigXMLPersistImp>(nullptr, file));
    settings.AddBoolItem(L"A", L"Flag", &flag, true);
    settings.AddIntItem(L"B", L"Scaled", &scaled, 5, 10, 1, 3);
    settings.AddDoubleItem(L"A", L"Ratio", &ratio, 1.0);
    settings.AddStringItem(L"B", L"Text", &text, L"def");
    for (const auto& item : settings.Items())
        item->Load(*settings.GetStore());
    EXPECT_FALSE(flag);
    EXPECT_EQ(scaled, 30);
    EXPECT_DOUBLE_EQ(ratio, 0.75);
    EXPECT_EQ(text, L"def");
}

TEST(Config, SetupSelectionAndDigitForm)
{
    // Setup's OK without a selection keeps the limit in force instead of storing 0.
    EXPECT_EQ(MaxAllowedTaskFromSelection(-1, 25), 25);
    EXPECT_EQ(MaxAllowedTaskFromSelection(0, 25), 1);
    EXPECT_EQ(MaxAllowedTaskFromSelection(9, 1), 10);

    remuxel_test::TempDir dir("digits");
    const std::string file = dir.file("config.xml");
    ASSERT_TRUE(WriteConfigDigits({'A', 'B', -128}, file));
    const auto bytes = remuxel_test::readFile(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("260\0" "264\0" "-512", 12));
    std::vector<int8_t> back;
    ASSERT_TRUE(ReadConfigDigits(back, file));
    EXPECT_EQ(back, (std::vector<int8_t>{'A', 'B', -128}));
    EXPECT_FALSE(ReadConfigDigits(back, dir.file("missing.xml")));
}

TEST(Config, GeneralDirectoryDefaultsToTheProgramsVideoFolder)
{
    remuxel_test::TempDir dir("generaldir");
    const std::wstring app = WideText(dir.path());
    UIConfigSettings settings;
    settings.LoadAll();
    EXPECT_EQ(PrepareGeneralDirectory(settings, app), app + L"/Video");
    EXPECT_EQ(settings.General_Directory, app + L"/Video");
    struct stat st {};
    EXPECT_EQ(::stat((dir.path() + "/Video").c_str(), &st), 0);

    // A directory that is set stays; a missing parent is not made.
    settings.General_Directory = app + L"/a/b";
    EXPECT_EQ(PrepareGeneralDirectory(settings, app), app + L"/a/b");
    EXPECT_NE(::stat((dir.path() + "/a").c_str(), &st), 0);
}
