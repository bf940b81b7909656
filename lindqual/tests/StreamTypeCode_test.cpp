// Stream type names, the two capability tables, and the parsers each code
// gets from the one row of its source format.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Component/LQFrameProperties.h"
#include "FileAnalzyer/FileParserTable.h"
#include "ParserMethod/StreamParserTable.h"
#include "SourceFormatTable.h"
#include "StreamTypeCode.h"

using namespace Tavemo::Lindqual;
using Tavemo::Baskel::flex_string;

namespace {

// Names must match in full and in case: "ps", "PS " and "MPEG" all give 0, the answer for an
// unknown name. Several names may share a code, as "PS" and "PSSTD" do with 7.
TEST(StreamTypeNames, EveryNameGivesItsCode)
{
    struct Row {
        const char* name;
        int32_t code;
    };
    const Row rows[] = {
        {"QXPT", 3},    {"NEW", 4},      {"HB", 5},        {"RAW", 11},       {"AUDIO", 6},   {"CGI", 16},
        {"SVC", 13},    {"QXSTD", 8},    {"QXAV", 8},      {"RTP", 20},       {"WAV", 17},    {"AVI", 14},
        {"ASF", 9},     {"WMV", 9},      {"3GP", 15},      {"MOV", 15},       {"MP4", 15},    {"MKV", 19},
        {"FLV", 18},    {"MPEG2", 25},   {"MPEG4", 21},    {"H263", 22},      {"H264", 22},   {"AVC", 22},
        {"H265", 23},   {"HEVC", 23},    {"SVAC", 26},     {"PSSTD", 7},      {"TSSTD", 12},  {"QXPS", 31},
        {"PS", 7},      {"TS", 12},      {"VOB", 28},      {"RM", 30},        {"RMVB", 30},   {"HENGYI", 129},
        {"HUANGHE", 130}, {"LANGCHI", 131}, {"TDWY", 132}, {"DALI", 133},     {"LVFF", 134},  {"H3C", 135},
        {"FENGDA", 136}, {"IFV", 140},   {"MDVRX", 137},   {"PU8000", 138},   {"DVR", 139},   {"ZWSJ", 142},
        {"SANLI", 143}, {"264DV", 141},  {"HIKPS", 145},   {"HIKPRIV", 144},  {"STAR", 146},  {"LIYUAN", 147},
        {"KAER", 148},
        // Not in the table, or not exactly.
        {"UNKNOWN", 0}, {"uNKNOWN", 0},  {"ps", 0},        {"Mp4", 0},        {"", 0},        {"PS ", 0},
        {"MPEG", 0},    {"XYZ", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.code, StreamTypeFromName(row.name));
        EXPECT_EQ(row.code, StreamTypeFromName(flex_string(row.name)));
    }
    EXPECT_EQ(0, StreamTypeFromName(static_cast<const char*>(nullptr)));
    // The string is four characters long with a zero in the middle. A comparison that stopped at
    // the zero would see "PS" and answer 7.
    EXPECT_EQ(0, StreamTypeFromName(flex_string("PS\0X", 4)));
}

TEST(StreamTypeNames, LookupsFromManyThreadsAtOnceAgree)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The counter is shared by reference, so it is atomic and is read after the joins.
        // Mismatches are counted in the threads and judged once, on the test's own thread.
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 2000; ++i) {
                if (StreamTypeFromName("HIKPRIV") != 144 || StreamTypeFromName("TS") != 12) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, wrong.load());
}

// The filled rows by capability; every other code reads 0.
const std::set<int32_t> kStreamAndFile = {1,   3,   4,   6,   7,   8,   11,  12,  13,  14,  16,  17,  18,
                                          21,  22,  23,  24,  25,  26,  29,  31,  129, 130, 131, 132, 133,
                                          134, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 150};
const std::set<int32_t> kStreamOnly = {5, 20, 28, 30, 135, 147, 149, 151, 152, 153, 154, 157, 158, 194};
const std::set<int32_t> kFileOnly = {9, 10, 15, 19, 27, 155, 156};

// The answer is a sum of 1 for the stream road and 2 for the file road: 20 gives 1, 9 gives 2, and
// 8 gives 3. The three sets do not overlap, so the order of the tests does not matter.
int32_t ExpectedCapability(int32_t code)
{
    if (kStreamAndFile.count(code)) {
        return 3;
    }
    if (kStreamOnly.count(code)) {
        return 1;
    }
    if (kFileOnly.count(code)) {
        return 2;
    }
    return 0;  // also 136 (a row of its own with 0) and 148 (no row)
}

TEST(StreamTypeCapability, EveryCode)
{
    // A code written twice within one set would be dropped silently and make the sum fall short of
    // 59.
    EXPECT_EQ(38u + 14u + 7u, kStreamAndFile.size() + kStreamOnly.size() + kFileOnly.size());
    // The range runs past both ends of the codes in use. Beyond 255 it would also show a lookup
    // that kept just the low byte: 257 would then be taken for 1 and give 3 instead of 0.
    for (int32_t code = -2; code < 300; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ExpectedCapability(code), LookupStreamTypeCapability(code));
        // The component list is the same without 158.
        EXPECT_EQ(code == 158 ? 0 : ExpectedCapability(code), LookupComponentStreamType(code));
    }
}

// The expected values are written out here and not taken from the sets above, so a mistake in
// those sets cannot hide a wrong answer for these codes.
TEST(StreamTypeCapability, TheCasesTheConversionRoadTurnsOn)
{
    struct Case {
        int32_t code;
        int32_t capability;
        int32_t component;
    };
    const Case cases[] = {
        {148, 0, 0},  // parsers exist, but no row: not supported
        {158, 1, 0},
        {9, 2, 2},    {15, 2, 2},   {155, 2, 2},  {156, 2, 2},  // file road only
        {136, 0, 0},  {0, 0, 0},    {8, 3, 3},    {194, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.capability, LookupStreamTypeCapability(c.code));
        EXPECT_EQ(c.component, LookupComponentStreamType(c.code));
    }
}

TEST(StreamTypeCode, MvqStyleStreams)
{
    // Exactly three codes in this range answer true. They differ in capability: 8 and 13 have both
    // roads, 158 the stream road alone.
    for (int32_t code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(code == 8 || code == 13 || code == 158, IsMvqStyleStreamType(code));
    }
}

// The codes that get a stream parser and a file front end; every other code
// gets neither.
const std::set<int32_t> kStreamParsers = {1,   7,   8,   12,  14,  17,  18,  20,  21,  22,  23,  25,  26,  31,
                                          129, 130, 131, 132, 133, 134, 135, 137, 138, 139, 140, 142, 143, 144,
                                          145, 146, 147, 148, 149, 150, 152, 153, 154, 157, 158, 194};
// Having a parser and having a capability are separate facts. Code 3 has capability 3 but stands
// in neither parser set, while 148 stands in both and has capability 0.
const std::set<int32_t> kFileObjects = {1,   7,   8,   9,   12,  14,  15,  17,  18,  21,  22,  23,  25,
                                        26,  31,  129, 130, 131, 132, 133, 134, 137, 138, 139, 140, 142,
                                        143, 144, 145, 146, 148, 150, 155, 156, 194};

// The Has and Create functions are held to the same sets, so a code reported as present must also
// yield an object, and a code reported as absent must yield null.
TEST(SourceFormats, EveryCodeGetsItsParsersAndNoOther)
{
    for (int32_t code = -2; code < 300; ++code) {
        SCOPED_TRACE(code);
        const bool stream = kStreamParsers.count(code) != 0;
        const bool file = kFileObjects.count(code) != 0;
        EXPECT_EQ(stream, HasStreamParser(code));
        EXPECT_EQ(stream, CreateStreamParser(code) != nullptr);
        EXPECT_EQ(file, HasFileObject(code));
        EXPECT_EQ(file, CreateFileObject(code) != nullptr);
    }
}

// The stream type the component frame properties carry: the vendor codes
// 129 to 153 as they stand, the older kinds renumbered, any other code 0.
TEST(SourceFormats, ComponentStreamTypeOfEveryCode)
{
    const std::map<int32_t, int32_t> renumbered = {
        {1, 4},   {3, 1},   {4, 2},   {5, 3},   {7, 7},   {8, 6},   {9, 12},  {10, 13},
        {11, 4},  {12, 8},  {14, 11}, {15, 15}, {16, 5},  {17, 10}, {18, 16}, {19, 18},
        {21, 21}, {22, 22}, {23, 23}, {24, 19}, {25, 24}, {26, 25}, {27, 14}, {28, 26},
    };
    for (int32_t code = -2; code < 300; ++code) {
        SCOPED_TRACE(code);
        // The renumbered codes end at 28, so the map below cannot override this range. Codes in
        // neither group stay 0, such as 6 and 194, although both have a capability; 136 keeps its
        // number although its capability is 0.
        int32_t expected = code >= 129 && code <= 153 ? code : 0;
        const auto it = renumbered.find(code);
        if (it != renumbered.end()) {
            expected = it->second;
        }
        EXPECT_EQ(expected, ComponentStreamType(code));
    }
}

// A second row for a code, or a name or conversion name given twice, would
// never be reached: the lookups take the first.
TEST(SourceFormats, CodesAndNamesStandOnce)
{
    std::set<int32_t> codes;
    std::set<std::string> names;
    std::set<std::string> convNames;
    for (size_t i = 0; i < SourceFormatTable::kCount; ++i) {
        const SourceFormatRow& row = SourceFormatTable::kRows[i];
        SCOPED_TRACE(row.code);
        // The second member of what insert returns is false when the value was already there,
        // which is how a repeated code or name shows up.
        EXPECT_TRUE(codes.insert(row.code).second);
        for (const char* name : row.names) {
            // A row may leave some of its name slots null.
            if (name != nullptr) {
                EXPECT_TRUE(names.insert(name).second) << name;
            }
        }
        // A null lower name marks a row without conversion names. Where it is set, upper must be
        // set too, since a std::string is built from it. Both go into one set, so they must differ
        // from each other as well as from those of other rows.
        if (row.conv.lower != nullptr) {
            EXPECT_TRUE(convNames.insert(row.conv.lower).second) << row.conv.lower;
            EXPECT_TRUE(convNames.insert(row.conv.upper).second) << row.conv.upper;
            // Looks the names up in the other direction: each spelling must lead back to the code
            // of the row it came from.
            EXPECT_EQ(row.code, SourceTypeFromConvName(row.conv.lower, false));
            EXPECT_EQ(row.code, SourceTypeFromConvName(row.conv.upper, false));
        }
    }
}

}  // namespace

