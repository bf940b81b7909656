// Option names through the three components: which component takes which
// name, and the RTP packetiser's values read back through the handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CStreamConvManager.h"
#include "IFileToFile.h"
#include "VeltraneTestSupport.h"

namespace {

using remuxel_test::TempDir;
using Tavemo::Veltrane::IFileToFile;
using namespace veltrane_test;

// One handle serves all the cases. Both setParam and getParam return true even for a name this
// handle does nothing with, so the return values prove little: the value read back decides each
// case.
TEST(Options, RtpValuesRoundTripThroughStreamToStream)
{
    TComPtr<IStreamToStream> conv = MakeStreamToStream("rtp");
    ASSERT_TRUE(conv);
    struct Case {
        const char* setName;
        const char* getName;
        int64_t value;
        int64_t expected;  // -7: the query leaves the value unchanged
    };
    // The all-output flag is set under "package_" but read back under "packet_"; reading it under
    // the name it was set with leaves -7. The two spellings are deliberate here and must not be
    // made alike.
    const Case cases[] = {
        {"package_rtp_ssrc", "package_rtp_ssrc", 1234, 1234},
        {"package_rtp_audio_ssrc", "package_rtp_audio_ssrc", 99, 99},
        {"package_rtp_payload_type", "package_rtp_payload_type", 96, 96},
        {"package_rtp_all_output_flag", "packet_rtp_all_output_flag", 1, 1},
        {"package_rtp_all_output_flag", "package_rtp_all_output_flag", 1, -7},
        {"not_an_option", "not_an_option", 3, -7},
        // Names of other converters change nothing on an RTP handle.
        {"package_ts_timestamp_base", "package_ts_timestamp_base", 5, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setName) + " / " + c.getName);
        EXPECT_TRUE(conv->setParam(c.setName, c.value));
        // Set afresh for each case, so an unanswered query shows -7 and not the previous case's
        // value.
        int64_t got = -7;
        EXPECT_TRUE(conv->getParam(c.getName, &got));
        EXPECT_EQ(got, c.expected);
    }
    static const uint8_t custom[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_TRUE(conv->setParamData("package_rtp_custom_data", custom, 10));
    uint8_t buffer[16] = {};
    // The length goes in as the buffer's room and comes back as the bytes delivered. Room for 4
    // when 10 are stored gives 0, with the call still returning true, so a caller has to look at
    // the length.
    unsigned length = 4;
    EXPECT_TRUE(conv->getParamData("package_rtp_custom_data", buffer, &length));
    EXPECT_EQ(length, 0u);
    // The short query left 0 here, so the room must be stated again before the next call.
    length = sizeof buffer;
    EXPECT_TRUE(conv->getParamData("package_rtp_custom_data", buffer, &length));
    ASSERT_EQ(length, 10u);
    EXPECT_EQ(std::memcmp(buffer, custom, 10), 0);
}

// Nothing is set first: "ts" answers -1 from a fresh handle, while "cdjfts" returns true and
// leaves the -7 in place.
TEST(Options, TsTimestampBaseOnTypeZeroOnly)
{
    struct Case {
        const char* target;
        int64_t expected;
    };
    const Case cases[] = {{"ts", -1}, {"cdjfts", -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TComPtr<IStreamToStream> conv = MakeStreamToStream(c.target);
        ASSERT_TRUE(conv);
        int64_t got = -7;
        EXPECT_TRUE(conv->getParam("package_ts_timestamp_base", &got));
        EXPECT_EQ(got, c.expected);
    }
}

// Which component answers which name: StreamToFile passes unknown names on
// and accepts them, FileToFile refuses every name outside its own few.
TEST(Options, WhichComponentRefusesWhichName)
{
    TempDir dir("opt");
    TComPtr<IStreamToFile> toFile = MakeStreamToFile("ts");
    TComPtr<IFileToFile> fileToFile = MakeComponent<IFileToFile>("FileToFile", "UNKNOWN", "ts");
    ASSERT_TRUE(toFile);
    ASSERT_TRUE(fileToFile);
    ASSERT_TRUE(toFile->openToFile(dir.file("out.ts").c_str()));
    struct Case {
        const char* name;
        int64_t value;
        bool streamToFile;
        bool fileToFile;
    };
    // A known name can still be refused for its value: both components take convertmode 1 and
    // refuse 3.
    const Case cases[] = {
        {"convertmode", 1, true, true},
        {"convertmode", 3, false, false},
        {"convertratereset", 0, true, true},
        {"convertratereset", 2, false, false},
        {"preheaderlen", 1024, true, true},
        {"write_enable", 0, true, false},
        {"package_rtp_ssrc", 1, true, false},
        {"audio_encode_mp2", 1, true, false},
        {"no_such_name", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toFile->setParam(c.name, c.value), c.streamToFile);
        EXPECT_EQ(fileToFile->setParam(c.name, c.value), c.fileToFile);
    }
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Data options do not follow the pass-on rule: StreamToFile accepts the number
    // package_rtp_ssrc above, yet refuses these bytes just as FileToFile does.
    EXPECT_FALSE(toFile->setParamData("package_rtp_custom_data", bytes, 4));
    EXPECT_FALSE(fileToFile->setParamData("package_rtp_custom_data", bytes, 4));
    EXPECT_TRUE(toFile->close());
}

}  // namespace

namespace {

// Targets whose converter hands nothing back in the handle's buffer must not
// send that buffer on: no block of unfilled bytes per frame.
TEST(Routing, BufferTargetsSendNoUnfilledBytes)
{
    const std::string ts = TsSource({"opt-h264-aac", "libx264", "aac"});
    ASSERT_FALSE(ts.empty());
    const std::vector<uint8_t> bytes = remuxel_test::readFile(ts);
    struct Sink {
        size_t blocks = 0;
        size_t total = 0;
        // Static, so that it can be passed as a plain callback; the sink itself comes back through
        // the user pointer.
        static int Take(const uint8_t*, int length, void* user)
        {
            Sink* self = static_cast<Sink*>(user);
            ++self->blocks;
            self->total += static_cast<size_t>(length);
            return 0;
        }
    };
    Tavemo::Veltrane::CStreamConvManager& manager = Tavemo::Veltrane::CStreamConvManager::instance();
    for (int32_t target : {15, 16, 27}) {
        SCOPED_TRACE(target);
        Sink sink;
        int handle = 0;
        ASSERT_EQ(manager.CreateStreamToStream(0, target, &Sink::Take, nullptr, &sink, &handle), 0);
        // Feeds pieces of 64 KiB with a shorter last one: 150000 bytes would go in as 65536, 65536
        // and 18928.
        for (size_t at = 0; at < bytes.size(); at += 65536)
            manager.InputData(handle, bytes.data() + at, static_cast<int>(std::min<size_t>(65536, bytes.size() - at)));
        manager.Stop(handle);
        manager.Close(handle);
        // Checked after Stop and Close, so bytes sent while finishing count too. Empty blocks
        // would pass, as only the byte total is judged.
        EXPECT_EQ(sink.total, 0u) << sink.blocks << " blocks of bytes no converter wrote";
    }
}

}  // namespace
