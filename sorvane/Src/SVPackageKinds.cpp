/*
 * Maps a packager kind to the function that builds its writer. SV_CreateHandle looks the kind up,
 * gets a pointer to its row and calls the row's factory with the setup. Several kinds share one
 * factory, so the kind has to travel on in the setup: the ASF writer turns on its stream mode when
 * it finds SV_PACKAGE_ASF_STREAM there.
 */
#include "SVPackageKinds.h"

#include <iterator>

#include "asfpacket/CAsfPacket.h"
#include "avipacket/CAviPacket.h"
#include "flvpacket/CFlvPacket.h"
#include "pspacket/CPsPacket.h"
#include "mvqpacket/CMvqPacket.h"
#include "mkvpacket/CMkvPacket.h"
#include "mp4packet/CMp4Packet.h"
#include "rtppacket/CRtpPacket.h"
#include "tspacket/CTsPacket.h"
#include "wavpacket/CWavPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Kinds 7 (3GP: only the file component builds an MP4 writer with it) and 23
// create nothing; neither does a kind whose writer is not part of the library yet.
constexpr SVPackageKind kKinds[] = {
    {SV_PACKAGE_MP4, "SV_PACKAGE_MP4", CreateMp4Packet},
    {SV_PACKAGE_ASF, "SV_PACKAGE_ASF", CreateAsfPacket},
    {SV_PACKAGE_AVI, "SV_PACKAGE_AVI", CreateAviPacket},
    {SV_PACKAGE_MVQ, "SV_PACKAGE_MVQ", CreateMvqPacket},
    {SV_PACKAGE_FLV, "SV_PACKAGE_FLV", CreateFlvPacket},
    {SV_PACKAGE_ASF_STREAM, "SV_PACKAGE_ASF_STREAM", CreateAsfPacket},
    {SV_PACKAGE_MOV, "SV_PACKAGE_MOV", CreateMp4Packet},
    {SV_PACKAGE_3GP, "SV_PACKAGE_3GP", nullptr},
    {SV_PACKAGE_FLV_STREAM, "SV_PACKAGE_FLV_STREAM", CreateFlvPacket},
    {SV_PACKAGE_RTP, "SV_PACKAGE_RTP", CreateRtpPacket},
    {SV_PACKAGE_TS, "SV_PACKAGE_TS", CreateTsPacket},
    {SV_PACKAGE_PS, "SV_PACKAGE_PS", CreatePsPacket},
    {SV_PACKAGE_MP4_NOSEEK, "SV_PACKAGE_MP4_NOSEEK", CreateMp4Packet},
    {SV_PACKAGE_MKV, "SV_PACKAGE_MKV", CreateMkvPacket},
    {SV_PACKAGE_MP4_64, "SV_PACKAGE_MP4_64", CreateMp4Packet},
    {SV_PACKAGE_MOV_64, "SV_PACKAGE_MOV_64", CreateMp4Packet},
    {SV_PACKAGE_WAV, "SV_PACKAGE_WAV", CreateWavPacket},
    {SV_PACKAGE_QXPS, "SV_PACKAGE_QXPS", CreatePsPacket},
    {SV_PACKAGE_GAYSPS, "SV_PACKAGE_GAYSPS", CreatePsPacket},
    {SV_PACKAGE_MVQ2, "SV_PACKAGE_MVQ2", CreateMvqPacket},
    {SV_PACKAGE_GDPS, "SV_PACKAGE_GDPS", CreatePsPacket},
    {SV_PACKAGE_CDJFPS, "SV_PACKAGE_CDJFPS", CreatePsPacket},
    {SV_PACKAGE_CDJFTS, "SV_PACKAGE_CDJFTS", CreateTsPacket},
    {23, "", nullptr},
    {SV_PACKAGE_TZDZTS, "SV_PACKAGE_TZDZTS", CreateTsPacket},
    {SV_PACKAGE_QXTS, "SV_PACKAGE_QXTS", CreateTsPacket},
};

}  // namespace

const SVPackageKind* FindPackageKind(SVPackageType kind)
{
    // The search compares the kind stored in a row, not the row's position, so the order of the
    // rows is free; of two rows with the same kind the first would win.
    for (const SVPackageKind& row : kKinds)
        if (row.kind == kind)
            return &row;
    // Null means an unlisted kind. A listed kind that builds nothing still comes back as a row, so
    // a caller has to test the factory too.
    return nullptr;
}

}  // namespace Sorvane
}  // namespace Tavemo
