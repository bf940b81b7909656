#include "ConvNames.h"

#include <strings.h>

#include <cstring>

#include "ConvTargets.h"
#include "StreamTypeCode.h"
#include "VeltraneTargets.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// One row per target name. The three front ends know different names: a row
// gives the type for StreamToStream and the one StreamToFile and FileToFile
// share, -1 where that front end does not know the name. The rows the program
// and remux-file offer come first, in remux-file's order.
struct TargetRow {
    const char* lower;
    const char* upper;
    int32_t streamType;
    int32_t fileType;
    OfferedTarget offered;  // name null: not offered
};

constexpr int32_t kNone = -1;
constexpr OfferedTarget kNotOffered = {nullptr, nullptr, false};

constexpr TargetRow kTargets[] = {
    {"ps", "PS", ConvTargetPS, ConvTargetPS, {"ps", "ps", true}},
    {"ts", "TS", ConvTargetTS, ConvTargetTS, {"ts", "ts", true}},
    {"mvq", "MVQ", ConvTargetMVQStream, ConvTargetMVQFile, {"mvq", "mvq", true}},
    // 64-bit chunk offsets: the program's MP4 holds recordings of any length.
    {"mp464", "MP464", kNone, ConvTargetMP464, {"mp4", "MP464", false}},
    {"flv", "FLV", ConvTargetFLVStream, ConvTargetFLVFile, {"flv", "flv", false}},
    {"avi", "AVI", kNone, ConvTargetAVI, {"avi", "avi", false}},
    {"asf", "ASF", ConvTargetASFStream, ConvTargetASFFile, {"asf", "asf", false}},
    {"rtp", "RTP", ConvTargetRTP, kNone, kNotOffered},
    {"gdps", "GDPS", ConvTargetGDPS, kNone, kNotOffered},
    {"gaysps", "GAYSPS", ConvTargetGaysPS, ConvTargetGaysPS, kNotOffered},
    {"ts_new", "TS_NEW", ConvTargetTSObject, kNone, kNotOffered},
    {"ps_new", "PS_NEW", ConvTargetPSObject, kNone, kNotOffered},
    {"qxps", "QXPS", ConvTargetQXPSStream, ConvTargetQXPSFile, kNotOffered},
    {"cdjfps", "CDJFPS", ConvTargetCdjfPS, kNone, kNotOffered},
    {"cdjfts", "CDJFTS", ConvTargetCdjfTS, kNone, kNotOffered},
    {"raw", "RAW", ConvTargetRaw, ConvTargetRaw, kNotOffered},
    {"tzdzts", "TZDZTS", ConvTargetTzdzTS, ConvTargetTzdzTS, kNotOffered},
    {"mvq_packet", "MVQ_PACKET", ConvTargetMVQPacket, kNone, kNotOffered},
    {"qxts", "QXTS", ConvTargetQXTS, kNone, kNotOffered},
    {"mp4", "MP4", kNone, ConvTargetMP4, kNotOffered},
    {"mp4noseek", "MP4NOSEEK", kNone, ConvTargetMP4NoSeek, kNotOffered},
    {"mov", "MOV", kNone, ConvTargetMOV, kNotOffered},
    {"mov64", "MOV64", kNone, ConvTargetMOV64, kNotOffered},
    {"wav", "WAV", kNone, ConvTargetWAV, kNotOffered},
};

constexpr size_t kOfferedCount = 7;

constexpr bool OfferedRowsLead()
{
    size_t i = 0;
    for (const TargetRow& row : kTargets)
        if ((row.offered.name != nullptr) != (i++ < kOfferedCount))
            return false;
    return true;
}
static_assert(OfferedRowsLead(), "the offered rows stand first, kOfferedCount of them");

bool Matches(const char* name, const char* lower, const char* upper)
{
    return std::strcmp(name, lower) == 0 || std::strcmp(name, upper) == 0;
}

}  // namespace

int32_t TargetTypeFromName(ConvFrontEnd frontEnd, const char* name)
{
    if (!name)
        return -1;
    for (const TargetRow& row : kTargets)
        if (Matches(name, row.lower, row.upper))
            return frontEnd == FrontEndStreamToStream ? row.streamType : row.fileType;
    return -1;
}

size_t offeredTargetCount() { return kOfferedCount; }

const OfferedTarget& offeredTarget(size_t index) { return kTargets[index].offered; }

const OfferedTarget* findOfferedTarget(const char* name)
{
    if (!name)
        return nullptr;
    for (size_t i = 0; i < kOfferedCount; ++i)
        if (strcasecmp(name, kTargets[i].offered.name) == 0)
            return &kTargets[i].offered;
    return nullptr;
}

bool holdsAudioAlone(const OfferedTarget& target)
{
    const int32_t type = TargetTypeFromName(target.streamRoad ? FrontEndStreamToStream : FrontEndStreamToFile,
                                            target.targetName);
    return type >= 0 && !TargetHas(type, kNeedsPictures);
}

int32_t SourceTypeFromName(ConvFrontEnd frontEnd, const char* name)
{
    // The parsing library's source format rows carry the names.
    return Lindqual::SourceTypeFromConvName(name, frontEnd == FrontEndFileToFile);
}

}  // namespace Veltrane
}  // namespace Tavemo
