// Settings in config.xml: what SaveAll writes (read back by xmllint, an outside
// judge), what LoadAll makes of files written by hand, and the defaults.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Config/UIConfigSettings.h"
#include "FullDiskFileSystem.h"
#include "LangText.h"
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

// Sets (or, for nullopt, removes) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* before = std::getenv(name))
            m_before = before;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_before ? ::setenv(m_name, m_before->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

// The user of a test: a home of its own, the settings and videos folders as given.
struct UserScope {
    ScopedEnv home, config, videos;
    UserScope(const std::string& homeDir, const std::optional<std::string>& configHome,
              const std::optional<std::string>& videosDir = std::nullopt)
        : home("HOME", homeDir), config("XDG_CONFIG_HOME", configHome), videos("XDG_VIDEOS_DIR", videosDir)
    {
    }
};

// A folder in which the calling user cannot make anything: read-only by its mode, or,
// for a user whom modes do not stop (root), a name under a regular file.
std::string UnwritableFolder(const remuxel_test::TempDir& dir, const std::string& name)
{
    if (::geteuid() != 0) {
        std::filesystem::create_directories(dir.file(name));
        ::chmod(dir.file(name).c_str(), 0555);
        return dir.file(name);
    }
    remuxel_test::writeFile(dir.file("plain-file"), std::string("x"));
    return dir.file("plain-file/" + name);
}

bool IsFolder(const std::string& path)
{
    return std::filesystem::is_directory(path);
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
        settings.LoadAll();  // a second load registers nothing more
        EXPECT_EQ(settings.Items().size(), 2u);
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
    EXPECT_EQ(XPath(file, "count(/Setting/UIConfig/*)"), "2");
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

TEST(Config, TheSettingsFileIsTheUsersOwn)
{
    remuxel_test::TempDir dir("userfile");
    const std::string home = dir.file("home");
    const struct Case {
        const char* name;
        std::optional<std::string> configHome;
        std::string file;
    } cases[] = {
        {"XDG_CONFIG_HOME", dir.file("cfg"), dir.file("cfg/remuxel/config.xml")},
        {"unset", std::nullopt, home + "/.config/remuxel/config.xml"},
        {"empty", std::string(), home + "/.config/remuxel/config.xml"},
        {"relative, which the base directory rules ignore", std::string("cfg"), home + "/.config/remuxel/config.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UserScope user(home, c.configHome);
        EXPECT_EQ(UserSettingsFile(), c.file);
    }
}

// The program installed where its user cannot write: the settings go to the user's own
// folder; the program folder's config.xml is read while the user has none, and never written.
TEST(Config, ReadOnlyProgramFolderCarriesItsSettingsOverToTheUsersFile)
{
    remuxel_test::TempDir dir("carryover");
    const std::string program = dir.file("program");
    std::filesystem::create_directories(program);
    const std::string stored = "<Setting><UIConfig><Max_Allowed_Task value=\"4\"/>"
                               "<General_Directory value=\"/srv/\u5f55\u50cf/\"/></UIConfig></Setting>";
    ASSERT_TRUE(remuxel_test::writeFile(program + "/config.xml", stored));
    ::chmod(program.c_str(), 0555);
    const UserScope user(dir.file("home"), std::nullopt);
    const std::string userFile = dir.file("home/.config/remuxel/config.xml");

    auto load = [&](UIConfigSettings& settings) { LoadSettings(settings, WideText(program)); };
    {
        UIConfigSettings settings;
        load(settings);  // no user file yet: the program folder's is read
        EXPECT_EQ(settings.Max_Allowed_Task, 4);
        EXPECT_EQ(settings.General_Directory, L"/srv/\u5f55\u50cf/");
        EXPECT_EQ(settings.File(), userFile);
        settings.Max_Allowed_Task = 6;
        settings.General_Directory = L"/home/u/\u89c6\u9891/";
        std::string reason = "untouched";
        ASSERT_TRUE(settings.SaveAll(&reason));  // makes ~/.config/remuxel
        EXPECT_EQ(reason, "untouched");
    }
    const auto programBytes = remuxel_test::readFile(program + "/config.xml");
    EXPECT_EQ(std::string(programBytes.begin(), programBytes.end()), stored);
    EXPECT_EQ(XPath(userFile, "string(/Setting/UIConfig/Max_Allowed_Task/@value)"), "6");
    {
        // The user's file from now on: the program folder's 4 is not read again.
        UIConfigSettings settings;
        load(settings);
        EXPECT_EQ(settings.Max_Allowed_Task, 6);
        EXPECT_EQ(settings.General_Directory, L"/home/u/\u89c6\u9891/");
    }
    ::chmod(program.c_str(), 0755);
}

// A settings file that cannot be written answers false with the system's reason, and the
// prompt names the file and the reason.
TEST(Config, AnUnwritableSettingsFolderIsToldWithThePathAndTheReason)
{
    remuxel_test::TempDir dir("unwritable");
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("plain-file"), std::string("x")));
    struct Case {
        const char* name;
        std::string configHome;
        int error;
    };
    std::vector<Case> cases = {{"under a regular file", dir.file("plain-file"), ENOTDIR}};
    if (::geteuid() != 0) {
        std::filesystem::create_directories(dir.file("locked/remuxel"));
        ::chmod(dir.file("locked/remuxel").c_str(), 0555);
        cases.push_back({"a read-only folder", dir.file("locked"), EACCES});
    } else {
        std::cout << "[ NOTE     ] running as root, whom a read-only folder does not stop: only the "
                     "folder under a regular file is tried\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UserScope user(dir.file("home"), c.configHome);
        UIConfigSettings settings;
        LoadSettings(settings, WideText(dir.path()));
        std::string reason;
        EXPECT_FALSE(settings.SaveAll(&reason));
        EXPECT_EQ(reason, std::strerror(c.error));
        const std::wstring text = SettingsNotSavedText(settings.File(), reason);
        EXPECT_EQ(text, std::wstring(GetLangText(L"The settings could not be saved:")) + L"\n" +
                            WideText(c.configHome + "/remuxel/config.xml") + L"\n" + WideText(reason));
    }
    ::chmod(dir.file("locked/remuxel").c_str(), 0755);
}

// A save that fails part-way (the disk fills up under it) keeps the last good settings
// whole, leaves no temporary file behind and says why; a link to the settings file stays
// a link, its target replaced.
TEST(Config, AFailedSaveKeepsTheLastGoodFile)
{
    remuxel_test::TempDir dir("fullsave");
    const std::string file = dir.file("settings/config.xml");
    UIConfigSettings settings;
    settings.LoadAll();
    settings.Max_Allowed_Task = 4;
    settings.General_Directory = L"/srv/" + std::wstring(200, L'v') + L"/";
    ASSERT_TRUE(settings.SaveAll(file));
    const std::vector<uint8_t> good = remuxel_test::readFile(file);
    settings.Max_Allowed_Task = 9;
    {
        // Room for less than the document: the write runs out of space within it.
        const remuxel_test::FullDiskFileSystem full(dir.file("settings/"), static_cast<int64_t>(good.size() / 2));
        std::string reason;
        EXPECT_FALSE(settings.SaveAll(file, &reason));
        EXPECT_EQ(reason, std::strerror(ENOSPC));
    }
    EXPECT_EQ(remuxel_test::readFile(file), good);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("settings")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.xml"});

    std::filesystem::create_symlink(file, dir.file("link.xml"));
    ASSERT_TRUE(settings.SaveAll(dir.file("link.xml")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.xml")));
    EXPECT_EQ(XPath(file, "string(/Setting/UIConfig/Max_Allowed_Task/@value)"), "9");
}

// A save keeps the mode the file had (settings kept private stay so); a new file gets 0666
// and the umask. A file made read-only is a failed save, told with its reason, and stays as
// it was, for root too (whom the folder's modes would let replace it).
TEST(Config, ASaveKeepsTheFilesModeAndLeavesAReadOnlyFileAsItIs)
{
    remuxel_test::TempDir dir("modes");
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    const struct Case {
        const char* name;
        std::optional<mode_t> before;  // nullopt: no file yet
        bool saved;
        mode_t after;
    } cases[] = {
        {"new file", std::nullopt, true, static_cast<mode_t>(0666 & ~umaskNow)},
        {"private", 0600, true, 0600},
        {"shared with the group", 0640, true, 0640},
        {"read-only", 0400, false, 0400},
        {"read-only for everyone", 0444, false, 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("settings"));
        std::filesystem::create_directories(dir.file("settings"));
        const std::string file = dir.file("settings/config.xml");
        const std::string old = "<Setting><UIConfig><Max_Allowed_Task value=\"2\"/></UIConfig></Setting>";
        if (c.before) {
            ASSERT_TRUE(remuxel_test::writeFile(file, old));
            ASSERT_EQ(::chmod(file.c_str(), *c.before), 0);
        }
        UIConfigSettings settings;
        settings.LoadAll();
        settings.Max_Allowed_Task = 7;
        std::string reason;
        EXPECT_EQ(settings.SaveAll(file, &reason), c.saved);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        if (c.saved) {
            EXPECT_EQ(XPath(file, "string(/Setting/UIConfig/Max_Allowed_Task/@value)"), "7");
        } else {
            EXPECT_EQ(reason, std::strerror(EACCES));
            const std::vector<uint8_t> kept = remuxel_test::readFile(file);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
        }
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    }
}

// What the close saves: only settings that differ from what was read or last saved into
// the settings' own file. The default folder a start derives is no change; a save that
// failed, or went into another file, leaves the change to be saved.
TEST(Config, OnlyWhatDiffersFromTheReadOrLastSavedSettingsIsAChange)
{
    remuxel_test::TempDir dir("changed");
    const std::string file = dir.file("config.xml");
    ASSERT_TRUE(remuxel_test::writeFile(
        file, std::string("<Setting><UIConfig><Max_Allowed_Task value=\"4\"/></UIConfig></Setting>")));
    UIConfigSettings settings;
    EXPECT_TRUE(settings.Changed());  // nothing read yet
    settings.SetStore(std::make_unique<CConfigXMLPersistImp>(nullptr, file));
    settings.SetFile(file);
    settings.LoadAll();
    EXPECT_FALSE(settings.Changed());
    EXPECT_EQ(PrepareGeneralDirectory(settings, WideText(dir.path())), WideText(dir.path()) + L"/Video");
    EXPECT_FALSE(settings.Changed());

    settings.Max_Allowed_Task = 5;
    EXPECT_TRUE(settings.Changed());
    settings.Max_Allowed_Task = 4;  // back to what was read
    EXPECT_FALSE(settings.Changed());
    settings.General_Directory = L"/srv/rec/";
    EXPECT_TRUE(settings.Changed());
    ASSERT_TRUE(settings.SaveAll(dir.file("elsewhere.xml")));
    EXPECT_TRUE(settings.Changed());
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    EXPECT_FALSE(settings.SaveAll());
    EXPECT_TRUE(settings.Changed());
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(settings.SaveAll());
    EXPECT_FALSE(settings.Changed());
}

// The default output folder: the program folder's Video where it can be made and written,
// else Remuxel in the user's videos folder (XDG_VIDEOS_DIR, then user-dirs.dirs, then
// ~/Videos), made with its parents. A folder of the user's choice stays as it is.
TEST(Config, TheDefaultOutputFolderIsOneTheUserCanWrite)
{
    remuxel_test::TempDir dir("videos");
    const std::string home = dir.file("home");
    const std::string writable = dir.file("writable");
    std::filesystem::create_directories(writable);
    const std::string readOnly = UnwritableFolder(dir, "readonly");
    // A program folder whose "Video" is a file: no folder can be made there, for any user.
    const std::string blocked = dir.file("blocked");
    std::filesystem::create_directories(blocked);
    ASSERT_TRUE(remuxel_test::writeFile(blocked + "/Video", std::string("x")));
    const std::string userDirs = dir.file("dirs-config");
    std::filesystem::create_directories(userDirs);
    ASSERT_TRUE(remuxel_test::writeFile(userDirs + "/user-dirs.dirs",
                                        std::string("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n")));
    const struct Case {
        const char* name;
        std::string program;
        std::wstring stored;
        std::optional<std::string> videosDir;
        std::optional<std::string> configHome;
        std::string expected;
    } cases[] = {
        {"writable program folder", writable, L"", dir.file("v"), std::nullopt, writable + "/Video"},
        {"read-only program folder, XDG_VIDEOS_DIR", readOnly, L"", dir.file("v"), std::nullopt,
         dir.file("v/Remuxel")},
        {"read-only program folder, user-dirs.dirs", readOnly, L"", std::nullopt, userDirs, home + "/Filme/Remuxel"},
        {"read-only program folder, ~/Videos", readOnly, L"", std::nullopt, std::nullopt, home + "/Videos/Remuxel"},
        {"Video a file, relative XDG_VIDEOS_DIR ignored", blocked, L"", std::string("v"), std::nullopt,
         home + "/Videos/Remuxel"},
        {"the program's Video stored, carried over", blocked, WideText(blocked + "/Video/"), dir.file("v"),
         std::nullopt, dir.file("v/Remuxel")},
        {"a folder the user chose stays", blocked, L"/no/such/chosen/", dir.file("v"), std::nullopt,
         "/no/such/chosen/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(dir.file("v"));
        const UserScope user(home, c.configHome, c.videosDir);
        UIConfigSettings settings;
        settings.LoadAll();
        settings.General_Directory = c.stored;
        EXPECT_EQ(NarrowText(PrepareGeneralDirectory(settings, WideText(c.program))), c.expected);
        EXPECT_EQ(NarrowText(settings.General_Directory), c.expected);
        if (c.expected.rfind("/no/", 0) != 0) {
            EXPECT_TRUE(IsFolder(c.expected));
        }
    }
    if (::geteuid() != 0)
        ::chmod(readOnly.c_str(), 0755);
}
