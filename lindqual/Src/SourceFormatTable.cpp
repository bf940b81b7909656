#include "SourceFormatTable.h"

#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileAnalzyer/Audio/CAACFile.h"
#include "FileAnalzyer/Audio/CMP3File.h"
#include "FileAnalzyer/CAVIFile.h"
#include "FileAnalzyer/CFLVFile.h"
#include "FileAnalzyer/CKaerFile.h"
#include "FileAnalzyer/CPSFile.h"
#include "FileAnalzyer/CQXAVFile.h"
#include "FileAnalzyer/CQXOldFile.h"
#include "FileAnalzyer/CQXPSFile.h"
#include "FileAnalzyer/CRWVKFile.h"
#include "FileAnalzyer/CStarFile.h"
#include "FileAnalzyer/CTSFile.h"
#include "FileAnalzyer/FileParserTable.h"
#include "FileAnalzyer/IFV/CIfvFile.h"
#include "FileAnalzyer/MP4/MP4File.h"
#include "ParserMethod/CParserCreator.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/AVIStream/CAVIStream.h"
#include "StreamAnalzyer/CQXAVStream.h"
#include "StreamAnalzyer/CQXOldStream.h"
#include "StreamAnalzyer/FLVStream/CFlvStream.h"
#include "StreamAnalzyer/IFVStream/CIfvStream.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"
#include "StreamAnalzyer/RTPStream/CRTPStream.h"
#include "StreamAnalzyer/RawStream/CRawH264Stream.h"
#include "StreamAnalzyer/RawStream/CRawH265Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/CRawSvacStream.h"
#include "StreamAnalzyer/VendorStream/CH3cStream.h"
#include "StreamAnalzyer/VendorStream/CHBStreamV30.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamAnalzyer/VendorStream/CRWVKStream.h"
#include "StreamAnalzyer/VendorStream/VendorStartCodeStreams.h"
#include "StreamAnalzyer/VendorStream/VendorStreamsGroup2.h"
#include "StreamAnalzyer/WAVStream/CWavStream.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int32_t kBoth = STREAM_CAPABILITY_STREAM | STREAM_CAPABILITY_FILE;
constexpr int32_t kStream = STREAM_CAPABILITY_STREAM;
constexpr int32_t kFile = STREAM_CAPABILITY_FILE;

constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kTop3 = 0xFFFFFF00u;

typedef int32_t (CParserCreator::*ProbeFn)();

constexpr SourceProbe Probe(ProbeSection section, uint32_t mask, uint32_t low, uint32_t high, ProbeFn probe)
{
    return {section, mask, low, high, probe};
}
// A probe for one window value.
constexpr SourceProbe Head(uint32_t window, ProbeFn probe)
{
    return {ProbeSection::Head, kAll, window, window, probe};
}
constexpr SourceProbe Middle(uint32_t window, ProbeFn probe)
{
    return {ProbeSection::Middle, kAll, window, window, probe};
}
// A probe for the windows that start with three given bytes.
constexpr SourceProbe HeadTop3(const char (&s)[5], ProbeFn probe)
{
    return {ProbeSection::Head, kTop3, WindowWord(s), WindowWord(s), probe};
}

template <class T>
constexpr StreamParserFactory kParser = &MakeStreamParser<T>;

template <class T>
constexpr FileParserFactory kFileObject = &MakeFileObject<T>;

// Front ends that are told the code they read.
template <class T>
constexpr FileParserFactory kTypedFileObject = &MakeTypedFileObject<T>;

// The file base driving the format's own stream parser.
constexpr FileParserFactory kPlainFileObject = &MakePlainFileObject;

constexpr ConvSourceName kNoConvName = {nullptr, nullptr, false};

}  // namespace

// Columns: code, names, capability, whether the component objects report it,
// component code, stream parser, file front end, probes, conversion name. A
// code without names is not named by callers; 148 has parsers but capability
// 0, so the conversion library treats it as unsupported; 136 is named but has
// no parser.
const SourceFormatRow SourceFormatTable::kRows[] = {
    // Formats with head or middle probes, in the order detection tries them.
    {STREAM_TYPE_AVI, {"AVI"}, kBoth, true, 11, kParser<CAVIStream>, kFileObject<CAVIFile>,
     // A RIFF form of "WAVE" answers WAV.
     {Head(WindowWord("RIFF"), &CParserCreator::ProbeRiff)}, {"avi", "AVI", true}},
    {STREAM_TYPE_QXAV, {"QXSTD", "QXAV"}, kBoth, true, 6, kParser<CQXAVStream>, kFileObject<CQXAVFile>,
     {Head(WindowWord("QXII"), &CParserCreator::ProbeQxii), Head(WindowWord("QXAV"), &CParserCreator::ProbeQxav),
      Head(WindowWord("qxav"), &CParserCreator::ProbeQxav)},
     {"mvq", "MVQ", true}},
    // The older formats: the parser picks the variant. Their frame chains are
    // looked for at every window.
    {STREAM_TYPE_OLD_FAMILY, {}, kStream, true, 0, kParser<CQXOldStream>, kFileObject<CQXOldFile>,
     {Probe(ProbeSection::Head, 0, 0, 0, &CParserCreator::ProbeOldFormats),
      Head(0x1F2, &CParserCreator::ProbeHbHead), Head(0x1F0, &CParserCreator::ProbeOldAudio)},
     kNoConvName},
    {STREAM_TYPE_SSAV, {}, kStream, true, 149, kParser<CSsavStream>, nullptr,
     {Head(WindowWord("SSAV"), &CParserCreator::ProbeSsav)}, kNoConvName},
    {STREAM_TYPE_STAREX, {}, kStream, true, 152, kParser<CStarStreamEx>, nullptr,
     {Head(0xFFFFFFFFu, &CParserCreator::ProbeStarEx)}, kNoConvName},
    {STREAM_TYPE_PS, {"PSSTD", "PS"}, kBoth, true, 7, kParser<CPSStream>, kTypedFileObject<CPSFile>,
     // Pack header, system header and every PES start code.
     {Probe(ProbeSection::Head, kAll, 0x1BA, 0x1FF, &CParserCreator::ProbeProgramStream)}, {"ps", "PS", true}},
    {STREAM_TYPE_ASF, {"ASF", "WMV"}, kFile, true, 12, nullptr, kFileObject<CASFFile>,
     // The first bytes of the File Properties Object GUID.
     {Head(0xA1DCAB8Cu, &CParserCreator::ProbeAsf)}, kNoConvName},
    {STREAM_TYPE_MP4, {"3GP", "MOV", "MP4"}, kFile, true, 15, nullptr, kFileObject<CMP4File>,
     {Head(WindowWord("ftyp"), &CParserCreator::ProbeMp4Box), Head(WindowWord("moov"), &CParserCreator::ProbeMp4Box),
      Head(WindowWord("mdat"), &CParserCreator::ProbeMp4Box)},
     kNoConvName},
    {STREAM_TYPE_DVR, {"DVR"}, kBoth, true, 139, kParser<CDvrStream>, kPlainFileObject,
     {Middle(0x10000902u, &CParserCreator::ProbeDvr), Middle(0x90000902u, &CParserCreator::ProbeDvr)}, kNoConvName},
    {STREAM_TYPE_TDWY, {"TDWY"}, kBoth, true, 132, kParser<CTdwyStream>, kPlainFileObject,
     {Middle(0x00000002u, &CParserCreator::ProbeTdwy)}, kNoConvName},
    {STREAM_TYPE_HIKPS, {"HIKPS"}, kBoth, true, 145, kParser<CHikPsStream>, kTypedFileObject<CPSFile>,
     // The file header names the system: private frames, PS, MP4, ASF or a
     // raw elementary stream.
     {Middle(WindowWord("IMKH"), &CParserCreator::ProbeImkh)}, {"hikps", "HIKPS", true}},
    {STREAM_TYPE_HIKPRIV, {"HIKPRIV"}, kBoth, true, 144, kParser<CHikPrivateStream>, kPlainFileObject,
     {Head(WindowWord("4HKH"), &CParserCreator::ProbeHikFile),
      Middle(0x01000000u, &CParserCreator::ProbeHikPrivate)},
     kNoConvName},
    {STREAM_TYPE_FLV, {"FLV"}, kBoth, true, 16, kParser<CFlvStream>, kFileObject<CFLVFile>,
     {HeadTop3("FLV\0", &CParserCreator::ProbeFlv)}, {"flv", "FLV", true}},
    {STREAM_TYPE_LIYUAN, {"LIYUAN"}, kStream, true, 147, kParser<CLiyuanStream>, nullptr,
     {Head(WindowWord("NWJK"), &CParserCreator::ProbeLiyuan)}, {"liyuan", "LIYUAN", true}},
    {STREAM_TYPE_TS, {"TSSTD", "TS"}, kBoth, true, 8, kParser<CTSStream>, kTypedFileObject<CTSFile>,
     // The sync byte.
     {Probe(ProbeSection::Head, 0xFF000000u, 0x47000000u, 0x47000000u, &CParserCreator::ProbeTransportStream)},
     {"ts", "TS", true}},
    {STREAM_TYPE_RWVK, {}, kBoth, true, 150, kParser<CRWVKStream>, kFileObject<CRWVKFile>,
     {Head(WindowWord("RWVK"), &CParserCreator::ProbeRwvk), Head(WindowWord("rwvk"), &CParserCreator::ProbeRwvk)},
     kNoConvName},
    {STREAM_TYPE_CREARO, {}, kStream, true, 0, kParser<CCrearoStream>, nullptr,
     {Head(WindowWord("####"), &CParserCreator::ProbeCrearo)}, kNoConvName},
    {STREAM_TYPE_H3C, {"H3C"}, kStream, true, 135, kParser<CH3cStream>, nullptr,
     {Head(0x57130000u, &CParserCreator::ProbeH3c)}, kNoConvName},
    {STREAM_TYPE_HENGYI, {"HENGYI"}, kBoth, true, 129, kParser<CHengYiStream>, kPlainFileObject,
     {Head(0x1C7, &CParserCreator::ProbeHengyi)}, kNoConvName},
    {STREAM_TYPE_HUANGHE, {"HUANGHE"}, kBoth, true, 130, kParser<CHuangHeStream>, kPlainFileObject,
     {Head(WindowWord("HHDV"), &CParserCreator::ProbeHuangheFile), Head(0x10B, &CParserCreator::ProbeHuangheCode),
      Head(0x10E, &CParserCreator::ProbeHuangheCode)},
     kNoConvName},
    {STREAM_TYPE_DALI, {"DALI"}, kBoth, true, 133, kParser<CDaliStream>, kPlainFileObject,
     {Head(WindowWord("DALI"), &CParserCreator::ProbeDali), Head(0x55AAAA55u, &CParserCreator::ProbeDaliSync)},
     kNoConvName},
    {STREAM_TYPE_LVFF, {"LVFF"}, kBoth, true, 134, kParser<CLvffStream>, kPlainFileObject,
     {Head(WindowWord("LVFF"), &CParserCreator::ProbeLvff), Head(WindowWord("lvf "), &CParserCreator::ProbeLvff)},
     kNoConvName},
    {STREAM_TYPE_PU8000, {"PU8000"}, kBoth, true, 138, kParser<CPu8000Stream>, kPlainFileObject,
     // A frame that is not PU8000's goes on to the private frame test.
     {Head(WindowWord("pu80"), &CParserCreator::ProbePu8000Tag),
      Head(0x01000000u, &CParserCreator::ProbePu8000Frame)},
     kNoConvName},
    {STREAM_TYPE_STAR, {"STAR"}, kBoth, true, 146, kParser<CStarStream>, kFileObject<CStarFile>,
     {Head(WindowWord("STAR"), &CParserCreator::ProbeStar), Head(WindowWord("FGGF"), &CParserCreator::ProbeStarFggf)},
     {"star", "STAR", true}},
    {STREAM_TYPE_ZWSJ, {"ZWSJ"}, kBoth, true, 142, kParser<CZwsjStream>, kPlainFileObject,
     {HeadTop3("JVS\0", &CParserCreator::ProbeJvs)}, {"zwsj", "ZWSJ", true}},
    {STREAM_TYPE_MDVRX, {"MDVRX"}, kBoth, true, 137, kParser<CMdvrxStream>, kPlainFileObject,
     // Any other MDVR file is raw H.264.
     {Head(WindowWord("MDVR"), &CParserCreator::ProbeMdvr)}, kNoConvName},
    {STREAM_TYPE_SANLI, {"SANLI"}, kBoth, true, 143, kParser<CSanliStream>, kPlainFileObject,
     {Head(0x000D5354u, &CParserCreator::ProbeSanli)}, kNoConvName},
    {STREAM_TYPE_LANGCHI, {"LANGCHI"}, kBoth, true, 131, kParser<CLangChiStream>, kPlainFileObject,
     {Head(WindowWord("LAUN"), &CParserCreator::ProbeLaunch)}, kNoConvName},
    {STREAM_TYPE_IFV, {"IFV"}, kBoth, true, 140, kParser<CIfvStream>, kFileObject<CIfvFile>,
     // The first bytes of the Header Extension Object GUID.
     {Head(0x11D2D3ABu, &CParserCreator::ProbeIfv)}, kNoConvName},
    {STREAM_TYPE_KAER, {"KAER"}, 0, true, 148, kParser<CKaerStream>, kFileObject<CKaerFile>,
     {Middle(WindowWord("KAER"), &CParserCreator::ProbeKaer)}, kNoConvName},

    // Formats of the tail, in the order it tries them.
    {STREAM_TYPE_MP3, {}, kFile, true, 0, nullptr, kFileObject<CMP3File>,
     // ID3v2 tags: MP3, or AAC when ADTS frames follow them.
     {Probe(ProbeSection::Tail, kTop3, WindowWord("ID3\0"), WindowWord("ID3\0"), &CParserCreator::ProbeId3)}, kNoConvName},
    {STREAM_TYPE_AAC, {}, kFile, true, 0, nullptr, kFileObject<CAACFile>,
     {Probe(ProbeSection::Tail, 0xFFF00000u, 0xFFF00000u, 0xFFF00000u, &CParserCreator::ProbeAdts)}, kNoConvName},
    {STREAM_TYPE_XGZT, {}, kStream, true, 0, kParser<CXGZTStream>, nullptr,
     {Probe(ProbeSection::Tail, kAll, WindowWord("AAAA"), WindowWord("AAAA"), &CParserCreator::ProbeXgzt)},
     kNoConvName},
    {STREAM_TYPE_HB_V30, {}, kStream, false, 0, kParser<CHBStreamV30>, nullptr,
     {Probe(ProbeSection::Tail, kAll, 0x680062FFu, 0x680062FFu, &CParserCreator::ProbeHbV30)}, kNoConvName},

    // Formats without a probe of their own: raw elementary streams (the
    // start-code statistic finds them), RTP, and the kinds a caller names.
    {STREAM_TYPE_RAW_MPEG4_ALT, {}, kBoth, true, 4, kParser<CRawMPEG4Stream>, kPlainFileObject, {}, kNoConvName},
    {STREAM_TYPE_QXPT, {"QXPT"}, kBoth, true, 1, nullptr, nullptr, {}, {"qxpt", "QXPT", true}},
    {STREAM_TYPE_NEW, {"NEW"}, kBoth, true, 2, nullptr, nullptr, {}, {"new", "NEW", true}},
    {STREAM_TYPE_HB, {"HB"}, kStream, true, 3, nullptr, nullptr, {}, {"hb", "HB", true}},
    {STREAM_TYPE_AUDIO, {"AUDIO"}, kBoth, true, 0, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_RESERVED_10, {}, kFile, true, 13, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_RAW, {"RAW"}, kBoth, true, 4, nullptr, nullptr, {}, {"raw", "RAW", true}},
    {STREAM_TYPE_SVC, {"SVC"}, kBoth, true, 0, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_CGI, {"CGI"}, kBoth, true, 5, nullptr, nullptr, {}, {"cgi", "CGI", true}},
    {STREAM_TYPE_WAV, {"WAV"}, kBoth, true, 10, kParser<CWavStream>, kPlainFileObject, {}, {"wav", "WAV", true}},
    {STREAM_TYPE_MKV, {"MKV"}, kFile, true, 18, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_RTP, {"RTP"}, kStream, true, 0, kParser<CRTPStream>, nullptr, {}, {"rtp", "RTP", true}},
    {STREAM_TYPE_MPEG4, {"MPEG4"}, kBoth, true, 21, kParser<CRawMPEG4Stream>, kPlainFileObject, {},
     {"rawmpeg4", "RAWMPEG4", true}},
    {STREAM_TYPE_H264, {"H263", "H264", "AVC"}, kBoth, true, 22, kParser<CRawH264Stream>, kPlainFileObject, {},
     {"raw264", "RAW264", true}},
    {STREAM_TYPE_H265, {"H265", "HEVC"}, kBoth, true, 23, kParser<CRawH265Stream>, kPlainFileObject, {},
     {"raw265", "RAW265", true}},
    {STREAM_TYPE_RESERVED_24, {}, kBoth, true, 19, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_MPEG2, {"MPEG2"}, kBoth, true, 24, kParser<CRawMPEG2Stream>, kPlainFileObject, {},
     {"rawmpeg2", "RAWMPEG2", true}},
    {STREAM_TYPE_SVAC, {"SVAC"}, kBoth, true, 25, kParser<CRawSvacStream>, kPlainFileObject, {}, kNoConvName},
    {STREAM_TYPE_RESERVED_27, {}, kFile, true, 14, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_VOB, {"VOB"}, kStream, true, 26, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_RESERVED_29, {}, kBoth, true, 0, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_RM, {"RM", "RMVB"}, kStream, true, 0, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_QXPS, {"QXPS"}, kBoth, true, 0, kParser<CPSStream>, kFileObject<CQXPSFile>, {}, kNoConvName},
    {STREAM_TYPE_FENGDA, {"FENGDA"}, 0, true, 136, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_264DV, {"264DV"}, kBoth, true, 141, nullptr, nullptr, {}, kNoConvName},
    {STREAM_TYPE_RESERVED_151, {}, kStream, true, 151, nullptr, nullptr, {}, kNoConvName},
    // The file-to-file front end does not know DongYang's name.
    {STREAM_TYPE_DONGYANG, {}, kStream, true, 153, kParser<CDongYangStream>, nullptr, {}, {"dongyang", "DONGYANG", false}},
};

const size_t SourceFormatTable::kCount = sizeof(kRows) / sizeof(kRows[0]);

const SourceFormatRow* FindSourceFormat(int32_t code)
{
    for (size_t i = 0; i < SourceFormatTable::kCount; ++i) {
        if (SourceFormatTable::kRows[i].code == code) {
            return &SourceFormatTable::kRows[i];
        }
    }
    return nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
