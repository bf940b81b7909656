// Packaging components: published by SV_InitModule and made through the
// component registry; for every format name they hand out the same bytes
// as the C interface does for the kind behind the name (every block, in
// order, the stream headers included); the frame properties, the RTP
// settings by name, the packet modes and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Baskel3/Error.h"
#include "FullDiskFileSystem.h"
#include "Component/CComponentHelper.h"
#include "Component/ClassID.h"
#include "Component/ServerInfo.h"
#include "Component/TComPtr.h"
#include "IFilePackage.h"
#include "ISorvane.h"
#include "Memory/CPacket.h"
#include "PatchingTestSupport.h"
#include "RtpTestSupport.h"
#include "SVComponentFrame.h"
#include "SVTime.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using Tavemo::Baskel::getThreadError;
using Tavemo::Baskel::setThreadError;
using Tavemo::Component::CComponentHelper;
using Tavemo::Component::IClient;
using Tavemo::Component::PropertyMap;
using Tavemo::Component::TComPtr;
using Tavemo::Memory::CPacket;
using Tavemo::Memory::TSharedPtr;
using Tavemo::Sorvane::IFilePackage;
using Tavemo::Sorvane::ISorvane;
using Tavemo::Sorvane::ISorvaneData;

namespace {

// A constant second: two packagers run one after the other in a test read the same time, so a time
// written into their output cannot make the bytes differ.
int64_t FixedClock() { return 1700000000; }

// Holds the fixed clock for one scope. The destructor puts nullptr back even when an ASSERT
// returns early, so later tests do not inherit the constant. Declare it before the first packager
// of a comparison is made.
struct ClockFixer {
    ClockFixer() { Tavemo::Sorvane::SetClockForTest(&FixedClock); }
    ~ClockFixer() { Tavemo::Sorvane::SetClockForTest(nullptr); }
};

// Takes the way a client of the registry takes: publish the module, look up the factory by
// interface name, create the object for the format name, then complete it. SV_InitModule may run
// again on each call, as PublishedOnceWithTheirVersion checks. A missing factory gives an empty
// pointer.
TComPtr<ISorvane> MakeSorvane(const char* name)
{
    SV_InitModule();
    IClient* client = nullptr;
    // The registry hands out a general factory pointer. The cast turns a factory of another type
    // into null, so the one check below covers both a missing and a wrong factory.
    auto* factory = dynamic_cast<ISorvane::IFactory*>(CComponentHelper::getComponentFactory(
        "Sorvane", Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return one; the explicit test that follows does the leaving.
    EXPECT_NE(factory, nullptr);
    if (!factory)
        return TComPtr<ISorvane>();
    return TComPtr<ISorvane>(dynamic_cast<ISorvane*>(CComponentHelper::completeObject(factory->create(name))), client);
}

// The same steps as MakeSorvane under the other interface name. An unknown format name still
// yields a component here; it is the component's own calls that refuse.
TComPtr<IFilePackage> MakeFilePackage(const char* name)
{
    SV_InitModule();
    IClient* client = nullptr;
    auto* factory = dynamic_cast<IFilePackage::IFactory*>(CComponentHelper::getComponentFactory(
        "FilePackage", Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client));
    EXPECT_NE(factory, nullptr);
    if (!factory)
        return TComPtr<IFilePackage>();
    return TComPtr<IFilePackage>(dynamic_cast<IFilePackage*>(CComponentHelper::completeObject(factory->create(name))),
                                 client);
}

// ----------------------------------------------------------------- fixtures

struct TestFrame {
    std::vector<uint8_t> bytes;
    bool video = true;
    bool key = false;
    // Milliseconds. Frames() starts both tracks at 1, not 0.
    uint32_t timestamp = 0;
};

enum class Media { VideoAndAac, VideoOnly, AlawOnly };

// H.264 pictures at 25 fps (a key picture every 6) and 48 kHz AAC, interleaved by time.
const std::vector<TestFrame>& Frames(Media media)
{
    // One list per kind of media, made by ffmpeg on first use and kept until the process ends, so
    // the tests can hold references into it. A list that stayed empty, for instance because ffmpeg
    // failed, is tried again on the next call.
    static std::vector<TestFrame> av, video, alaw;
    std::vector<TestFrame>& out = media == Media::VideoAndAac ? av : media == Media::VideoOnly ? video : alaw;
    if (!out.empty())
        return out;
    remuxel_test::TempDir dir("comp");
    if (media == Media::AlawOnly) {
        EXPECT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.5",
                                          "-c:a", "pcm_alaw", "-f", "alaw", dir.file("a.alaw")}));
        std::vector<uint8_t> raw = remuxel_test::readFile(dir.file("a.alaw"));
        // At 8000 one-byte samples a second, 320 bytes last 40 ms, and at / 8 is the time in
        // milliseconds: the second frame starts at byte 320 and is stamped 41. A tail shorter than
        // 320 bytes is dropped, so half a second (4000 bytes) gives 12 frames.
        for (size_t at = 0; at + 320 <= raw.size(); at += 320)
            out.push_back({std::vector<uint8_t>(raw.begin() + static_cast<long>(at),
                                                raw.begin() + static_cast<long>(at + 320)),
                           false, false, static_cast<uint32_t>(at / 8 + 1)});
        return out;
    }
    // No B-frames (-bf 0), so the order in the stream is the order of display and a picture's
    // stamp can be counted from its index.
    EXPECT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "15", "-c:v",
                                      "libx264", "-bf", "0", "-g", "6", "-pix_fmt", "yuv420p", dir.file("v.h264")}));
    std::vector<sorvane_test::EsFrame> pictures = sorvane_test::CutFrames(dir.file("v.h264"));
    std::vector<sorvane_test::EsFrame> aac;
    if (media == Media::VideoAndAac) {
        EXPECT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.6",
                                          "-c:a", "aac", "-ac", "1", "-f", "adts", dir.file("a.aac")}));
        aac = sorvane_test::CutFrames(dir.file("a.aac"));
    }
    size_t v = 0, a = 0;
    while (v < pictures.size() || a < aac.size()) {
        // Compares v * 40 ms with a * 1024 / 48 ms, multiplied out by 48 to avoid rounding. Equal
        // times go to the video, so a picture comes first. Then 1920 is above 0 and 1024 but not
        // above 2048, so two audio frames precede the second picture. Once one track has run out,
        // the other is taken to its end.
        const bool takeVideo = a >= aac.size() || (v < pictures.size() && v * 40 * 48 <= a * 1024);
        if (takeVideo) {
            out.push_back({pictures[v].bytes, true, pictures[v].key, static_cast<uint32_t>(v * 40 + 1)});
            ++v;
        } else {
            // The division is made on the running total, so the lost fraction does not add up: the
            // stamps run 1, 22, 43.
            out.push_back({aac[a].bytes, false, false, static_cast<uint32_t>(a * 1024 / 48 + 1)});
            ++a;
        }
    }
    return out;
}

// Describes a frame in the C interface's codes: sub type 0 for a key picture or audio, 1 for other
// pictures. audioCodec is 26 for the AAC frames and 14 for the A-law ones; a value other than 26
// gets the 8 kHz, 8-bit figures. It must describe the same frame as Properties(), or the byte
// comparisons fail for a reason outside the packagers.
SVFrameInfo Record(const TestFrame& f, int32_t audioCodec)
{
    SVFrameInfo r = sorvane_test::MakeFrame(f.video ? SV_FRAME_VIDEO : SV_FRAME_AUDIO, f.video && !f.key ? 1 : 0,
                                            f.video ? 2 : audioCodec, f.bytes, f.timestamp);
    if (f.video) {
        r.width = 320;
        r.height = 240;
        r.frame_rate = 25;
    } else {
        r.samplespersec = audioCodec == 26 ? 48000 : 8000;
        r.bitspersample = audioCodec == 26 ? 16 : 8;
        r.channels = 1;
    }
    return r;
}

// The same frame in the components' property names and codes.
PropertyMap Properties(const TestFrame& f, int32_t audioCodec)
{
    PropertyMap p;
    p["frametype"] = f.video ? 'V' : 'A';
    // The components count sub types differently: 1 stands where Record() has 0, and 2 where it
    // has 1.
    p["framesubtype"] = f.video && !f.key ? 2 : 1;
    // H.264 is 2 in both sets of codes, but the audio codes differ: 33 here becomes 26 inside, as
    // the code table in FrameProperties checks, and 28 goes with Record()'s 14.
    p["encodetype"] = f.video ? 2 : audioCodec == 26 ? 33 : 28;
    p["timestamp"] = f.timestamp;
    if (f.video) {
        p["width"] = 320;
        p["height"] = 240;
        p["rate"] = 25;
    } else {
        p["samplespersec"] = audioCodec == 26 ? 48000 : 8000;
        p["bitspersample"] = audioCodec == 26 ? 16 : 8;
        p["channels"] = 1;
    }
    return p;
}

// ------------------------------------------------------------ same bytes

// Destroys a handle however the test leaves.
struct HandleGuard {
    // May be null, in which case nothing is destroyed. The tests declare the guard after the sink
    // or receiver, so the handle goes first and the object its callback points to is still alive
    // at that moment.
    SVHandle h;
    ~HandleGuard()
    {
        if (h)
            SV_DestroyHandle(h);
    }
};

// Collects the C interface's output block by block. Output is static because the interface takes a
// plain function pointer; the object itself travels through the user pointer of the creation
// parameters.
struct BlockSink {
    std::vector<std::vector<uint8_t>> blocks;
    static int32_t Output(const SVOutputData* b, void* user)
    {
        // The bytes are copied, so nothing depends on how long the writer keeps its buffer after
        // the callback returns.
        static_cast<BlockSink*>(user)->blocks.emplace_back(b->data, b->data + b->length);
        return 0;
    }
};

// A component's format name, the C interface's kind that must give the same blocks, and the frames
// fed to both.
struct StreamCase {
    const char* name;
    SVPackageType kind;
    Media media;
};

class StreamComponent : public ::testing::TestWithParam<StreamCase> {};

// Feeds the same frames to a C handle and to a component and compares block by block, so a
// difference in how the output is cut up fails as well as a difference in its bytes.
TEST_P(StreamComponent, HandsOutEveryBlockOfTheCInterface)
{
    const StreamCase& c = GetParam();
    ClockFixer clock;
    const std::vector<TestFrame>& frames = Frames(c.media);
    ASSERT_FALSE(frames.empty());

    // The C interface, one callback block at a time.
    BlockSink sink;
    SVCreateParam param{};
    param.size = sizeof param;
    param.user = &sink;
    param.output = &BlockSink::Output;
    SVHandle h = SV_CreateHandle(c.kind, &param);
    ASSERT_NE(h, nullptr);
    HandleGuard guard{h};
    SV_CreateHeader(h, nullptr);
    // RTP carries the SSRC in each packet header, so both sides get the same one. The settings are
    // read first and written back whole, which leaves the others at the values the handle already
    // had.
    if (c.kind == SV_PACKAGE_RTP) {
        SVRtpParam rtp{};
        uint32_t size = sizeof rtp;
        ASSERT_EQ(SV_GetParam(h, 0, &rtp, &size), SV_OK);
        rtp.rtp_ssrc = 0x01020304;
        ASSERT_EQ(SV_SetParam(h, 0, &rtp, sizeof rtp), SV_OK);
    }
    for (const TestFrame& f : frames) {
        SVFrameInfo r = Record(f, 26);
        ASSERT_EQ(SV_InputFrame(h, &r), SV_OK);
    }
    ASSERT_FALSE(sink.blocks.empty());

    // The component, emptied with getOutput after every frame.
    TComPtr<ISorvane> packager = MakeSorvane(c.name);
    ASSERT_TRUE(packager);
    if (c.kind == SV_PACKAGE_RTP) {
        ASSERT_TRUE(packager->setParam("rtp_ssrc", 0x01020304));
    }
    std::vector<std::vector<uint8_t>> got;
    // Empties the component's queue. getOutput also returns false on a failure, so the error code
    // is checked after the loop: 163 means there was nothing left to take.
    auto drain = [&] {
        TSharedPtr<ISorvaneData> block;
        while (packager->getOutput(block)) {
            got.emplace_back(block->getData(), block->getData() + block->getSize());
            block.reset();
        }
        EXPECT_EQ(getThreadError(), 163);
    };
    // Takes whatever is ready before the first frame, such as a stream header. With nothing
    // waiting, the first getOutput must still report 163.
    drain();
    for (const TestFrame& f : frames) {
        PropertyMap props = Properties(f, 26);
        ASSERT_TRUE(packager->inputFrame(f.bytes.data(), static_cast<int32_t>(f.bytes.size()), props))
            << getThreadError();
        drain();
    }
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), sink.blocks.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], sink.blocks[i]) << "block " << i;
}

// The names mix upper and lower case on purpose of the lookup, which has to accept both. They also
// become the test names, so they must be unique within the list and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, StreamComponent,
                         ::testing::Values(StreamCase{"ts", SV_PACKAGE_TS, Media::VideoAndAac},
                                           StreamCase{"PS", SV_PACKAGE_PS, Media::VideoAndAac},
                                           StreamCase{"qxps", SV_PACKAGE_QXPS, Media::VideoAndAac},
                                           StreamCase{"GAYSPS", SV_PACKAGE_GAYSPS, Media::VideoOnly},
                                           StreamCase{"gdps", SV_PACKAGE_GDPS, Media::VideoOnly},
                                           StreamCase{"mvq", SV_PACKAGE_MVQ, Media::VideoAndAac},
                                           StreamCase{"flv", SV_PACKAGE_FLV_STREAM, Media::VideoAndAac},
                                           StreamCase{"ASF", SV_PACKAGE_ASF_STREAM, Media::VideoAndAac},
                                           StreamCase{"rtp", SV_PACKAGE_RTP, Media::VideoOnly}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Two names may share a kind: mp4 and 3GP must both give the bytes of SV_PACKAGE_MP4.
struct FileCase {
    const char* name;
    SVPackageType kind;  // the C interface's kind with the same output
    Media media;
};

class FileComponent : public ::testing::TestWithParam<FileCase> {};

// A block as the data callback receives it, with the place in the file where it belongs.
struct PlacedBlock {
    int64_t offset;
    int64_t type;
    std::vector<uint8_t> bytes;
};

struct ProcSink {
    std::vector<PlacedBlock> blocks;
    // Bound to its object through SorvaneDataProc. The block's place comes in the properties and
    // its content in data, which is copied out before returning.
    void OnData(PropertyMap& props, ISorvaneData& data)
    {
        blocks.push_back({props["fileoffset"], props["offsettype"],
                          std::vector<uint8_t>(data.getData(), data.getData() + data.getSize())});
    }
};

// Uses the C interface's image as the reference for three component runs: through a callback, into
// a file, and onto a disk that is too small.
TEST_P(FileComponent, WritesTheFileOfTheCInterface)
{
    const FileCase& c = GetParam();
    ClockFixer clock;
    const int32_t audioCodec = c.media == Media::AlawOnly ? 14 : 26;
    const std::vector<TestFrame>& frames = Frames(c.media);
    ASSERT_FALSE(frames.empty());

    patch_test::ImageReceiver receiver;
    SVCreateParam param = receiver.Param();
    SVHandle h = SV_CreateHandle(c.kind, &param);
    ASSERT_NE(h, nullptr);
    HandleGuard guard{h};
    ASSERT_EQ(SV_CreateHeader(h, nullptr), SV_OK);
    for (const TestFrame& f : frames) {
        SVFrameInfo r = Record(f, audioCodec);
        ASSERT_EQ(SV_InputFrame(h, &r), SV_OK);
    }
    // The reference is complete only after the trailer, so the comparisons must come after this
    // call; on the component side close() takes its place.
    ASSERT_EQ(SV_CreateTailer(h), SV_OK);

    // Through a data callback: the same blocks at the same offsets.
    {
        TComPtr<IFilePackage> file = MakeFilePackage(c.name);
        ASSERT_TRUE(file);
        ProcSink sink;
        ASSERT_TRUE(file->openToProc(Tavemo::Sorvane::SorvaneDataProc(&ProcSink::OnData, &sink)));
        for (const TestFrame& f : frames) {
            PropertyMap props = Properties(f, audioCodec);
            ASSERT_TRUE(file->inputFrame(f.bytes.data(), static_cast<int32_t>(f.bytes.size()), props));
        }
        ASSERT_TRUE(file->close());
        ASSERT_EQ(sink.blocks.size(), receiver.blocks.size());
        // Only place and size are compared here; the contents are compared through the whole file
        // further down.
        for (size_t i = 0; i < sink.blocks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sink.blocks[i].type, 0);
            EXPECT_EQ(sink.blocks[i].offset, receiver.blocks[i].offset);
            EXPECT_EQ(sink.blocks[i].bytes.size(), receiver.blocks[i].length);
        }
    }
    // Into a file of its own: the same file.
    remuxel_test::TempDir dir("compfile");
    const std::string path = dir.file("out.bin");
    TComPtr<IFilePackage> file = MakeFilePackage(c.name);
    ASSERT_TRUE(file->openToFile(path.c_str()));
    for (const TestFrame& f : frames) {
        PropertyMap props = Properties(f, audioCodec);
        ASSERT_TRUE(file->inputFrame(f.bytes.data(), static_cast<int32_t>(f.bytes.size()), props));
    }
    ASSERT_TRUE(file->close());
    EXPECT_EQ(remuxel_test::readFile(path), receiver.image);

    // On a disk that fills one byte before the end the file is not whole,
    // and the close says so.
    const std::string disk = dir.file("disk/");
    ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
    // Room for exactly one byte less than the whole file: an image of 1000 bytes would get 999. It
    // applies to paths under the given directory, so the reference and the file written above are
    // unaffected.
    remuxel_test::FullDiskFileSystem full(disk, static_cast<int64_t>(receiver.image.size()) - 1);
    TComPtr<IFilePackage> cut = MakeFilePackage(c.name);
    ASSERT_TRUE(cut->openToFile((disk + "out.bin").c_str()));
    for (const TestFrame& f : frames) {
        PropertyMap props = Properties(f, audioCodec);
        // The result is ignored because the disk may fill during any frame or not until the close;
        // what counts is the verdict of close().
        cut->inputFrame(f.bytes.data(), static_cast<int32_t>(f.bytes.size()), props);
    }
    // Clears what a failed frame may have left, so the code read below was set by close() itself.
    setThreadError(0);
    EXPECT_FALSE(cut->close());
    EXPECT_NE(getThreadError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, FileComponent,
                         ::testing::Values(FileCase{"MKV", SV_PACKAGE_MKV, Media::VideoAndAac},
                                           FileCase{"mp4", SV_PACKAGE_MP4, Media::VideoAndAac},
                                           FileCase{"3GP", SV_PACKAGE_MP4, Media::VideoAndAac},
                                           FileCase{"mov64", SV_PACKAGE_MOV_64, Media::VideoAndAac},
                                           FileCase{"AVI", SV_PACKAGE_AVI, Media::VideoAndAac},
                                           FileCase{"flv", SV_PACKAGE_FLV, Media::VideoAndAac},
                                           FileCase{"asf", SV_PACKAGE_ASF, Media::VideoAndAac},
                                           FileCase{"WAV", SV_PACKAGE_WAV, Media::AlawOnly}),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- behaviour

TEST(Components, PublishedOnceWithTheirVersion)
{
    // Publishing twice must leave both factories available, since each Make function publishes
    // again.
    SV_InitModule();
    SV_InitModule();
    for (const char* iid : {"Sorvane", "FilePackage"}) {
        SCOPED_TRACE(iid);
        IClient* client = nullptr;
        Tavemo::Component::IFactoryUnknown* f = CComponentHelper::getComponentFactory(
            iid, Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->getClassID(), "Local");
        EXPECT_EQ(client, nullptr);
    }
    TComPtr<ISorvane> s = MakeSorvane("ts");
    Tavemo::Baskel::CLibraryVersion v = s->getVersion();
    // These numbers are fixed expectations: a change of the component's version has to be made
    // here too.
    EXPECT_STREQ(v.m_name, "Sorvane");
    EXPECT_EQ(v.m_major, 1);
    EXPECT_EQ(v.m_minor, 3);
    EXPECT_EQ(v.m_revision, 33);
    EXPECT_EQ(v.m_build, 43796);
    EXPECT_EQ(v.m_buildDate.year, 2020);
    EXPECT_EQ(v.m_buildDate.month, 3);
    EXPECT_EQ(v.m_buildDate.day, 16);
}

// One picture comes out as one block of whole transport packets: 188 bytes each, beginning with
// the sync byte 0x47. A second request finds the queue empty and says so with 163.
TEST(Components, TransportStreamBlockThenNothing)
{
    const std::vector<TestFrame>& frames = Frames(Media::VideoOnly);
    TComPtr<ISorvane> ts = MakeSorvane("TS");
    PropertyMap props = Properties(frames[0], 26);
    ASSERT_TRUE(ts->inputFrame(frames[0].bytes.data(), static_cast<int32_t>(frames[0].bytes.size()), props));
    TSharedPtr<ISorvaneData> block;
    ASSERT_TRUE(ts->getOutput(block));
    EXPECT_GT(block->getSize(), 0);
    EXPECT_EQ(block->getSize() % 188, 0);
    EXPECT_EQ(block->getData()[0], 0x47);
    setThreadError(0);
    EXPECT_FALSE(ts->getOutput(block));
    EXPECT_EQ(getThreadError(), 163);
}

// The factory does not refuse a name it cannot serve; it returns a component whose calls fail with
// error 1. Callers therefore cannot take a non-null component as proof that the format is
// supported.
TEST(Components, UnknownNamesLeaveAComponentWithoutPackager)
{
    const std::vector<uint8_t> bytes(10, 1);
    PropertyMap props;
    TComPtr<ISorvane> s = MakeSorvane("mp4");  // a file format, not a stream one
    ASSERT_TRUE(s);
    setThreadError(0);
    EXPECT_FALSE(s->inputFrame(bytes.data(), 10, props));
    EXPECT_EQ(getThreadError(), 1);
    EXPECT_FALSE(s->setParam("rtp_ssrc", 5));
    EXPECT_EQ(getThreadError(), 1);
    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    EXPECT_FALSE(s->getCapacity(0, &list, &count));
    EXPECT_EQ(getThreadError(), 1);

    TComPtr<IFilePackage> f = MakeFilePackage("ts");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->openToFile("/tmp/never-written"));
    EXPECT_EQ(getThreadError(), 1);
    EXPECT_FALSE(f->close());
    EXPECT_EQ(getThreadError(), 1);
}

TEST(Components, ParametersOfNonRtpPackagersChangeNothing)
{
    TComPtr<ISorvane> ts = MakeSorvane("ts");
    EXPECT_TRUE(ts->setParam("rtp_ssrc", 5));
    // A value no setting was given: still finding 77 after a successful getParam shows that the
    // call succeeds without writing.
    int64_t v = 77;
    EXPECT_TRUE(ts->getParam("rtp_ssrc", &v));
    EXPECT_EQ(v, 77);
    const std::vector<uint8_t> key(16, 0x11);
    EXPECT_TRUE(ts->setParamData("encrypt", key.data(), 16));
    TComPtr<ISorvane> mvq = MakeSorvane("MVQ");
    EXPECT_TRUE(mvq->setParamData("encrypt", key.data(), 16));
    setThreadError(0);
    // That the length is refused at all shows the upper-case name was recognised as the same
    // parameter.
    EXPECT_FALSE(mvq->setParamData("ENCRYPT", key.data(), 15)) << "not a key length";
    EXPECT_EQ(getThreadError(), 3);
    // Reserved slots.
    setThreadError(0);
    EXPECT_FALSE(ts->reserved14());
    EXPECT_EQ(getThreadError(), 0x10030010);
    TComPtr<IFilePackage> f = MakeFilePackage("mkv");
    EXPECT_FALSE(f->reserved36());
    EXPECT_EQ(getThreadError(), 0x10030010);
}

TEST(Components, RtpSettingsByName)
{
    TComPtr<ISorvane> rtp = MakeSorvane("RTP");
    struct Case {
        const char* name;
        int64_t value;
        int64_t readBack;
    };
    // Values survive unchanged except the sequence number, which RTP keeps in 16 bits: 0x12345
    // loses its top digit and reads back as 0x2345. The packet length comes last because the
    // refusal below expects its 1400 to be still in force.
    const Case cases[] = {{"rtp_sequence_number", 0x12345, 0x2345}, {"rtp_timestamp", 90000, 90000},
                          {"rtp_ssrc", 0x0BADF00D, 0x0BADF00D},      {"rtp_audio_sample", 16000, 16000},
                          {"rtp_payload_type", 96, 96},              {"rtp_packet_output_all_flag", 1, 1},
                          {"rtp_audio_payload_type", 8, 8},          {"max_rtp_packet_length", 1400, 1400}};
    int64_t v = 0;
    ASSERT_TRUE(rtp->getParam("max_rtp_packet_length", &v));
    EXPECT_EQ(v, 1000) << "unset reads back as 1000";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rtp->setParam(c.name, c.value));
        // Reset for each setting, so a getParam that writes nothing cannot pass with the value of
        // the one before.
        v = -1;
        ASSERT_TRUE(rtp->getParam(c.name, &v));
        EXPECT_EQ(v, c.readBack);
    }
    EXPECT_TRUE(rtp->setParam("rtp_encode_type", 3));
    v = 123;
    // Unknown names are not an error: the call succeeds and leaves the caller's variable alone.
    EXPECT_TRUE(rtp->getParam("no_such_name", &v));
    EXPECT_EQ(v, 123);
    // A length with no room for payload is refused.
    setThreadError(0);
    // The refusal must also leave the earlier setting untouched, hence the read back of 1400.
    EXPECT_FALSE(rtp->setParam("max_rtp_packet_length", 20));
    EXPECT_EQ(getThreadError(), 3);
    ASSERT_TRUE(rtp->getParam("max_rtp_packet_length", &v));
    EXPECT_EQ(v, 1400);

    // Six bytes are not a whole number of the 32-bit words in which RTP measures an extension; the
    // setting must still read back as exactly six.
    const std::vector<uint8_t> ext = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(rtp->setParamData("rtp_extension_data", ext.data(), 6));
    TSharedPtr<ISorvaneData> view;
    ASSERT_TRUE(rtp->getParamData("rtp_extension_data", view));
    ASSERT_EQ(view->getSize(), 6);
    EXPECT_EQ(std::vector<uint8_t>(view->getData(), view->getData() + 6), ext);
    const std::vector<uint8_t> big(128, 1);
    // The limit lies between the two calls: 127 bytes are taken, 128 are not. The audio variant
    // already refuses 5, and a null pointer with a length is refused too.
    EXPECT_FALSE(rtp->setParamData("rtp_custom_data", big.data(), 128));
    EXPECT_TRUE(rtp->setParamData("rtp_custom_data", big.data(), 127));
    EXPECT_FALSE(rtp->setParamData("rtp_audio_custom_data", big.data(), 5));
    EXPECT_FALSE(rtp->setParamData("rtp_custom_data", nullptr, 3));
    EXPECT_TRUE(rtp->setParamData("unknown", big.data(), 3));
}

TEST(Components, RtpIntoAPacket)
{
    TComPtr<ISorvane> rtp = MakeSorvane("rtp");
    // A unit of 2500 bytes; its first byte 0x65 marks an H.264 key slice. With the default limit
    // of 1000 bytes per packet two packets cannot hold it, hence the three expected below, with
    // the marker on the last packet of the picture.
    const std::vector<uint8_t> frame = patch_test::AnnexB({std::vector<uint8_t>(2500, 0x65)});
    PropertyMap props;
    props["frametype"] = 'V';
    props["framesubtype"] = 1;
    props["encodetype"] = 2;
    CPacket packet(8192, 0);
    ASSERT_TRUE(packet.valid());
    ASSERT_TRUE(rtp->inputFrameToPacket(frame.data(), static_cast<int32_t>(frame.size()), props, packet));
    std::vector<uint8_t> bytes(packet.getBuffer(), packet.getBuffer() + packet.size());
    std::vector<rtp_test::Packet> packets;
    ASSERT_TRUE(rtp_test::SplitUnits(bytes, 0, &packets));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_TRUE(packets.back().marker);
    TSharedPtr<ISorvaneData> block;
    EXPECT_FALSE(rtp->getOutput(block)) << "the packet holds the output";

    // Less room than the payload alone needs. The call must fail as a whole: size 0 afterwards
    // shows that no part of the packets was left behind.
    CPacket small(1500, 0);
    setThreadError(0);
    EXPECT_FALSE(rtp->inputFrameToPacket(frame.data(), static_cast<int32_t>(frame.size()), props, small));
    EXPECT_EQ(getThreadError(), 3) << "the packets do not fit the packet";
    EXPECT_EQ(small.size(), 0u);
    // A packet made without a buffer is told apart from one that is too small: error 1 instead of
    // 3.
    CPacket none;
    EXPECT_FALSE(rtp->inputFrameToPacket(frame.data(), static_cast<int32_t>(frame.size()), props, none));
    EXPECT_EQ(getThreadError(), 1);
}

TEST(Components, MvqFrameFromAPacketRecordAndItsPackets)
{
    ClockFixer clock;
    const std::vector<uint8_t> payload = patch_test::AnnexB({std::vector<uint8_t>(300, 0x65)});
    // The C interface's frame for the same description.
    BlockSink sink;
    SVCreateParam param{};
    param.size = sizeof param;
    param.user = &sink;
    param.output = &BlockSink::Output;
    SVHandle h = SV_CreateHandle(SV_PACKAGE_MVQ, &param);
    ASSERT_NE(h, nullptr);
    HandleGuard guard{h};
    SVFrameInfo r = sorvane_test::MakeFrame(SV_FRAME_VIDEO, 0, 2, payload, 480);
    r.width = 320;
    r.height = 240;
    r.frame_rate = 25;
    ASSERT_EQ(SV_InputFrame(h, &r), SV_OK);
    ASSERT_EQ(sink.blocks.size(), 1u);

    // The same picture as r above, but in the component's codes: 'V' for video and sub type 1 for
    // a key picture. payload_length is the total over all the packets.
    SVPacketFrameInfo in{};
    in.payload_length = static_cast<uint32_t>(payload.size());
    in.frame_type = 'V';
    in.sub_type = 1;
    in.encode_type = 2;
    in.timestamp = 480;
    in.width = 320;
    in.height = 240;
    in.frame_rate = 25;
    // The payload in two packets.
    std::deque<CPacket> packets;
    packets.emplace_back(100, 0);
    // The cut at byte 100 falls inside the unit, so the component has to treat the packets as one
    // payload to match the C interface's frame.
    packets.emplace_back(payload.size() - 100, 0);
    std::copy(payload.begin(), payload.begin() + 100, packets[0].getBuffer());
    std::copy(payload.begin() + 100, payload.end(), packets[1].getBuffer());
    // The extra 1000 bytes are room for what the format adds around the payload.
    CPacket out(payload.size() + 1000, 0);
    SVPacketFrameInfo info{};
    TComPtr<ISorvane> mvq = MakeSorvane("mvq");
    ASSERT_TRUE(mvq->inputFrameInfo(packets, &in, out, &info)) << getThreadError();
    EXPECT_EQ(std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.size()), sink.blocks[0]);
    EXPECT_EQ(info.frame_type, static_cast<uint32_t>('V'));
    EXPECT_EQ(info.width, 320u);

    CPacket invalid;
    setThreadError(0);
    // The output packet and the record are checked separately: an unusable packet gives 1, a
    // missing record gives 3.
    EXPECT_FALSE(mvq->inputFrameInfo(packets, &in, invalid, &info));
    EXPECT_EQ(getThreadError(), 1);
    EXPECT_FALSE(mvq->inputFrameInfo(packets, nullptr, out, &info));
    EXPECT_EQ(getThreadError(), 3);
}

TEST(Components, FrameProperties)
{
    const char* tz = std::getenv("TZ");
    // A copy, because the string getenv points to may change or vanish once setenv is called.
    const std::string saved = tz ? tz : "";
    // The date properties are read as local time, so the zone is pinned to make the expected
    // second the same on every machine. tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();

    PropertyMap props;
    props["frametype"] = 'V';
    props["framesubtype"] = 25;  // component code of sub type 18
    props["encodetype"] = 5;     // H.265
    props["year"] = 2020;
    props["month"] = 3;
    props["day"] = 16;
    props["hour"] = 12;
    props["minute"] = 34;
    props["second"] = 56;
    props["width"] = 1920;
    props["samplespersec"] = 8000;  // not read for video
    // Two by two slices make a layout of four blocks, and the per-block keys are looked up for
    // each of them.
    props["n_slice"] = 2;
    props["m_slice"] = 2;
    for (int i = 1; i <= 4; ++i)
        props[("blockpos_left_" + std::to_string(i)).c_str()] = 10 * i;
    // Keys count from 1 and the list from 0, so this value arrives in block_list[2].
    props["blockdata_offset_3"] = 4096;
    props["macurchannel"] = 3;
    Tavemo::Sorvane::ComponentFrame f;
    ASSERT_TRUE(Tavemo::Sorvane::FrameFromProperties(props, &f));
    EXPECT_EQ(f.frame.size, sizeof(SVFrameInfo));
    EXPECT_EQ(f.frame.frame_type, 1);
    EXPECT_EQ(f.frame.frame_sub_type, 18);
    EXPECT_EQ(f.frame.encodetype, 12);
    // Midnight of that day in UTC is 1584316800; 12:34:56 adds 45296 seconds.
    EXPECT_EQ(f.frame.time, 1584362096u);
    EXPECT_EQ(f.frame.width, 1920);
    EXPECT_EQ(f.frame.samplespersec, 0);
    EXPECT_EQ(f.frame.timestamp, 0u);
    EXPECT_FALSE(props.find("timestamp")) << "optional keys are not added";
    ASSERT_EQ(f.frame.block_list_present, 1u);
    ASSERT_EQ(f.blocks.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.frame.block_list[i].left, 10 * (i + 1));
    EXPECT_EQ(f.frame.block_list[2].data_offset, 4096);
    EXPECT_EQ(f.frame.macurchannel, 3);

    PropertyMap empty;
    // The same f is used again: the defaults that follow also show that nothing of the previous
    // frame, its block list included, stays behind.
    ASSERT_TRUE(Tavemo::Sorvane::FrameFromProperties(empty, &f));
    EXPECT_TRUE(empty.find("frametype")) << "the three kinds are always read";
    EXPECT_EQ(f.frame.frame_type, 0);
    EXPECT_EQ(f.frame.frame_sub_type, 21);
    EXPECT_EQ(f.frame.block_list_present, 0u);

    PropertyMap huge;
    // The product is 2^40 blocks, which becomes 0 when cut to 32 bits, so the layout has to be
    // refused before such a product is relied on.
    huge["n_slice"] = 1 << 20;
    huge["m_slice"] = 1 << 20;
    EXPECT_FALSE(Tavemo::Sorvane::FrameFromProperties(huge, &f)) << "an outside layout cannot ask for any size";

    // The code maps, both ways where the components need them.
    struct Code {
        int64_t component;
        int32_t internal;
    };
    // Several component codes may share one internal code, as 4 and 25 do with 11, so the map
    // cannot simply be turned round. An unknown code such as 99 gives 0.
    for (Code c : std::vector<Code>{{1, 1}, {2, 2}, {4, 11}, {25, 11}, {6, 9}, {13, 129}, {21, 7}, {33, 26},
                                    {38, 31}, {41, 34}, {99, 0}})
        EXPECT_EQ(Tavemo::Sorvane::EncodeTypeFromComponent(c.component), c.internal) << c.component;

    // An unset variable is not the same as an empty one, so it is removed again rather than set to
    // the empty copy.
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Bad arguments, an empty callback or a null path, give error 3, while a path that names a
// directory gives 160.
TEST(Components, FilePackageRefusals)
{
    TComPtr<IFilePackage> f = MakeFilePackage("MKV");
    setThreadError(0);
    EXPECT_FALSE(f->openToProc(Tavemo::Sorvane::SorvaneDataProc()));
    EXPECT_EQ(getThreadError(), 3);
    EXPECT_FALSE(f->openToFile(nullptr));
    EXPECT_EQ(getThreadError(), 3);
    remuxel_test::TempDir dir("compdir");
    EXPECT_FALSE(f->openToFile(dir.path().c_str()));
    EXPECT_EQ(getThreadError(), 160);
    TSharedPtr<ISorvaneData> index;
    PropertyMap props;
    // With the error cleared first, false together with 0 means that there is no index to give,
    // not that something failed.
    setThreadError(0);
    EXPECT_FALSE(f->getIndex(index, props)) << "Matroska offers no index";
    EXPECT_EQ(getThreadError(), 0);
}

}  // namespace
