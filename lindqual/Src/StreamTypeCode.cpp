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
    {"QXPT", STREAM_TYPE_QXPT},
    {"NEW", STREAM_TYPE_NEW},
    {"HB", STREAM_TYPE_HB},
    {"RAW", STREAM_TYPE_RAW},
    {"AUDIO", STREAM_TYPE_AUDIO},
    {"CGI", STREAM_TYPE_CGI},
    {"SVC", STREAM_TYPE_SVC},
    {"QXSTD", STREAM_TYPE_QXAV},
    {"QXAV", STREAM_TYPE_QXAV},
    {"RTP", STREAM_TYPE_RTP},
    {"WAV", STREAM_TYPE_WAV},
    {"AVI", STREAM_TYPE_AVI},
    {"ASF", STREAM_TYPE_ASF},
    {"WMV", STREAM_TYPE_ASF},
    {"3GP", STREAM_TYPE_MP4},
    {"MOV", STREAM_TYPE_MP4},
    {"MP4", STREAM_TYPE_MP4},
    {"MKV", STREAM_TYPE_MKV},
    {"FLV", STREAM_TYPE_FLV},
    {"MPEG2", STREAM_TYPE_MPEG2},
    {"MPEG4", STREAM_TYPE_MPEG4},
    {"H263", STREAM_TYPE_H264},
    {"H264", STREAM_TYPE_H264},
    {"AVC", STREAM_TYPE_H264},
    {"H265", STREAM_TYPE_H265},
    {"HEVC", STREAM_TYPE_H265},
    {"SVAC", STREAM_TYPE_SVAC},
    {"PSSTD", STREAM_TYPE_PS},
    {"TSSTD", STREAM_TYPE_TS},
    {"QXPS", STREAM_TYPE_QXPS},
    {"PS", STREAM_TYPE_PS},
    {"TS", STREAM_TYPE_TS},
    {"VOB", STREAM_TYPE_VOB},
    {"RM", STREAM_TYPE_RM},
    {"RMVB", STREAM_TYPE_RM},
    {"HENGYI", STREAM_TYPE_HENGYI},
    {"HUANGHE", STREAM_TYPE_HUANGHE},
    {"LANGCHI", STREAM_TYPE_LANGCHI},
    {"TDWY", STREAM_TYPE_TDWY},
    {"DALI", STREAM_TYPE_DALI},
    {"LVFF", STREAM_TYPE_LVFF},
    {"H3C", STREAM_TYPE_H3C},
    {"FENGDA", STREAM_TYPE_FENGDA},
    {"IFV", STREAM_TYPE_IFV},
    {"MDVRX", STREAM_TYPE_MDVRX},
    {"PU8000", STREAM_TYPE_PU8000},
    {"DVR", STREAM_TYPE_DVR},
    {"ZWSJ", STREAM_TYPE_ZWSJ},
    {"SANLI", STREAM_TYPE_SANLI},
    {"264DV", STREAM_TYPE_264DV},
    {"HIKPS", STREAM_TYPE_HIKPS},
    {"HIKPRIV", STREAM_TYPE_HIKPRIV},
    {"STAR", STREAM_TYPE_STAR},
    {"LIYUAN", STREAM_TYPE_LIYUAN},
    {"KAER", STREAM_TYPE_KAER},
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
    {STREAM_TYPE_UNKNOWN, 0},
    {STREAM_TYPE_RAW_MPEG4_ALT, kBoth},
    {STREAM_TYPE_QXPT, kBoth},
    {STREAM_TYPE_NEW, kBoth},
    {STREAM_TYPE_HB, kStream},
    {STREAM_TYPE_AUDIO, kBoth},
    {STREAM_TYPE_PS, kBoth},
    {STREAM_TYPE_QXAV, kBoth},
    {STREAM_TYPE_ASF, kFile},
    {STREAM_TYPE_RESERVED_10, kFile},
    {STREAM_TYPE_RAW, kBoth},
    {STREAM_TYPE_TS, kBoth},
    {STREAM_TYPE_SVC, kBoth},
    {STREAM_TYPE_AVI, kBoth},
    {STREAM_TYPE_MP4, kFile},
    {STREAM_TYPE_CGI, kBoth},
    {STREAM_TYPE_WAV, kBoth},
    {STREAM_TYPE_FLV, kBoth},
    {STREAM_TYPE_MKV, kFile},
    {STREAM_TYPE_RTP, kStream},
    {STREAM_TYPE_MPEG4, kBoth},
    {STREAM_TYPE_H264, kBoth},
    {STREAM_TYPE_H265, kBoth},
    {STREAM_TYPE_RESERVED_24, kBoth},
    {STREAM_TYPE_MPEG2, kBoth},
    {STREAM_TYPE_SVAC, kBoth},
    {STREAM_TYPE_RESERVED_27, kFile},
    {STREAM_TYPE_VOB, kStream},
    {STREAM_TYPE_RESERVED_29, kBoth},
    {STREAM_TYPE_RM, kStream},
    {STREAM_TYPE_QXPS, kBoth},
    {STREAM_TYPE_HENGYI, kBoth},
    {STREAM_TYPE_HUANGHE, kBoth},
    {STREAM_TYPE_LANGCHI, kBoth},
    {STREAM_TYPE_TDWY, kBoth},
    {STREAM_TYPE_DALI, kBoth},
    {STREAM_TYPE_LVFF, kBoth},
    {STREAM_TYPE_H3C, kStream},
    {STREAM_TYPE_FENGDA, 0},
    {STREAM_TYPE_MDVRX, kBoth},
    {STREAM_TYPE_PU8000, kBoth},
    {STREAM_TYPE_DVR, kBoth},
    {STREAM_TYPE_IFV, kBoth},
    {STREAM_TYPE_264DV, kBoth},
    {STREAM_TYPE_ZWSJ, kBoth},
    {STREAM_TYPE_SANLI, kBoth},
    {STREAM_TYPE_HIKPRIV, kBoth},
    {STREAM_TYPE_HIKPS, kBoth},
    {STREAM_TYPE_STAR, kBoth},
    {STREAM_TYPE_LIYUAN, kStream},
    {STREAM_TYPE_SSAV, kStream},
    {STREAM_TYPE_RWVK, kBoth},
    {STREAM_TYPE_RESERVED_151, kStream},
    {STREAM_TYPE_STAREX, kStream},
    {STREAM_TYPE_DONGYANG, kStream},
    {STREAM_TYPE_CREARO, kStream},
    {STREAM_TYPE_MP3, kFile},
    {STREAM_TYPE_AAC, kFile},
    {STREAM_TYPE_XGZT, kStream},
    {STREAM_TYPE_HB_V30, kStream},
    {STREAM_TYPE_OLD_FAMILY, kStream},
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
