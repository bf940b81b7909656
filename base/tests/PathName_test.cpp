#include "Baskel3/PathName.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace PathName = Tavemo::Baskel::PathName;

// A dot in a folder's name is no extension: names derived from a path in a
// dated folder (numbered files, temporary names) must stay in that folder.
TEST(PathName, ExtensionsComeFromTheFileNameOnly)
{
    struct Case {
        const char* path;
        const char* base;
        const char* extension;
        const char* numbered;  // numberedName(path, 1)
        const char* folder;
    } cases[] = {
        {"/d/a.mp4", "/d/a", ".mp4", "/d/a_1.mp4", "/d"},
        {"/rec/2026.12.14/cam1", "/rec/2026.12.14/cam1", "", "/rec/2026.12.14/cam1_1", "/rec/2026.12.14"},
        {"/rec/2026.12.14/cam1.mp4", "/rec/2026.12.14/cam1", ".mp4", "/rec/2026.12.14/cam1_1.mp4", "/rec/2026.12.14"},
        {"rec.001.mvq", "rec.001", ".mvq", "rec.001_1.mvq", "."},
        {"noext", "noext", "", "noext_1", "."},
        {".mvq", "", ".mvq", "_1.mvq", "."},
        {"a.b.", "a.b", ".", "a.b_1.", "."},
        {"/a.b/", "/a.b/", "", "/a.b/_1", "/a.b"},
        {"/top.mp4", "/top", ".mp4", "/top_1.mp4", "/"},
        {"", "", "", "_1", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathName::withoutExtension(c.path), c.base);
        EXPECT_EQ(PathName::extension(c.path), c.extension);
        EXPECT_EQ(PathName::withoutExtension(c.path) + PathName::extension(c.path), c.path);
        EXPECT_EQ(PathName::numberedName(c.path, 1), c.numbered);
        EXPECT_EQ(PathName::folder(c.path), c.folder);
    }
    EXPECT_EQ(PathName::numberedName("/rec/2026.12.14/cam1.mp4", 12), "/rec/2026.12.14/cam1_12.mp4");
    EXPECT_EQ(PathName::markedName("/rec/2026.12.14/cam1.mp4", ".part-x"), "/rec/2026.12.14/cam1.part-x.mp4");
    EXPECT_EQ(PathName::markedName("/rec/2026.12.14/cam1", ".part-x"), "/rec/2026.12.14/cam1.part-x");
}

// Texts that name one file the same way give one clean path: the program compares
// queued destinations by it, so "D//rec.avi" and "D/rec.avi" are one file.
TEST(PathName, CleanPathsNameEachFileOneWay)
{
    const struct {
        const char* path;
        const char* clean;
    } cases[] = {
        {"/d//rec.avi", "/d/rec.avi"},
        {"/d/rec.avi/", "/d/rec.avi"},
        {"//d///e//", "/d/e"},
        {"/d/./e/.", "/d/e"},
        {"/d/x/../rec.avi", "/d/rec.avi"},
        {"/d/x/y/../../rec.avi", "/d/rec.avi"},
        {"/../d/..", "/"},
        {"/", "/"},
        {"///", "/"},
        {"/d/..a/.b/...", "/d/..a/.b/..."},
        {"a//b/", "a/b"},
        {"./a/../../b", "../b"},
        {"../../x", "../../x"},
        {".", "."},
        {"a/..", "."},
        {"", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathName::clean(c.path), c.clean);
        EXPECT_EQ(PathName::clean(c.clean), c.clean);
    }
    char* current = ::getcwd(nullptr, 0);
    ASSERT_NE(current, nullptr);
    const std::string here = current;
    std::free(current);
    EXPECT_EQ(PathName::absolute("/d//e/"), "/d/e");
    EXPECT_EQ(PathName::absolute("a//b/../c"), PathName::clean(here + "/a/c"));
    EXPECT_EQ(PathName::absolute(""), PathName::clean(here));
}

// A folder reached through a link and the folder itself give one resolved path, for a file
// that exists and for one not made yet; "..", where it stands after a link, leaves the
// folder the link points to, as the file system takes it.
TEST(PathName, ResolvedPathsNameEachFileOneWayAcrossLinks)
{
    remuxel_test::TempDir dir("resolved");
    const std::string real = dir.file("out/gen2");
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(real.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((real + "/sub").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("gen2", dir.file("out/link").c_str()), 0);
    ASSERT_EQ(::symlink("gen2/sub", dir.file("out/deep").c_str()), 0);
    ASSERT_TRUE(remuxel_test::writeFile(real + "/there.avi", std::string("x")));
    const std::string base = PathName::resolved(real);
    ASSERT_EQ(base[0], '/');
    const struct {
        const char* path;  // under the scratch folder
        const char* same;  // the same file named from the real folder
    } cases[] = {
        {"out/link/there.avi", "out/gen2/there.avi"},
        {"out/link/rec.avi", "out/gen2/rec.avi"},        // not made yet
        {"out/link/new/x/rec.avi", "out/gen2/new/x/rec.avi"},
        {"out/link/", "out/gen2"},
        {"out/./link//rec.avi", "out/gen2/rec.avi"},
        {"out/deep/../rec.avi", "out/gen2/rec.avi"},     // the parent of gen2/sub, not of deep
        {"out/link/new/../rec.avi", "out/gen2/rec.avi"},  // below what exists: by the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathName::resolved(dir.file(c.path)), PathName::resolved(dir.file(c.same)));
    }
    EXPECT_EQ(PathName::resolved(dir.file("out/link/rec.avi")), base + "/rec.avi");
    EXPECT_NE(PathName::resolved(dir.file("out/link/rec.avi")), PathName::resolved(dir.file("out/rec.avi")));
    EXPECT_EQ(PathName::resolved("/"), "/");
    // A relative path is taken from the current directory.
    char* current = ::getcwd(nullptr, 0);
    ASSERT_NE(current, nullptr);
    const std::string here = current;
    std::free(current);
    EXPECT_EQ(PathName::resolved("no/such/x.avi"), PathName::resolved(here) + "/no/such/x.avi");
}
