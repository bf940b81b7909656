#include "Baskel3/PathName.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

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
