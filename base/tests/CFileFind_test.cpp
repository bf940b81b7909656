/*
 * Judges CFileFind by what the find program says about the same folder. The fixture fills a
 * scratch folder with awkward entries; findSays and weSay each turn a pattern into a map from name
 * to Entry, and the tests compare the maps. The "." and ".." entries, which find leaves out here,
 * are collected apart. Further tests cover the directory part of a pattern, failed searches and
 * the descriptors that repeated searches hold.
 */
#include "Baskel3/CFileFind.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Tavemo::Baskel::CFileFind;
using remuxel_test::writeFile;

namespace {

// The attributes both sides can report, in a form that compares and prints.
struct Entry {
    bool directory = false;
    bool hidden = false;
    bool readOnly = false;
    uint64_t size = 0;
    bool operator==(const Entry& o) const
    {
        return directory == o.directory && hidden == o.hidden && readOnly == o.readOnly && size == o.size;
    }
};

// Lets gtest print entries when maps differ; it is found because it stands in the same namespace
// as Entry. A hidden read-only file of one byte shows as "-hr 1".
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << (e.directory ? "d" : "-") << (e.hidden ? "h" : "-") << (e.readOnly ? "r" : "-") << " " << e.size;
}

// The folder the search is judged on: plain, hidden, read-only and sparse
// files beyond 4 GiB, sub-folders (one hidden), a symbolic link.
class CFileFindTest : public testing::Test {
protected:
    // Makes 13 entries directly in the folder, a number AgreesWithFind relies on; inner.txt lies
    // one level down and must not be reported from here. A failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        m_root = m_dir.file("folder");
        ASSERT_EQ(mkdir(m_root.c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(m_root + "/a.txt", "0123456789"));
        ASSERT_TRUE(writeFile(m_root + "/b.bin", "abc"));
        ASSERT_TRUE(writeFile(m_root + "/c.bin", ""));
        ASSERT_TRUE(writeFile(m_root + "/.hidden", "12345"));
        ASSERT_TRUE(writeFile(m_root + "/ro.txt", "read only"));
        // The mode is narrowed only after the contents are written, since the owner could not open
        // a 0444 file for writing.
        ASSERT_EQ(chmod((m_root + "/ro.txt").c_str(), 0444), 0);
        ASSERT_TRUE(writeFile(m_root + "/.ro-hidden", "x"));
        ASSERT_EQ(chmod((m_root + "/.ro-hidden").c_str(), 0400), 0);
        ASSERT_TRUE(writeFile(m_root + "/with space.txt", "s"));
        ASSERT_TRUE(writeFile(m_root + "/back\\slash.txt", "b"));
        ASSERT_EQ(mkdir((m_root + "/sub").c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(m_root + "/sub/inner.txt", "inner"));
        ASSERT_EQ(mkdir((m_root + "/.hsub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_root + "/rosub").c_str(), 0555), 0);
        // The target is relative to the link's own folder, so it points at the sub made above: a
        // search that followed it would report a directory.
        ASSERT_EQ(symlink("sub", (m_root + "/link").c_str()), 0);
        const int fd = ::open((m_root + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Sparse, so it takes almost no disk space. Cut to 32 bits the size would read 1 GiB + 17.
        ASSERT_EQ(ftruncate(fd, (int64_t(5) << 30) + 17), 0);
        ::close(fd);
    }
    // Runs before m_dir is destroyed, so rosub is writable again by then.
    void TearDown() override { chmod((m_root + "/rosub").c_str(), 0755); }

    // What find says about the entries whose names match pattern.
    std::map<std::string, Entry> findSays(const std::string& pattern)
    {
        // The depth limits leave out the folder itself and everything in sub. Fields are parted by
        // tabs, which no name in the fixture contains; one name does contain a space.
        const remuxel_test::ProcessResult r = remuxel_test::runProcess(
            {"find", m_root, "-mindepth", "1", "-maxdepth", "1", "-name", pattern, "-printf", "%f\t%y\t%m\t%s\n"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<std::string, Entry> out;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string name, type, mode, size;
            std::getline(fields, name, '\t');
            std::getline(fields, type, '\t');
            std::getline(fields, mode, '\t');
            std::getline(fields, size, '\t');
            Entry e;
            // find does not follow links by default and gives them type "l", so link counts as no
            // directory.
            e.directory = type == "d";
            e.hidden = name[0] == '.';
            // The mode is octal text, and read-only means that the owner's write bit is missing:
            // 444 lacks 0200, 644 has it.
            e.readOnly = !(std::stoul(mode, nullptr, 8) & 0200);
            e.size = std::stoull(size);
            out[name] = e;
        }
        return out;
    }

    // What our search says; "." and ".." are kept apart.
    std::map<std::string, Entry> weSay(const std::string& pattern, std::map<std::string, Entry>* dots = nullptr)
    {
        // The pattern must lie directly under m_root, because each path is checked against m_root
        // plus the name. No match gives an empty map, just as findSays does.
        std::map<std::string, Entry> out;
        CFileFind find;
        if (!find.findFile(pattern.c_str()))
            return out;
        // findFile already stands on the first match, so the entry is read before findNextFile
        // moves on.
        do {
            const std::string name = find.getFileName().c_str();
            EXPECT_EQ(std::string(find.getFilePath().c_str()), m_root + "/" + name);
            Entry e;
            e.directory = find.isDirectory();
            e.hidden = find.isHidden();
            e.readOnly = find.isReadOnly();
            e.size = find.getFileLength();
            EXPECT_EQ(find.isNormal(), !e.directory && !e.hidden && !e.readOnly) << name;
            if (name == "." || name == "..") {
                if (dots)
                    (*dots)[name] = e;
                continue;
            }
            // The map would swallow a second entry of the same name, so repeats are caught before
            // storing.
            EXPECT_EQ(out.count(name), 0u) << name << " reported twice";
            out[name] = e;
        } while (find.findNextFile());
        EXPECT_FALSE(find.findNextFile()) << "the end stays the end";
        return out;
    }

    // Counts the names in /proc/self/fd. That includes ".", ".." and the descriptor opendir itself
    // holds, so only the difference between two calls means anything.
    static int openDescriptors()
    {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d))
                ++n;
            closedir(d);
        }
        return n;
    }

    remuxel_test::TempDir m_dir{"find"};
    std::string m_root;
};

}  // namespace

TEST_F(CFileFindTest, AgreesWithFind)
{
    // "*" has to match names with a leading dot as well, unlike in a shell; "nomatch*" expects two
    // empty maps.
    for (const char* pattern : {"*", "*.txt", "?.bin", ".*", "sub*", "*o*", "a.txt", "big.bin", "nomatch*"}) {
        SCOPED_TRACE(pattern);
        const std::map<std::string, Entry> expected = findSays(pattern);
        const std::map<std::string, Entry> got = weSay(m_root + "/" + pattern);
        EXPECT_EQ(got, expected);
    }
    const std::map<std::string, Entry> all = weSay(m_root + "/*");
    EXPECT_EQ(all.size(), 13u);
    EXPECT_EQ(all.at("big.bin").size, (uint64_t(5) << 30) + 17) << "sizes past 4 GiB are whole";
    EXPECT_FALSE(all.at("link").directory) << "a link is described, not followed";
}

TEST_F(CFileFindTest, DotEntriesAreDirectoriesButNotHidden)
{
    std::map<std::string, Entry> dots;
    weSay(m_root + "/*", &dots);
    ASSERT_EQ(dots.size(), 2u);
    for (const auto& d : dots) {
        SCOPED_TRACE(d.first);
        EXPECT_TRUE(d.second.directory);
        // Hidden otherwise goes with a leading dot, and these two names are the exception.
        EXPECT_FALSE(d.second.hidden);
    }
}

TEST_F(CFileFindTest, BackslashIsAnOrdinaryCharacter)
{
    // The pattern text is back\slash*, with one backslash. Taken as an escape it would look for
    // "backslash" and miss the file.
    const std::map<std::string, Entry> got = weSay(m_root + "/back\\slash*");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.begin()->first, "back\\slash.txt");
}

TEST_F(CFileFindTest, DirectoryPartOfThePattern)
{
    // Without "/" the search runs in the working folder and the path is the name.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    CFileFind find;
    const bool found = find.findFile("a.*");
    const std::string name = find.getFileName().c_str(), path = find.getFilePath().c_str();
    // The working folder belongs to the whole process, so it is put back before any assertion on
    // the search can leave the test.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(name, "a.txt");
    EXPECT_EQ(path, "a.txt");

    // A pattern with only the leading "/" has the directory part "/".
    ASSERT_TRUE(find.findFile("/tm?"));
    // The folder "/" and the name are joined without doubling the slash.
    EXPECT_EQ(std::string(find.getFilePath().c_str()), "/tmp");
    EXPECT_TRUE(find.isDirectory());

    // A trailing "/" leaves nothing to match.
    EXPECT_FALSE(find.findFile((m_root + "/").c_str()));
}

TEST_F(CFileFindTest, MissingFolderAndRepeatedSearches)
{
    CFileFind find;
    EXPECT_FALSE(find.findFile((m_root + "/missing/*").c_str()));
    // After a failed findFile there is no search to continue.
    EXPECT_FALSE(find.findNextFile());
    EXPECT_FALSE(find.findFile(nullptr));

    // Each findFile closes the search before it: no descriptor piles up, and
    // the entries are those of the last folder only.
    const int before = openDescriptors();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(find.findFile((m_root + "/*").c_str()));
    ASSERT_TRUE(find.findFile((m_root + "/sub/*").c_str()));
    // One descriptor more is allowed, for the search still open; 50 searches that were not closed
    // would show as about 50.
    EXPECT_LE(openDescriptors(), before + 1);
    std::map<std::string, int> names;
    do
        names[find.getFileName().c_str()]++;
    while (find.findNextFile());
    // Counts of exactly 1 show that nothing is repeated and nothing is left over from the larger
    // folder.
    EXPECT_EQ(names, (std::map<std::string, int>{{".", 1}, {"..", 1}, {"inner.txt", 1}}));
    find.close();
    EXPECT_LE(openDescriptors(), before);
}
