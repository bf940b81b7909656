#include "ConvNames.h"

#include <cstring>

namespace Tavemo {
namespace Veltrane {

namespace {

struct TargetRow {
    const char* lower;
    const char* upper;
    int32_t type;
};

const TargetRow kStreamToStreamTargets[] = {
    {"ts", "TS", 0},         {"ps", "PS", 1},         {"rtp", "RTP", 2},
    {"gdps", "GDPS", 4},     {"gaysps", "GAYSPS", 5}, {"asf", "ASF", 8},
    {"flv", "FLV", 9},       {"mvq", "MVQ", 12},      {"ts_new", "TS_NEW", 15},
    {"ps_new", "PS_NEW", 16}, {"qxps", "QXPS", 22},   {"cdjfps", "CDJFPS", 23},
    {"cdjfts", "CDJFTS", 24}, {"raw", "RAW", 25},     {"tzdzts", "TZDZTS", 26},
    {"mvq_packet", "MVQ_PACKET", 27}, {"qxts", "QXTS", 28},
};

// StreamToFile and FileToFile share their names.
const TargetRow kFileTargets[] = {
    {"ts", "TS", 0},          {"ps", "PS", 1},           {"mp4", "MP4", 3},
    {"gaysps", "GAYSPS", 5},  {"flv", "FLV", 6},         {"asf", "ASF", 7},
    {"mp4noseek", "MP4NOSEEK", 10}, {"mvq", "MVQ", 11},  {"avi", "AVI", 13},
    {"mov", "MOV", 17},       {"mp464", "MP464", 18},    {"mov64", "MOV64", 19},
    {"wav", "WAV", 20},       {"qxps", "QXPS", 21},      {"raw", "RAW", 25},
    {"tzdzts", "TZDZTS", 26},
};

struct SourceRow {
    const char* lower;
    const char* upper;
    int32_t type;
    bool fileToFile;  // FileToFile knows the name too
};

const SourceRow kSources[] = {
    {"ts", "TS", 12, true},           {"rtp", "RTP", 20, true},         {"ps", "PS", 7, true},
    {"mvq", "MVQ", 8, true},          {"avi", "AVI", 14, true},         {"raw264", "RAW264", 22, true},
    {"raw265", "RAW265", 23, true},   {"rawmpeg4", "RAWMPEG4", 21, true}, {"rawmpeg2", "RAWMPEG2", 25, true},
    {"qxpt", "QXPT", 3, true},        {"new", "NEW", 4, true},          {"hb", "HB", 5, true},
    {"raw", "RAW", 11, true},         {"cgi", "CGI", 16, true},         {"wav", "WAV", 17, true},
    {"flv", "FLV", 18, true},         {"hikps", "HIKPS", 145, true},    {"liyuan", "LIYUAN", 147, true},
    {"zwsj", "ZWSJ", 142, true},      {"star", "STAR", 146, true},
    {"dongyang", "DONGYANG", 153, false},
};

bool Matches(const char* name, const char* lower, const char* upper)
{
    return std::strcmp(name, lower) == 0 || std::strcmp(name, upper) == 0;
}

template <size_t N>
int32_t FindTarget(const TargetRow (&rows)[N], const char* name)
{
    for (const TargetRow& row : rows)
        if (Matches(name, row.lower, row.upper))
            return row.type;
    return -1;
}

}  // namespace

int32_t TargetTypeFromName(ConvFrontEnd frontEnd, const char* name)
{
    if (!name)
        return -1;
    if (frontEnd == FrontEndStreamToStream)
        return FindTarget(kStreamToStreamTargets, name);
    return FindTarget(kFileTargets, name);
}

int32_t SourceTypeFromName(ConvFrontEnd frontEnd, const char* name)
{
    if (!name)
        return 0;
    for (const SourceRow& row : kSources)
        if (Matches(name, row.lower, row.upper))
            return frontEnd == FrontEndFileToFile && !row.fileToFile ? 0 : row.type;
    return 0;
}

}  // namespace Veltrane
}  // namespace Tavemo
