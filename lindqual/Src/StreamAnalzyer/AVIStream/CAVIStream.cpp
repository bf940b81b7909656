#include "StreamAnalzyer/AVIStream/CAVIStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "PublishedAnnouncement.h"
#include "AudioFrameInfo.h"
#include "BitWriter.h"
#include "CodecTable.h"
#include "ESParse/ESLog.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/AVIStream/AVICodecTables.h"
#include "StreamAnalzyer/AVIStream/RiffSpan.h"
#include "StreamAnalzyer/QXOldFormat.h"
#include "codec/NalSample.h"
#include "codec/ParameterSets.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kRiff = RiffCode("RIFF");
constexpr uint32_t kList = RiffCode("LIST");
constexpr uint32_t kHdrl = RiffCode("hdrl");
constexpr uint32_t kJunk = RiffCode("JUNK");
constexpr uint32_t kIdx1 = RiffCode("idx1");
constexpr uint32_t kIndx = RiffCode("indx");
constexpr uint32_t kStrh = RiffCode("strh");
constexpr uint32_t kStrf = RiffCode("strf");
constexpr uint32_t kVids = RiffCode("vids");
constexpr uint32_t kAuds = RiffCode("auds");
constexpr uint32_t kMovi = RiffCode("movi");

// "LIST", size, "hdrl", then the "avih" chunk: 8 + 56 bytes of main header.
constexpr int kHeaderListPrefix = 76;
constexpr size_t kStreamHeaderSize = 56;
constexpr size_t kBitmapInfoSize = 40;
constexpr size_t kWaveFormatSize = 16;    // up to the bits per sample
constexpr size_t kWaveFormatExSize = 18;  // with the extra size

// Largest chunk whose size is believed. Recorders write compressed pictures
// far below it; a larger size is taken for a damaged header, and the chunk
// is cut at the next chunk code instead of waiting for that many bytes.
constexpr int64_t kMaxChunkSize = 0x4000000;
// The size a writer that cannot go back (one writing into a pipe) gives the
// lists whose ends it does not know yet.
constexpr uint32_t kSizeNotKnown = 0xFFFFFFFFu;
// The header search holds at most this much input: a header list is a few
// kilobytes, and a stream that shows none by then is parsed without one.
constexpr int64_t kMaxHeaderBytes = 0x400000;
// Largest chunk taken as proof that a damaged size reaches over it. Bounding
// it bounds the bytes searched again while such a size is waited on.
constexpr uint32_t kMaxEvidenceChunk = 0x200000;

// Frames per second a picture header may plausibly name when the stream
// header gives no rate; anything else leaves the clock at 25.
constexpr int32_t kMaxPlausibleRate = 240;
constexpr double kDefaultFrameMs = 40.0;

// Chunks after lost bytes whose codes and sizes are looked for in the index:
// as many as there are, up to kRunChunks; fewer than kMinRunChunks place
// nothing (the next whole chunk tries again). Their bytes are awaited up to
// kMaxPeekBytes from the first one.
constexpr size_t kRunChunks = 8;
constexpr size_t kMinRunChunks = 4;
constexpr int64_t kMaxPeekBytes = 0x400000;
// More places than any real damage makes: the index is not this file's.
constexpr int32_t kMaxPlacements = 64;

bool IsDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// The stream number a chunk code's two digits give.
int32_t ChunkStreamNumber(uint32_t code)
{
    return static_cast<int32_t>(((code >> 24) - '0') * 10 + (((code >> 16) & 0xFF) - '0'));
}

uint32_t Tail(uint32_t code)
{
    return code & 0xFFFF;
}

constexpr uint32_t kDb = ('d' << 8) | 'b';
constexpr uint32_t kDc = ('d' << 8) | 'c';
constexpr uint32_t kWb = ('w' << 8) | 'b';

// "ixNN": the OpenDML standard index of stream NN. Its entries name the
// indexed chunks ("00dc"), so it is never scanned for frames.
bool IsStandardIndex(uint32_t code)
{
    return (code >> 16) == (('i' << 8) | 'x') && IsDigit((code >> 8) & 0xFF) && IsDigit(code & 0xFF);
}

// A frame chunk's code: two digits, then "db", "dc" or "wb".
bool IsFrameCode(uint32_t code)
{
    const uint32_t tail = Tail(code);
    return IsDigit(code >> 24) && IsDigit((code >> 16) & 0xFF) && (tail == kDb || tail == kDc || tail == kWb);
}

// A code that may stand right after a chunk: a chunk of a stream, an index,
// padding or a list.
bool IsCodeAfterChunk(uint32_t code)
{
    const uint32_t tail = Tail(code);
    return code == kJunk || code == kIdx1 || code == kList || code == kRiff || IsStandardIndex(code) ||
           IsStreamChunkCode(code) || (IsDigit((code >> 16) & 0xFF) && (tail == kDb || tail == kDc || tail == kWb));
}

// A code the scan takes as it is: a frame, a list, padding, an index, a
// palette change or text of a stream, or zeros.
bool IsChunkToScan(uint32_t code)
{
    constexpr uint32_t kPc = ('p' << 8) | 'c';
    constexpr uint32_t kTx = ('t' << 8) | 'x';
    return code == 0 || IsFrameCode(code) || code == kList || code == kRiff || code == kJunk || code == kIdx1 ||
           IsStandardIndex(code) || (IsStreamChunkCode(code) && (Tail(code) == kPc || Tail(code) == kTx));
}

// How many of the four bytes of two codes agree.
int MatchingBytes(uint32_t a, uint32_t b)
{
    int count = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        count += ((a >> shift) & 0xFF) == ((b >> shift) & 0xFF) ? 1 : 0;
    }
    return count;
}

// Milliseconds of a running clock; timestamps are unsigned and wrap.
int32_t ClockMs(double clock)
{
    if (!(clock >= 0.0)) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(std::fmod(clock, 4294967296.0)));
}

int32_t NextCount(int32_t* counter)
{
    const int32_t value = *counter;
    *counter = static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
    return value;
}

// Bitmap heights are negative for top-down pictures.
int32_t PictureSide(int32_t value)
{
    if (value == INT32_MIN) {
        return 0;
    }
    return value < 0 ? -value : value;
}

int32_t ToInt32(uint64_t value)
{
    return static_cast<int32_t>(std::min<uint64_t>(value, INT32_MAX));
}

bool IsPcmLike(int32_t encodeType)
{
    return encodeType == AUDIO_ENCODE_PCM8 || encodeType == AUDIO_ENCODE_PCM16 || encodeType == AUDIO_ENCODE_G711A ||
           encodeType == AUDIO_ENCODE_G711U;
}

// Wave formats whose samples are blocks of a fixed size (PCM, ADPCM, G.711,
// G.721/G.726): a stream header that counts samples counts their bytes. Of
// compressed frames a sample size says too little to be believed.
bool IsBlockAudio(uint16_t formatTag)
{
    static constexpr uint16_t kTags[] = {0x0001, 0x0002, 0x0006, 0x0007, 0x0011, 0x0040, 0x0045, 0x0064};
    return std::find(std::begin(kTags), std::end(kTags), formatTag) != std::end(kTags);
}

// Elementary-stream parsers by video encode type; other codecs have none.
template <class T>
std::unique_ptr<CESParser> MakeEsParser()
{
    return std::make_unique<T>();
}

struct EsParserRow {
    int32_t encodeType;
    std::unique_ptr<CESParser> (*make)();
};

const EsParserRow kEsParsers[] = {
    {1, &MakeEsParser<CMPEG4ESParser>},
    {2, &MakeEsParser<CH264ESParser>},
    {12, &MakeEsParser<CH265ESParser>},
    {9, &MakeEsParser<CMPEG2ESParser>},
};

}  // namespace

CAVIStream::CAVIStream() = default;

CAVIStream::~CAVIStream()
{
    m_esParser.reset();
    m_codecData.clear();
    m_copies.Clear();
}

// ------------------------------------------------------------ codec tables

int32_t CAVIStream::GetVideoEncodeType(uint32_t fourcc)
{
    const int32_t type = AviVideoEncodeType(fourcc);
    if (type < 0) {
        ES_LOG("Tavemo::Lindqual::CAVIStream::GetVideoEncodeType", "[%s:%d] tid:%d, Unknow compression name.\n");
        return 0;
    }
    return type;
}

int32_t CAVIStream::GetAudioEncodeType(uint16_t formatTag)
{
    return AviAudioEncodeType(formatTag);
}

bool CAVIStream::DealRate(uint32_t* rateValue, uint32_t* rateDenominator)
{
    uint32_t value = *rateValue;
    uint32_t denominator = *rateDenominator;
    while (value > 0xFFFF || denominator > 0xFFFF) {
        if (value < 10 || denominator < 10) {
            ES_LOG("Tavemo::Lindqual::CAVIStream::DealRate",
                   "[%s:%d] tid:%d, Rate is Error, rateValue:%u,rateDenominator:%u\n", *rateValue, *rateDenominator);
            return false;
        }
        value /= 10;
        denominator /= 10;
    }
    *rateValue = value;
    *rateDenominator = denominator;
    return true;
}

bool CAVIStream::HasListOrJunkAfterHeader(const uint8_t* data, unsigned len)
{
    const RiffSpan bytes(data, len);
    uint32_t window = 0xFFFFFFFFu;
    for (size_t i = 0; i < bytes.Size(); ++i) {
        window = (window << 8) | data[i];
        if (i < 3) {
            continue;
        }
        if (window == kJunk || (window == kList && bytes.Has(i - 3, 12))) {
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------ header

bool CAVIStream::HeaderFoundAt(int pos)
{
    m_headerFound = true;
    m_frameScanStart = pos;
    m_headerResume = 0;
    return true;
}

bool CAVIStream::FindHeader(CLogicData* input)
{
    const int size = input->GetSize();
    const RiffSpan bytes(size > 0 ? input->GetData(0, size) : nullptr, size > 0 ? static_cast<size_t>(size) : 0);
    const bool overCap = size > kMaxHeaderBytes;
    if (m_headerResume > size) {
        m_headerResume = 0;
    }
    uint32_t window = 0xFFFFFFFFu;
    int filled = 0;
    for (size_t i = static_cast<size_t>(m_headerResume); i < bytes.Size(); ++i) {
        window = (window << 8) | input->GetByte(static_cast<int>(i));
        if (++filled < 4) {
            continue;
        }
        const size_t at = i - 3;
        if (window == kRiff || window == kList) {
            // A RIFF header is followed by its first list; a bare list is read
            // only when it is the header list.
            const size_t list = window == kRiff ? at + 12 : at;
            if (!bytes.Has(list, 12)) {
                m_headerResume = static_cast<int>(at);
                return false;
            }
            uint32_t listSize = 0;
            bytes.U32(list + 4, &listSize);
            const uint64_t length = uint64_t(listSize) + 8;
            if (!bytes.CodeIs(list, kList) || !bytes.CodeIs(list + 8, kHdrl) ||
                length > static_cast<uint64_t>(kMaxHeaderBytes)) {
                continue;
            }
            if (!bytes.Has(list, length)) {
                m_headerResume = static_cast<int>(at);
                return false;
            }
            ParseHeaderList(bytes.Bytes(list, length), static_cast<int>(length));
            const size_t end = list + length;
            // An OpenDML header is followed by a list or padding before the
            // movie data; until it shows, the header may not be complete.
            if (window == kRiff && m_openDml == 1 && !overCap &&
                !HasListOrJunkAfterHeader(bytes.Bytes(end, bytes.Left(end)), static_cast<unsigned>(bytes.Left(end)))) {
                m_headerResume = static_cast<int>(at);
                return false;
            }
            return HeaderFoundAt(static_cast<int>(end));
        }
        if (IsFrameHead(window)) {
            // Data that starts inside the movie: frames without stream information.
            return HeaderFoundAt(static_cast<int>(at));
        }
    }
    if (overCap) {
        return HeaderFoundAt(size - 3);
    }
    m_headerResume = size > 3 ? size - 3 : 0;
    return false;
}

int CAVIStream::ParseHeaderList(const uint8_t* list, int len)
{
    if (list == nullptr || len <= kHeaderListPrefix) {
        return 0;
    }
    // The list may be read again once more of it came in.
    m_videoStreams = 0;
    m_audioStreams = 0;
    m_streamsListed = 0;
    m_videoStreamNumbers.clear();
    m_videoCodes.clear();
    m_videoDeclared = 0;
    m_audioDeclared = 0;
    m_audioLength = 0;
    m_audioSampleSize = 0;
    m_audioBufferSize = 0;
    m_announced = LQAnnouncedStreams{};
    ParseInfoLists(list + kHeaderListPrefix, static_cast<unsigned>(len - kHeaderListPrefix));
    return 0;
}

bool CAVIStream::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    return AnswerAnnounced(m_announced, out);
}

void CAVIStream::ParseInfoLists(const uint8_t* data, unsigned len)
{
    const RiffSpan bytes(data, len);
    size_t at = 0;
    while (bytes.Left(at) >= 12) {
        uint32_t id = 0;
        uint32_t size = 0;
        bytes.Code(at, &id);
        bytes.U32(at + 4, &size);
        const uint64_t next = uint64_t(at) + 8 + size;
        const size_t listEnd = static_cast<size_t>(std::min<uint64_t>(next, bytes.Size()));
        if (id == kJunk) {
            at = listEnd;
            continue;
        }
        if (id != kList || bytes.Left(at) < 20) {
            return;
        }
        if (bytes.CodeIs(at + 12, kStrh) && !ParseStreamList(bytes, at + 12, listEnd)) {
            return;
        }
        at = listEnd;
    }
}

bool CAVIStream::ParseStreamList(const RiffSpan& data, size_t strh, size_t listEnd)
{
    const size_t body = strh + 8;
    if (data.Left(body) < kStreamHeaderSize) {
        return false;
    }
    uint32_t strhSize = 0;
    data.U32(strh + 4, &strhSize);
    if (strhSize != kStreamHeaderSize) {
        ES_LOG("Tavemo::Lindqual::CAVIStream::ParseInfoLists", "[%s:%d] tid:%d, strh.dwSize is wrong, %d->%u\n",
               static_cast<int>(kStreamHeaderSize), strhSize);
    }
    const size_t bodyEnd = body + kStreamHeaderSize;
    uint32_t type = 0;
    data.Code(body, &type);
    size_t formatEnd = 0;
    uint32_t length = 0;
    uint32_t sampleSize = 0;
    data.U32(body + 32, &length);
    data.U32(body + 44, &sampleSize);
    bool first = false;
    const int32_t streamNumber = m_streamsListed++;
    if (type == kVids) {
        first = ++m_videoStreams == 1;
        m_videoDeclared = first ? length : 0;
        m_announced.videoPresent = 1;
        try {
            m_videoStreamNumbers.push_back(streamNumber);
            m_videoCodes.push_back(0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    } else if (type == kAuds) {
        // A length in samples (a sample size given) is not a count of chunks
        // but of blocks of that size.
        first = ++m_audioStreams == 1;
        m_announced.audioPresent = 1;
        m_audioDeclared = first && sampleSize == 0 ? length : 0;
        m_audioLength = first && sampleSize != 0 ? length : 0;
        m_audioSampleSize = first ? sampleSize : 0;
        m_audioBufferSize = 0;
        data.U32(body + 36, &m_audioBufferSize);
    }
    if (type == kVids && !first) {
        // Another video stream: its codec is named; the rate and format stay
        // the first's.
        const size_t strf = data.Find(kStrf, bodyEnd, listEnd);
        uint32_t handler = 0;
        uint32_t compression = 0;
        data.Code(body + 4, &handler);
        if (strf != RiffSpan::npos && data.Has(strf + 8, kBitmapInfoSize)) {
            data.Code(strf + 8 + 16, &compression);
        }
        m_videoCodes.back() = VideoCodeOf(compression, handler);
        return true;
    }
    if (type == kVids) {
        uint32_t scale = 0;
        uint32_t rate = 0;
        data.U32(body + 20, &scale);
        data.U32(body + 24, &rate);
        if (scale != 0) {
            m_frameRate = static_cast<int32_t>((scale / 2 + rate) / scale);
            m_streamRate = rate;
            m_streamScale = scale;
            m_rateValue = rate;
            m_rateDenominator = scale;
            if (rate > 0xFFFF || scale > 0xFFFF) {
                DealRate(&m_rateValue, &m_rateDenominator);
            }
        }
        if (data.Left(bodyEnd) < 8 + kBitmapInfoSize) {
            return false;
        }
        // The format is looked for in this stream's list only.
        const size_t strf = data.Find(kStrf, bodyEnd, listEnd);
        if (strf == RiffSpan::npos) {
            return true;
        }
        uint32_t handler = 0;
        data.Code(body + 4, &handler);
        if (!ReadVideoFormat(data, strf, handler)) {
            return false;
        }
        m_videoCodes.back() = m_videoEncodeType;
        m_announced.videoEncodeType = m_videoEncodeType;
        formatEnd = strf + 8 + kBitmapInfoSize;
    } else if (type == kAuds) {
        if (data.Left(bodyEnd) < 8 + kWaveFormatSize) {
            return false;
        }
        const size_t strf = data.Find(kStrf, bodyEnd, listEnd);
        if (strf == RiffSpan::npos) {
            return true;
        }
        if (!ReadAudioFormat(data, strf, &formatEnd)) {
            return false;
        }
        // The same for audio: the chunks of every audio stream go out as
        // channel 0 with the format read last.
        const int32_t rate = ToInt32(m_audioFormat.samplesPerSec);
        if (first) {
            m_announced.audioEncodeType = m_audioEncodeType;
            m_announced.audioSamplesPerSec = rate;
            m_announced.audioChannels = m_audioFormat.channels;
        } else if (m_audioEncodeType != m_announced.audioEncodeType || rate != m_announced.audioSamplesPerSec ||
                   m_audioFormat.channels != m_announced.audioChannels) {
            m_announced.audioEncodeType = 0;
            m_announced.audioSamplesPerSec = 0;
            m_announced.audioChannels = 0;
        }
    } else {
        return true;
    }
    if (data.Find(kIndx, formatEnd) != RiffSpan::npos) {
        m_openDml = 1;
    }
    return true;
}

bool CAVIStream::ReadVideoFormat(const RiffSpan& data, size_t strf, uint32_t handler)
{
    const size_t at = strf + 8;
    if (!data.Has(at, kBitmapInfoSize)) {
        return false;
    }
    AviBitmapInfo f{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t xPels = 0;
    uint32_t yPels = 0;
    data.U32(at, &f.size);
    data.U32(at + 4, &width);
    data.U32(at + 8, &height);
    data.U16(at + 12, &f.planes);
    data.U16(at + 14, &f.bitCount);
    data.Code(at + 16, &f.compression);
    data.U32(at + 20, &f.imageSize);
    data.U32(at + 24, &xPels);
    data.U32(at + 28, &yPels);
    data.U32(at + 32, &f.colorsUsed);
    data.U32(at + 36, &f.colorsImportant);
    f.width = static_cast<int32_t>(width);
    f.height = static_cast<int32_t>(height);
    f.xPelsPerMeter = static_cast<int32_t>(xPels);
    f.yPelsPerMeter = static_cast<int32_t>(yPels);
    m_videoFormat = f;
    m_videoEncodeType = VideoCodeOf(f.compression, handler);
    ReadVideoConfig(data, strf);
    return true;
}

int32_t CAVIStream::VideoCodeOf(uint32_t compression, uint32_t handler)
{
    // A compression no table names (a damaged byte, or a maker's own code):
    // the stream header's handler may still name the codec.
    if (AviVideoEncodeType(compression) < 0 && handler != 0 && AviVideoEncodeType(handler) > 0) {
        return AviVideoEncodeType(handler);
    }
    return GetVideoEncodeType(compression);
}

int32_t CAVIStream::VideoStreamOfChunk() const
{
    for (size_t k = 1; k < m_videoStreamNumbers.size(); ++k) {
        if (m_videoStreamNumbers[k] == m_chunkStream) {
            return static_cast<int32_t>(k);
        }
    }
    return 0;
}

void CAVIStream::ReadVideoConfig(const RiffSpan& data, size_t strf)
{
    m_videoConfig.clear();
    m_videoNalLengthSize = 0;
    // Bytes after the bitmap header, as far as the format chunk holds them:
    // H.264 and H.265 copied from an MP4 keep its avcC or hvcC record there,
    // and their pictures carry NAL lengths of the size it states (start
    // codes where there is no record) and no parameter sets of their own.
    uint32_t chunkSize = 0;
    data.U32(strf + 4, &chunkSize);
    const size_t at = strf + 8 + kBitmapInfoSize;
    if (chunkSize <= kBitmapInfoSize || data.Left(at) == 0) {
        return;
    }
    const size_t length = std::min<size_t>(chunkSize - kBitmapInfoSize, data.Left(at));
    const uint8_t* record = data.Bytes(at, length);
    const bool h265 = Media::IsH265(m_videoEncodeType);
    if (record == nullptr || !(Media::IsH264(m_videoEncodeType) || h265)) {
        return;
    }
    try {
        Codec::DecoderConfigUnits(record, length, h265, &m_videoConfig, &m_videoNalLengthSize);
    } catch (const std::bad_alloc&) {
        m_videoConfig.clear();
    }
}

bool CAVIStream::ReadAudioFormat(const RiffSpan& data, size_t strf, size_t* formatEnd)
{
    const size_t at = strf + 8;
    if (!data.Has(at, kWaveFormatSize)) {
        return false;
    }
    uint32_t chunkSize = 0;
    data.U32(strf + 4, &chunkSize);
    AviWaveFormat f{};
    data.U16(at, &f.formatTag);
    data.U16(at + 2, &f.channels);
    data.U32(at + 4, &f.samplesPerSec);
    data.U32(at + 8, &f.avgBytesPerSec);
    data.U16(at + 12, &f.blockAlign);
    data.U16(at + 14, &f.bitsPerSample);
    size_t end = at + kWaveFormatSize;
    // A plain PCM format may stop before the extra size; what follows it then
    // is the next chunk, not codec data. The extra bytes are taken only as far
    // as the format chunk holds them.
    if (chunkSize >= kWaveFormatExSize && data.U16(at + kWaveFormatSize, &f.extraSize)) {
        end = at + kWaveFormatExSize;
        f.extraSize = static_cast<uint16_t>(std::min<uint32_t>(f.extraSize, chunkSize - kWaveFormatExSize));
    }
    m_audioFormat = f;
    m_audioEncodeType = GetAudioEncodeType(f.formatTag);
    if (m_audioEncodeType == AUDIO_ENCODE_PCM16) {
        if (f.bitsPerSample == 8) {
            m_audioEncodeType = AUDIO_ENCODE_PCM8;
        } else if (f.bitsPerSample != 16) {
            m_audioEncodeType = 0;
        }
    }
    const uint8_t* extra = data.Bytes(end, f.extraSize);
    if (extra == nullptr) {
        return false;
    }
    try {
        m_codecData.assign(extra, extra + f.extraSize);
    } catch (const std::bad_alloc&) {
        m_codecData.clear();
        return false;
    }
    *formatEnd = end + f.extraSize;
    return true;
}

// ------------------------------------------------------------ chunk codes

bool CAVIStream::IsFrameHead(uint32_t code)
{
    if (IsDigit(code >> 24) && IsDigit((code >> 16) & 0xFF)) {
        switch (Tail(code)) {
        case kDb:
            m_chunkKind = FRAME_TYPE_VIDEO;
            m_chunkSubType = Media::kSubI;
            m_chunkStream = ChunkStreamNumber(code);
            return true;
        case kDc:
            m_chunkKind = FRAME_TYPE_VIDEO;
            m_chunkSubType = Media::kSubP;
            m_chunkStream = ChunkStreamNumber(code);
            return true;
        case kWb:
            m_chunkKind = FRAME_TYPE_AUDIO;
            m_chunkStream = ChunkStreamNumber(code);
            return true;
        default:
            break;
        }
    }
    if (code == kIdx1 && m_openDml == 0) {
        m_stopped = true;
    }
    return false;
}

bool CAVIStream::IsFrameEnd(uint32_t code)
{
    if (code == kJunk || IsStandardIndex(code)) {
        return true;
    }
    if (code == kIdx1) {
        if (m_openDml == 0) {
            m_stopped = true;
        }
        return true;
    }
    const uint32_t tail = Tail(code);
    return IsDigit((code >> 16) & 0xFF) && (tail == kDb || tail == kDc || tail == kWb);
}

bool CAVIStream::IsSkippedChunk(uint32_t code) const
{
    return code == kJunk || IsStandardIndex(code) || (code == kIdx1 && m_openDml == 1);
}

bool CAVIStream::IsChunkAfterFrame(uint32_t code)
{
    return IsFrameEnd(code) || code == kList || code == kRiff || IsStreamChunkCode(code);
}

int64_t CAVIStream::ChunkSizeWithHeader(CLogicData* input, int pos)
{
    uint32_t size = 0;
    return ReadLE32(input, int64_t(pos) + 4, &size) ? int64_t(size) + 8 : 8;
}

// ------------------------------------------------------------ frames

bool CAVIStream::BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (m_stopped) {
        return false;
    }
    uint32_t size = 0;
    if (!ReadLE32(input, int64_t(pos) + 4, &size)) {
        return false;
    }
    frame->deinterlace = 2;
    frame->streamType = STREAM_TYPE_AVI;
    frame->frameType = m_chunkKind;
    frame->subType = m_chunkSubType;
    if (m_chunkKind == FRAME_TYPE_VIDEO) {
        frame->macurchannel = static_cast<uint8_t>(std::min(VideoStreamOfChunk(), 0xFF));
    }
    if (size > kMaxChunkSize) {
        // Negative as a signed size, or beyond any picture: not believed.
        frame->validity = FRAME_LENGTH_UNKNOWN;
        return true;
    }
    // The chunk and the five bytes after it, where the next chunk code stands
    // (one pad byte allowed); at the end of the input the chunk alone.
    const int64_t need = int64_t(size) + 8 + (m_final ? 0 : 5);
    if (input->GetSize() - int64_t(pos) < need) {
        return false;
    }
    frame->frameLength = static_cast<int32_t>(size) + 8;
    frame->bodyLength = static_cast<int32_t>(size);
    frame->frame = BytesAt(input, pos, frame->frameLength);
    frame->body = frame->frame != nullptr ? frame->frame + 8 : nullptr;
    if (frame->frame == nullptr) {
        frame->validity = FRAME_LENGTH_UNKNOWN;
    }
    return true;
}

void CAVIStream::FillFrameInfo(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    const int64_t end = int64_t(pos) + frame->frameLength;
    uint32_t next = 0;
    uint32_t afterPad = 0;
    if (!ReadBE32(input, end, &next) || !ReadBE32(input, end + 1, &afterPad)) {
        return;
    }
    if (next == 0 && afterPad == 0) {
        return;
    }
    if (!IsChunkAfterFrame(next) && !IsChunkAfterFrame(afterPad)) {
        frame->validity = FRAME_LENGTH_UNKNOWN;
    }
}

bool CAVIStream::FindFrameEnd(CLogicData* input, int pos, FrameRecord* frame)
{
    uint32_t head = 0;
    uint32_t declared = 0;
    ReadBE32(input, pos, &head);
    ReadLE32(input, int64_t(pos) + 4, &declared);
    const bool resumed = pos == 0 && m_searched > 4 && head == m_searchHead && declared == m_searchSize;
    const int size = input->GetSize();
    uint32_t window = 0xFFFFFFFFu;
    int filled = 0;
    for (int64_t i = int64_t(pos) + (resumed ? m_searched : 4); i < size; ++i) {
        window = (window << 8) | input->GetByte(static_cast<int>(i));
        if (++filled >= 4 && IsFrameEnd(window)) {
            SetFrameLength(pos, window, static_cast<int>(i), frame);
            m_searched = 0;
            return true;
        }
    }
    // The input keeps the chunk from its head on: the next search goes on
    // with the last three bytes, which may begin a code.
    m_searchHead = head;
    m_searchSize = declared;
    m_searched = std::max<int64_t>(4, int64_t(size) - pos - 3);
    return false;
}

void CAVIStream::RecutFrame(CLogicData* input, int pos, uint32_t declaredSize, FrameRecord* frame)
{
    uint8_t* bytes = BytesAt(input, pos, frame->frameLength);
    const int32_t header = std::min<int32_t>(8, std::max<int32_t>(frame->frameLength, 0));
    const int32_t room = bytes != nullptr ? frame->frameLength - header : 0;
    frame->frame = bytes;
    frame->body = bytes != nullptr ? bytes + header : nullptr;
    // The payload never runs past the chunk code that ends the frame; a
    // declared size within it still tells where the payload stops.
    frame->bodyLength = declaredSize < static_cast<uint32_t>(room) ? static_cast<int32_t>(declaredSize) : room;
}

double CAVIStream::VideoFrameDurationMs(int32_t esRate) const
{
    if (m_streamRate != 0 && m_streamScale != 0) {
        return 1000.0 * m_streamScale / m_streamRate;
    }
    if (esRate >= 1 && esRate <= kMaxPlausibleRate) {
        return 1000.0 / esRate;
    }
    return kDefaultFrameMs;
}

void CAVIStream::FillVideo(FrameRecord* frame)
{
    if (!m_esParser && m_videoEncodeType != ES_ENCODE_JPEG) {
        CreateEsParser();
    }
    const bool hasBody = frame->body != nullptr && frame->bodyLength > 0;
    int32_t esRate = 0;
    frame->encodeType = m_videoEncodeType;
    if (hasBody && m_videoNalLengthSize != 0) {
        LengthsToStartCodes(frame);
    }
    const uint32_t length = hasBody ? static_cast<uint32_t>(frame->bodyLength) : 0;
    if (m_esParser) {
        if (hasBody) {
            const int32_t chunkSubType = frame->subType;
            frame->subType = m_esParser->GetFrameType(frame->body, length);
            if (frame->subType == ES_FRAME_NONE) {
                // Damage took the picture header: a chunk of a video stream
                // is still a picture, of the kind its chunk code tells.
                frame->subType = chunkSubType;
            }
            if (frame->subType == ES_FRAME_INTRA) {
                AddParameterSets(frame);
            }
            m_esParser->ParseFrame(frame->body, static_cast<uint32_t>(frame->bodyLength), frame);
            esRate = frame->rate;
        } else {
            frame->subType = ES_FRAME_NONE;
        }
        if (frame->subType == ES_FRAME_INTRA && (frame->width == 0 || frame->height == 0)) {
            frame->width = PictureSide(m_videoFormat.width);
            frame->height = PictureSide(m_videoFormat.height);
        }
    } else {
        // Codecs without a picture-header parser: every picture stands alone.
        frame->subType = ES_FRAME_INTRA;
        frame->width = PictureSide(m_videoFormat.width);
        frame->height = PictureSide(m_videoFormat.height);
    }
    frame->rate = m_frameRate != 0 ? m_frameRate : esRate;
    frame->ratevalue = static_cast<uint16_t>(m_rateValue);
    frame->ratedenominator = static_cast<uint16_t>(m_rateDenominator);
    frame->timestamp = ClockMs(m_videoClock);
    m_videoClock += VideoFrameDurationMs(esRate);
    frame->sequence = NextCount(&m_videoCounter);
    ApplyKeyFrameInfo(frame);
}

void CAVIStream::LengthsToStartCodes(FrameRecord* frame)
{
    // H.264 and H.265 copied from an MP4 keep their NAL lengths (ffmpeg's
    // `-c:v copy` into AVI writes them so, and plays them), which become the
    // start codes the rest reads.
    try {
        m_videoSample.assign(frame->body, frame->body + frame->bodyLength);
        if (!Codec::LengthPrefixedSampleToStartCodes(&m_videoSample, Media::IsH265(m_videoEncodeType),
                                                     m_videoNalLengthSize)) {
            return;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    TakeVideoSample(frame);
}

void CAVIStream::AddParameterSets(FrameRecord* frame)
{
    if (m_videoConfig.empty() || frame->body == nullptr || frame->bodyLength <= 0) {
        return;
    }
    try {
        m_videoSample.assign(frame->body, frame->body + frame->bodyLength);
        if (!Codec::PutParameterSetsAhead(&m_videoSample, m_videoConfig, Media::IsH265(m_videoEncodeType))) {
            return;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    TakeVideoSample(frame);
}

void CAVIStream::TakeVideoSample(FrameRecord* frame)
{
    if (m_videoSample.size() > static_cast<size_t>(INT32_MAX)) {
        return;
    }
    uint8_t* copy = m_copies.Copy(m_videoSample.data(), static_cast<int>(m_videoSample.size()));
    if (copy == nullptr) {
        return;
    }
    frame->body = copy;
    frame->bodyLength = static_cast<int32_t>(m_videoSample.size());
}

void CAVIStream::AddAdtsHeader(FrameRecord* frame)
{
    if (m_codecData.empty()) {
        if (!m_aacWarned) {
            ES_LOG("Tavemo::Lindqual::CAVIStream::BuildFrame", "[%s:%d] tid:%d, No Codec Data for aac!\n");
            m_aacWarned = true;
        }
        return;
    }
    if (frame->body == nullptr || frame->bodyLength <= 0) {
        return;
    }
    const size_t length = static_cast<size_t>(frame->bodyLength);
    try {
        m_adtsFrame.resize(length + 7);
    } catch (const std::bad_alloc&) {
        return;
    }
    // A configuration that ADTS cannot carry leaves the payload as it is.
    if (WriteAdtsHeader(m_codecData.data(), static_cast<int>(m_codecData.size()), frame->bodyLength,
                        m_adtsFrame.data()) != 0) {
        return;
    }
    std::memcpy(m_adtsFrame.data() + 7, frame->body, length);
    uint8_t* copy = m_copies.Copy(m_adtsFrame.data(), static_cast<int>(length + 7));
    if (copy == nullptr) {
        return;
    }
    frame->body = copy;
    frame->bodyLength += 7;
}

double CAVIStream::AudioDurationMs(const FrameRecord& frame) const
{
    double duration = static_cast<double>(AudioFramePlayMs(frame));
    if (std::fabs(duration) < 1e-7) {
        duration = m_audioFormat.samplesPerSec != 0 ? m_audioFormat.blockAlign * 1000.0 / m_audioFormat.samplesPerSec
                                                     : 0.0;
    }
    return duration;
}

void CAVIStream::FillAudio(FrameRecord* frame)
{
    frame->encodeType = m_audioEncodeType;
    if (frame->encodeType == AUDIO_ENCODE_AAC) {
        AddAdtsHeader(frame);
    }
    if (frame->encodeType != 0) {
        const AviWaveFormat& f = m_audioFormat;
        frame->samplespersec = ToInt32(f.samplesPerSec);
        frame->channels = f.channels;
        frame->bitspersec = ToInt32(uint64_t(f.avgBytesPerSec) * 8);
        const int bits = f.bitsPerSample;
        frame->bitspersample = (bits <= 0 || bits % 8 != 0 || bits > 64) ? 16 : bits;
    }
    frame->timestamp = ClockMs(m_audioClock);
    m_lastAudioMs = AudioDurationMs(*frame);
    m_audioClock += m_lastAudioMs;
    frame->sequence = NextCount(&m_audioCounter);
}

void CAVIStream::CreateEsParser()
{
    for (const EsParserRow& row : kEsParsers) {
        if (row.encodeType == m_videoEncodeType) {
            try {
                m_esParser = row.make();
            } catch (const std::bad_alloc&) {
                m_esParser.reset();
            }
            return;
        }
    }
}

void CAVIStream::ApplyKeyFrameInfo(FrameRecord* frame)
{
    // As the library's helper, but a key frame keeps the rate the stream
    // header gave, 0 included.
    if (frame->frameType == FRAME_TYPE_VIDEO && frame->subType == FRAME_SUBTYPE_I) {
        m_keyFrame.Keep(*frame);
        return;
    }
    m_keyFrame.ApplyKeyFrameInfo(frame);
}

// ------------------------------------------------------------ parsing loop

CAVIStream::Follow CAVIStream::FollowAt(CLogicData* input, int64_t end, bool zerosEnd) const
{
    const int64_t size = input->GetSize();
    if (!m_final && end + 5 > size) {
        return Follow::Wait;
    }
    if (end > size) {
        return Follow::Other;
    }
    // As for a frame: the code right after it, or after one pad byte; zeros
    // (padding) or the end of the data also end a chunk.
    uint32_t next = 0;
    uint32_t afterPad = 0;
    if (!ReadBE32(input, end, &next) || !ReadBE32(input, end + 1, &afterPad)) {
        return zerosEnd ? Follow::Chunk : Follow::Other;
    }
    if ((zerosEnd && next == 0 && afterPad == 0) || IsCodeAfterChunk(next) || IsCodeAfterChunk(afterPad)) {
        return Follow::Chunk;
    }
    return Follow::Other;
}

int64_t CAVIStream::FindWholeChunk(CLogicData* input, int64_t from, int64_t to, int64_t* undecided) const
{
    const int64_t size = input->GetSize();
    const int64_t last = std::min(to, size - 8);
    *undecided = -1;
    for (int64_t at = std::max<int64_t>(from, 0); at < last; ++at) {
        uint32_t code = 0;
        uint32_t chunkSize = 0;
        if (m_openDml == 0 && input->GetByte(static_cast<int>(at)) == 'i' && ReadBE32(input, at, &code) &&
            code == kIdx1) {
            // The legacy index (16-byte entries, each opening with a frame
            // code): the movie data ends there, whatever the size before it
            // claimed.
            uint32_t entry = 0;
            if (!ReadBE32(input, at + 8, &entry)) {
                if (*undecided < 0) {
                    *undecided = at;
                }
            } else if (ReadLE32(input, at + 4, &chunkSize) && chunkSize % 16 == 0 && IsFrameCode(entry)) {
                return at;
            }
            continue;
        }
        if (!IsDigit(input->GetByte(static_cast<int>(at)))) {
            continue;
        }
        // An empty chunk or one followed by zeros proves nothing: index
        // entries look like that.
        if (!ReadBE32(input, at, &code) || !IsFrameCode(code) || !ReadLE32(input, at + 4, &chunkSize) ||
            chunkSize == 0 || chunkSize > kMaxEvidenceChunk) {
            continue;
        }
        const Follow follow = FollowAt(input, at + 8 + chunkSize, false);
        if (follow == Follow::Chunk) {
            return at;
        }
        if (follow == Follow::Wait && *undecided < 0) {
            *undecided = at;
        }
    }
    if (*undecided < 0) {
        *undecided = std::max(from, last);
    }
    return -1;
}

int64_t CAVIStream::SpanBrokenAt(CLogicData* input, int pos, uint32_t declared)
{
    uint32_t head = 0;
    ReadBE32(input, pos, &head);
    const bool resumed = pos == 0 && m_spanSearched > 8 && head == m_spanHead && declared == m_spanSize;
    const int64_t spanEnd = int64_t(pos) + 8 + declared;
    int64_t undecided = -1;
    const int64_t found = FindWholeChunk(input, int64_t(pos) + (resumed ? m_spanSearched : 8), spanEnd, &undecided);
    if (found >= 0) {
        m_spanSearched = 0;
        return found;
    }
    // The input keeps the chunk from its head on: the next search goes on
    // at the first candidate that could not be decided yet.
    m_spanHead = head;
    m_spanSize = declared;
    m_spanSearched = std::max<int64_t>(8, undecided - pos);
    return -1;
}

uint32_t CAVIStream::NearKnownCode(uint32_t code, int atLeast) const
{
    uint32_t best = 0;
    int bestCount = atLeast - 1;
    for (uint32_t known : m_knownCodes) {
        const int count = MatchingBytes(code, known);
        if (count > bestCount) {
            best = known;
            bestCount = count;
        }
    }
    return best;
}

void CAVIStream::LearnCode(uint32_t code)
{
    constexpr size_t kMaxKnownCodes = 8;
    if (m_knownCodes.size() < kMaxKnownCodes &&
        std::find(m_knownCodes.begin(), m_knownCodes.end(), code) == m_knownCodes.end()) {
        m_knownCodes.push_back(code);
    }
}

void CAVIStream::DeliverChunk(CLogicData* input, int pos, FrameRecord* frame)
{
    // Where the payload lies in the input; an AAC frame handed out with an
    // ADTS header is a copy, but its payload stands at the same place.
    const int bodyPos = pos + (frame->body != nullptr ? static_cast<int>(frame->body - frame->frame) : 0);
    const int64_t payload = frame->body != nullptr ? std::max(frame->bodyLength, 0) : 0;
    if (frame->frameType == FRAME_TYPE_VIDEO && frame->macurchannel != 0) {
        // A picture of another video stream: as it is, with its codec and
        // the number of video streams; the first stream's times, counts and
        // parser are no concern of it.
        frame->encodeType = m_videoCodes[frame->macurchannel];
        frame->matotalchannels = static_cast<uint8_t>(std::min<size_t>(m_videoCodes.size(), 0xFF));
    } else if (frame->frameType == FRAME_TYPE_VIDEO) {
        FillVideo(frame);
    } else if (frame->frameType == FRAME_TYPE_AUDIO) {
        FillAudio(frame);
    }
    input->SetFramePos(bodyPos, pos);
    CountSeen(frame->frameType, payload);
    DeliverFrame(frame, nullptr);
}

void CAVIStream::CountSeen(int32_t frameType, int64_t bytes)
{
    if (frameType == FRAME_TYPE_VIDEO) {
        ++m_videoSeen;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        ++m_audioSeen;
        m_audioBytesSeen += bytes;
        m_audioChunksWithBytes += bytes > 0 ? 1 : 0;
    }
    m_index.Seen(frameType, static_cast<uint32_t>(std::min<int64_t>(bytes, AviLegacyIndex::kNoSize - 1)));
}

void CAVIStream::CountCutChunk(uint32_t code, uint32_t declared)
{
    if (!m_final || m_cutCounted) {
        return;
    }
    m_cutCounted = true;
    CountSeen(KindOfCode(code), std::min<int64_t>(declared, kMaxChunkSize));
}

bool CAVIStream::HeaderCountsFinal() const
{
    // A movie list whose size was never filled in: the stream headers went
    // out before the data, with what the writer put there to begin with (a
    // count it cannot know yet, or a stand-in as large as a RIFF).
    return m_moviSize != kSizeNotKnown;
}

int64_t CAVIStream::AudioChunksDeclared() const
{
    if (m_audioStreams != 1 || !HeaderCountsFinal()) {
        return -1;
    }
    // Every chunk takes its eight header bytes in the movie list: a count
    // the list could not hold is a damaged header.
    if (m_audioSampleSize == 0) {
        return m_audioDeclared > 0 && (m_moviSize == 0 || m_audioDeclared <= m_moviSize / 8) ? m_audioDeclared : -1;
    }
    if (m_audioLength == 0 || m_audioSampleSize > kMaxChunkSize || !IsBlockAudio(m_audioFormat.formatTag)) {
        return -1;
    }
    const int64_t bytes = int64_t(m_audioLength) * m_audioSampleSize;
    if (m_moviSize != 0 && bytes > int64_t(m_moviSize)) {
        return -1;
    }
    const int64_t missing = bytes - m_audioBytesSeen;
    if (missing <= 0) {
        return m_audioSeen;
    }
    // The bytes missing, in chunks of the size seen (or of the size the
    // header suggests, where none was seen): the frames the run counts.
    int64_t chunk = m_audioChunksWithBytes > 0 ? m_audioBytesSeen / m_audioChunksWithBytes : m_audioBufferSize;
    if (chunk <= 0 || chunk > kMaxChunkSize) {
        chunk = missing;
    }
    // Frames already marked lost where damage showed hold bytes of the missing.
    const int64_t lost = (missing + chunk / 2) / chunk - m_audioMarked;
    return m_audioSeen + std::max<int64_t>(lost, 0);
}

void CAVIStream::MarkUndeliveredFrames()
{
    if (m_undeliveredMarked || !m_headerFound) {
        return;
    }
    m_undeliveredMarked = true;
    // Of the header's and the legacy index's counts the smaller is taken.
    auto smaller = [](int64_t a, int64_t b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); };
    const bool videoHeld = m_videoDeclared > 0 && HeaderCountsFinal() &&
                           (m_moviSize == 0 || m_videoDeclared <= m_moviSize / 8);
    const int64_t video = smaller(videoHeld ? m_videoDeclared : -1, m_index.VideoChunks());
    int64_t audio = AudioChunksDeclared();
    if (m_audioSampleSize != 0 && audio > m_audioSeen && m_index.AudioChunks() >= 0) {
        // Where the header counts bytes, the missing chunks are an estimate
        // that the index, listing them, replaces.
        audio = m_index.AudioChunks();
    } else {
        audio = smaller(audio, m_index.AudioChunks());
    }
    // An OpenDML file's stream headers may count its first RIFF only: more
    // frames seen than declared is no loss, and fewer is.
    if (video > m_videoSeen) {
        DeliverLostMark(FRAME_TYPE_VIDEO, video - m_videoSeen);
    }
    if (audio > m_audioSeen) {
        DeliverLostMark(FRAME_TYPE_AUDIO, audio - m_audioSeen);
    }
}

void CAVIStream::DeliverLostMark(int32_t frameType, int64_t count, bool chunkSeen)
{
    FrameRecord mark{};
    mark.frameType = frameType;
    mark.lostFrames = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, 1), INT32_MAX));
    mark.streamType = STREAM_TYPE_AVI;
    mark.validity = FRAME_LOST_MARK;
    mark.deinterlace = 2;
    mark.subType = -1;
    if (frameType == FRAME_TYPE_VIDEO) {
        // The lost picture keeps its time slot, as an empty chunk does.
        mark.encodeType = m_videoEncodeType;
        mark.timestamp = ClockMs(m_videoClock);
        m_videoClock += VideoFrameDurationMs(0) * mark.lostFrames;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        mark.encodeType = m_audioEncodeType;
        mark.timestamp = ClockMs(m_audioClock);
    }
    if (frameType == FRAME_TYPE_VIDEO) {
        m_videoSeen += mark.lostFrames;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        m_audioSeen += mark.lostFrames;
        m_audioMarked += mark.lostFrames;
    }
    if (chunkSeen) {
        m_index.Seen(frameType, AviLegacyIndex::kNoSize);
    }
    DeliverFrame(&mark, nullptr);
}

bool CAVIStream::PeekRun(CLogicData* input, int pos, std::vector<AviIndexPlan::Entry>* run) const
{
    const int64_t size = input->GetSize();
    int64_t at = pos;
    while (run->size() < kRunChunks) {
        uint32_t code = 0;
        uint32_t length = 0;
        if (!ReadBE32(input, at, &code) || !ReadLE32(input, at + 4, &length)) {
            if (!m_final && at + 8 > size && at - pos < kMaxPeekBytes) {
                return false;
            }
            break;
        }
        if (!IsFrameCode(code) || length > static_cast<uint32_t>(kMaxChunkSize)) {
            break;
        }
        run->push_back({code, length});
        at += 8 + int64_t(length);
        if ((length & 1) != 0) {
            // A pad byte follows an odd payload, where the writer put one.
            uint32_t next = 0;
            if (!ReadBE32(input, at + 1, &next)) {
                if (!m_final && at - pos < kMaxPeekBytes) {
                    return false;
                }
                break;
            }
            at += IsFrameCode(next) || next == kIdx1 ? 1 : 0;
        }
    }
    return true;
}

double CAVIStream::SkippedAudioMs(uint32_t size) const
{
    const uint32_t bytesPerSec = m_audioFormat.avgBytesPerSec;
    // Sample codecs last as long as their bytes; a compressed chunk holds a
    // frame, as long as the last one seen.
    if ((IsPcmLike(m_audioEncodeType) || m_lastAudioMs <= 0.0) && bytesPerSec != 0) {
        return size * 1000.0 / bytesPerSec;
    }
    return m_lastAudioMs;
}

CAVIStream::Placed CAVIStream::PlaceByIndex(CLogicData* input, int pos, uint32_t code, uint32_t size)
{
    if (!m_plan.Active()) {
        return Placed::Go;
    }
    const AviIndexPlan::Entry chunk{code, size};
    if (m_plan.Next(chunk)) {
        return Placed::Go;
    }
    // Several streams of a kind share one clock here, and an OpenDML file's
    // index is not its legacy one: such files are not placed. Nor where a
    // stream header counts fewer frames than the index lists: the count at
    // the end takes the header's then, which placing could exceed.
    const bool headerFewer = (m_videoDeclared > 0 && m_videoDeclared < m_plan.VideoListed()) ||
                             (m_audioDeclared > 0 && m_audioDeclared < m_plan.AudioListed());
    if (m_openDml != 0 || m_videoStreams > 1 || m_audioStreams > 1 || headerFewer || m_placements >= kMaxPlacements) {
        m_plan.Stop();
        return Placed::Go;
    }
    std::vector<AviIndexPlan::Entry> run;
    try {
        run.reserve(kRunChunks);
    } catch (const std::bad_alloc&) {
        m_plan.Stop();
        return Placed::Go;
    }
    if (!PeekRun(input, pos, &run)) {
        return Placed::Wait;
    }
    if (run.size() < kMinRunChunks) {
        // Damage again right after it: the next whole chunk tries again.
        return Placed::Go;
    }
    const int64_t at = m_plan.FindRun(run);
    if (at < 0) {
        m_plan.Stop();
        return Placed::Go;
    }
    int64_t video = 0;
    int64_t audio = 0;
    m_plan.Between(at, &video, &audio, 0, [](uint32_t) {});
    const int64_t lostVideo = m_plan.VideoBefore() + video - m_videoSeen;
    const int64_t lostAudio = m_plan.AudioBefore() + audio - m_audioSeen;
    if (lostVideo < 0 || lostAudio < 0) {
        // More frames came before it than the index lists there.
        m_plan.Stop();
        return Placed::Go;
    }
    // The audio frames damage already marked or delivered took their time;
    // the last ones the index lists before the chunk are the ones missing.
    double audioMs = 0.0;
    m_plan.Between(at, &video, &audio, lostAudio, [&](uint32_t bytes) { audioMs += SkippedAudioMs(bytes); });
    m_plan.MoveTo(at);
    m_plan.Next(chunk);
    ++m_placements;
    if (lostVideo > 0) {
        DeliverLostMark(FRAME_TYPE_VIDEO, lostVideo, false);
    }
    if (lostAudio > 0) {
        DeliverLostMark(FRAME_TYPE_AUDIO, lostAudio, false);
        m_audioClock += audioMs;
    }
    if (IsPcmLike(m_audioEncodeType) && m_audioFormat.avgBytesPerSec != 0) {
        // Samples last as long as their bytes, and the index tells the bytes
        // of every chunk before this one: a chunk that a cut joined to bytes
        // of a later one and that was delivered at the length found, longer
        // or shorter than its own, leaves no error on the times after it.
        double indexedMs = 0.0;
        m_plan.AudioFrom0(at, [&](uint32_t bytes) { indexedMs += SkippedAudioMs(bytes); });
        m_audioClock = indexedMs;
    }
    return Placed::Go;
}

int32_t CAVIStream::KindOfCode(uint32_t code)
{
    if (code == 0) {
        return FRAME_TYPE_UNKNOWN;
    }
    return Tail(code) == kWb ? FRAME_TYPE_AUDIO : FRAME_TYPE_VIDEO;
}

bool CAVIStream::IsIndexNear(uint32_t code) const
{
    return m_openDml == 0 && MatchingBytes(code, kIdx1) >= 3 && NearKnownCode(code, 2) == 0;
}

void CAVIStream::RecoverChunk(CLogicData* input, int at, uint32_t code, uint32_t size, int end)
{
    FrameRecord recovered{};
    IsFrameHead(code);
    recovered.deinterlace = 2;
    recovered.streamType = STREAM_TYPE_AVI;
    recovered.frameType = m_chunkKind;
    recovered.subType = m_chunkSubType;
    if (m_chunkKind == FRAME_TYPE_VIDEO) {
        recovered.macurchannel = static_cast<uint8_t>(std::min(VideoStreamOfChunk(), 0xFF));
    }
    recovered.frameLength = end - at;
    RecutFrame(input, at, size, &recovered);
    if (recovered.bodyLength == 0) {
        // An empty chunk: a dropped picture keeps its time slot.
        CountSeen(recovered.frameType);
        if (recovered.frameType == FRAME_TYPE_VIDEO && recovered.macurchannel == 0) {
            m_videoClock += VideoFrameDurationMs(0);
        }
        return;
    }
    DeliverChunk(input, at, &recovered);
}

CAVIStream::Damaged CAVIStream::TakeDamagedChunk(CLogicData* input, int at, int* resume)
{
    uint32_t code = 0;
    uint32_t size = 0;
    if (!ReadBE32(input, at, &code) || !ReadLE32(input, int64_t(at) + 4, &size)) {
        return m_final ? Damaged::None : Damaged::Wait;
    }
    if (IsChunkToScan(code)) {
        return Damaged::None;
    }
    if (IsIndexNear(code)) {
        m_stopped = true;
        *resume = at;
        return Damaged::Taken;
    }
    const uint32_t near = NearKnownCode(code, 2);
    if (near == 0) {
        return Damaged::None;
    }
    const int64_t end = int64_t(at) + 8 + size;
    Follow follow = Follow::Other;
    if (size <= kMaxEvidenceChunk) {
        follow = FollowAt(input, end);
    }
    if (follow == Follow::Wait) {
        return Damaged::Wait;
    }
    if (follow == Follow::Chunk) {
        RecoverChunk(input, at, near, size, static_cast<int>(end));
        *resume = static_cast<int>(end);
        return Damaged::Taken;
    }
    // Its size is damaged too: the frame cannot be told from what follows.
    DeliverLostMark(KindOfCode(near));
    *resume = at + 4;
    return Damaged::Taken;
}

int CAVIStream::SettleDamagedChunk(CLogicData* input, int pos, uint32_t declared, FrameRecord* frame)
{
    const int next = pos + frame->frameLength;
    const int64_t declaredEnd = int64_t(pos) + 8 + declared;
    // The chunk that the declared size leads to (right there or after a pad
    // byte), when its code was damaged: its own size reaches the next code
    // ("whole"), or its code nearly matches a frame code or the legacy index.
    int64_t damagedAt = -1;
    uint32_t damagedCode = 0;
    uint32_t damagedSize = 0;
    bool whole = false;
    if (declared <= static_cast<uint32_t>(kMaxChunkSize) && declaredEnd + 8 <= next) {
        for (const int64_t at : {declaredEnd, declaredEnd + 1}) {
            uint32_t code = 0;
            uint32_t size = 0;
            if (at + 8 > next || !ReadBE32(input, at, &code) || !ReadLE32(input, at + 4, &size)) {
                continue;
            }
            const int64_t end = at + 8 + int64_t(size);
            if (end == next || end + 1 == next) {
                damagedAt = at;
                damagedCode = code;
                damagedSize = size;
                whole = true;
                break;
            }
        }
        for (const int64_t at : {declaredEnd, declaredEnd + 1}) {
            uint32_t code = 0;
            if (damagedAt >= 0 || !ReadBE32(input, at, &code)) {
                continue;
            }
            if (NearKnownCode(code, 2) != 0 || IsIndexNear(code)) {
                damagedAt = at;
                damagedCode = code;
            }
        }
    }
    if (damagedAt < 0) {
        // The size itself was damaged: the payload runs up to the next code,
        // unless a chunk of a known stream whose code was damaged ends there.
        for (int64_t at = int64_t(pos) + 9; at + 8 <= next && damagedAt < 0; ++at) {
            uint32_t code = 0;
            uint32_t size = 0;
            if (!ReadBE32(input, at, &code) || NearKnownCode(code, 3) == 0 || IsFrameCode(code) ||
                !ReadLE32(input, at + 4, &size)) {
                continue;
            }
            const int64_t end = at + 8 + int64_t(size);
            if (end == next || end + 1 == next) {
                damagedAt = at;
                damagedCode = code;
                damagedSize = size;
                whole = true;
            }
        }
        if (damagedAt < 0) {
            RecutFrame(input, pos, 0xFFFFFFFFu, frame);
            DeliverChunk(input, pos, frame);
            return next;
        }
        declared = 0xFFFFFFFFu;
    }
    frame->frameLength = static_cast<int32_t>(damagedAt - pos);
    RecutFrame(input, pos, declared, frame);
    DeliverChunk(input, pos, frame);
    const uint32_t near = NearKnownCode(damagedCode, 2);
    if (IsIndexNear(damagedCode)) {
        // The legacy index, its code damaged: the movie data has ended.
        m_stopped = true;
        return next;
    }
    if (!whole || near == 0) {
        DeliverLostMark(KindOfCode(near));
        return next;
    }
    // A chunk whose size leads to the next code and whose code differs from
    // a known one in at most two bytes: that stream's frame.
    RecoverChunk(input, static_cast<int>(damagedAt), near, damagedSize, next);
    return next;
}

CAVIStream::Damaged CAVIStream::TakeDamagedChunkAtEnd(CLogicData* input, int end, int* resume)
{
    // The code after a frame may stand right at its end or after a pad byte.
    Damaged damaged = Damaged::None;
    for (const int at : {end, end + 1}) {
        damaged = TakeDamagedChunk(input, at, resume);
        uint32_t next = 0;
        if (damaged != Damaged::None || (ReadBE32(input, at, &next) && IsChunkToScan(next))) {
            break;
        }
    }
    return damaged;
}

bool CAVIStream::TakeChunkAfter(CLogicData* input, int end, MovieScan& scan)
{
    scan.ResumeAt(end);
    if (m_stopped) {
        // A chunk ended by the legacy index (right there, or after a pad byte).
        for (const int at : {end, end + 1}) {
            uint32_t code = 0;
            if (scan.indexAt < 0 && ReadBE32(input, at, &code) && code == kIdx1) {
                scan.indexAt = at;
            }
        }
        return false;
    }
    int resume = -1;
    const Damaged damaged = TakeDamagedChunkAtEnd(input, end, &resume);
    if (damaged == Damaged::Wait) {
        scan.keep = end;
        m_checkAtStart = true;
        return false;
    }
    if (damaged == Damaged::Taken) {
        scan.ResumeAt(resume);
    }
    return !m_stopped;
}

bool CAVIStream::ScanMovieList(CLogicData* input, int pos, MovieScan& scan)
{
    // The first movie list: where its "movi" code stands and its declared
    // size, which the legacy index's offsets count from and must lie within.
    uint32_t type = 0;
    if (ReadBE32(input, int64_t(pos) + 8, &type)) {
        if (type == kMovi) {
            m_moviAt = m_streamDropped + pos + 8;
            ReadLE32(input, int64_t(pos) + 4, &m_moviSize);
        }
    } else if (!m_final) {
        scan.keep = pos;
        return false;
    }
    return true;
}

bool CAVIStream::ScanSkippedChunk(CLogicData* input, int pos, MovieScan& scan)
{
    const int size = scan.size;
    if (size - pos < 8) {
        scan.keep = pos;
        return false;
    }
    const int64_t end = pos + ChunkSizeWithHeader(input, pos);
    if (end - pos - 8 > kMaxChunkSize) {
        // A size beyond any chunk is not believed: skipping it would
        // swallow the rest of the stream. Its bytes are scanned instead.
        return true;
    }
    if (end <= size) {
        const Follow follow = FollowAt(input, end);
        if (follow == Follow::Wait) {
            scan.keep = pos;
            return false;
        }
        if (follow == Follow::Other) {
            // No chunk where its size ends: the size is damaged.
            return true;
        }
        scan.ResumeAt(static_cast<int>(end));
        return true;
    }
    // A whole chunk inside its span shows that the size is damaged; else
    // its end is waited for, where a chunk code must follow.
    const int64_t inside = SpanBrokenAt(input, pos, static_cast<uint32_t>(end - pos - 8));
    if (inside >= 0) {
        scan.ResumeAt(static_cast<int>(inside));
        return true;
    }
    if (!m_final) {
        scan.keep = pos;
        return false;
    }
    // Cut by the end of the stream: nothing follows it.
    scan.delivered = size;
    return false;
}

bool CAVIStream::ScanFrameChunk(CLogicData* input, int pos, uint32_t code, MovieScan& scan)
{
    FrameRecord fr{};
    FrameExtRecord ext{};
    uint32_t declared = 0;
    if (!ReadLE32(input, int64_t(pos) + 4, &declared)) {
        CountCutChunk(code, 0);
        scan.keep = pos;
        return false;
    }
    if (!BuildFrame(input, pos, &fr, &ext)) {
        // The chunk is not whole in the input yet: wait for it, unless a
        // whole chunk inside its span shows that its size is damaged.
        const int64_t inside = m_stopped ? -1 : SpanBrokenAt(input, pos, declared);
        if (inside < 0) {
            CountCutChunk(code, declared);
            scan.keep = pos;
            return false;
        }
        fr.validity = FRAME_LENGTH_UNKNOWN;
        fr.frameLength = static_cast<int32_t>(inside - pos);
        return TakeChunkAfter(input, SettleDamagedChunk(input, pos, declared, &fr), scan);
    }
    if (fr.validity == FRAME_VALID) {
        FillFrameInfo(input, pos, &fr, &ext);
    }
    if (fr.validity == FRAME_VALID && fr.bodyLength == 0) {
        if (PlaceByIndex(input, pos, code, declared) == Placed::Wait) {
            scan.keep = pos;
            return false;
        }
        // An empty chunk marks a dropped picture: it takes its time slot
        // (of its own stream) but carries nothing to convert.
        CountSeen(fr.frameType);
        if (fr.frameType == FRAME_TYPE_VIDEO && fr.macurchannel == 0) {
            m_videoClock += VideoFrameDurationMs(0);
        }
        LearnCode(code);
        scan.ResumeAt(pos + 8);
        return true;
    }
    if (fr.validity == FRAME_LENGTH_UNKNOWN) {
        if (!FindFrameEnd(input, pos, &fr)) {
            if (!m_final && scan.size - int64_t(pos) > kMaxChunkSize) {
                // No chunk code ends it within any believable length: a
                // false head; the scan goes on after it.
                m_searched = 0;
                return true;
            }
            scan.keep = pos;
            return false;
        }
        return TakeChunkAfter(input, SettleDamagedChunk(input, pos, declared, &fr), scan);
    }
    if (PlaceByIndex(input, pos, code, declared) == Placed::Wait) {
        scan.keep = pos;
        return false;
    }
    LearnCode(code);
    DeliverChunk(input, pos, &fr);
    return TakeChunkAfter(input, pos + fr.frameLength, scan);
}

int CAVIStream::ParseFrames(CLogicData* input, int from)
{
    const int size = input->GetSize();
    if (m_stopped) {
        // Only the legacy index and whatever trails it are left: the index is
        // counted, nothing else is kept.
        return KeepFrom(input, ReadLegacyIndex(input, from));
    }
    BeginParse();
    MovieScan scan;
    scan.size = size;
    scan.delivered = from;
    scan.i = from;
    if (m_checkAtStart) {
        // The chunk after the last frame waited for its bytes.
        int resume = -1;
        const Damaged damaged = TakeDamagedChunkAtEnd(input, from, &resume);
        if (damaged == Damaged::Wait) {
            EndParse();
            return KeepFrom(input, from);
        }
        m_checkAtStart = false;
        if (damaged == Damaged::Taken) {
            scan.ResumeAt(resume);
            ++scan.i;
        }
    }
    for (; scan.i < size; ++scan.i) {
        scan.window = (scan.window << 8) | input->GetByte(scan.i);
        if (++scan.filled < 4) {
            continue;
        }
        const int pos = scan.i - 3;
        const uint32_t window = scan.window;
        if (window == kIdx1 && m_openDml == 0) {
            // The legacy index: the movie data has ended.
            m_stopped = true;
            scan.indexAt = pos;
            break;
        }
        if (window == kList && m_moviAt < 0) {
            if (!ScanMovieList(input, pos, scan)) {
                break;
            }
            continue;
        }
        if (IsSkippedChunk(window)) {
            if (!ScanSkippedChunk(input, pos, scan)) {
                break;
            }
            continue;
        }
        if (!IsFrameHead(window)) {
            continue;
        }
        if (m_stopped || !ScanFrameChunk(input, pos, window, scan)) {
            break;
        }
    }
    EndParse();
    int keep = scan.keep;
    if (m_stopped) {
        if (scan.indexAt >= 0) {
            m_index.Found();
        }
        keep = ReadLegacyIndex(input, scan.indexAt >= 0 ? scan.indexAt : size);
    } else if (keep < 0) {
        // Keep the last bytes scanned, so that a code cut by the end of this
        // input is found once the next input completes it.
        keep = m_final ? size : std::max(scan.delivered, size - 3);
    }
    return KeepFrom(input, std::max(keep, 0));
}

int CAVIStream::ReadLegacyIndex(CLogicData* input, int at)
{
    const int size = input->GetSize();
    if (m_index.GetState() == AviLegacyIndex::State::Header) {
        uint32_t bytes = 0;
        if (!ReadLE32(input, int64_t(at) + 4, &bytes)) {
            if (!m_final) {
                return at;
            }
            m_index.Fail();
            return size;
        }
        m_index.Begin(bytes, m_moviAt, m_moviSize);
        at += 8;
    }
    uint32_t code = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    while (m_index.Wants() && ReadLE32(input, int64_t(at) + 12, &length) && ReadBE32(input, at, &code) &&
           ReadLE32(input, int64_t(at) + 8, &offset)) {
        m_index.Add(code, offset, length);
        at += 16;
    }
    if (m_index.Wants() && !m_final) {
        // A part of an entry waits for the rest.
        return at;
    }
    // Cut by the end of the data, or never found whole: no count.
    m_index.Fail();
    return size;
}

int CAVIStream::KeepFrom(CLogicData* input, int pos)
{
    const int result = input->SetIndex(pos);
    if (result == LQ_SUCCESS) {
        m_streamDropped += pos;
    }
    return result;
}

int CAVIStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    m_copies.Clear();
    m_final = false;
    if (!m_headerFound && !FindHeader(input)) {
        // The header is not complete: everything stays for the next input.
        return KeepFrom(input, 0);
    }
    const int from = m_frameScanStart;
    m_frameScanStart = 0;
    return ParseFrames(input, from);
}

int CAVIStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    m_copies.Clear();
    // The last scan's positions count from what it kept.
    input->ApplyConsumed();
    if (input->GetSize() <= 0) {
        MarkUndeliveredFrames();
        return LQ_SUCCESS;
    }
    if (!m_headerFound && !FindHeader(input)) {
        // A header that never completed: what follows it is parsed without.
        HeaderFoundAt(0);
    }
    const int from = m_frameScanStart;
    m_frameScanStart = 0;
    m_final = true;
    const int result = ParseFrames(input, from);
    m_final = false;
    MarkUndeliveredFrames();
    return result;
}

}  // namespace Lindqual
}  // namespace Tavemo
