// Target and source names of the three front ends.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "ConvNames.h"
#include "VeltraneTargets.h"

using namespace Tavemo::Veltrane;

namespace {

// Pins the tables that turn target and source names into type numbers for the three front ends,
// and the list of targets offered to users. Each table row is looked up through the front ends and
// compared with its expected number. An unknown target name gives -1, whereas an unknown source
// name gives 0. The offered list sits on top: its entries are found in any case and carry the
// exact target name to pass on to the front end of their road.
struct TargetCase {
    const char* name;
    int32_t streamToStream;
    int32_t streamToFile;  // FileToFile shares these names
};

// Only the listed spellings count: "ts" and "TS" are known, "Ts" is not. A number may also differ
// by road, as "flv" is 9 for streams and 6 for files.
const TargetCase kTargets[] = {
    {"ts", 0, 0},           {"TS", 0, 0},           {"Ts", -1, -1},         {"ps", 1, 1},
    {"rtp", 2, -1},         {"mp4", -1, 3},         {"MP4", -1, 3},         {"Mp4", -1, -1},
    {"mP4", -1, -1},        {"gdps", 4, -1},        {"gaysps", 5, 5},       {"flv", 9, 6},
    {"FLV", 9, 6},          {"asf", 8, 7},          {"mp4noseek", -1, 10},  {"mvq", 12, 11},
    {"MVQ", 12, 11},        {"avi", -1, 13},        {"ts_new", 15, -1},     {"ps_new", 16, -1},
    {"mov", -1, 17},        {"mp464", -1, 18},      {"MP464", -1, 18},      {"mov64", -1, 19},
    {"wav", -1, 20},        {"qxps", 22, 21},       {"cdjfps", 23, -1},     {"cdjfts", 24, -1},
    {"raw", 25, 25},        {"tzdzts", 26, 26},     {"mvq_packet", 27, -1}, {"MVQ_PACKET", 27, -1},
    {"qxts", 28, -1},       {"", -1, -1},           {"UNKNOWN", -1, -1},
};

TEST(ConvNames, TargetNamesPerFrontEnd)
{
    for (const TargetCase& c : kTargets) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TargetTypeFromName(FrontEndStreamToStream, c.name), c.streamToStream);
        EXPECT_EQ(TargetTypeFromName(FrontEndStreamToFile, c.name), c.streamToFile);
        EXPECT_EQ(TargetTypeFromName(FrontEndFileToFile, c.name), c.streamToFile);
    }
    EXPECT_EQ(TargetTypeFromName(FrontEndStreamToStream, nullptr), -1);
}

// Every format the program and remux-file offer is found in any case and
// names a target its road's front end knows.
TEST(ConvNames, OfferedTargetsAreKnownToTheirRoad)
{
    const std::vector<std::pair<std::string, bool>> expected = {
        {"ps", true}, {"ts", true}, {"mvq", true}, {"mp4", false}, {"flv", false}, {"avi", false}, {"asf", false},
    };
    // Stops on a different count, because the loop indexes the expected list by the offered count.
    ASSERT_EQ(offeredTargetCount(), expected.size());
    for (size_t i = 0; i < offeredTargetCount(); ++i) {
        const OfferedTarget& target = offeredTarget(i);
        SCOPED_TRACE(target.name);
        EXPECT_EQ(target.name, expected[i].first);
        EXPECT_EQ(target.streamRoad, expected[i].second);
        std::string upper = target.name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Compares addresses, so both spellings must lead to the very entry in the list and not to
        // an equal one.
        EXPECT_EQ(findOfferedTarget(target.name), &target);
        EXPECT_EQ(findOfferedTarget(upper.c_str()), &target);
        EXPECT_NE(TargetTypeFromName(target.streamRoad ? FrontEndStreamToStream : FrontEndStreamToFile,
                                     target.targetName),
                  -1);
    }
    // The offered "mp4" passes on "MP464", yet "mp464" itself is not an offered name.
    EXPECT_STREQ(findOfferedTarget("mp4")->targetName, "MP464");
    EXPECT_EQ(findOfferedTarget("mp464"), nullptr);
    EXPECT_EQ(findOfferedTarget("mkv"), nullptr);
    EXPECT_EQ(findOfferedTarget(""), nullptr);
    EXPECT_EQ(findOfferedTarget(nullptr), nullptr);
}

struct SourceCase {
    const char* name;
    int32_t stream;  // StreamToStream and StreamToFile
    int32_t file;    // FileToFile
};

// The two columns differ only in the rows with 153 and 0, names that FileToFile does not know.
const SourceCase kSources[] = {
    {"ts", 12, 12},        {"TS", 12, 12},         {"rtp", 20, 20},          {"ps", 7, 7},
    {"mvq", 8, 8},         {"avi", 14, 14},        {"raw264", 22, 22},       {"RAW265", 23, 23},
    {"rawmpeg4", 21, 21},  {"rawmpeg2", 25, 25},   {"qxpt", 3, 3},           {"new", 4, 4},
    {"hb", 5, 5},          {"raw", 11, 11},        {"cgi", 16, 16},          {"wav", 17, 17},
    {"flv", 18, 18},       {"hikps", 145, 145},    {"liyuan", 147, 147},     {"zwsj", 142, 142},
    {"star", 146, 146},    {"dongyang", 153, 0},   {"DONGYANG", 153, 0},     {"DongYang", 0, 0},
    {"UNKNOWN", 0, 0},     {"unknown", 0, 0},      {"Ts", 0, 0},
};

TEST(ConvNames, SourceNamesGiveStreamTypes)
{
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SourceTypeFromName(FrontEndStreamToStream, c.name), c.stream);
        EXPECT_EQ(SourceTypeFromName(FrontEndStreamToFile, c.name), c.stream);
        EXPECT_EQ(SourceTypeFromName(FrontEndFileToFile, c.name), c.file);
    }
}

}  // namespace
