// File access of the parsing library: local files, the null file, "nks://"
// locations, and the counted holder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CLQFile.h"
#include "CLQSmartPtr.h"
#include "CNKSFile.h"
#include "IFileManipulate.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
using remuxel_test::TempDir;

namespace {

typedef CLQSmartPtr<IFileManipulate> FilePtr;

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    return v;
}

bool IsNullFile(const FilePtr& file)
{
    return file && !file->IsOpen() && std::string(file->GetPath()) == "Null" && file->GetSize() == 1;
}

int NextByte(const FilePtr& file)
{
    uint8_t b = 0;
    return file->Read(&b, 1) == 1 ? b : -1;
}

TEST(FileAccess, LocalFileReadsAndSeeks)
{
    TempDir dir("lqfile");
    const std::string path = dir.file("a.bin");
    const std::vector<uint8_t> content = Pattern(1000);
    ASSERT_TRUE(remuxel_test::writeFile(path, content));
    const size_t before = LQRefRegistry::Count();
    {
        FilePtr file = FilePtr::FromPath(path.c_str(), 0);
        ASSERT_TRUE(file->IsOpen());
        EXPECT_EQ(path, file->GetPath());
        EXPECT_EQ(1000, file->GetSize());
        EXPECT_EQ(before + 1, LQRefRegistry::Count());

        std::vector<uint8_t> head(10);
        EXPECT_EQ(10, file->Read(head.data(), 10));
        EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.begin() + 10), head);

        struct Case {
            const char* name;
            int64_t offset;
            int whence;
            bool ok;
            int64_t positionAfter;  // where the next read starts
        };
        const Case cases[] = {
            {"from the start", 500, 0, true, 500},
            {"forward from here", 20, 1, true, 521},   // after one byte read at 500
            {"backward from here", -100, 1, true, 422},
            {"unknown origin", 0, 5, false, 0},        // does not move
            {"before the start", -1, 0, false, 0},
            {"before the start from the end", -2000, 2, false, 0},
            {"from the end", -1, 2, true, 999},
        };
        int64_t position = 10;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.ok, file->Seek(c.offset, c.whence));
            if (c.ok) {
                position = c.positionAfter;
            }
            EXPECT_EQ(content[static_cast<size_t>(position)], NextByte(file));
            ++position;
        }
        ASSERT_TRUE(file->Seek(0, 2));
        uint8_t b = 0;
        EXPECT_EQ(0, file->Read(&b, 1));
        EXPECT_EQ(0, file->Write(&b, 1));  // opened for reading

        EXPECT_TRUE(file->Close());
        EXPECT_STREQ("", file->GetPath());
        EXPECT_FALSE(file->Close());
        EXPECT_FALSE(file->Seek(0, 0));
        EXPECT_EQ(0, file->Read(&b, 1));
        EXPECT_EQ(0, file->GetSize());
    }
    EXPECT_EQ(before, LQRefRegistry::Count());
}

TEST(FileAccess, OpenModes)
{
    TempDir dir("lqmode");
    const std::string existing = dir.file("existing.bin");
    ASSERT_TRUE(remuxel_test::writeFile(existing, Pattern(10)));
    struct Case {
        const char* name;
        std::string path;
        int mode;
        bool opens;
        int64_t sizeAfterOpen;
    };
    const Case cases[] = {
        {"read", existing, 0, true, 10},
        {"read and write", existing, 2, true, 10},
        {"missing file for reading", dir.file("missing.bin"), 0, false, 1},
        {"missing file for read-write", dir.file("missing.bin"), 2, false, 1},
        {"write: a missing file is made, an existing one emptied", dir.file("new1.bin"), 1, true, 0},
        {"create read-write", dir.file("new3.bin"), 3, true, 0},
        {"create write", dir.file("new4.bin"), 4, true, 0},
        {"unknown mode", existing, 7, false, 1},
        {"negative mode", existing, -1, false, 1},
    };
    const size_t before = LQRefRegistry::Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FilePtr file = FilePtr::FromPath(c.path.c_str(), c.mode);
            ASSERT_TRUE(file);
            EXPECT_EQ(c.opens, file->IsOpen());
            EXPECT_EQ(c.sizeAfterOpen, file->GetSize());
            if (!c.opens) {
                EXPECT_TRUE(IsNullFile(file));
            }
        }
        // A failed open leaves nothing behind in the registry.
        EXPECT_EQ(before, LQRefRegistry::Count());
    }
}

TEST(FileAccess, WriteThenReadBack)
{
    TempDir dir("lqwrite");
    const std::string path = dir.file("w.bin");
    const std::vector<uint8_t> data = Pattern(3000);
    {
        FilePtr file = FilePtr::FromPath(path.c_str(), 3);
        ASSERT_TRUE(file->IsOpen());
        EXPECT_EQ(3000, file->Write(data.data(), 3000));
        EXPECT_EQ(3000, file->GetSize());
        ASSERT_TRUE(file->Seek(1000, 0));
        EXPECT_EQ(data[1000], NextByte(file));
    }
    EXPECT_EQ(data, remuxel_test::readFile(path));
}

TEST(FileAccess, OpenWithAnUnknownModeLeavesTheEarlierFileClosed)
{
    TempDir dir("lqreopen");
    const std::string path = dir.file("x.bin");
    ASSERT_TRUE(remuxel_test::writeFile(path, Pattern(10)));
    CLQFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0));
    EXPECT_FALSE(file.Open(path.c_str(), 7));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open(nullptr, 0));
}

TEST(FileAccess, ReadsPastFourGibibytesOfASparseFile)
{
    TempDir dir("lqsparse");
    const std::string path = dir.file("sparse.bin");
    const int64_t kSize = (int64_t(5) << 30) + 123;
    const int64_t kMarkAt = (int64_t(4) << 30) + 4097;
    const char kMark[] = "beyond four gibibytes";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, kSize));
        ASSERT_EQ(ssize_t(sizeof kMark), ::pwrite(fd, kMark, sizeof kMark, kMarkAt));
        ASSERT_EQ(ssize_t(1), ::pwrite(fd, "Z", 1, kSize - 1));
        ::close(fd);
    }
    FilePtr file = FilePtr::FromPath(path.c_str(), 0);
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(kSize, file->GetSize());

    char got[sizeof kMark] = {};
    ASSERT_TRUE(file->Seek(kMarkAt, 0));
    ASSERT_EQ(int64_t(sizeof kMark), file->Read(got, sizeof kMark));
    EXPECT_STREQ(kMark, got);

    ASSERT_TRUE(file->Seek(-1, 2));
    EXPECT_EQ('Z', NextByte(file));
    ASSERT_TRUE(file->Seek(-(kSize - kMarkAt), 1));
    EXPECT_EQ('b', NextByte(file));
    ASSERT_TRUE(file->Seek(int64_t(1) << 32, 0));
    EXPECT_EQ(0, NextByte(file));
}

TEST(FileAccess, NullFile)
{
    FilePtr file = FilePtr::FromPath(nullptr, 0);
    ASSERT_TRUE(IsNullFile(file));
    uint8_t b = 0;
    EXPECT_FALSE(file->Open("/etc/hostname", 0));
    EXPECT_FALSE(file->Close());
    EXPECT_EQ(0, file->Read(&b, 1));
    EXPECT_EQ(0, file->Write(&b, 1));
    EXPECT_FALSE(file->Seek(0, 0));
}

TEST(FileAccess, NksLocationsFallBackToTheNullFile)
{
    struct Case {
        const char* name;
        const char* location;
        int mode;
    };
    const Case cases[] = {
        {"well formed, reading", "nks://admin:secret@10.1.2.3:6000/rec/ch1/a.mvq", 0},
        {"well formed, writing", "nks://admin:secret@10.1.2.3:6000/rec/ch1/a.mvq", 1},
        {"without credentials", "nks://10.1.2.3:6000/rec/a.mvq", 0},
        {"without a port", "nks://u:p@host/a.mvq", 0},
        {"port out of range", "nks://u:p@host:70000/a.mvq", 0},
        {"prefix only", "nks://", 0},
    };
    const size_t before = LQRefRegistry::Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FilePtr file = FilePtr::FromPath(c.location, c.mode);
            EXPECT_TRUE(IsNullFile(file));
        }
        EXPECT_EQ(before, LQRefRegistry::Count());
    }
}

TEST(FileAccess, NksLocationSplit)
{
    struct Case {
        const char* location;
        bool ok;
        const char* host;
        int32_t port;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"nks://admin:secret@10.1.2.3:6000/rec/a.mvq", true, "10.1.2.3", 6000, "admin", "secret"},
        {"nks://:@h:1/", true, "h", 1, "", ""},
        {"nks://u:p:q@h:65535/x", true, "h", 65535, "u", "p:q"},
        {"nks://u:p@h:65536/x", false, "", 0, "", ""},
        {"nks://u:p@h:12a/x", false, "", 0, "", ""},
        {"nks://u:p@:12/x", false, "", 0, "", ""},
        {"nks://u:p@h:/x", false, "", 0, "", ""},
        {"nks://up@h:12/x", false, "", 0, "", ""},
        {"nks://u:p@h:12", false, "", 0, "", ""},
        {"nks://u:0123456789012345678901234567890123456789@h:12/x", false, "", 0, "", ""},
        {"http://u:p@h:12/x", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        NKSConnectInfo info;
        ASSERT_EQ(c.ok, ParseNKSLocation(c.location, &info));
        if (c.ok) {
            EXPECT_STREQ(c.host, info.host);
            EXPECT_EQ(c.port, info.port);
            EXPECT_STREQ(c.user, info.user);
            EXPECT_STREQ(c.password, info.password);
        }
    }
}

class CountedFile : public IFileManipulate {
public:
    explicit CountedFile(int* destroyed) : m_destroyed(destroyed) {}
    ~CountedFile() override { ++*m_destroyed; }
    bool Open(const char*, int) override { return true; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t GetSize() override { return 0; }
    bool Seek(int64_t, int) override { return true; }
    const char* GetPath() override { return "counted"; }

private:
    int* m_destroyed;
};

TEST(LQSmartPtr, TheLastHolderDestroysTheObjectOnce)
{
    int destroyed = 0;
    const size_t before = LQRefRegistry::Count();
    {
        FilePtr a(new CountedFile(&destroyed));
        FilePtr b(a);
        FilePtr c;
        c = b;
        c = c;  // self-assignment changes nothing
        EXPECT_EQ(before + 1, LQRefRegistry::Count());
        {
            // A holder made separately from the same object shares the count.
            FilePtr d(a.Get());
        }
        EXPECT_EQ(0, destroyed);
        a = FilePtr();
        b = FilePtr();
        EXPECT_EQ(0, destroyed);
    }
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(before, LQRefRegistry::Count());
}

TEST(LQSmartPtr, AssignmentReleasesTheOldObject)
{
    int first = 0;
    int second = 0;
    FilePtr holder(new CountedFile(&first));
    holder = FilePtr(new CountedFile(&second));
    EXPECT_EQ(1, first);
    EXPECT_EQ(0, second);
    holder = FilePtr();
    EXPECT_EQ(1, second);
}

}  // namespace
