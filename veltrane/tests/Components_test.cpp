// The components as the program sees them: the three published factories, and the
// StreamToStream and StreamToFile components made through the component registry and
// driven through their interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Baskel3/Error.h"
#include "CVTBuffer.h"
#include "ConvOutcome.h"
#include "Component/CComponentHelper.h"
#include "IFileToFile.h"
#include "Memory/CPacket.h"
#include "VeltraneTestSupport.h"

using namespace Tavemo::Veltrane;
using namespace veltrane_test;
using remuxel_test::TempDir;

namespace {

// Drives the components through their published interfaces and checks what a caller can observe:
// return values, the thread's last error, options read back and the bytes that come out. A
// StreamToStream run makes a component for a target name, pushes a transport stream with
// inputData, takes blocks with getOutput until it refuses, then sets the flush option and takes
// the rest. A StreamToFile run opens a path first and closes it at the end instead of taking
// blocks. The last error outlives the call that set it, so a test that must show it untouched sets
// it to 0 first. Expected bytes come from a second conversion of the same source, cut into pushes
// differently or sent down the other road.
const SourceRecipe kSource{"h264_aac", "libx264", "aac"};

std::vector<uint8_t> SourceBytes()
{
    const std::string path = TsSource(kSource);
    // ASSERT_FALSE needs a void function, so an empty path is only recorded as a failure here and
    // the caller still gets whatever the read returns.
    EXPECT_FALSE(path.empty());
    return remuxel_test::readFile(path);
}

TEST(Library, PublishesFactoriesAndTexts)
{
    Tavemo::Component::IClient* client = nullptr;
    // Holds only while nothing in the process has called initLibrary, so this check must run
    // before any test that does.
    EXPECT_EQ(Tavemo::Component::CComponentHelper::getComponentFactory(
                  "StreamToStream", Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client),
              nullptr)
        << "nothing is published before the start-up";
    initLibrary();
    // The second call must change nothing: the lookups below expect one working factory per name
    // after a repeated start-up.
    initLibrary();
    auto factory = [&client](const char* name) {
        return Tavemo::Component::CComponentHelper::getComponentFactory(
            name, Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client);
    };
    // Each name leads to a factory of its own interface, and of no other.
    const struct {
        const char* name;
        bool streamToStream, streamToFile, fileToFile;
    } published[] = {{"StreamToStream", true, false, false},
                     {"StreamToFile", false, true, false},
                     {"FileToFile", false, false, true}};
    for (const auto& p : published) {
        SCOPED_TRACE(p.name);
        Tavemo::Component::IFactoryUnknown* f = factory(p.name);
        // A missing factory ends the whole test here, because the lines below dereference the
        // pointer.
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->getClassID(), "Local");
        // The cast gives null for a factory of another interface, so comparing it with the flag
        // tests both directions: "StreamToFile" must pass the second cast and fail the first and
        // third.
        EXPECT_EQ(dynamic_cast<IStreamToStream::IFactory*>(f) != nullptr, p.streamToStream);
        EXPECT_EQ(dynamic_cast<IStreamToFile::IFactory*>(f) != nullptr, p.streamToFile);
        EXPECT_EQ(dynamic_cast<IFileToFile::IFactory*>(f) != nullptr, p.fileToFile);
    }
    EXPECT_EQ(factory("FileToStream"), nullptr);
    // Names are matched with their case: "filetofile" finds nothing although "FileToFile" does.
    EXPECT_EQ(factory("filetofile"), nullptr);
    // The FileToFile factory makes its component (its conversions: FileToFile_test).
    EXPECT_TRUE(MakeComponent<IFileToFile>("FileToFile", "UNKNOWN", "ts"));
    // The apostrophe in these texts is the typographic one and is compared byte for byte, so a
    // plain ASCII apostrophe would fail.
    EXPECT_EQ(Tavemo::Baskel::lookupErrorText(5), "Can’t Open File, seriously");
    EXPECT_EQ(Tavemo::Baskel::lookupErrorText(1), "Can’t Create Handle, seriously");
    EXPECT_EQ(Tavemo::Baskel::lookupErrorText(4), "Input Param Error, normal");
    EXPECT_EQ(Tavemo::Baskel::lookupErrorText(12), "Can’t Get Packet, skip");
    EXPECT_STREQ(getVersionText(), "1.3.31.43924");
    TComPtr<IStreamToStream> conv = MakeStreamToStream("ts");
    ASSERT_TRUE(conv);
    Tavemo::Baskel::CLibraryVersion v = conv->getVersion();
    EXPECT_STREQ(v.m_name, "Veltrane");
    // Packs three fields into one number, 1 * 10000 + 3 * 100 + 31 = 10331, which must agree with
    // the version text above. The build date is packed the same way: 2020 * 10000 + 3 * 100 + 17 =
    // 20200317.
    EXPECT_EQ(v.m_major * 10000 + v.m_minor * 100 + v.m_revision, 10331);
    EXPECT_EQ(v.m_build, 43924);
    EXPECT_EQ(v.m_buildDate.year * 10000 + v.m_buildDate.month * 100 + v.m_buildDate.day, 20200317);
}

TEST(StreamToStream, OutputOfAPushComesOutOnce)
{
    TComPtr<IStreamToStream> conv = MakeStreamToStream("ts");
    ASSERT_TRUE(conv);
    const std::vector<uint8_t> source = SourceBytes();
    Tavemo::Memory::TSharedPtr<IVeltraneData> block;
    // A transport packet has 188 bytes, so the first 100 cannot hold even one; the push is
    // accepted but leaves nothing to take.
    ASSERT_TRUE(conv->inputData(source.data(), 100));
    EXPECT_FALSE(conv->getOutput(block)) << "a push that completes no frame";
    // Goes on at byte 100, inside the first packet, so the converter has to join the two pushes to
    // read that packet.
    ASSERT_TRUE(conv->inputData(source.data() + 100, static_cast<int>(source.size() - 100)));
    ASSERT_TRUE(conv->getOutput(block));
    EXPECT_GT(block->getSize(), 0);
    // Transport stream output consists of whole 188-byte packets, so a remainder would mean a
    // block was cut inside one.
    EXPECT_EQ(block->getSize() % 188, 0);
    block.reset();
    EXPECT_FALSE(conv->getOutput(block));
    EXPECT_FALSE(conv->inputData(source.data(), 0));
    EXPECT_FALSE(conv->inputData(nullptr, 10));
    // The flush releases frames that the pushes left waiting; here they fit one block, so the
    // second getOutput after it is refused.
    ASSERT_TRUE(conv->setParam(kOptionFlush, 1));
    ASSERT_TRUE(conv->getOutput(block)) << "the frames held at the end come out with the flush";
    EXPECT_FALSE(conv->getOutput(block));
}

// Pictures of noise at a fine quantiser: about 90 KB each, video alone, so
// that the interleaving holds the last of them (megabytes) until the end.
std::string LargePictureSource()
{
    // Three seconds at 25 pictures a second give the 75 pictures that the tests below expect to
    // see converted.
    return remuxel_test::cachedFixture(
        "noise_qp10_320x240_3s.ts",
        {"-f", "lavfi", "-i", "nullsrc=size=320x240:rate=25:duration=3,geq=lum='random(1)*255':cb=128:cr=128",
         "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-f",
         "mpegts"});
}

// The output of a flush that releases many held pictures is handed on a
// megabyte or so at a time, each piece as getOutput takes the one before,
// instead of piling up in one buffer; the bytes are those of a flush taken
// in one piece (reading the outcome right after the flush finishes it).
TEST(StreamToStream, LongFlushHandsItsOutputOnInPieces)
{
    const std::vector<uint8_t> source = remuxel_test::readFile(LargePictureSource());
    // 75 pictures of about 90 KB come to more than 6 MB. A missing or much smaller fixture would
    // stop here instead of making the piece sizes below meaningless.
    ASSERT_GT(source.size(), 4000000u);
    for (const char* target : {"ts", "ps"}) {
        SCOPED_TRACE(target);
        std::vector<uint8_t> outputs[2];
        std::vector<int32_t> flushPieces[2];
        int64_t converted[2] = {0, 0};
        // Run 0 takes the flush piece by piece through getOutput. Run 1 reads the converted count
        // first, which finishes the flush and leaves its output as one block for comparison.
        for (int whole = 0; whole < 2; ++whole) {
            TComPtr<IStreamToStream> conv = MakeStreamToStream(target);
            ASSERT_TRUE(conv);
            for (size_t at = 0; at < source.size(); at += 102400) {
                ASSERT_TRUE(conv->inputData(source.data() + at, static_cast<int>(std::min<size_t>(102400, source.size() - at))));
                // Empties the output after each push, so that the sizes recorded further down
                // belong to the flush alone. The explicit operator-> yields the pointer whose
                // target Collect takes by reference.
                Collect(*conv.operator->(), outputs[whole]);
            }
            ASSERT_TRUE(conv->setParam(kOptionFlush, 1));
            if (whole)
                conv->getParam(kOptionFramesConverted, &converted[whole]);
            Tavemo::Memory::TSharedPtr<IVeltraneData> block;
            while (conv->getOutput(block)) {
                flushPieces[whole].push_back(block->getSize());
                outputs[whole].insert(outputs[whole].end(), block->getData(), block->getData() + block->getSize());
                block.reset();
            }
            // In the piecewise run the count may be read only after the last piece: reading it
            // earlier would finish the flush and join the pieces this run is meant to show.
            if (!whole)
                conv->getParam(kOptionFramesConverted, &converted[whole]);
        }
        EXPECT_EQ(converted[0], 75);
        EXPECT_EQ(converted[1], 75);
        EXPECT_TRUE(outputs[0] == outputs[1]) << "the same bytes, handed on in pieces or not";
        ASSERT_EQ(flushPieces[1].size(), 1u);
        // 3 << 19 is 1572864, one and a half times 1 << 20. As the piece limit below is 1048576 +
        // 200000 = 1248576, this much output cannot fit one piece, so the other run must hand on
        // at least two.
        EXPECT_GT(flushPieces[1][0], 3 << 19) << "megabytes of pictures were held until the end";
        EXPECT_GE(flushPieces[0].size(), 2u);
        for (int32_t piece : flushPieces[0])
            EXPECT_LT(piece, (1 << 20) + 200000) << "a megabyte and at most one picture";
    }
}

// A push that converts megabytes of pictures at once does not move what it
// has converted into ever larger memory: once a megabyte or more waits and
// the next picture does not fit behind it, what waits becomes a block of its
// own, handed on first, which stays valid while the caller keeps it. The
// bytes are those of a source pushed a block at a time.
TEST(StreamToStream, OutputOfALargePushIsNotMovedToGrow)
{
    const std::vector<uint8_t> source = remuxel_test::readFile(LargePictureSource());
    for (const char* target : {"ts", "ps"}) {
        SCOPED_TRACE(target);
        // The reference run: the same source in pushes of 102400 bytes, against which the single
        // large push is compared.
        const Conversion cut = ConvertBytes(source, target, 102400);
        ASSERT_EQ(cut.converted, 75);
        TComPtr<IStreamToStream> conv = MakeStreamToStream(target);
        ASSERT_TRUE(conv);
        ASSERT_TRUE(conv->inputData(source.data(), static_cast<int>(source.size())));
        Tavemo::Memory::TSharedPtr<IVeltraneData> first;
        ASSERT_TRUE(conv->getOutput(first));
        EXPECT_GE(first->getSize(), 1 << 20);
        // A copy of the block's bytes as they are now; the block itself stays held so that its
        // memory can be compared with this copy after further calls.
        const std::vector<uint8_t> firstBytes(first->getData(), first->getData() + first->getSize());
        std::vector<uint8_t> output = firstBytes;
        // Kept past the calls that follow, which convert and hand on more.
        Tavemo::Memory::TSharedPtr<IVeltraneData> rest;
        // Taken while the first block is still held, so handing on the rest must not depend on the
        // caller having released it.
        ASSERT_TRUE(conv->getOutput(rest)) << "the rest of the push, in the output buffer";
        output.insert(output.end(), rest->getData(), rest->getData() + rest->getSize());
        rest.reset();
        EXPECT_FALSE(conv->getOutput(rest));
        ASSERT_TRUE(conv->setParam(kOptionFlush, 1));
        Collect(*conv.operator->(), output);
        // Reads the first block's own memory again after the flush. Had the converter reused or
        // moved that memory, the bytes would differ from the copy.
        EXPECT_TRUE(std::equal(firstBytes.begin(), firstBytes.end(), first->getData()));
        first.reset();
        int64_t converted = 0;
        conv->getParam(kOptionFramesConverted, &converted);
        EXPECT_EQ(converted, 75);
        EXPECT_TRUE(output == cut.output) << "the same bytes as a push a block at a time";
    }
}

// The video packets' sizes ffprobe finds, file order.
std::vector<int64_t> PictureSizes(const std::string& path)
{
    // ffprobe writes the sizes as JSON strings, hence the conversion to numbers. An answer without
    // packets gives an empty list and a packet without a size counts as 0, so both show up in the
    // callers' count and size checks.
    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-select_streams", "v", "-show_entries", "packet=size", path});
    std::vector<int64_t> sizes;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        sizes.push_back(std::stoll(p.value("size", "0")));
    return sizes;
}

// 1080p pictures of two megabytes and more (a high bit rate, lossless
// here), larger than the reader's first frame buffer: each comes whole into
// every kind of target, at its size (the MP4 sample's length fields in place
// of start codes aside).
TEST(StreamToStream, PicturesOfMegabytesComeWhole)
{
    // 0.12 seconds at 25 pictures a second make the three pictures expected below.
    const std::string source = remuxel_test::cachedFixture(
        "noise_qp0_1080p_3.ts",
        {"-f", "lavfi", "-i", "nullsrc=size=1920x1080:rate=25:duration=0.12,geq=lum='96+random(1)*64':cb=128:cr=128",
         "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-f",
         "mpegts"});
    const std::vector<int64_t> want = PictureSizes(source);
    ASSERT_EQ(want.size(), 3u);
    // Dereferencing the minimum needs a list that is not empty, which the count check before it
    // ensures.
    ASSERT_GT(*std::min_element(want.begin(), want.end()), 2000000);
    TempDir dir("bigpictures");
    for (const char* target : {"ts", "ps", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const remuxel_test::ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<int64_t> got = PictureSizes(out);
        ASSERT_EQ(got.size(), want.size());
        // Sixteen bytes leave room for differences in framing only: the payload of one lost
        // transport packet, up to 184 bytes, would already exceed it.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 16) << "picture " << i;
    }
}

// The names lack a handle for different reasons. "MP464", "mp4" and "Ts" are no target names for
// this front end, while "ts_new" and "ps_new" do map to target types but still get no handle.
TEST(StreamToStream, TargetsWithoutHandle)
{
    for (const char* target : {"MP464", "mp4", "Ts", "ts_new", "ps_new"}) {
        SCOPED_TRACE(target);
        TComPtr<IStreamToStream> conv = MakeStreamToStream(target);
        ASSERT_TRUE(conv) << "the object exists without a handle";
        Tavemo::Baskel::setThreadError(0);
        const uint8_t data[4] = {0x47, 0, 0, 0};
        EXPECT_FALSE(conv->inputData(data, 4));
        // The refused push leaves the last error at 0, so a caller learns of the missing handle
        // from the return value alone.
        EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0);
        // An unknown option name is accepted even without a handle; the flush has to reach a
        // converter and is refused.
        EXPECT_TRUE(conv->setParam("anything", 1));
        EXPECT_FALSE(conv->setParam(kOptionFlush, 1));
    }
}

TEST(StreamToStream, ReservedSlotsAndArguments)
{
    TComPtr<IStreamToStream> conv = MakeStreamToStream("ps");
    ASSERT_TRUE(conv);
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->reserved11(nullptr, nullptr));
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0) << "its own reserved slots leave the last error alone";
    EXPECT_FALSE(conv->reserved16());
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0x10030010);
    // Cleared again so that the value read next was set by the second slot and not left over from
    // the first.
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->reserved36());
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0x10030010);
    EXPECT_TRUE(conv->setParam("not an option", 5));
    EXPECT_FALSE(conv->setParam(nullptr, 5));
    // A null pointer is refused even with a positive length; the same name with 16 real bytes is
    // accepted.
    EXPECT_FALSE(conv->setParamData("encryptkey_aes", nullptr, 4));
    EXPECT_TRUE(conv->setParamData("encryptkey_aes", "0123456789abcdef", 16));
    // A start value other than 0 shows whether the call wrote anything: a true result with 9 still
    // in place means the name was passed over.
    int64_t value = 9;
    EXPECT_TRUE(conv->getParam("not an option", &value));
    EXPECT_EQ(value, 9) << "names nobody answers leave the value";
    char buffer[4];
    unsigned length = 0;
    EXPECT_FALSE(conv->getParamData("package_rtp_custom_data", buffer, &length));
    EXPECT_FALSE(conv->attachPacketProc(PacketProc()));
    Tavemo::Memory::CPacket empty;
    EXPECT_FALSE(conv->inputPacket(empty));
}

TEST(StreamToStream, SourceThatYieldsNothingEndsInAnError)
{
    // The fixed seed makes the noise the same on every run, so a failure can be repeated.
    remuxel_test::Rng rng(7);
    const Conversion c = ConvertBytes(rng.bytes(300000), "ts", 102400);
    EXPECT_TRUE(c.output.empty());
    EXPECT_FALSE(c.flushed);
    // Error 4 is the one whose text is "Input Param Error, normal" in the first test; it comes
    // from the flush, as the noise gave no frame to convert.
    EXPECT_EQ(c.flushError, 4);
    EXPECT_EQ(c.converted, 0);
}

// Converted bytes that cannot be kept (memory runs out, or the buffer would
// pass its bound) end the conversion with the no-memory error: the push that
// lost them and every one after it is refused, the flush fails, and the
// verdict says the run failed for that reason, so no output short of them
// passes as a finished one.
TEST(StreamToStream, OutputThatCannotBeKeptEndsTheConversionOutOfMemory)
{
    // The ceiling is set through a static function and outlives any one component. The destructor
    // puts it back to 0 on every way out of a row, a failed ASSERT included, so that later rows
    // and tests are not limited by it.
    struct CeilingGuard {
        explicit CeilingGuard(uint64_t bytes) { CVTBuffer::SetCeilingForTest(bytes); }
        ~CeilingGuard() { CVTBuffer::SetCeilingForTest(0); }
    };
    const struct {
        const char* name;
        const char* target;
        bool largePictures;
        uint64_t ceiling;
    } rows[] = {
        // Not even the first block of output can be had.
        {"no first block, ts", "ts", false, 4096},
        {"no first block, mvq", "mvq", false, 4096},
        // Small frames fit; the first large picture does not.
        {"large picture, ts", "ts", true, 65536},
        {"large picture, ps", "ps", true, 65536},
    };
    const std::vector<uint8_t> small = SourceBytes();
    const std::vector<uint8_t> large = remuxel_test::readFile(LargePictureSource());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t>& source = row.largePictures ? large : small;
        TComPtr<IStreamToStream> conv = MakeStreamToStream(row.target);
        ASSERT_TRUE(conv);
        // Set once the component exists, so that the limit falls on the conversion and not on
        // making the object.
        CeilingGuard ceiling(row.ceiling);
        std::vector<uint8_t> output;
        int refused = 0;
        int firstError = 0;
        constexpr size_t kBlock = 32768;
        for (size_t at = 0; at < source.size(); at += kBlock) {
            const int n = static_cast<int>(std::min(kBlock, source.size() - at));
            // Cleared before each push, so that an error read after a refusal was set by that very
            // push.
            Tavemo::Baskel::setThreadError(0);
            if (!conv->inputData(source.data() + at, n)) {
                if (refused++ == 0)
                    firstError = Tavemo::Baskel::getThreadError();
                EXPECT_EQ(Tavemo::Baskel::getThreadError(), ConvErrorNoMemory) << "push at " << at;
            }
            // Takes what waits after each push, refused or not, so that the ceiling is not reached
            // merely because nobody emptied the output.
            Collect(*conv.operator->(), output);
        }
        EXPECT_EQ(firstError, ConvErrorNoMemory);
        // A single refusal could be followed by accepted pushes, which would leave a gap in the
        // output; more than one shows that the loss lasts.
        EXPECT_GT(refused, 1) << "the pushes after the loss are refused too";
        Tavemo::Baskel::setThreadError(0);
        EXPECT_FALSE(conv->setParam(kOptionFlush, 1));
        EXPECT_EQ(Tavemo::Baskel::getThreadError(), ConvErrorNoMemory);
        const ConvOutcome o = readConvOutcome(conv);
        EXPECT_EQ(o.verdict, ConvVerdictFailed);
        EXPECT_EQ(o.cause, ConvCauseError);
        EXPECT_EQ(o.error, ConvErrorNoMemory);
        // The verdict read straight through the option must agree with the one readConvOutcome
        // gathered.
        int64_t verdict = -1;
        conv->getParam(kOptionVerdict, &verdict);
        EXPECT_EQ(verdict, ConvVerdictFailed);
    }
}

// Follows the option through its states: -1 while nothing is pending, 5000 once set, and -1 again
// after a push that completes frames.
TEST(StreamToStream, TimestampBaseIsPendingUntilTheNextFrame)
{
    TComPtr<IStreamToStream> conv = MakeStreamToStream("ts");
    ASSERT_TRUE(conv);
    int64_t value = 0;
    EXPECT_TRUE(conv->getParam("package_ts_timestamp_base", &value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(conv->setParam("package_ts_timestamp_base", 5000));
    EXPECT_TRUE(conv->getParam("package_ts_timestamp_base", &value));
    EXPECT_EQ(value, 5000);
    const std::vector<uint8_t> source = SourceBytes();
    ASSERT_TRUE(conv->inputData(source.data(), static_cast<int>(source.size())));
    EXPECT_TRUE(conv->getParam("package_ts_timestamp_base", &value));
    EXPECT_EQ(value, -1) << "handed to the packager with the first frame";
}

// Points the cache folder at a temporary directory of the test's own, so that debug copies land
// there. The directory is a member and so exists before SetUp runs and until after TearDown.
class WriteEnableTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", m_cache.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    TempDir m_cache{"cache"};
};

TEST_P(WriteEnableTest, DebugCopyInTheCacheFolderEqualsTheOutput)
{
    const std::string target = GetParam();
    const std::vector<uint8_t> source = SourceBytes();
    const Conversion off = ConvertBytes(source, target.c_str(), 102400, {{"write_enable", 2}});
    // Must be checked before the run with the value 1, which creates the folder.
    EXPECT_FALSE(std::filesystem::exists(m_cache.file("remuxel"))) << "any value but 1 leaves it off";
    const Conversion on = ConvertBytes(source, target.c_str(), 102400, {{"write_enable", 1}});
    EXPECT_EQ(on.output, off.output);
    // For "ts" this is remuxel/ts-output.ts inside the cache folder.
    const std::string copy = m_cache.file("remuxel/" + target + "-output." + target);
    EXPECT_EQ(remuxel_test::readFile(copy), on.output);
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteEnableTest, ::testing::Values("ts", "ps"));

TEST(StreamToFile, OpenPushClose)
{
    TempDir dir("s2f");
    const std::vector<uint8_t> source = SourceBytes();
    TComPtr<IStreamToFile> conv = MakeStreamToFile("ts");
    ASSERT_TRUE(conv);
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->inputData(source.data(), 100)) << "nothing is open";
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0);
    EXPECT_FALSE(conv->openToFile((dir.path() + "/missing/out.ts").c_str()));
    // Error 5 is the "Can’t Open File" one. The failed open leaves the object usable: the next
    // open, with a folder that exists, succeeds.
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 5);
    const std::string out = dir.file("out.ts");
    ASSERT_TRUE(conv->openToFile(out.c_str()));
    EXPECT_FALSE(conv->openToFile(out.c_str())) << "an open object keeps its handle";
    for (size_t at = 0; at < source.size(); at += 102400)
        EXPECT_TRUE(conv->inputData(source.data() + at, static_cast<int>(std::min<size_t>(102400, source.size() - at))));
    Tavemo::Memory::TSharedPtr<IVeltraneData> header;
    Tavemo::Component::PropertyMap values;
    EXPECT_FALSE(conv->getHeader(header, values)) << "only MP4 targets have a header";
    EXPECT_TRUE(conv->close());
    // Closing again is allowed and also answers true.
    EXPECT_TRUE(conv->close());
    // Starts at -1 so that the 0 expected below must have been written by the call. The counters
    // stay readable after the close.
    int64_t count = -1;
    EXPECT_TRUE(conv->getParam("filecount", &count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(conv->getParam(kOptionFramesConverted, &count));
    EXPECT_GT(count, 0);
    EXPECT_TRUE(conv->getParam(kOptionFramesSkipped, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(conv->inputData(source.data(), 100)) << "closed";

    // The file equals what the stream road hands out, finished the same way.
    const Conversion stream = ConvertBytes(source, "ts", 102400);
    EXPECT_EQ(remuxel_test::readFile(out), stream.output);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

TEST(StreamToFile, OptionsAndSlots)
{
    TComPtr<IStreamToFile> conv = MakeStreamToFile("ts");
    ASSERT_TRUE(conv);
    EXPECT_FALSE(conv->setParam("convertmode", 2));
    EXPECT_TRUE(conv->setParam("convertmode", 1));
    EXPECT_TRUE(conv->setParam("convertratereset", 0));
    EXPECT_FALSE(conv->setParam("convertratereset", -1));
    EXPECT_TRUE(conv->setParam("preheaderlen", 4096));
    EXPECT_TRUE(conv->setParam("not an option", 1));
    // A length of 0 is refused although the pointer is valid.
    EXPECT_FALSE(conv->setParamData("encryptkey_aes", "k", 0));
    EXPECT_TRUE(conv->setParamData("encryptkey_aes", "0123456789abcdef", 16));
    EXPECT_FALSE(conv->setParamData("package_rtp_custom_data", "abc", 3));
    int64_t value = 5;
    EXPECT_TRUE(conv->getParam("filecount", &value));
    EXPECT_EQ(value, 0);
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->reserved15());
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0x10030010);
    EXPECT_FALSE(conv->attachStatusProc(StatusProc()));
}

TEST(StreamToFile, TargetsWithoutConverterRefuseTheOpen)
{
    TempDir dir("s2f");
    // "gdps" and "cdjfts" are target names for StreamToStream only, and "Mp4" is no target name in
    // this spelling. The object is made all the same, and the open is where the refusal shows.
    for (const char* target : {"gdps", "cdjfts", "Mp4"}) {
        SCOPED_TRACE(target);
        TComPtr<IStreamToFile> conv = MakeStreamToFile(target);
        ASSERT_TRUE(conv);
        EXPECT_FALSE(conv->openToFile(dir.file("out").c_str()));
        EXPECT_EQ(Tavemo::Baskel::getThreadError(), 2);
    }
}

TEST(StreamToFile, ShortWriteIsReported)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::vector<uint8_t> source = SourceBytes();
    for (const char* target : {"ts", "ps", "mvq"}) {
        SCOPED_TRACE(target);
        TComPtr<IStreamToFile> conv = MakeStreamToFile(target);
        ASSERT_TRUE(conv);
        // On Linux this device can be opened but fails every write for lack of space, so the error
        // has to surface in the push.
        ASSERT_TRUE(conv->openToFile("/dev/full"));
        EXPECT_FALSE(conv->inputData(source.data(), static_cast<int>(source.size())));
        EXPECT_EQ(Tavemo::Baskel::getThreadError(), 7);
        int64_t skipped = 0;
        // The result of the close is not judged. The count read after it must show that the frames
        // that could not be written are reported as skipped.
        conv->close();
        conv->getParam(kOptionFramesSkipped, &skipped);
        EXPECT_GT(skipped, 0);
    }
}

}  // namespace
