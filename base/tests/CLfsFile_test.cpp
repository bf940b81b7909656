#include "Baskel3/CFile.h"
#include "Baskel3/CLfsFile.h"
#include "Baskel3/FileDefaultOpt.h"
#include "Baskel3/Log.h"

#include "FullDiskFileSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Tavemo::Baskel::CFile;
using Tavemo::Baskel::CLfsFile;
using Tavemo::Baskel::FileDefaultOpt;
using Tavemo::Baskel::FileInfo;
using Tavemo::Baskel::IFileSystem;
using Tavemo::Baskel::LOG_DEBUG;
using Tavemo::Baskel::getPrintLevel;
using Tavemo::Baskel::setPrintLevel;
using remuxel_test::readFile;
using remuxel_test::writeFile;

namespace {

// 64 bits wide, so that products such as 5 * kGiB are not computed in int.
constexpr int64_t kGiB = int64_t(1) << 30;

std::string textOf(const std::string& path)
{
    std::vector<uint8_t> data = readFile(path);
    return std::string(data.begin(), data.end());
}

// The default operations with a record of what the file class asked for,
// registered for the paths of one scratch folder.
class RecordingFileSystem : public IFileSystem {
public:
    // Registers its own address, so the object must stay in place while paths under the prefix are
    // in use. The tests declare it before the files that go through it, which are then destroyed
    // first.
    explicit RecordingFileSystem(const std::string& prefix) : m_prefix(prefix)
    {
        Tavemo::Baskel::registerFileSystem(m_prefix.c_str(), this);
    }
    // Registering null takes the prefix out of the table, so later tests get the default
    // operations again.
    ~RecordingFileSystem() override { Tavemo::Baskel::registerFileSystem(m_prefix.c_str(), nullptr); }

    // The mode of the latest fopen, stored before the call, so a refused open is recorded too.
    std::string lastMode;
    // Read from the descriptor itself, not concluded from the mode text.
    bool lastCloseOnExec = false;
    // Counts seeks of both widths.
    int seekCalls = 0;

    FILE* fopen(const char* path, const char* mode) override
    {
        lastMode = mode;
        FILE* f = d().fopen(path, mode);
        // The null check comes first because fileno needs a stream; a failed open records false.
        lastCloseOnExec = f && (fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
        return f;
    }
    int fclose(FILE* s) override { return d().fclose(s); }
    size_t fread(void* b, size_t z, size_t n, FILE* s) override { return d().fread(b, z, n, s); }
    size_t fwrite(const void* b, size_t z, size_t n, FILE* s) override { return d().fwrite(b, z, n, s); }
    int fflush(FILE* s) override { return d().fflush(s); }
    // Counted here and in fseek64, so the tests do not depend on which of the two the file class
    // calls.
    int fseek(FILE* s, int32_t o, int w) override { ++seekCalls; return d().fseek(s, o, w); }
    int32_t ftell(FILE* s) override { return d().ftell(s); }
    char* fgets(char* b, int n, FILE* s) override { return d().fgets(b, n, s); }
    int fputs(const char* t, FILE* s) override { return d().fputs(t, s); }
    int rename(const char* a, const char* b) override { return d().rename(a, b); }
    int remove(const char* p) override { return d().remove(p); }
    int32_t findfirst(const char* p, FileInfo* i) override { return d().findfirst(p, i); }
    int findnext(int32_t h, FileInfo* i) override { return d().findnext(h, i); }
    int findclose(int32_t h) override { return d().findclose(h); }
    int mkdir(const char* p) override { return d().mkdir(p); }
    int rmdir(const char* p) override { return d().rmdir(p); }
    int statfs(const char* p, uint64_t* a, uint64_t* b, uint64_t* c) override { return d().statfs(p, a, b, c); }
    int access(const char* p, int m) override { return d().access(p, m); }
    int stat(const char* p, FileInfo* i) override { return d().stat(p, i); }
    int fseek64(FILE* s, int64_t o, int w) override { ++seekCalls; return d().fseek64(s, o, w); }
    int64_t ftell64(FILE* s) override { return d().ftell64(s); }

private:
    static FileDefaultOpt& d() { return FileDefaultOpt::instance(); }
    std::string m_prefix;
};

// Counts occurrences of the needle, which equals the number of lines only if the needle stands at
// most once in each.
int countLines(const std::string& text, const char* needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

// Every combination of access, create, append and no-inherit against the mode
// text it opens with, what it does to an existing 10-byte file, and whether it
// creates a missing one.
TEST(CLfsFile, OpenFlagsTable)
{
    // The low four bits choose the access, and R is 0, so R | C is simply C. The values 3 and 0xF
    // name no access and must be refused.
    enum : uint32_t { R = 0, W = 1, RW = 2, NI = 0x80, C = 0x1000, A = 0x2000 };
    // What one flag value must do to an existing file and to a missing one.
    struct Row {
        uint32_t flags;
        const char* mode;      // null: refused
        const char* afterWrite;  // contents after writing "XY" at the start; null: read only
        int64_t length;        // reported at once after opening the existing file
        bool createsMissing;
    };
    const char* kOriginal = "0123456789";
    // Some rows are easy to get wrong: W alone truncates and creates even without C, while RW
    // without C needs an existing file and keeps its bytes. A is enough for W to append, but RW
    // appends only with C and A together; RW | A writes over the start.
    const Row rows[] = {
        {R, "rb", nullptr, 10, false},
        {R | NI, "rbe", nullptr, 10, false},
        {R | C, "rb", nullptr, 10, false},
        {R | A, "rb", nullptr, 10, false},
        {W, "wb", "XY", 0, true},
        {W | C, "wb", "XY", 0, true},
        {W | A, "ab", "0123456789XY", 10, true},
        {W | C | A, "ab", "0123456789XY", 10, true},
        {W | C | NI, "wbe", "XY", 0, true},
        {RW, "rb+", "XY23456789", 10, false},
        {RW | A, "rb+", "XY23456789", 10, false},
        {RW | C, "wb+", "XY", 0, true},
        {RW | C | A, "ab+", "0123456789XY", 10, true},
        {RW | C | A | NI, "ab+e", "0123456789XY", 10, true},
        {3, nullptr, nullptr, 0, false},
        {3 | C, nullptr, nullptr, 0, false},
        {0xF, nullptr, nullptr, 0, false},
    };
    remuxel_test::TempDir dir("flags");
    RecordingFileSystem fs(dir.path());
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("flags 0x" + remuxel_test::hex(reinterpret_cast<const uint8_t*>(&row.flags), 4));
        const std::string existing = dir.file("e" + std::to_string(index));
        const std::string missing = dir.file("m" + std::to_string(index));
        ++index;
        ASSERT_TRUE(writeFile(existing, kOriginal));

        // Emptied for each row, so that a mode left by the row before cannot pass for this one's.
        fs.lastMode.clear();
        CLfsFile f;
        const bool opened = f.open(existing.c_str(), row.flags);
        if (!row.mode) {
            EXPECT_FALSE(opened);
            EXPECT_FALSE(f.isOpen());
            // The recorded mode is still empty, so the refusal came before fopen. The file keeps
            // its bytes, and a missing one is not created.
            EXPECT_EQ(fs.lastMode, "") << "an invalid access value never reaches the file system";
            EXPECT_EQ(textOf(existing), kOriginal);
            EXPECT_FALSE(f.open(missing.c_str(), row.flags));
            EXPECT_NE(access(missing.c_str(), F_OK), 0);
            continue;
        }
        ASSERT_TRUE(opened);
        EXPECT_EQ(fs.lastMode, row.mode);
        EXPECT_EQ(fs.lastCloseOnExec, (row.flags & NI) != 0);
        const int seeksBefore = fs.seekCalls;
        EXPECT_EQ(f.getLength(), row.length);
        // Rows of length 0 are files just truncated or refused, so the check on seeks is made only
        // where ten bytes were there to measure.
        if (row.length) {
            EXPECT_EQ(fs.seekCalls, seeksBefore) << "the length of an existing file is known without a seek";
        }
        EXPECT_EQ(f.getPosition(), 0);
        if (row.afterWrite) {
            EXPECT_EQ(f.write("XY", 2), 2);
            EXPECT_EQ(f.getLength(), int64_t(std::strlen(row.afterWrite)));
            // An expected text that still begins with '0' means the write was appended: 10 + 2 =
            // 12. Otherwise it went to the start and the position is 2, also where the file stays
            // 10 bytes long.
            EXPECT_EQ(f.getPosition(), row.afterWrite[0] == '0' ? 12 : 2);
        } else {
            // Zeroed and one byte longer than the read, so it can be compared as a string.
            char buf[4] = {};
            EXPECT_EQ(f.read(buf, 3), 3);
            EXPECT_EQ(std::string(buf), "012");
        }
        f.close();
        // Compared after the close, because written bytes may still wait in the stream's buffer
        // before it.
        EXPECT_EQ(textOf(existing), row.afterWrite ? row.afterWrite : kOriginal);

        // The same object opens a second file, which also shows that close leaves it reusable.
        EXPECT_EQ(f.open(missing.c_str(), row.flags), row.createsMissing);
        EXPECT_EQ(access(missing.c_str(), F_OK) == 0, row.createsMissing);
    }
}

TEST(CLfsFile, CreatedFileModeFollowsUmask)
{
    // Files are asked for with 0666 and the umask takes bits away: 0666 without 027 is 0640.
    const struct {
        mode_t umask;
        mode_t mode;
    } rows[] = {{022, 0644}, {0, 0666}, {077, 0600}, {027, 0640}};
    remuxel_test::TempDir dir("umask");
    // umask can only be read by setting it, so this call fetches the old value; 022 itself is
    // replaced in the loop.
    const mode_t saved = umask(022);
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.umask);
        umask(row.umask);
        const std::string path = dir.file("f" + std::to_string(i++));
        CLfsFile f;
        ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_WRITE | CLfsFile::OPEN_CREATE));
        f.close();
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, row.mode);
    }
    umask(saved);
}

// A seek that failed must be told apart from a seek to offset 0: a header
// patched after a failed seek lands at the wrong place.
TEST(CLfsFile, SeekAnswersMinusOneOnFailure)
{
    remuxel_test::TempDir dir("seek");
    const std::string path = dir.file("ten");
    ASSERT_TRUE(writeFile(path, "0123456789"));

    CLfsFile closed;
    // Offset 0 matters most here: an answer of 0 would look like success.
    EXPECT_EQ(closed.seek(0, 0), -1);
    EXPECT_EQ(closed.seek(5, 0), -1);

    struct Row {
        const char* name;
        int64_t start;    // position before the seek
        int64_t offset;
        int whence;
        int64_t answer;
        int64_t position;
    };
    // Going past the end is allowed, as for any C stream, and answers 100 in a file of ten bytes.
    // A refused seek leaves the position at 4. INT64_MAX added to 4 or to the length 10 would
    // overflow, so those rows must be refused instead of wrapping to a negative offset.
    const Row rows[] = {
        {"to the start", 4, 0, 0, 0, 0},
        {"from the end to the start", 4, -10, 2, 0, 0},
        {"backwards to the start", 4, -4, 1, 0, 0},
        {"to the end", 0, 0, 2, 10, 10},
        {"past the end", 0, 100, 0, 100, 100},
        {"before the start", 4, -1, 0, -1, 4},
        {"before the start, relative", 4, -5, 1, -1, 4},
        {"before the start, from the end", 4, -11, 2, -1, 4},
        {"relative overflow", 4, INT64_MAX, 1, -1, 4},
        {"from-the-end overflow", 4, INT64_MAX, 2, -1, 4},
        {"unknown whence counts from the start", 4, 7, 9, 7, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CLfsFile f;
        ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ));
        // A start other than 0 lets a failed seek be seen to keep the old position.
        ASSERT_EQ(f.seek(row.start, 0), row.start);
        EXPECT_EQ(f.seek(row.offset, row.whence), row.answer);
        EXPECT_EQ(f.getPosition(), row.position);
        if (row.position <= 10) {
            char c = 0;
            // Each byte of the file is the digit of its own offset, so reading one proves where
            // the stream really stands. At 10 there is nothing left to read.
            if (row.position < 10) {
                ASSERT_EQ(f.read(&c, 1), 1);
                EXPECT_EQ(c, '0' + row.position) << "the stream stands where the object says";
            }
        }
    }
}

TEST(CLfsFile, SeekToThePositionLeavesTheStreamAlone)
{
    remuxel_test::TempDir dir("noseek");
    RecordingFileSystem fs(dir.path());
    const std::string path = dir.file("ten");
    ASSERT_TRUE(writeFile(path, "0123456789"));
    CLfsFile f;
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ));
    char buf[4];
    ASSERT_EQ(f.read(buf, 4), 4);

    // The rows run in order on one open file, starting at 4 after the read. A target equal to the
    // position costs no seek: 4 from the start, or 0 onwards. Six onwards reaches 10 with one
    // seek, and 10 from the start is then free. Seeks from the end always reach the stream, even
    // twice in a row.
    const struct {
        int64_t offset;
        int whence;
        int calls;
    } rows[] = {{4, 0, 0}, {0, 1, 0}, {6, 1, 1}, {10, 0, 0}, {0, 2, 1}, {0, 2, 1}, {-6, 2, 1}, {4, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.offset) + " whence " + std::to_string(row.whence));
        // The count before each row is subtracted, so earlier seeks do not matter.
        const int before = fs.seekCalls;
        f.seek(row.offset, row.whence);
        EXPECT_EQ(fs.seekCalls - before, row.calls);
    }
    EXPECT_EQ(f.getPosition(), 4);
}

// Positions and lengths past 4 GiB on a sparse file: nothing may be cut to 32 bits.
TEST(CLfsFile, SparseFilePast4GiB)
{
    remuxel_test::TempDir dir("sparse");
    const std::string path = dir.file("big");
    const int64_t size = 5 * kGiB;
    // The first marker lies across the 4 GiB line, four bytes on either side; the last one ends
    // with the file.
    const struct {
        int64_t at;
        const char* marker;
    } markers[] = {{4 * kGiB - 4, "STRADDLE"}, {4 * kGiB + 123456, "ABOVE4GB"}, {size - 8, "LASTBYTE"}};
    {
        // Built with plain system calls, so a mistake in the class's own seeking or writing cannot
        // hide a mistake in its reading.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        for (const auto& m : markers)
            ASSERT_EQ(pwrite(fd, m.marker, 8, m.at), 8);
        ::close(fd);
    }

    CLfsFile f;
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ));
    EXPECT_EQ(f.getLength(), size);
    // Eight bytes are read at a time and the ninth stays zero, which ends the string.
    char buf[9] = {};
    EXPECT_EQ(f.seek(markers[0].at, 0), markers[0].at);
    EXPECT_EQ(f.read(buf, 8), 8);
    EXPECT_STREQ(buf, "STRADDLE");
    EXPECT_EQ(f.getPosition(), 4 * kGiB + 4);
    // The read left the position at 4 GiB + 4, and 123,452 more is exactly the second marker.
    EXPECT_EQ(f.seek(123452, 1), markers[1].at);
    EXPECT_EQ(f.read(buf, 8), 8);
    EXPECT_STREQ(buf, "ABOVE4GB");
    EXPECT_EQ(f.seek(-8, 2), size - 8);
    EXPECT_EQ(f.read(buf, 8), 8);
    EXPECT_STREQ(buf, "LASTBYTE");
    // At the end an open file answers 0, not -1, and the position stays at the size.
    EXPECT_EQ(f.read(buf, 8), 0);
    EXPECT_EQ(f.getPosition(), size);
    f.close();

    // Patch above 4 GiB and grow the file past its end.
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ_WRITE));
    EXPECT_EQ(f.seek(4 * kGiB + 1000, 0), 4 * kGiB + 1000);
    EXPECT_EQ(f.write("patch", 5), 5);
    EXPECT_EQ(f.getPosition(), 4 * kGiB + 1005);
    // Leaves a gap of ten bytes beyond the old end, which the file system reads back as zeroes;
    // four more bytes make the length size + 14.
    EXPECT_EQ(f.seek(size + 10, 0), size + 10);
    EXPECT_EQ(f.write("tail", 4), 4);
    EXPECT_EQ(f.getLength(), size + 14);
    f.close();

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char check[6] = {};
    // Read back through a separate descriptor after close, so what counts is the file and not the
    // stream's buffer.
    EXPECT_EQ(pread(fd, check, 5, 4 * kGiB + 1000), 5);
    EXPECT_STREQ(check, "patch");
    ::close(fd);
    FileInfo info;
    ASSERT_TRUE(CFile::stat(path.c_str(), &info));
    EXPECT_EQ(info.size, uint64_t(size + 14));
}

// Write a container-like file, go back and patch its header and a field in the
// middle, append a trailer; the result must equal the same edits made by dd.
TEST(CLfsFile, PatchedHeaderMatchesDd)
{
    remuxel_test::TempDir dir("patch");
    remuxel_test::Rng rng(123);
    const std::vector<uint8_t> body = rng.bytes(300000);
    const std::vector<uint8_t> header = rng.bytes(16);
    const std::vector<uint8_t> field = rng.bytes(8);
    const std::vector<uint8_t> trailer = rng.bytes(100);
    // Counted from the start of the file, header included, so the field covers the body from its
    // byte 199,984 on.
    const int64_t fieldAt = 200000;

    const std::string ours = dir.file("ours.bin");
    {
        CLfsFile f;
        ASSERT_TRUE(f.open(ours.c_str(), CLfsFile::OPEN_READ_WRITE | CLfsFile::OPEN_CREATE));
        // Sixteen zero bytes hold the header's place until the body is written, the way a
        // container does when its header depends on what follows.
        const std::vector<uint8_t> placeholder(16, 0);
        ASSERT_EQ(f.write(placeholder.data(), placeholder.size()), 16);
        // Four pieces of 65,536 bytes and a last one of 37,856.
        for (size_t at = 0; at < body.size(); at += 65536) {
            const size_t n = std::min<size_t>(65536, body.size() - at);
            ASSERT_EQ(f.write(body.data() + at, n), int64_t(n));
        }
        ASSERT_EQ(f.seek(0, 0), 0);
        ASSERT_EQ(f.write(header.data(), header.size()), 16);
        // The position jumps back and forth with writes in between, so bytes still buffered for
        // one place have to be written out before the next write lands elsewhere.
        ASSERT_EQ(f.seek(fieldAt, 0), fieldAt);
        ASSERT_EQ(f.write(field.data(), field.size()), 8);
        // Answers 300,016, the header and body; the patches in the middle must not have changed
        // the length.
        ASSERT_EQ(f.seek(0, 2), int64_t(16 + body.size()));
        ASSERT_EQ(f.write(trailer.data(), trailer.size()), 100);
        EXPECT_EQ(f.getLength(), int64_t(16 + body.size() + 100));
    }

    const std::string ref = dir.file("ref.bin");
    // The reference starts with the same zero header and already has its trailer, leaving only the
    // two patches to dd.
    std::vector<uint8_t> unpatched(16, 0);
    unpatched.insert(unpatched.end(), body.begin(), body.end());
    unpatched.insert(unpatched.end(), trailer.begin(), trailer.end());
    ASSERT_TRUE(writeFile(ref, unpatched));
    ASSERT_TRUE(writeFile(dir.file("header"), header));
    ASSERT_TRUE(writeFile(dir.file("field"), field));
    for (const auto& edit : {std::make_pair(std::string("header"), int64_t(0)), std::make_pair(std::string("field"), fieldAt)}) {
        // A block size of 1 makes dd's seek count in bytes, and notrunc keeps it from cutting the
        // file off behind the patch.
        const remuxel_test::ProcessResult r = remuxel_test::runProcess(
            {"dd", "if=" + dir.file(edit.first), "of=" + ref, "bs=1", "seek=" + std::to_string(edit.second),
             "conv=notrunc", "status=none"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(readFile(ours), readFile(ref));
    EXPECT_EQ(remuxel_test::md5sumOf(ours), remuxel_test::md5sumOf(ref));
}

TEST(CLfsFile, ShortReadsAnswerWhatWasThereAndLogOnce)
{
    remuxel_test::TempDir dir("read");
    const std::string path = dir.file("hundred");
    ASSERT_TRUE(writeFile(path, std::string(100, 'x')));
    CLfsFile f;
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ));
    std::vector<uint8_t> buf(200);

    // Reaching the end of the file is logged once, at debug level: at the
    // default level a read loop that ends there prints nothing.
    const int level = getPrintLevel();
    ASSERT_EQ(f.seek(40, 0), 40);
    testing::internal::CaptureStdout();
    // From 40 to the end of 100 bytes there are 60, and that count is the answer although 100 were
    // asked for.
    EXPECT_EQ(f.read(buf.data(), 100), 60);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(f.getPosition(), 100);

    setPrintLevel(LOG_DEBUG);
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.read(buf.data(), 10), 0);
    const std::string atEnd = testing::internal::GetCapturedStdout();
    // Put back before the checks, so the raised level does not reach the rest of the test.
    setPrintLevel(level);
    EXPECT_EQ(countLines(atEnd, "fread get error"), 1);
    EXPECT_EQ(countLines(atEnd, " debug "), 1);
    EXPECT_EQ(f.getPosition(), 100);

    // A read that fails (a folder opened as a file) is a warning.
    CLfsFile folder;
    // Linux lets a folder be opened for reading and fails only the read. The test applies only
    // where the open succeeds.
    if (folder.open(dir.path().c_str(), CLfsFile::OPEN_READ)) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(folder.read(buf.data(), 10), 0);
        const std::string failed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(countLines(failed, "fread get error"), 1);
        EXPECT_EQ(countLines(failed, " warn "), 1);
    }

    CLfsFile closed;
    // A closed object answers -1, which tells it apart from the 0 of a read that found nothing or
    // failed.
    EXPECT_EQ(closed.read(buf.data(), 10), -1);
    EXPECT_EQ(closed.write(buf.data(), 10), -1);
    EXPECT_EQ(closed.getLength(), 0);
}

// A disk that fills up: the stream buffers what is written, so the failure
// may show only at the seek, flush or close that writes the buffer out. Every
// one of them must say so, with ENOSPC in errno (the log line of a failed
// write must not change it), or a caller takes a cut file for a finished one.
TEST(CLfsFile, AFullDiskFailsTheCallThatWritesTheBufferOut)
{
    remuxel_test::TempDir dir("fulldisk");
    const std::string prefix = dir.file("full/");
    ASSERT_EQ(mkdir(prefix.c_str(), 0777), 0);
    // The call under test that must write the buffer out.
    enum class Last { Close, Seek, Flush };
    // A disk of `capacity` bytes, the writes made on it, how the last call must end and how many
    // bytes must be in the file afterwards.
    struct Row {
        const char* name;
        int64_t capacity;
        std::vector<size_t> writes;  // each must answer its full length
        Last last;
        bool lastSucceeds;
        size_t onDisk;
    } rows[] = {
        {"room for all", 4096, {1000, 1000}, Last::Close, true, 2000},
        {"buffered bytes past the end fail the close", 1000, {600, 600}, Last::Close, false, 1000},
        {"...and a seek", 1000, {1100}, Last::Seek, false, 1000},
        {"...and a flush", 1000, {1100}, Last::Flush, false, 1000},
        {"a file that just fits", 1000, {1000}, Last::Close, true, 1000},
    };
    // Numbers the files, so that each row starts with a new one.
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new disk for each row, gone at the end of the pass, so no row uses up the room of the
        // next.
        remuxel_test::FullDiskFileSystem disk(prefix, row.capacity);
        const std::string path = prefix + std::to_string(i++);
        CLfsFile f;
        ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ_WRITE | CLfsFile::OPEN_CREATE));
        // With room for 1000, two writes of 600 both answer 600, because the stream only buffers
        // them; the missing 200 bytes show at the close.
        for (size_t length : row.writes)
            EXPECT_EQ(f.write(std::string(length, 'x').data(), length), int64_t(length));
        // Cleared after the writes, so an ENOSPC seen below was set by the last call.
        errno = 0;
        bool succeeded = false;
        switch (row.last) {
        case Last::Close: succeeded = f.close(); break;
        // Going to the start answers 0 on success and -1 on failure, so the comparison is with 0
        // and not a plain truth test.
        case Last::Seek: succeeded = f.seek(0, SEEK_SET) == 0; break;
        case Last::Flush: succeeded = f.flush(); break;
        }
        EXPECT_EQ(succeeded, row.lastSucceeds);
        if (!row.lastSucceeds) {
            EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
        }
        // After a seek or flush the file is still open and has to be closed before its size is
        // read. The answer is not looked at here, and in the Close rows the file is already
        // closed.
        f.close();
        EXPECT_EQ(readFile(path).size(), row.onDisk);
    }

    // A write larger than the stream's buffer goes to the disk at once: its
    // own answer is short, and errno tells why.
    remuxel_test::FullDiskFileSystem disk(prefix, 50000);
    CLfsFile f;
    ASSERT_TRUE(f.open((prefix + "big").c_str(), CLfsFile::OPEN_WRITE | CLfsFile::OPEN_CREATE));
    const std::string big(100000, 'y');
    testing::internal::CaptureStdout();
    errno = 0;
    const int64_t put = f.write(big.data(), big.size());
    // Saved at once, because reading back the captured output could change errno.
    const int error = errno;
    EXPECT_EQ(countLines(testing::internal::GetCapturedStdout(), "fwrite get error"), 1);
    // Only "less than asked" is required: how much of the 100,000 bytes gets through depends on
    // how the stream splits the write.
    EXPECT_LT(put, int64_t(big.size()));
    EXPECT_EQ(error, ENOSPC) << std::strerror(error);

    // The system's own full device.
    CLfsFile device;
    // On Linux every write to this device fails with ENOSPC. Three bytes fit the stream's buffer,
    // so write answers 3 and the close is the first to find out.
    if (device.open("/dev/full", CLfsFile::OPEN_WRITE)) {
        EXPECT_EQ(device.write("abc", 3), 3);
        errno = 0;
        EXPECT_FALSE(device.close());
        EXPECT_EQ(errno, ENOSPC);
    }
}

TEST(CLfsFile, WriteOnReadOnlyStreamWritesNothing)
{
    remuxel_test::TempDir dir("rowrite");
    const std::string path = dir.file("ten");
    ASSERT_TRUE(writeFile(path, "0123456789"));
    CLfsFile f;
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ));
    testing::internal::CaptureStdout();
    // An open stream that cannot write answers 0 and logs it; -1 is the answer of a closed one.
    EXPECT_EQ(f.write("abc", 3), 0);
    EXPECT_EQ(countLines(testing::internal::GetCapturedStdout(), "fwrite get error"), 1);
    f.close();
    EXPECT_EQ(textOf(path), "0123456789");
}

TEST(CLfsFile, LinesAndAppendKeepThePositionTrue)
{
    remuxel_test::TempDir dir("lines");
    const std::string path = dir.file("lines");
    CLfsFile f;
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ_WRITE | CLfsFile::OPEN_CREATE));
    EXPECT_GE(f.puts("first\n"), 0);
    EXPECT_GE(f.puts("second\n"), 0);
    // 6 bytes and 7 bytes, line ends included.
    EXPECT_EQ(f.getPosition(), 13);
    // A line holding a zero byte: its text length is shorter than what was read.
    const char withZero[] = {'a', '\0', 'b', '\n'};
    EXPECT_EQ(f.write(withZero, 4), 4);
    EXPECT_EQ(f.write("tail", 4), 4);
    EXPECT_EQ(f.getLength(), 21);

    // The file now holds lines ending at 6, 13 and 17, and then "tail" up to 21.
    ASSERT_EQ(f.seek(0, 0), 0);
    char line[64];
    ASSERT_NE(f.gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "first\n");
    EXPECT_EQ(f.getPosition(), 6);
    ASSERT_NE(f.gets(line, sizeof line), nullptr);
    ASSERT_NE(f.gets(line, sizeof line), nullptr);
    // The third line is a, zero, b, line end. Taking its text length would add 1 and give 14; the
    // position must count all four bytes.
    EXPECT_EQ(f.getPosition(), 17);
    char rest[5] = {};
    EXPECT_EQ(f.read(rest, 4), 4);
    EXPECT_STREQ(rest, "tail");
    // No line is left, so the answer is null.
    EXPECT_EQ(f.gets(line, sizeof line), nullptr);
    // 2^31 is one more than fits the int that fgets takes as its size.
    EXPECT_EQ(f.gets(line, size_t(0x80000000u)), nullptr);
    f.close();

    // Appending writes land at the end wherever the position stood.
    ASSERT_TRUE(f.open(path.c_str(), CLfsFile::OPEN_READ_WRITE | CLfsFile::OPEN_CREATE | CLfsFile::OPEN_APPEND));
    EXPECT_EQ(f.getLength(), 21);
    // Puts the position at 3, away from the end. The puts that follows switches from reading to
    // writing, for which a C stream needs a positioning call in between; the caller makes none.
    ASSERT_EQ(f.read(rest, 3), 3);
    EXPECT_GE(f.puts("+end"), 0);
    // Not 3 + 4: the text went behind the 21 bytes, so both position and length are 25.
    EXPECT_EQ(f.getPosition(), 25);
    EXPECT_EQ(f.getLength(), 25);
    // Reading still follows the position in append mode: bytes 3 to 5 of "first\n".
    ASSERT_EQ(f.seek(3, 0), 3);
    ASSERT_EQ(f.read(rest, 3), 3);
    EXPECT_EQ(std::string(rest, 3), "st\n");
}

TEST(CLfsFile, LoadTable)
{
    remuxel_test::TempDir dir("load");
    const std::vector<uint8_t> data = remuxel_test::Rng(9).bytes(70000);
    ASSERT_TRUE(writeFile(dir.file("data"), data));
    ASSERT_TRUE(writeFile(dir.file("empty"), std::string()));

    CLfsFile f;
    const uint8_t* image = f.load(dir.file("data").c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image, image + data.size()), data);
    EXPECT_EQ(f.getLength(), int64_t(data.size()));
    // While an image is held the path is not considered, so asking for another file still answers
    // the first image. unload is needed before loading something else.
    EXPECT_EQ(f.load(dir.file("empty").c_str()), image) << "a loaded image is answered again";
    f.unload();
    EXPECT_FALSE(f.isOpen());

    // Null has two meanings here, an empty file and one that could not be opened, and isOpen tells
    // them apart. The failed load after it also shows that the empty file was closed.
    EXPECT_EQ(f.load(dir.file("empty").c_str()), nullptr);
    EXPECT_TRUE(f.isOpen()) << "an empty file stays open";
    EXPECT_EQ(f.load(dir.file("missing").c_str()), nullptr);
    EXPECT_FALSE(f.isOpen());
}

TEST(CLfsFile, VbufAndTransfer)
{
    remuxel_test::TempDir dir("vbuf");
    CLfsFile f;
    testing::internal::CaptureStdout();
    // There is no stream to set a buffer on before open; this is answered with false and a log
    // line.
    EXPECT_FALSE(f.setvbuf(nullptr, _IOFBF, 4096));
    EXPECT_EQ(countLines(testing::internal::GetCapturedStdout(), "file has not been opened"), 1);
    ASSERT_TRUE(f.open(dir.file("x").c_str(), CLfsFile::OPEN_WRITE));
    // Called straight after open, since C allows setvbuf only before other operations on the
    // stream.
    EXPECT_TRUE(f.setvbuf(nullptr, _IOFBF, 4096));
    EXPECT_FALSE(f.setvbuf(nullptr, 12345, 4096));
    EXPECT_EQ(f.transfer(0, 10), -1) << "the default file operations do not transfer";
    EXPECT_EQ(f.getPosition(), 0);
}

// Bad mode texts are refused before the file is touched: a mode that the stream
// layer would refuse must not have truncated or created anything.
TEST(FileDefaultOpt, RefusesUnknownModesWithoutTouchingTheFile)
{
    remuxel_test::TempDir dir("modes");
    const std::string path = dir.file("keep");
    ASSERT_TRUE(writeFile(path, "contents"));
    FileDefaultOpt& opt = FileDefaultOpt::instance();
    // Either the leading r, w or a is missing, or the letters after it do not go together. "wr"
    // and "wbt" matter most, because their leading w would truncate the file if it were acted on
    // before the rest was checked.
    for (const char* mode : {"wr", "+", "b", "x", "rw", "r+w", "e", "d", "wbt"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(opt.fopen(path.c_str(), mode), nullptr);
        EXPECT_EQ(textOf(path), "contents");
        // The mode text is part of the name, so each mode is tried on a file that does not exist
        // yet, and none may appear.
        EXPECT_EQ(opt.fopen(dir.file(std::string("new-") + mode).c_str(), mode), nullptr);
        EXPECT_NE(access(dir.file(std::string("new-") + mode).c_str(), F_OK), 0);
    }
    // Here d and e are accepted behind a valid "rb", though neither stands alone; e sets
    // close-on-exec.
    FILE* f = opt.fopen(path.c_str(), "rbde");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
    opt.fclose(f);
}

TEST(FileDefaultOptDeathTest, NullOrEmptyModeIsABrokenPrecondition)
{
    // In this style gtest starts the test program anew for the child, instead of going on in a
    // forked copy of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parentheses are escaped because the expected message is a regular expression.
    EXPECT_DEATH(FileDefaultOpt::instance().fopen("/tmp/x", nullptr), "assertion \\(mode != NULL\\)");
    EXPECT_DEATH(FileDefaultOpt::instance().fopen("/tmp/x", ""), "assertion \\(len > 0\\)");
}

TEST(FileDefaultOpt, ThirtyTwoBitPositionsRefuseWhatDoesNotFit)
{
    remuxel_test::TempDir dir("tell32");
    const std::string path = dir.file("big");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sparse again: 3 GiB is past 2^31 - 1, the largest position a signed 32-bit number holds.
    ASSERT_EQ(ftruncate(fd, 3 * kGiB), 0);
    ::close(fd);
    FileDefaultOpt& opt = FileDefaultOpt::instance();
    FILE* f = opt.fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(opt.fseek(f, 100, SEEK_SET), 0);
    EXPECT_EQ(opt.ftell(f), 100);
    // The offset 0 fits 32 bits although the place it leads to does not, so the seek itself
    // succeeds.
    EXPECT_EQ(opt.fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(opt.ftell(f), -1) << "3 GiB does not fit a 32-bit position";
    // The stream does stand at 3 GiB; only the 32-bit answer was refused, not cut to a wrong
    // number.
    EXPECT_EQ(opt.ftell64(f), 3 * kGiB);
    opt.fclose(f);
}

TEST(FileOperations, DirectoryTreesAndStatus)
{
    remuxel_test::TempDir dir("tree");
    const std::string root = dir.file("root");
    EXPECT_FALSE(CFile::makeDirectoryTree(""));
    EXPECT_FALSE(CFile::makeDirectoryTree(nullptr));
    // Makes all the missing levels in one call and accepts a slash at the end.
    ASSERT_TRUE(CLfsFile::makeDirectoryTree((root + "/a/b/c/").c_str()));
    // False does not always mean that the folder is missing: it is also the answer when nothing
    // had to be made.
    EXPECT_FALSE(CLfsFile::makeDirectoryTree((root + "/a/b/c").c_str())) << "it exists already";
    ASSERT_TRUE(writeFile(root + "/top.txt", "t"));
    ASSERT_TRUE(writeFile(root + "/a/b/c/deep.txt", "d"));
    ASSERT_TRUE(writeFile(root + "/a/.hidden", "h"));

    // A link to a folder outside the tree is removed, never followed.
    const std::string outside = dir.file("outside");
    ASSERT_TRUE(CFile::makeDirectory(outside.c_str()));
    ASSERT_TRUE(writeFile(outside + "/precious", "p"));
    // Following this link while removing the tree would delete the file outside it, which is
    // checked below.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/a/link").c_str()), 0);

    EXPECT_TRUE(CFile::removeDirectoryTree(root.c_str(), false));
    EXPECT_TRUE(CFile::access(root.c_str(), 0)) << "removeItself false keeps the folder";
    EXPECT_FALSE(CFile::access((root + "/a").c_str(), 0));
    EXPECT_EQ(textOf(outside + "/precious"), "p");

    ASSERT_TRUE(CLfsFile::makeDirectoryTree((root + "/x/y").c_str()));
    EXPECT_TRUE(CFile::removeDirectoryTree((root + "/*").c_str(), true));
    EXPECT_FALSE(CFile::access(root.c_str(), 0));
    EXPECT_FALSE(CFile::removeDirectoryTree(root.c_str(), true)) << "the path does not exist";

    // rename, remove, access, stat.
    const std::string a = dir.file("a"), b = dir.file("b");
    ASSERT_TRUE(writeFile(a, "12345"));
    EXPECT_TRUE(CFile::rename(a.c_str(), b.c_str()));
    // The first rename moved the file away, so there is no source left.
    EXPECT_FALSE(CFile::rename(a.c_str(), b.c_str()));
    FileInfo info;
    ASSERT_TRUE(CFile::stat(b.c_str(), &info));
    EXPECT_EQ(info.size, 5u);
    // The attributes carry the system's mode bits, from which the file type can be taken.
    EXPECT_EQ(info.attributes & S_IFMT, S_IFREG);
    // The name is the path as it was passed in, not just its last part.
    EXPECT_STREQ(info.name, b.c_str());
    // 4 asks for read permission; the 0 used above only asks whether the path exists.
    EXPECT_TRUE(CFile::access(b.c_str(), 4));
    EXPECT_TRUE(CFile::remove(b.c_str()));
    EXPECT_FALSE(CFile::remove(b.c_str()));
    EXPECT_FALSE(CFile::stat(b.c_str(), &info));
}

TEST(FileOperations, FreeSpaceAgreesWithStatF)
{
    remuxel_test::TempDir dir("statfs");
    uint64_t freeToCaller = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(CLfsFile::statFS(dir.path().c_str(), &freeToCaller, &total, &totalFree));
    // Block size, all blocks, free blocks and blocks free to ordinary users. The first is the unit
    // of the other three, so each count is multiplied by it.
    const remuxel_test::ProcessResult r = remuxel_test::runProcess({"stat", "-f", "-c", "%S %b %f %a", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    unsigned long long block = 0, blocks = 0, freeBlocks = 0, avail = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%llu %llu %llu %llu", &block, &blocks, &freeBlocks, &avail), 4);
    // The total does not move while other programs write, so it is compared exactly.
    EXPECT_EQ(total, blocks * block);
    // Other programs write while the test runs: the free counts may move a little.
    const double slack = 512.0 * 1024 * 1024;
    EXPECT_NEAR(double(totalFree), double(freeBlocks * block), slack);
    EXPECT_NEAR(double(freeToCaller), double(avail * block), slack);
    // File systems may keep some free blocks for the superuser, so the caller's share can be
    // smaller but not larger.
    EXPECT_LE(freeToCaller, totalFree);
    EXPECT_FALSE(CLfsFile::statFS(dir.file("missing/x").c_str(), &freeToCaller, &total, &totalFree));
}

TEST(FileSystemTable, PrefixesServeTheirPaths)
{
    using Tavemo::Baskel::registerFileSystem;
    using Tavemo::Baskel::resolveFileSystem;
    IFileSystem* const standard = &FileDefaultOpt::instance();
    // Registered before "/srv", which also matches its paths. Order decides, not length: the other
    // way round, "/srv" would serve "/srv/a/x" too.
    RecordingFileSystem first("/srv/a");
    RecordingFileSystem second("/srv");
    EXPECT_EQ(resolveFileSystem("/srv/a/x"), &first) << "the first registered prefix wins";
    EXPECT_EQ(resolveFileSystem("/srv/b"), &second);
    // A path shorter than each prefix matches none and falls back to the default operations, as
    // does null.
    EXPECT_EQ(resolveFileSystem("/sr"), standard);
    EXPECT_EQ(resolveFileSystem(nullptr), standard);

    // 31 entries; a registration into a full table is ignored.
    std::vector<std::unique_ptr<RecordingFileSystem>> more;
    // With the two above this makes 31, a full table. The slash at the end of each prefix keeps
    // "/more/2/" from serving "/more/28/x".
    for (int i = 0; i < 29; ++i)
        more.push_back(std::make_unique<RecordingFileSystem>("/more/" + std::to_string(i) + "/"));
    RecordingFileSystem ignored("/full");
    EXPECT_EQ(resolveFileSystem("/full/x"), standard);
    // The last one registered still got its place, so the table holds 31 and not fewer.
    EXPECT_EQ(resolveFileSystem("/more/28/x"), more.back().get());
    // Destroying these objects takes out their 29 entries.
    more.clear();
    registerFileSystem("/srv/a", nullptr);
    // With the earlier entry gone, the shorter prefix behind it serves the path.
    EXPECT_EQ(resolveFileSystem("/srv/a/x"), &second);
}
