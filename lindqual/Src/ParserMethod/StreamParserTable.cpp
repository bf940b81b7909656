#include "ParserMethod/StreamParserTable.h"

#include "StreamAnalzyer/AVIStream/CAVIStream.h"
#include "StreamAnalzyer/CQXAVStream.h"
#include "StreamAnalzyer/CQXOldStream.h"
#include "StreamAnalzyer/FLVStream/CFlvStream.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"
#include "StreamAnalzyer/RawStream/CRawH264Stream.h"
#include "StreamAnalzyer/RawStream/CRawH265Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/CRawSvacStream.h"
#include "StreamAnalzyer/IFVStream/CIfvStream.h"
#include "StreamAnalzyer/RTPStream/CRTPStream.h"
#include "StreamAnalzyer/WAVStream/CWavStream.h"
#include "StreamAnalzyer/VendorStream/CH3cStream.h"
#include "StreamAnalzyer/VendorStream/CHBStreamV30.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamAnalzyer/VendorStream/CRWVKStream.h"
#include "StreamAnalzyer/VendorStream/VendorStartCodeStreams.h"
#include "StreamAnalzyer/VendorStream/VendorStreamsGroup2.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// One row per code that has a stream parser, e.g. {8, &MakeStreamParser<CQXAVStream>}.
// Codes without a row have no parser (the engine reports the type as not
// supported). The closing row keeps the table well-formed while it is short.
const StreamParserRow kStreamParserTable[] = {
    {STREAM_TYPE_QXAV, &MakeStreamParser<CQXAVStream>},
    {STREAM_TYPE_RAW_MPEG4_ALT, &MakeStreamParser<CRawMPEG4Stream>},
    {STREAM_TYPE_MPEG4, &MakeStreamParser<CRawMPEG4Stream>},
    {STREAM_TYPE_MPEG2, &MakeStreamParser<CRawMPEG2Stream>},
    {STREAM_TYPE_H264, &MakeStreamParser<CRawH264Stream>},
    {STREAM_TYPE_H265, &MakeStreamParser<CRawH265Stream>},
    {STREAM_TYPE_SVAC, &MakeStreamParser<CRawSvacStream>},
    {STREAM_TYPE_OLD_FAMILY, &MakeStreamParser<CQXOldStream>},
    {STREAM_TYPE_PS, &MakeStreamParser<CPSStream>},
    {STREAM_TYPE_QXPS, &MakeStreamParser<CPSStream>},
    {STREAM_TYPE_TS, &MakeStreamParser<CTSStream>},
    {STREAM_TYPE_HIKPS, &MakeStreamParser<CHikPsStream>},
    {STREAM_TYPE_AVI, &MakeStreamParser<CAVIStream>},
    {STREAM_TYPE_FLV, &MakeStreamParser<CFlvStream>},
    {STREAM_TYPE_WAV, &MakeStreamParser<CWavStream>},
    {STREAM_TYPE_RTP, &MakeStreamParser<CRTPStream>},
    {STREAM_TYPE_IFV, &MakeStreamParser<CIfvStream>},
    // Start-code vendor formats.
    {STREAM_TYPE_DALI, &MakeStreamParser<CDaliStream>},
    {STREAM_TYPE_DVR, &MakeStreamParser<CDvrStream>},
    {STREAM_TYPE_HENGYI, &MakeStreamParser<CHengYiStream>},
    {STREAM_TYPE_HUANGHE, &MakeStreamParser<CHuangHeStream>},
    {STREAM_TYPE_LANGCHI, &MakeStreamParser<CLangChiStream>},
    {STREAM_TYPE_LVFF, &MakeStreamParser<CLvffStream>},
    {STREAM_TYPE_MDVRX, &MakeStreamParser<CMdvrxStream>},
    {STREAM_TYPE_PU8000, &MakeStreamParser<CPu8000Stream>},
    {STREAM_TYPE_SANLI, &MakeStreamParser<CSanliStream>},
    {STREAM_TYPE_TDWY, &MakeStreamParser<CTdwyStream>},
    {STREAM_TYPE_ZWSJ, &MakeStreamParser<CZwsjStream>},
    {STREAM_TYPE_HIKPRIV, &MakeStreamParser<CHikPrivateStream>},
    // Vendor formats that index, wrap or piece their frames.
    {STREAM_TYPE_STAR, &MakeStreamParser<CStarStream>},
    {STREAM_TYPE_STAREX, &MakeStreamParser<CStarStreamEx>},
    {STREAM_TYPE_LIYUAN, &MakeStreamParser<CLiyuanStream>},
    {STREAM_TYPE_KAER, &MakeStreamParser<CKaerStream>},
    {STREAM_TYPE_SSAV, &MakeStreamParser<CSsavStream>},
    {STREAM_TYPE_CREARO, &MakeStreamParser<CCrearoStream>},
    {STREAM_TYPE_XGZT, &MakeStreamParser<CXGZTStream>},
    {STREAM_TYPE_DONGYANG, &MakeStreamParser<CDongYangStream>},
    {STREAM_TYPE_H3C, &MakeStreamParser<CH3cStream>},
    {STREAM_TYPE_HB_V30, &MakeStreamParser<CHBStreamV30>},
    {STREAM_TYPE_RWVK, &MakeStreamParser<CRWVKStream>},
    {0, nullptr},
};

const StreamParserRow* FindRow(int32_t streamType)
{
    for (const StreamParserRow& row : kStreamParserTable) {
        if (row.create != nullptr && row.streamType == streamType) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<IStreamAnalzyer> CreateStreamParser(int32_t streamType)
{
    const StreamParserRow* row = FindRow(streamType);
    return std::unique_ptr<IStreamAnalzyer>(row != nullptr ? row->create() : nullptr);
}

bool HasStreamParser(int32_t streamType)
{
    return FindRow(streamType) != nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
