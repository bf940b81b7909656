/*
 * Holds what is known of each conversion target in one constant table: the function that creates
 * its converter, its package kind and a set of trait bits. Callers pass a target type, the row is
 * looked up, and the answer is a trait test, a package kind or a new converter. Several targets
 * share one converter class, which gets the target type in its constructor to tell them apart.
 * Nothing here changes at run time, and an unknown type gets a negative answer instead of an
 * error.
 */
#include "ConvTargets.h"

#include <new>

#include "MVQ/CMVQStreamConv.h"
#include "PS/CPSStreamConv.h"
#include "TS/CTSStreamConv.h"
#include "asf/CASFStreamConv.h"
#include "avi/CAVIStreamConv.h"
#include "flv/CFLVStreamConv.h"
#include "mp4/CMP4StreamConv.h"
#include "rtp/CRtpStreamConv.h"
#include "wav/CWAVStreamConv.h"

namespace Tavemo {
namespace Veltrane {

namespace {

template <class T>
std::unique_ptr<IStreamConv> Make(int32_t targetType)
{
    // With nothrow a failed allocation gives a null pointer, so the result needs a check before
    // use.
    return std::unique_ptr<IStreamConv>(new (std::nothrow) T(targetType));
}

struct TargetRow {
    ConvTargetType type;
    std::unique_ptr<IStreamConv> (*make)(int32_t targetType);  // null: no converter
    int32_t packageKind;                                         // -1: none
    uint32_t traits;
};

constexpr uint32_t kFinishedWithHeader = kFinishes | kAnswersHeader;
constexpr uint32_t kStandardPs = kFinishedWithHeader | kPsOutput | kEntrySink;
// ConvTargetQXTS takes kTsStream without the rest of this set, so the traits are not
// interchangeable.
constexpr uint32_t kTs = kFinishedWithHeader | kTsOutput | kTsStream;
constexpr uint32_t kFlv = kNeedsPictures | kWritesAtOffsets | kTakesOptions | kCarriesNoMpegAudio | kDeclaresAnnounced;
// Leaves out the finishing traits, which among the rows built on this set only ConvTargetMP4 adds.
constexpr uint32_t kMp4 = kMp4Output | kNeedsPictures;
constexpr uint32_t kOwnFile = kPlainFile | kPlainFileToFile;

// The type should appear in one row only, since the lookup stops at the first match. Package kinds
// may repeat: both MVQ file and stream use SV_PACKAGE_MVQ, so a kind does not lead back to one
// target.
const TargetRow kTargets[] = {
    {ConvTargetTS, &Make<CTSStreamConv>, SV_PACKAGE_TS, kTs | kAlignsStreamStarts | kDeclaresAnnounced | kTakesOptions | kAnswersTimeBase},
    {ConvTargetPS, &Make<CPSStreamConv>, SV_PACKAGE_PS, kStandardPs | kAlignsStreamStarts | kDeclaresAnnounced | kTakesOptions},
    {ConvTargetRTP, &Make<CRtpStreamConv>, SV_PACKAGE_RTP, kRtpPackets},
    {ConvTargetMP4, &Make<CMP4StreamConv>, SV_PACKAGE_MP4, kFinishedWithHeader | kMp4 | kWritesAtOffsets | kTakesOptions},
    {ConvTargetGDPS, &Make<CPSStreamConv>, SV_PACKAGE_GDPS, kStandardPs},
    {ConvTargetGaysPS, &Make<CPSStreamConv>, SV_PACKAGE_GAYSPS, kStandardPs},
    {ConvTargetFLVFile, &Make<CFLVStreamConv>, SV_PACKAGE_FLV, kFinishedWithHeader | kOwnFile | kFlv},
    {ConvTargetASFFile, &Make<CASFStreamConv>, SV_PACKAGE_ASF,
     kFinishedWithHeader | kOwnFile | kNeedsPictures | kWritesAtOffsets},
    {ConvTargetASFStream, &Make<CASFStreamConv>, SV_PACKAGE_ASF_STREAM,
     kFinishedWithHeader | kEntrySink | kPlainFileToFile | kNeedsPictures | kWritesAtOffsets},
    {ConvTargetFLVStream, &Make<CFLVStreamConv>, SV_PACKAGE_FLV_STREAM, kEntrySink | kFlv | kStartsOnCreate},
    {ConvTargetMP4NoSeek, &Make<CMP4StreamConv>, SV_PACKAGE_MP4_NOSEEK, kMp4 | kManagerDelivers},
    {ConvTargetMVQFile, &Make<CMVQStreamConv>, SV_PACKAGE_MVQ,
     kFinishedWithHeader | kOwnFile | kKeepsMvqFrames | kMvqOptionNames},
    {ConvTargetMVQStream, &Make<CMVQStreamConv>, SV_PACKAGE_MVQ,
     kFinishedWithHeader | kEntrySink | kKeepsMvqFrames | kMvqOptionNames},
    {ConvTargetAVI, &Make<CAVIStreamConv>, SV_PACKAGE_AVI, kFinishes | kOwnFile | kNeedsPictures | kWritesAtOffsets},
    {ConvTargetAVI2, &Make<CAVIStreamConv>, SV_PACKAGE_AVI, kEntrySink | kNeedsPictures | kWritesAtOffsets},
    {ConvTargetTSObject, &Make<CTSStreamConv>, -1, kObjectPipeline | kManagerDelivers},
    {ConvTargetPSObject, &Make<CPSStreamConv>, -1, kObjectPipeline | kManagerDelivers},
    {ConvTargetMOV, &Make<CMP4StreamConv>, SV_PACKAGE_MOV, kMp4 | kWritesAtOffsets},
    {ConvTargetMP464, &Make<CMP4StreamConv>, SV_PACKAGE_MP4_64, kMp4 | kWritesAtOffsets},
    {ConvTargetMOV64, &Make<CMP4StreamConv>, SV_PACKAGE_MOV_64, kMp4 | kWritesAtOffsets},
    {ConvTargetWAV, &Make<CWAVStreamConv>, SV_PACKAGE_WAV, kFinishes | kOwnFile | kWritesAtOffsets},
    {ConvTargetQXPSFile, &Make<CPSStreamConv>, SV_PACKAGE_QXPS, kStandardPs},
    {ConvTargetQXPSStream, &Make<CPSStreamConv>, SV_PACKAGE_QXPS, kFinishedWithHeader | kEntrySink},
    {ConvTargetCdjfPS, &Make<CPSStreamConv>, SV_PACKAGE_CDJFPS, kStandardPs | kTakesOptions},
    {ConvTargetCdjfTS, &Make<CTSStreamConv>, SV_PACKAGE_CDJFTS, kTs | kAlignsStreamStarts | kDeclaresAnnounced | kAudioAsG711 | kTakesOptions},
    {ConvTargetRaw, nullptr, -1, kRawFrames | kManagerDelivers},
    {ConvTargetTzdzTS, &Make<CTSStreamConv>, SV_PACKAGE_TZDZTS, kTs | kStampsNoTimes | kTakesOptions},
    {ConvTargetMVQPacket, &Make<CMVQStreamConv>, -1, kObjectPipeline | kPackets | kManagerDelivers},
    {ConvTargetQXTS, &Make<CTSStreamConv>, SV_PACKAGE_QXTS, kTsStream | kAudioAsG711},
};

// The pointer leads into the static table and stays valid for the whole run; null means no row has
// this type.
const TargetRow* TargetRowOf(int32_t targetType)
{
    for (const TargetRow& row : kTargets)
        if (row.type == targetType)
            return &row;
    return nullptr;
}

}  // namespace

bool TargetHas(int32_t targetType, uint32_t traits)
{
    const TargetRow* row = TargetRowOf(targetType);
    // One shared bit is enough. Asking ConvTargetAVI for kFinishes | kAnswersHeader gives true
    // through kFinishes alone, so a caller that needs both must ask twice. A mask of 0 gives
    // false.
    return row != nullptr && (row->traits & traits) != 0;
}

int32_t PackageKindOf(int32_t targetType)
{
    const TargetRow* row = TargetRowOf(targetType);
    // -1 stands both for an unknown type and for a known target without a package kind, such as
    // ConvTargetRaw.
    return row != nullptr ? row->packageKind : -1;
}

std::unique_ptr<IStreamConv> MakeTargetConverter(int32_t targetType)
{
    const TargetRow* row = TargetRowOf(targetType);
    // Null has three causes the caller cannot tell apart here: an unknown type, a row without a
    // maker (ConvTargetRaw), or a failed allocation.
    return row != nullptr && row->make != nullptr ? row->make(targetType) : nullptr;
}

}  // namespace Veltrane
}  // namespace Tavemo
