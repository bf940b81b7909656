#include "ConvNames.h"

#include <cstring>

#include "StreamTypeCode.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

namespace {

struct TargetRow {
    const char* lower;
    const char* upper;
    int32_t type;
};

const TargetRow kStreamToStreamTargets[] = {
    {"ts", "TS", ConvTargetTS}, {"ps", "PS", ConvTargetPS}, {"rtp", "RTP", ConvTargetRTP},
    {"gdps", "GDPS", ConvTargetGDPS}, {"gaysps", "GAYSPS", ConvTargetGaysPS}, {"asf", "ASF", ConvTargetASFStream},
    {"flv", "FLV", ConvTargetFLVStream}, {"mvq", "MVQ", ConvTargetMVQStream},
    {"ts_new", "TS_NEW", ConvTargetTSObject}, {"ps_new", "PS_NEW", ConvTargetPSObject},
    {"qxps", "QXPS", ConvTargetQXPSStream}, {"cdjfps", "CDJFPS", ConvTargetCdjfPS},
    {"cdjfts", "CDJFTS", ConvTargetCdjfTS}, {"raw", "RAW", ConvTargetRaw}, {"tzdzts", "TZDZTS", ConvTargetTzdzTS},
    {"mvq_packet", "MVQ_PACKET", ConvTargetMVQPacket}, {"qxts", "QXTS", ConvTargetQXTS},
};

// StreamToFile and FileToFile share their names.
const TargetRow kFileTargets[] = {
    {"ts", "TS", ConvTargetTS}, {"ps", "PS", ConvTargetPS}, {"mp4", "MP4", ConvTargetMP4},
    {"gaysps", "GAYSPS", ConvTargetGaysPS}, {"flv", "FLV", ConvTargetFLVFile}, {"asf", "ASF", ConvTargetASFFile},
    {"mp4noseek", "MP4NOSEEK", ConvTargetMP4NoSeek}, {"mvq", "MVQ", ConvTargetMVQFile}, {"avi", "AVI", ConvTargetAVI},
    {"mov", "MOV", ConvTargetMOV}, {"mp464", "MP464", ConvTargetMP464}, {"mov64", "MOV64", ConvTargetMOV64},
    {"wav", "WAV", ConvTargetWAV}, {"qxps", "QXPS", ConvTargetQXPSFile}, {"raw", "RAW", ConvTargetRaw},
    {"tzdzts", "TZDZTS", ConvTargetTzdzTS},
};

struct SourceRow {
    const char* lower;
    const char* upper;
    int32_t type;
    bool fileToFile;  // FileToFile knows the name too
};

const SourceRow kSources[] = {
    {"ts", "TS", Lindqual::STREAM_TYPE_TS, true}, {"rtp", "RTP", Lindqual::STREAM_TYPE_RTP, true},
    {"ps", "PS", Lindqual::STREAM_TYPE_PS, true}, {"mvq", "MVQ", Lindqual::STREAM_TYPE_QXAV, true},
    {"avi", "AVI", Lindqual::STREAM_TYPE_AVI, true}, {"raw264", "RAW264", Lindqual::STREAM_TYPE_H264, true},
    {"raw265", "RAW265", Lindqual::STREAM_TYPE_H265, true},
    {"rawmpeg4", "RAWMPEG4", Lindqual::STREAM_TYPE_MPEG4, true},
    {"rawmpeg2", "RAWMPEG2", Lindqual::STREAM_TYPE_MPEG2, true}, {"qxpt", "QXPT", Lindqual::STREAM_TYPE_QXPT, true},
    {"new", "NEW", Lindqual::STREAM_TYPE_NEW, true}, {"hb", "HB", Lindqual::STREAM_TYPE_HB, true},
    {"raw", "RAW", Lindqual::STREAM_TYPE_RAW, true}, {"cgi", "CGI", Lindqual::STREAM_TYPE_CGI, true},
    {"wav", "WAV", Lindqual::STREAM_TYPE_WAV, true}, {"flv", "FLV", Lindqual::STREAM_TYPE_FLV, true},
    {"hikps", "HIKPS", Lindqual::STREAM_TYPE_HIKPS, true}, {"liyuan", "LIYUAN", Lindqual::STREAM_TYPE_LIYUAN, true},
    {"zwsj", "ZWSJ", Lindqual::STREAM_TYPE_ZWSJ, true}, {"star", "STAR", Lindqual::STREAM_TYPE_STAR, true},
    {"dongyang", "DONGYANG", Lindqual::STREAM_TYPE_DONGYANG, false},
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
