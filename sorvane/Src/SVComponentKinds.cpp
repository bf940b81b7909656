/*
 * Maps a format name to a row of a fixed table and builds the packager for that row. The stream
 * and file components search separate tables, because one name can mean different kinds: "asf" is
 * SV_PACKAGE_ASF_STREAM in the first and SV_PACKAGE_ASF in the second. The rows are static, so a
 * pointer from either lookup stays valid and is not freed.
 */
#include "SVComponentKinds.h"

#include <cstring>

#include "SVPackageKinds.h"
#include "mp4packet/CMp4Packet.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// The comparison is exact, so each format needs a lower-case and an upper-case row; a mixed
// spelling such as "Flv" finds nothing.
constexpr ComponentKind kStreamKinds[] = {
    {"asf", SV_PACKAGE_ASF_STREAM, nullptr},  {"ASF", SV_PACKAGE_ASF_STREAM, nullptr},
    {"flv", SV_PACKAGE_FLV_STREAM, nullptr},  {"FLV", SV_PACKAGE_FLV_STREAM, nullptr},
    {"mvq", SV_PACKAGE_MVQ, nullptr},         {"MVQ", SV_PACKAGE_MVQ, nullptr},
    {"rtp", SV_PACKAGE_RTP, nullptr},         {"RTP", SV_PACKAGE_RTP, nullptr},
    {"ts", SV_PACKAGE_TS, nullptr},           {"TS", SV_PACKAGE_TS, nullptr},
    {"ps", SV_PACKAGE_PS, nullptr},           {"PS", SV_PACKAGE_PS, nullptr},
    {"qxps", SV_PACKAGE_QXPS, nullptr},       {"QXPS", SV_PACKAGE_QXPS, nullptr},
    {"gaysps", SV_PACKAGE_GAYSPS, nullptr},   {"GAYSPS", SV_PACKAGE_GAYSPS, nullptr},
    {"gdps", SV_PACKAGE_GDPS, nullptr},       {"GDPS", SV_PACKAGE_GDPS, nullptr},
};

// 3GP has no SV_CreateHandle writer: the file component builds a plain MP4 writer for it.
constexpr ComponentKind kFileKinds[] = {
    {"MOV64", SV_PACKAGE_MOV_64, nullptr},        {"mov64", SV_PACKAGE_MOV_64, nullptr},
    {"MP464", SV_PACKAGE_MP4_64, nullptr},        {"mp464", SV_PACKAGE_MP4_64, nullptr},
    {"MP4NOSEEK", SV_PACKAGE_MP4_NOSEEK, nullptr}, {"mp4noseek", SV_PACKAGE_MP4_NOSEEK, nullptr},
    {"MP4", SV_PACKAGE_MP4, nullptr},             {"mp4", SV_PACKAGE_MP4, nullptr},
    {"3GP", SV_PACKAGE_3GP, CreateMp4Packet},     {"3gp", SV_PACKAGE_3GP, CreateMp4Packet},
    {"MOV", SV_PACKAGE_MOV, nullptr},             {"mov", SV_PACKAGE_MOV, nullptr},
    {"ASF", SV_PACKAGE_ASF, nullptr},             {"asf", SV_PACKAGE_ASF, nullptr},
    {"MKV", SV_PACKAGE_MKV, nullptr},             {"mkv", SV_PACKAGE_MKV, nullptr},
    {"AVI", SV_PACKAGE_AVI, nullptr},             {"avi", SV_PACKAGE_AVI, nullptr},
    {"MVQ", SV_PACKAGE_MVQ, nullptr},             {"mvq", SV_PACKAGE_MVQ, nullptr},
    {"FLV", SV_PACKAGE_FLV, nullptr},             {"flv", SV_PACKAGE_FLV, nullptr},
    {"WAV", SV_PACKAGE_WAV, nullptr},             {"wav", SV_PACKAGE_WAV, nullptr},
};

template <size_t N>
const ComponentKind* Find(const ComponentKind (&table)[N], const char* name)
{
    // strcmp must not be given a null pointer, so a null name counts as not found.
    if (!name)
        return nullptr;
    for (const ComponentKind& row : table)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

}  // namespace

const ComponentKind* FindStreamComponentKind(const char* name) { return Find(kStreamKinds, name); }

const ComponentKind* FindFileComponentKind(const char* name) { return Find(kFileKinds, name); }

std::unique_ptr<CPackage> CreateComponentPackager(const ComponentKind* row)
{
    if (!row)
        return nullptr;
    // The row's own factory wins; the shared kind table is consulted only when the row has none.
    PackageFactory factory = row->factory;
    if (!factory) {
        const SVPackageKind* kind = FindPackageKind(row->kind);
        factory = kind ? kind->factory : nullptr;
    }
    if (!factory)
        return nullptr;
    SVPackageSetup setup;
    // The row's kind is passed even when the factory serves another one: "3gp" reaches
    // CreateMp4Packet with SV_PACKAGE_3GP.
    setup.kind = row->kind;
    // The caller owns the packager; a null from the factory becomes an empty pointer.
    return std::unique_ptr<CPackage>(factory(setup));
}

}  // namespace Sorvane
}  // namespace Tavemo
