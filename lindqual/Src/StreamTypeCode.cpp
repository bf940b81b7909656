#include "StreamTypeCode.h"

#include <cstring>
#include <iterator>

namespace Tavemo {
namespace Lindqual {

namespace {

struct StreamTypeName {
    const char* name;
    int32_t code;
};

// Constant data: nothing to build at run time, so lookups from any thread need
// no lock. A code may have several names; some codes have none.
constexpr StreamTypeName kStreamTypeNameTable[] = {
    {"QXPT", 3},      {"NEW", 4},      {"HB", 5},        {"RAW", 11},      {"AUDIO", 6},
    {"CGI", 16},      {"SVC", 13},     {"QXSTD", 8},     {"QXAV", 8},      {"RTP", 20},
    {"WAV", 17},      {"AVI", 14},     {"ASF", 9},       {"WMV", 9},       {"3GP", 15},
    {"MOV", 15},      {"MP4", 15},     {"MKV", 19},      {"FLV", 18},      {"MPEG2", 25},
    {"MPEG4", 21},    {"H263", 22},    {"H264", 22},     {"AVC", 22},      {"H265", 23},
    {"HEVC", 23},     {"SVAC", 26},    {"PSSTD", 7},     {"TSSTD", 12},    {"QXPS", 31},
    {"PS", 7},        {"TS", 12},      {"VOB", 28},      {"RM", 30},       {"RMVB", 30},
    {"HENGYI", 129},  {"HUANGHE", 130}, {"LANGCHI", 131}, {"TDWY", 132},   {"DALI", 133},
    {"LVFF", 134},    {"H3C", 135},    {"FENGDA", 136},  {"IFV", 140},     {"MDVRX", 137},
    {"PU8000", 138},  {"DVR", 139},    {"ZWSJ", 142},    {"SANLI", 143},   {"264DV", 141},
    {"HIKPS", 145},   {"HIKPRIV", 144}, {"STAR", 146},   {"LIYUAN", 147},  {"KAER", 148},
};

struct StreamTypeValue {
    int32_t type;
    int32_t value;
};

constexpr int32_t kBoth = STREAM_CAPABILITY_STREAM | STREAM_CAPABILITY_FILE;
constexpr int32_t kStream = STREAM_CAPABILITY_STREAM;
constexpr int32_t kFile = STREAM_CAPABILITY_FILE;

// Rows in ascending code order, row 0 is {0, 0}. 148 has no row, so its
// capability reads 0 although parsers exist for it: the conversion library
// treats it as unsupported. 136 has a row with capability 0.
constexpr StreamTypeValue kStreamTypeCapabilityTable[] = {
    {0, 0},
    {1, kBoth},     {3, kBoth},     {4, kBoth},     {5, kStream},   {6, kBoth},
    {7, kBoth},     {8, kBoth},     {9, kFile},     {10, kFile},    {11, kBoth},
    {12, kBoth},    {13, kBoth},    {14, kBoth},    {15, kFile},    {16, kBoth},
    {17, kBoth},    {18, kBoth},    {19, kFile},    {20, kStream},  {21, kBoth},
    {22, kBoth},    {23, kBoth},    {24, kBoth},    {25, kBoth},    {26, kBoth},
    {27, kFile},    {28, kStream},  {29, kBoth},    {30, kStream},  {31, kBoth},
    {129, kBoth},   {130, kBoth},   {131, kBoth},   {132, kBoth},   {133, kBoth},
    {134, kBoth},   {135, kStream}, {136, 0},       {137, kBoth},   {138, kBoth},
    {139, kBoth},   {140, kBoth},   {141, kBoth},   {142, kBoth},   {143, kBoth},
    {144, kBoth},   {145, kBoth},   {146, kBoth},   {147, kStream}, {149, kStream},
    {150, kBoth},   {151, kStream}, {152, kStream}, {153, kStream}, {154, kStream},
    {155, kFile},   {156, kFile},   {157, kStream}, {158, kStream}, {194, kStream},
};

// The component objects report the capability table's values, except for
// HB V3.0, which they do not name.
constexpr int32_t kCapabilityOnlyType = STREAM_TYPE_HB_V30;

}  // namespace

int32_t StreamTypeFromName(const char* name)
{
    if (name == nullptr || std::strcmp(name, "UNKNOWN") == 0) {
        return STREAM_TYPE_UNKNOWN;
    }
    for (const StreamTypeName& row : kStreamTypeNameTable) {
        if (std::strcmp(row.name, name) == 0) {
            return row.code;
        }
    }
    return STREAM_TYPE_UNKNOWN;
}

int32_t StreamTypeFromName(const Baskel::flex_string& name)
{
    // A name with a zero byte inside matches no row.
    if (std::strlen(name.c_str()) != name.size()) {
        return STREAM_TYPE_UNKNOWN;
    }
    return StreamTypeFromName(name.c_str());
}

int32_t LookupStreamTypeCapability(int32_t streamType)
{
    for (const StreamTypeValue& row : kStreamTypeCapabilityTable) {
        if (row.type == streamType) {
            return row.value;
        }
    }
    return 0;
}

int32_t LookupComponentStreamType(int32_t streamType)
{
    if (streamType == kCapabilityOnlyType) {
        return 0;
    }
    return LookupStreamTypeCapability(streamType);
}

}  // namespace Lindqual
}  // namespace Tavemo
