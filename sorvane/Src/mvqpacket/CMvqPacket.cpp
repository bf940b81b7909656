/*
 * Wraps each video, audio or data frame in an MVQ record: a header, an extension area of small
 * tagged records, the payload and a trailer. The public input calls check the frame and pass a
 * list of payload chunks through Input to one builder per frame type, which fills header,
 * extension and trailer in members and ends in Emit. Those members, the sequence counters and the
 * stream clock are shared by all frame types, so calls on one writer must not overlap. Video needs
 * a key picture first, since later pictures reuse its size, codec and rate. Settings from
 * CreateHeader and SetEncryptKey apply to the frames that follow.
 */
#include "mvqpacket/CMvqPacket.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

#include "Memory/CPacket.h"
#include "SVByteOrder.h"
#include "SVChecksum.h"
#include "SVLog.h"
#include "SVTime.h"
#include "Utils/FloorDiv.h"
#include "Utils/MVQLayout.h"
#include "packaging/VideoFrameRate.h"
#include "WriterCodecs.h"

namespace Tavemo {
namespace Sorvane {

namespace L = Tavemo::Utils::MvqLayout;

// Log lines that name the public operation they come from.
#define MVQ_LOG(level, function, fmt, ...)                                                        \
    ::Tavemo::Baskel::printLog((level), kLogModule, ShortFileName(__FILE__), (function), __LINE__, \
                               kLogVersion, "[%s:%d] tid:%d, " fmt, ShortFileName(__FILE__),       \
                               __LINE__, CurrentThreadId(), ##__VA_ARGS__)

namespace {

constexpr const char* kFnInputData = "Tavemo::Sorvane::CMvqPacket::InputData";
constexpr const char* kFnInputDataEx = "Tavemo::Sorvane::CMvqPacket::InputDataEx";
constexpr const char* kFnCapacityC = "Tavemo::Sorvane::CMvqPacket::GetPacketCapacityC";
constexpr const char* kFnCapacityCPP = "Tavemo::Sorvane::CMvqPacket::GetPacketCapacityCPP";

// A frame's own bytes around its payload: header, the largest extension area
// and the trailer.
constexpr uint32_t kMaxOverhead = L::kHeaderSize + L::kMaxExtensionSize + L::kTrailerSize;

// Starting size of the work buffer for enciphered bytes, taken when a key is set; EncipherSpan
// enlarges it when a span is longer.
constexpr uint32_t kWorkBufferSize = 10240;

struct CodeRow {
    int32_t from;
    uint8_t to;
};


// Data kind of a data frame (header byte 5) by frame sub type.
struct DataKindRow {
    int32_t subType;
    uint8_t kind;
    char name[5];  // content name of the 12-byte prefix of kind 6
};
// Sub types without a row get kind 0 from InputDataFrame. Only rows of the prefixed kind have
// their name written, always as four bytes, which is why "BMP " is padded with a space.
constexpr DataKindRow kDataKinds[] = {
    {Media::kSubDataText, L::kDataKindPrefixed, "TEXT"},
    {Media::kSubDataJpeg, L::kDataKindPrefixed, "JPEG"},
    {Media::kSubDataBmp, L::kDataKindPrefixed, "BMP "},
    {7, 5, ""},
    {11, 15, ""},
};

// Returns null for a sub type with no row, which the caller turns into kind byte 0.
const DataKindRow* FindDataKind(int32_t subType)
{
    for (const DataKindRow& row : kDataKinds)
        if (row.subType == subType)
            return &row;
    return nullptr;
}

// Video codec byte of records 0x81; codecs without one write 0.
uint8_t VideoCodecByte(int32_t encodetype)
{
    const Media::CodecDescriptor* codec = Media::FindCodec(Media::kFrameVideo, encodetype);
    return codec ? codec->mvqCodecByte : 0;
}

// The codec value itself is the byte, cut to its low eight bits; only kG711U is swapped, for the
// value of kG711UAlt10.
uint8_t AudioCodecByte(int32_t encodetype)
{
    return static_cast<uint8_t>(encodetype == Media::Audio::kG711U ? Media::Audio::kG711UAlt10 : encodetype);
}

// A value missing from the table gives 0, the same answer as its first entry, so the record cannot
// tell the two apart.
template <size_t N>
uint8_t IndexOf(const int32_t (&table)[N], int32_t value)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return static_cast<uint8_t>(i);
    return 0;
}

// Decides which pictures renew the stored stream parameters in InputVideo. It asks a different
// question from Media::IsKeyPicture, which picks the header type and the extension records; keep
// the two apart.
bool IsKeyKind(int32_t subType)
{
    return Media::IsKeyPictureOrMvqKey(subType);
}

// Pictures that carry the custom data record: MJPEG pictures, key pictures
// and the P variant 19.
bool CarriesCustomData(const SVFrameInfo& f)
{
    return f.encodetype == Media::Video::kMjpeg || Media::IsKeyPicture(f.frame_sub_type) ||
           f.frame_sub_type == Media::kSubPVariant19;
}

// MJPEG is tested before the sub type, so an MJPEG picture gets the MJPEG type even when its sub
// type says P or B.
uint8_t VideoTypeByte(const SVFrameInfo& f)
{
    if (f.encodetype == Media::Video::kMjpeg)
        return L::kTypeVideoMjpeg;
    if (Media::IsKeyPicture(f.frame_sub_type))
        return L::kTypeVideoKey;
    switch (f.frame_sub_type) {
    case Media::kSubP:
    case Media::kSubPVariant19:
        return L::kTypeVideoP;
    case Media::kSubB:
        return L::kTypeVideoB;
    default:
        return L::kTypeVideoOther;
    }
}

// Tells the variants apart within one header type: 18 and 19 give 1, 20 gives 2 and the rest give
// 0.
uint8_t VideoSubTypeByte(int32_t subType)
{
    if (subType == Media::kSubKeyVariant18 || subType == Media::kSubPVariant19)
        return 1;
    if (subType == Media::kSubKeyVariant20)
        return 2;
    return 0;
}

// Component codes of the packet frame record.
uint32_t ComponentFrameType(int32_t frameType)
{
    switch (frameType) {
    case Media::kFrameVideo:
        return 'V';
    case Media::kFrameAudio:
        return 'A';
    case Media::kFrameData:
        return 'X';
    default:
        return 'U';
    }
}

// Sub types without a row give 0. No row yields 0 itself, so a caller can take it as "no code";
// sub type 18, for instance, gives 25.
uint32_t ComponentSubType(int32_t subType)
{
    static constexpr CodeRow kRows[] = {{0, 1}, {1, 2}, {2, 3}, {8, 9}, {18, 25}, {19, 26}, {20, 27}};
    for (const CodeRow& row : kRows)
        if (row.from == subType)
            return row.to;
    return 0;
}

uint32_t ComponentEncodeType(int32_t frameType, int32_t encodetype)
{
    return static_cast<uint32_t>(Media::ComponentCodeOf(frameType, encodetype));
}

// The capability lists; what the writer takes is asked of the frame itself.
constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264, kCodecListedOnly), VideoCodec(Media::Video::kMpeg4, kCodecListedOnly),
    VideoCodec(Media::Video::kH265, kCodecListedOnly), VideoCodec(Media::Video::kMjpeg, kCodecListedOnly),
    VideoCodec(Media::Video::kMpeg2, kCodecListedOnly), VideoCodec(Media::Video::kH263, kCodecListedOnly),
    VideoCodec(Media::Video::kPrivate129, kCodecListedOnly), VideoCodec(Media::Video::kSvac, kCodecListedOnly),
    AudioCodec(Media::Audio::kG711A, kCodecListedOnly), AudioCodec(Media::Audio::kG711U, kCodecListedOnly),
    AudioCodec(Media::Audio::kAac, kCodecListedOnly), AudioCodec(Media::Audio::kMpegAudio, kCodecListedOnly),
    AudioCodec(Media::Audio::kPcm16, kCodecListedOnly), AudioCodec(Media::Audio::kG721, kCodecListedOnly),
    AudioCodec(Media::Audio::kG7221, kCodecListedOnly), AudioCodec(Media::Audio::kMp3, kCodecListedOnly),
    AudioCodec(Media::Audio::kG726At16k, kCodecListedOnly), AudioCodec(Media::Audio::kG726At24k, kCodecListedOnly),
    AudioCodec(Media::Audio::kG726At32k, kCodecListedOnly), AudioCodec(Media::Audio::kG726At40k, kCodecListedOnly),
    AudioCodec(Media::Audio::kG729, kCodecListedOnly), AudioCodec(Media::Audio::kAudio32, kCodecListedOnly),
    AudioCodec(Media::Audio::kMp3Alt, kCodecListedOnly),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// Bytes of a frame's payload, all its chunks together.
template <typename Chunks>
uint64_t PayloadLength(const Chunks& payload)
{
    // Summed in 64 bits so that many chunks cannot wrap the total.
    uint64_t length = 0;
    for (const auto& c : payload)
        length += c.length;
    return length;
}

// The output record of a frame begins with its kind.
SVOutputInfo OutputInfoOf(const SVFrameInfo& f)
{
    // The record is zeroed first, so the fields a frame type does not fill stay zero; the builders
    // add stamps and format later, once the header is finished.
    SVOutputInfo info{};
    info.valid = 1;
    info.frame_type = f.frame_type;
    info.frame_sub_type = f.frame_sub_type;
    return info;
}

// A written audio or video frame keeps its stamp as both times.
void StampTimes(const SVFrameInfo& f, SVOutputInfo* info)
{
    info->pts = static_cast<int64_t>(f.timestamp);
    info->dts = static_cast<int64_t>(f.timestamp);
    info->one = 1;
    info->encodetype = f.encodetype;
}

}  // namespace

// Returns null when memory runs out; otherwise the caller owns the packager.
CPackage* CreateMvqPacket(const SVPackageSetup& setup)
{
    return new (std::nothrow) CMvqPacket(setup);
}

CMvqPacket::CMvqPacket(const SVPackageSetup& setup) : CPackage(setup) {}

CMvqPacket::~CMvqPacket() = default;

// A null header is accepted and changes nothing. The options are only switched on here: a later
// header that leaves them out does not clear the earlier ones.
int CMvqPacket::CreateHeader(const SVHeaderInfo* header, void*)
{
    if (!header)
        return SV_OK;
    if (header->use_system_time != 0)
        m_useSystemTime = true;
    if (header->osd_len_present > 0) {
        // Room reserved for an on-screen-display block, filled with the custom
        // data last stored.
        m_customPending = true;
        // This length counts the tag and length bytes of the record too, so 34 reserves 32 data
        // bytes. Below 3 there is no room for data and BuildExtension writes no record. Custom
        // data arriving with a frame replaces this length.
        m_customRecordLength = header->osd_len;
    }
    // The setup value is one higher than the stored type, so that 0 can mean "not given": 1
    // selects check type 0, 3 selects type 2.
    if (header->ext_check_type > 0)
        m_checkType = static_cast<uint8_t>(header->ext_check_type - 1);
    if (header->ext_check_disabled == 1)
        m_noCheck = true;
    return SV_OK;
}

// Video is limited to codecs with a codec byte, audio is refused only for codec value 0, and
// extension frames always pass. The capability lists play no part in this answer.
bool CMvqPacket::IsSupported(const SVFrameInfo* frame)
{
    if (!frame)
        return false;
    switch (frame->frame_type) {
    case SV_FRAME_VIDEO:
        // The video codecs the MVQ records have a codec byte for.
        return VideoCodecByte(frame->encodetype) != 0;
    case SV_FRAME_AUDIO:
        return frame->encodetype != 0;
    case SV_FRAME_EXTENSION:
        return true;
    default:
        return false;
    }
}

// The form that delivers through the output callback. It refuses an empty frame, whereas the
// packet forms accept one and write a record with no payload.
int CMvqPacket::InputData(const SVFrameInfo* frame)
{
    if (!frame)
        return SV_ERR_PARAM;
    if (!IsSupported(frame)) {
        MVQ_LOG(Baskel::LOG_INFO, kFnInputData, "Frame encodetype unsupport! frame_type:%d encodetype:%d\n",
                frame->frame_type, frame->encodetype);
        return SV_ERR_UNSUPPORTED;
    }
    if (!frame->frame_pointer || frame->frame_size == 0)
        return SV_ERR_PARAM;
    return Input(frame, Mode::kCallback, {{frame->frame_pointer, frame->frame_size}}, nullptr);
}

// Shared by the packet forms; the name passed in makes the log line show the public call. A null
// payload pointer is allowed only with size 0, in which case the chunk list stays empty.
int CMvqPacket::InputIntoPacket(const SVFrameInfo* frame, Mode mode, CPacket& out, const char* function)
{
    if (!frame)
        return SV_ERR_PARAM;
    if (!IsSupported(frame)) {
        MVQ_LOG(Baskel::LOG_INFO, function, "Frame encodetype unsupport! frame_type:%d encodetype:%d\n",
                frame->frame_type, frame->encodetype);
        return SV_ERR_UNSUPPORTED;
    }
    if (!frame->frame_pointer && frame->frame_size != 0)
        return SV_ERR_PARAM;
    std::vector<Chunk> payload;
    if (frame->frame_size != 0)
        payload.push_back({frame->frame_pointer, frame->frame_size});
    return Input(frame, mode, payload, &out);
}

int CMvqPacket::InputData(const SVFrameInfo* frame, CPacket& out)
{
    return InputIntoPacket(frame, Mode::kPacket, out, kFnInputData);
}

// The first argument is ignored. List mode returns the record in the packet only: no block goes to
// the output and the payload is never enciphered.
int CMvqPacket::InputDataEx(int32_t, const SVFrameInfo* frame, CPacket& out)
{
    return InputIntoPacket(frame, Mode::kList, out, kFnInputDataEx);
}

// Takes the payload from a list of packets without joining them: the chunks only point into the
// packets, so the list must stay unchanged until the call returns. The frame supplies the
// description, and its own payload pointer is not read.
int CMvqPacket::InputDataEx(const std::deque<CPacket>& list, const SVFrameInfo* frame, CPacket& out)
{
    if (!frame)
        return SV_ERR_PARAM;
    if (!IsSupported(frame)) {
        MVQ_LOG(Baskel::LOG_INFO, kFnInputDataEx, "Frame encodetype unsupport! frame_type:%d encodetype:%d\n",
                frame->frame_type, frame->encodetype);
        return SV_ERR_UNSUPPORTED;
    }
    std::vector<Chunk> payload;
    uint64_t total = 0;
    for (const CPacket& packet : list) {
        if (packet.size() == 0)
            continue;
        if (!packet.getBuffer())
            return SV_ERR_PARAM;
        payload.push_back({packet.getBuffer(), static_cast<uint32_t>(packet.size())});
        total += packet.size();
    }
    // The packets must add up exactly to the size the frame states. Being a 64-bit sum, it also
    // exposes a packet whose length was cut to 32 bits above.
    if (total != frame->frame_size)
        return SV_ERR_PARAM;
    return Input(frame, Mode::kList, payload, &out);
}

int CMvqPacket::Input(const SVFrameInfo* frame, Mode mode, const std::vector<Chunk>& payload, CPacket* out)
{
    // The frame and its own bytes must fit the 32-bit total length.
    if (frame->frame_size > UINT32_MAX - kMaxOverhead - L::kDataPrefixSize)
        return SV_ERR_PARAM;
    // Cleared for every frame: data frames never call EncipherSpan, and a span left from the
    // previous picture would otherwise make Emit splice old enciphered bytes into this one.
    m_spanEnciphered = false;
    m_cipheredLength = 0;
    m_spanLength = 0;
    switch (frame->frame_type) {
    case SV_FRAME_VIDEO:
        return InputVideo(*frame, mode, payload, out);
    case SV_FRAME_AUDIO:
        return InputAudio(*frame, mode, payload, out);
    default:
        return InputDataFrame(*frame, mode, payload, out);
    }
}

// The order of steps matters. Enciphering comes first because the check value and the encrypt
// record depend on its result, the extension comes next because the header holds its length, and
// the header is finished last because its check byte sums the other fields.
int CMvqPacket::InputVideo(const SVFrameInfo& f, Mode mode, const std::vector<Chunk>& payload, CPacket* out)
{
    const int32_t sub = f.frame_sub_type;
    const bool customEligible = CarriesCustomData(f);
    // Custom data is written behind a one-byte length that counts two more
    // bytes: longer data cannot be carried and is refused, not dropped.
    if (customEligible && f.custom_data && f.custom_data_length > kMaxCustomData)
        return SV_ERR_PARAM;

    m_lastInfo = OutputInfoOf(f);
    m_lastHasDate = false;

    // The key picture sets the size, codec and rate that BuildExtension and the time count use for
    // the pictures after it.
    if (IsKeyKind(sub)) {
        m_videoPresent = true;
        m_videoEncodeType = f.encodetype;
        m_deinterlace = f.deinterlace;
        m_width = f.width;
        m_height = f.height;
        m_frameRate = f.frame_rate;
        const Codec::FrameRate rate = VideoFrameRate(f);
        // Only a true fraction is kept. A rate such as 25/1 resets the member, so a fraction from
        // an earlier key picture is not repeated.
        m_rateFraction = rate.den > 1 ? rate : Codec::FrameRate();
    }
    // Until a key picture has come there are no stream parameters to describe this one with, so it
    // is refused.
    if (!m_videoPresent)
        return SV_ERR_PARAM;

    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_trailer, 0, sizeof m_trailer);
    if (int rc = EncipherSpan(f, mode, payload))
        return rc;
    BeginHeader(VideoTypeByte(f), VideoSubTypeByte(sub));
    BuildExtension(f, payload);

    // A sequence given by the caller wins and also moves the counter: after a frame numbered 100,
    // the next one without a number gets 101.
    const uint32_t sequence = f.sequence != 0 ? f.sequence : m_videoSequence;
    uint16_t timestamp = 0;
    if (f.timestamp != 0) {
        // The header has 16 bits for the stamp, so 70000 ms is stored as 4464. FollowStream gets
        // the full value, so the dates do not jump when the short stamp wraps.
        timestamp = static_cast<uint16_t>(f.timestamp);
        FollowStream(f.timestamp);
    } else if (m_frameRate != 0) {
        // Without a stamp the time is counted from the sequence: number 26 at 25 frames per second
        // gives 25 * 1000 / 25 = 1000 ms. With no frame rate either, the stamp stays 0 and the
        // stream clock stands still.
        const uint32_t counted = (sequence - 1u) * 1000u / m_frameRate;
        timestamp = static_cast<uint16_t>(counted);
        // Kept for audio and data frames that arrive without a stamp.
        m_lastVideoTimestamp = timestamp;
        FollowStream(counted);
    }

    // The system's time too is taken once and followed on the stream's
    // clock: read frame by frame it would tell the time of the writing.
    uint32_t packed = 0;
    uint8_t date[6] = {};
    // FollowStream has already run, so the fallback date belongs to this picture's own place in
    // the stream. Only a date taken from the frame sets m_lastHasDate, and only then does
    // GetFrameInfo report calendar fields.
    if (m_useSystemTime || f.time == 0 || !PackOwnTime(f.time, &packed, date))
        packed = PackStreamDate();
    else
        m_lastHasDate = true;

    FinishHeader(sequence, packed, timestamp, static_cast<uint32_t>(PayloadLength(payload)));
    StampTimes(f, &m_lastInfo);
    m_lastInfo.u.video.width = f.width;
    m_lastInfo.u.video.height = f.height;
    m_lastInfo.u.video.frame_rate = static_cast<int32_t>(f.frame_rate);
    if (m_lastHasDate)
        std::memcpy(m_lastInfo.u.video.date, date, sizeof date);
    std::memcpy(m_lastDate, date, sizeof date);

    if (int rc = Emit(mode, {}, payload, out))
        return rc;
    // Advanced only after the record went out, so a failed Emit leaves the number for the next
    // frame.
    m_videoSequence = sequence + 1;
    return SV_OK;
}

// Follows the steps of InputVideo, but needs no earlier frame: every audio frame brings its whole
// format, which is stored first because BuildExtension reads it from the members.
int CMvqPacket::InputAudio(const SVFrameInfo& f, Mode mode, const std::vector<Chunk>& payload, CPacket* out)
{
    m_lastInfo = OutputInfoOf(f);
    m_lastHasDate = false;

    m_audioPresent = true;
    m_audioEncodeType = f.encodetype;
    m_channels = f.channels;
    m_samplesPerSec = f.samplespersec;
    m_bitsPerSample = f.bitspersample;
    m_bitrate = f.bitrate;

    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_trailer, 0, sizeof m_trailer);
    if (int rc = EncipherSpan(f, mode, payload))
        return rc;
    BeginHeader(L::kTypeAudio, 0);
    BuildExtension(f, payload);

    const uint16_t timestamp = f.timestamp != 0 ? static_cast<uint16_t>(f.timestamp) : m_lastVideoTimestamp;
    const uint32_t sequence = f.sequence != 0 ? f.sequence : m_audioSequence;
    // Only a stamp of its own moves the stream clock; a borrowed one is a 16-bit value and would
    // throw the clock back.
    if (f.timestamp != 0)
        FollowStream(f.timestamp);

    // Audio is dated on the clock of the video it goes with; without a time
    // of its own, where the pictures stand.
    uint32_t packed = 0;
    uint8_t date[6] = {};
    if (!m_useSystemTime && f.time != 0 && PackOwnTime(f.time, &packed, date))
        m_lastHasDate = true;
    else
        packed = PackStreamDate();

    FinishHeader(sequence, packed, timestamp, static_cast<uint32_t>(PayloadLength(payload)));
    StampTimes(f, &m_lastInfo);
    m_lastInfo.u.audio.channels = f.channels;
    m_lastInfo.u.audio.bitspersample = f.bitspersample;
    m_lastInfo.u.audio.samplespersec = f.samplespersec;
    m_lastInfo.u.audio.bitrate = f.bitrate;
    if (m_lastHasDate)
        std::memcpy(m_lastInfo.u.audio.date, date, sizeof date);
    std::memcpy(m_lastDate, date, sizeof date);
    m_lastBitsPerSample = f.bitspersample;

    if (int rc = Emit(mode, {}, payload, out))
        return rc;
    m_audioSequence = sequence + 1;
    return SV_OK;
}

// Data frames are never enciphered, and GetFrameInfo has no details for them, because the
// last-frame record is reset here instead of being filled from the frame.
int CMvqPacket::InputDataFrame(const SVFrameInfo& f, Mode mode, const std::vector<Chunk>& payload, CPacket* out)
{
    m_lastInfo = SVOutputInfo{};
    m_lastHasDate = false;
    std::memset(m_lastDate, 0, sizeof m_lastDate);

    const DataKindRow* kind = FindDataKind(f.frame_sub_type);
    const uint8_t kindByte = kind ? kind->kind : 0;

    uint64_t payloadLength = PayloadLength(payload);

    // Kind 6 names its content and repeats its CRC and length ahead of it.
    uint8_t prefix[L::kDataPrefixSize] = {};
    std::vector<Chunk> prefixChunks;
    if (kindByte == L::kDataKindPrefixed) {
        std::memcpy(prefix, kind->name, 4);
        // The CRC runs on over all chunks and is inverted once at the end, so splitting the
        // payload differently gives the same value.
        uint32_t crc = 0xFFFFFFFFu;
        for (const Chunk& c : payload)
            crc = Crc32Update(crc, c.data, c.length);
        WriteLE32(prefix + 4, crc ^ 0xFFFFFFFFu);
        // The prefix states the length without itself, while the header counts both: a payload of
        // 100 bytes is written as 100 here and as 112 in the frame's total.
        WriteLE32(prefix + 8, static_cast<uint32_t>(payloadLength));
        // The chunk points at the local prefix array, which therefore has to live until Emit has
        // copied it.
        prefixChunks.push_back({prefix, L::kDataPrefixSize});
        payloadLength += L::kDataPrefixSize;
    }

    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_trailer, 0, sizeof m_trailer);
    BeginHeader(L::kTypeData, kindByte);
    // The check value covers the payload as stored, prefix included: that is
    // what a reader checks it against.
    std::vector<Chunk> stored = prefixChunks;
    stored.insert(stored.end(), payload.begin(), payload.end());
    BuildExtension(f, stored);

    const uint16_t timestamp = f.timestamp != 0 ? static_cast<uint16_t>(f.timestamp) : m_lastVideoTimestamp;
    const uint32_t sequence = f.sequence != 0 ? f.sequence : m_dataSequence;
    if (f.timestamp != 0)
        FollowStream(f.timestamp);
    uint32_t packed = 0;
    uint8_t date[6] = {};
    // The frame's own time comes first here even when the system time was asked for; the stream
    // date is only the fallback.
    if (f.time == 0 || !PackOwnTime(f.time, &packed, date))
        packed = PackStreamDate();

    FinishHeader(sequence, packed, timestamp, static_cast<uint32_t>(payloadLength));
    if (int rc = Emit(mode, prefixChunks, payload, out))
        return rc;
    m_dataSequence = sequence + 1;
    return SV_OK;
}

// Enciphers part of the payload into the work buffer and leaves the caller's bytes untouched.
// SV_OK does not mean that anything was enciphered: without a key, in list mode, with other than
// one chunk, or with a span outside the payload or shorter than a block, m_spanEnciphered stays
// false and the frame goes out plain.
int CMvqPacket::EncipherSpan(const SVFrameInfo& f, Mode mode, const std::vector<Chunk>& payload)
{
    if (!m_cipher || !m_cipher->HasKey() || mode == Mode::kList || payload.size() != 1)
        return SV_OK;
    const Chunk& p = payload.front();
    const uint32_t offset = f.encrypt_offset;
    if (offset >= p.length)
        return SV_OK;
    // The record keeps the span length in 16 bits: longer spans are cut
    // there, so that a reader deciphers exactly what was enciphered.
    const uint32_t span = std::min({f.encrypt_length, p.length - offset, kMaxSpan});
    if (span < CAes::kBlockSize)
        return SV_OK;
    try {
        if (m_workBuffer.size() < span)
            m_workBuffer.resize(span);
    } catch (const std::bad_alloc&) {
        // Never write in the clear what was to be enciphered.
        return SV_ERR_MEMORY;
    }
    // Goes in as the room in the buffer and comes back as the number of bytes produced, which can
    // be less than the span; Emit relies on that number to find where the plain bytes resume.
    unsigned produced = static_cast<unsigned>(m_workBuffer.size());
    if (!m_cipher->Encrypt(p.data + offset, span, m_workBuffer.data(), &produced))
        return SV_ERR_PARAM;
    m_spanEnciphered = true;
    m_spanOffset = offset;
    m_spanLength = span;
    m_cipheredLength = produced;
    return SV_OK;
}

// Adds a record whole or not at all. The callers ignore the result, so a record that no longer
// fits is left out while a shorter one after it may still be added.
bool CMvqPacket::AppendRecord(const uint8_t* record, uint32_t size)
{
    if (m_extensionLength + size > static_cast<uint32_t>(L::kMaxExtensionSize))
        return false;
    std::memcpy(m_extension + m_extensionLength, record, size);
    m_extensionLength += size;
    return true;
}

// For an enciphered frame only the enciphered bytes are covered, not the plain bytes around them;
// otherwise all chunks are, as one continuous run. EncipherSpan must therefore have run before.
uint32_t CMvqPacket::CheckValue(const std::vector<Chunk>& payload) const
{
    std::vector<Chunk> covered = payload;
    if (m_spanEnciphered)
        covered = {{m_workBuffer.data(), m_cipheredLength}};
    switch (m_checkType) {
    case L::kCheckWordSum:
    case L::kCheckWordXor: {
        CWordCheck check(m_checkType == L::kCheckWordSum ? CWordCheck::kSum : CWordCheck::kXor);
        for (const Chunk& c : covered)
            check.Add(c.data, c.length);
        return check.Result();
    }
    case L::kCheckCrc32: {
        uint32_t crc = 0xFFFFFFFFu;
        for (const Chunk& c : covered)
            crc = Crc32Update(crc, c.data, c.length);
        return crc ^ 0xFFFFFFFFu;
    }
    default:
        // An unknown check type gives the value 0, and the record is still written with that type
        // in it.
        return 0;
    }
}

// Collects the extension records in a fixed order: format, check, encryption, then the optional
// ones. Since AppendRecord drops what does not fit, the order also decides which records win when
// space is short.
void CMvqPacket::BuildExtension(const SVFrameInfo& f, const std::vector<Chunk>& payload)
{
    std::memset(m_extension, 0, sizeof m_extension);
    m_extensionLength = 0;
    const int32_t sub = f.frame_sub_type;

    auto pictureSize = [&]() {
        const uint8_t progressive = static_cast<uint8_t>(2 - m_deinterlace);
        // The compact record stores each side divided by 8 in one byte, so both must be multiples
        // of 8 below 2048. 1920x1080 becomes 240 and 135; 1366x768 does not divide and 2560x1440
        // is too wide, so both take the full record with 16-bit sides.
        if (m_width >= 0 && m_height >= 0 && m_width % 8 == 0 && m_height % 8 == 0 && m_width < 2048 &&
            m_height < 2048) {
            const uint8_t r[4] = {L::kTagPictureCompact, progressive, static_cast<uint8_t>(m_width / 8),
                                  static_cast<uint8_t>(m_height / 8)};
            AppendRecord(r, sizeof r);
        } else {
            uint8_t r[8] = {L::kTagPictureFull, progressive};
            WriteLE16(r + 4, static_cast<uint32_t>(m_width));
            WriteLE16(r + 6, static_cast<uint32_t>(m_height));
            AppendRecord(r, sizeof r);
        }
    };
    auto videoFormat = [&](uint32_t rate) {
        // The codec is that of the last key picture, not of the frame at hand, and the rate is cut
        // to one byte.
        const uint8_t r[4] = {L::kTagVideoFormat, 0, VideoCodecByte(m_videoEncodeType), static_cast<uint8_t>(rate)};
        AppendRecord(r, sizeof r);
    };

    if (f.frame_type == SV_FRAME_VIDEO) {
        // A P or B picture gets a format record here only when its rate departs from the key
        // picture's. At the same rate it needs none, unless it is MJPEG, which is handled as a key
        // picture below.
        if ((sub == Media::kSubP || sub == Media::kSubB) && f.frame_rate != m_frameRate) {
            videoFormat(f.frame_rate);
        } else if (f.encodetype == Media::Video::kMjpeg || Media::IsKeyPicture(sub)) {
            pictureSize();
            videoFormat(m_frameRate);
            if (m_rateFraction.Known()) {
                // A rate of no whole number (30000/1001) goes as the fraction
                // beside the rounded byte of the format record.
                uint8_t r[8] = {L::kTagVideoRate, 0, VideoCodecByte(m_videoEncodeType)};
                WriteLE16(r + 4, m_rateFraction.num);
                WriteLE16(r + 6, m_rateFraction.den);
                AppendRecord(r, sizeof r);
            }
            if (f.fisheye_install_style != 0) {
                uint8_t r[L::kFisheyeWrittenSize] = {L::kTagFisheye};
                r[3] = f.fisheye_install_style;
                r[8] = L::kFisheyeSecondTag;
                r[9] = f.fisheye_correct_mode;
                WriteLE16(r + 10, static_cast<uint16_t>(f.fisheye_correct_mode_circleX));
                WriteLE16(r + 12, static_cast<uint16_t>(f.fisheye_correct_mode_circleY));
                WriteLE16(r + 14, static_cast<uint16_t>(f.fisheye_radius));
                AppendRecord(r, sizeof r);
            }
        } else if (sub == Media::kSubPVariant19) {
            // This variant repeats the size of the last key picture but states its own frame rate.
            pictureSize();
            videoFormat(f.frame_rate);
        }
    } else if (f.frame_type == SV_FRAME_AUDIO) {
        const uint8_t codec = AudioCodecByte(m_audioEncodeType);
        const uint8_t rateIndex = IndexOf(L::kAudioSampleRates, m_samplesPerSec);
        const uint8_t channels = static_cast<uint8_t>(m_channels);
        if (m_bitrate != 0) {
            // The first four bytes equal the short form below. The second part starts at byte 4,
            // is 8 bytes long as its own length byte says, and repeats the format ahead of the bit
            // rate index.
            const uint8_t r[12] = {L::kTagAudioFormat, channels, codec, rateIndex, L::kTagAudioBitRate, 8,
                                   channels, codec, rateIndex, IndexOf(L::kAudioBitRates, m_bitrate), 0, 0};
            AppendRecord(r, sizeof r);
        } else {
            const uint8_t r[4] = {L::kTagAudioFormat, channels, codec, rateIndex};
            AppendRecord(r, sizeof r);
        }
    }

    if (!m_noCheck) {
        uint8_t r[8] = {L::kTagCheck};
        // The value sits directly behind the tag, in bytes 1 to 4, and the type in byte 7.
        WriteLE32(r + 1, CheckValue(payload));
        r[7] = m_checkType;
        AppendRecord(r, sizeof r);
    }
    if (m_spanEnciphered) {
        uint8_t r[8] = {L::kTagEncrypt, m_algorithm};
        WriteLE16(r + 2, f.encrypt_offset);
        // The span length is written, not the number of enciphered bytes, so a reader has to work
        // out the enciphered part from the span just as the writer did.
        WriteLE16(r + 4, m_spanLength);
        AppendRecord(r, sizeof r);
    }
    if (f.block_list_present) {
        const int64_t n = f.n_slice, m = f.m_slice;
        const int64_t size = 8 + L::kBlockEntrySize * n * m;
        // Counts outside a byte, or a table that is missing, cannot be written.
        if (n >= 0 && m >= 0 && n <= 255 && m <= 255 && size <= L::kMaxExtensionSize &&
            (n * m == 0 || f.block_list)) {
            uint8_t r[L::kMaxExtensionSize] = {L::kTagBlockLayout, static_cast<uint8_t>(n), static_cast<uint8_t>(m)};
            WriteLE16(r + 3, static_cast<uint32_t>(m_width));
            WriteLE16(r + 5, static_cast<uint32_t>(m_height));
            for (int64_t i = 0; i < n * m; ++i) {
                // Entries follow an 8-byte head. Each has four 16-bit edges and a 32-bit offset,
                // so with 12-byte entries a table of 2 by 3 takes 8 + 72 = 80 bytes.
                uint8_t* e = r + 8 + L::kBlockEntrySize * i;
                const SVBlockEntry& b = f.block_list[i];
                WriteLE16(e, static_cast<uint16_t>(b.left));
                WriteLE16(e + 2, static_cast<uint16_t>(b.top));
                WriteLE16(e + 4, static_cast<uint16_t>(b.right));
                WriteLE16(e + 6, static_cast<uint16_t>(b.bottom));
                WriteLE32(e + 8, static_cast<uint32_t>(b.data_offset));
            }
            AppendRecord(r, static_cast<uint32_t>(size));
        }
    }
    if (f.rotationangle != 0 && sub == Media::kSubI) {
        const uint8_t r[4] = {L::kTagRotation, static_cast<uint8_t>(f.rotationangle)};
        AppendRecord(r, sizeof r);
    }
    if (f.tpcompanytype != 0) {
        uint8_t r[8] = {L::kTagVendorStream};
        WriteLE16(r + 2, static_cast<uint16_t>(f.tpcompanytype));
        WriteLE16(r + 4, static_cast<uint16_t>(f.tpstreamheaderlen));
        AppendRecord(r, sizeof r);
    }
    if (f.matotalchannels > 1) {
        const uint8_t r[4] = {L::kTagMultiChannel, f.matotalchannels, f.macurchannel};
        AppendRecord(r, sizeof r);
    }
    // The second value is written only along with a nonzero first one; alone it is ignored.
    if (f.ext_value1 != 0) {
        const uint8_t r[4] = {L::kTagSvc, f.ext_value1, f.ext_value2};
        AppendRecord(r, sizeof r);
    }
    if (f.frame_type == SV_FRAME_VIDEO && CarriesCustomData(f)) {
        if (f.custom_data && f.custom_data_length >= 1 && f.custom_data_length <= kMaxCustomData) {
            // The data is kept in the members, so every later picture that may carry it repeats it
            // until new data arrives. Ten bytes give a record length of 12.
            m_customPending = true;
            m_customRecordLength = static_cast<uint8_t>(f.custom_data_length + 2);
            // Clears what a longer earlier block left behind.
            std::memset(m_customData, 0, sizeof m_customData);
            std::memcpy(m_customData, f.custom_data, f.custom_data_length);
        }
        if (m_customPending && m_customRecordLength >= 3) {
            uint8_t r[L::kMaxExtensionSize] = {L::kTagUserData, m_customRecordLength};
            std::memcpy(r + 2, m_customData, m_customRecordLength - 2u);
            AppendRecord(r, m_customRecordLength);
        }
    }
}

// Writes the fields known from the start; the channel byte is fixed at 1. The header must have
// been zeroed before, and FinishHeader must follow.
void CMvqPacket::BeginHeader(uint8_t frameType, uint8_t subType)
{
    std::memcpy(m_header, L::kHeadMagic, 4);
    m_header[L::kOffFrameType] = frameType;
    m_header[L::kOffSubType] = subType;
    m_header[L::kOffChannel] = 1;
    m_header[7] = 0;
}

void CMvqPacket::FinishHeader(uint32_t sequence, uint32_t dateTime, uint16_t timestamp, uint32_t payloadLength)
{
    // Has to match the sum of the pieces that Emit writes. The payload length of the plain data is
    // right for an enciphered frame too, since Emit replaces bytes one for one.
    const uint32_t total = L::kFrameOverhead + m_extensionLength + payloadLength;
    WriteLE32(m_header + L::kOffSequence, sequence);
    WriteLE32(m_header + L::kOffTotalLength, total);
    WriteLE32(m_header + L::kOffDateTime, dateTime);
    WriteLE16(m_header + L::kOffTimestamp, timestamp);
    // One byte holds the length, so kMaxExtensionSize, the limit kept by AppendRecord, must not
    // exceed 255.
    m_header[L::kOffExtLength] = static_cast<uint8_t>(m_extensionLength);
    // Sums all header bytes ahead of the check byte, so it has to come after every field there is
    // final.
    m_header[L::kOffHeaderCheck] = ByteSum(m_header, L::kOffHeaderCheck);
    std::memcpy(m_trailer, L::kTrailerMagic, 4);
    WriteLE32(m_trailer + 4, total);
}

// Converts a frame's own time both to the packed header form and to six bytes for GetFrameInfo. It
// returns false when either conversion fails and then leaves the six bytes untouched, so the
// caller falls back to the stream date.
bool CMvqPacket::PackOwnTime(uint32_t time, uint32_t* packed, uint8_t* dateBytes) const
{
    const time_t t = static_cast<time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return false;
    *packed = PackDateTime(time);
    if (*packed == 0)
        return false;
    // Counted from 2000, so 2024 is stored as 24; GetFrameInfo adds the 2000 back.
    dateBytes[0] = static_cast<uint8_t>(local.tm_year + 1900 - 2000);
    dateBytes[1] = static_cast<uint8_t>(local.tm_mon + 1);
    dateBytes[2] = static_cast<uint8_t>(local.tm_mday);
    dateBytes[3] = static_cast<uint8_t>(local.tm_hour);
    dateBytes[4] = static_cast<uint8_t>(local.tm_min);
    dateBytes[5] = static_cast<uint8_t>(local.tm_sec);
    return true;
}

// Keeps a running stream position from 32-bit stamps. Called for each stamped frame, and for a
// picture whose time was counted, before that frame is dated.
void CMvqPacket::FollowStream(uint32_t ms)
{
    if (!m_streamStarted) {
        m_streamStarted = true;
        m_streamMs = ms;
        // Dates given before the stream had a time stand for its start.
        m_clockStartMs = ms;
    } else {
        // The difference is taken in 32 bits and read as signed: from 0xFFFFFFF0 to 0x10 is 32 ms
        // forward across the wrap, and from 1000 to 960 is 40 ms back, as with reordered pictures.
        m_streamMs += static_cast<int32_t>(ms - m_streamRaw);
    }
    m_streamRaw = ms;
}

// The clock is read on the first call only; from then on the date moves with the stream, however
// fast the frames are written.
uint32_t CMvqPacket::PackStreamDate()
{
    if (!m_clockRead) {
        m_clockRead = true;
        m_clockStart = CurrentTime1970();
        m_clockStartMs = m_streamMs;
    }
    // Rounds down also before the start: 2500 ms after it adds 2 seconds, and 500 ms before it
    // subtracts 1, where plain division would give 0.
    return PackDateTime(m_clockStart + Utils::FloorDiv(m_streamMs - m_clockStartMs, 1000));
}

// Lays out the record as a list of pieces and copies them into one block. The first two modes also
// hand the block to the output, while list mode only fills the caller's packet.
int CMvqPacket::Emit(Mode mode, const std::vector<Chunk>& prefix, const std::vector<Chunk>& payload, CPacket* out)
{
    // The payload as written: the enciphered blocks take the place of the
    // plain ones, the rest of the span stays in the clear.
    std::vector<Chunk> pieces;
    pieces.push_back({m_header, L::kHeaderSize});
    if (m_extensionLength)
        pieces.push_back({m_extension, m_extensionLength});
    pieces.insert(pieces.end(), prefix.begin(), prefix.end());
    if (m_spanEnciphered) {
        const Chunk& p = payload.front();
        // With 1000 payload bytes, offset 100 and 896 bytes enciphered, the pieces are 100 plain,
        // 896 enciphered and 4 plain from byte 996, again 1000 in all.
        const uint32_t after = m_spanOffset + m_cipheredLength;
        pieces.push_back({p.data, m_spanOffset});
        pieces.push_back({m_workBuffer.data(), m_cipheredLength});
        pieces.push_back({p.data + after, p.length - after});
    } else {
        pieces.insert(pieces.end(), payload.begin(), payload.end());
    }
    pieces.push_back({m_trailer, L::kTrailerSize});

    uint32_t total = 0;
    for (const Chunk& c : pieces)
        total += c.length;

    const uint8_t* frameBytes = nullptr;
    if (mode == Mode::kCallback) {
        m_frameBuffer.Clear();
        for (const Chunk& c : pieces) {
            if (c.length == 0)
                continue;
            if (m_frameBuffer.AppendGrow(c.data, c.length) != 0)
                return SV_ERR_MEMORY;
        }
        frameBytes = m_frameBuffer.Data();
    } else {
        // The caller's packet must hold the whole frame; nothing is written
        // past its capacity.
        if (!out || !out->valid() || out->capacity() < total || !out->getBuffer())
            return SV_ERR_PARAM;
        uint8_t* dst = out->getBuffer();
        uint32_t at = 0;
        for (const Chunk& c : pieces) {
            if (c.length)
                std::memcpy(dst + at, c.data, c.length);
            at += c.length;
        }
        out->resize(total);
        frameBytes = dst;
    }
    m_bytesWritten += total;
    if (mode != Mode::kList)
        EmitBlock(frameBytes, total, SV_OFFSET_CURRENT, 0, &m_lastInfo, true);
    return SV_OK;
}

// Describes the frame handed in last. Fields that do not apply to its type, and the date when the
// frame brought none, are not written and keep what the caller had in them.
int CMvqPacket::GetFrameInfo(SVPacketFrameInfo* out)
{
    if (!out)
        return SV_ERR_PARAM;
    const SVOutputInfo& d = m_lastInfo;
    out->frame_type = ComponentFrameType(d.frame_type);
    out->sub_type = ComponentSubType(d.frame_sub_type);
    out->encode_type = ComponentEncodeType(d.frame_type, d.encodetype);
    out->pts = d.pts;
    out->dts = d.dts;
    // Without a valid record only the codes, stamps and status above are filled.
    out->status = d.valid;
    if (!d.valid)
        return SV_OK;
    if (d.frame_type == SV_FRAME_VIDEO) {
        out->width = static_cast<uint32_t>(d.u.video.width);
        out->height = static_cast<uint32_t>(d.u.video.height);
        out->frame_rate = static_cast<uint32_t>(d.u.video.frame_rate);
    } else if (d.frame_type == SV_FRAME_AUDIO) {
        out->samplespersec = static_cast<uint32_t>(d.u.audio.samplespersec);
        out->bitspersample = static_cast<uint32_t>(m_lastBitsPerSample);
        out->channels = static_cast<uint32_t>(d.u.audio.channels);
    }
    if (m_lastHasDate) {
        out->year = 2000u + m_lastDate[0];
        out->month = m_lastDate[1];
        out->day = m_lastDate[2];
        out->hour = m_lastDate[3];
        out->minute = m_lastDate[4];
        out->second = m_lastDate[5];
    }
    return SV_OK;
}

// Sets the AES key for later frames, or turns enciphering off when the key is null or its length
// is 0.
int CMvqPacket::SetEncryptKey(int32_t keyType, const uint8_t* key, int32_t length)
{
    // The old cipher goes first, so after any failure below no key is set and frames are written
    // plain until a key is accepted.
    m_cipher.reset();
    if (!key || length == 0)
        return SV_OK;
    if (keyType != 0)
        return SV_ERR_PARAM;
    // The three AES key sizes in bytes: 128, 192 and 256 bits.
    if (length != 16 && length != 24 && length != 32)
        return SV_ERR_PARAM;
    std::unique_ptr<CAes> cipher(new (std::nothrow) CAes());
    if (!cipher)
        return SV_ERR_MEMORY;
    if (!cipher->SetKey(key, static_cast<unsigned>(length)))
        return SV_ERR_MEMORY;
    m_algorithm = 0;
    try {
        if (m_workBuffer.size() < kWorkBufferSize)
            m_workBuffer.resize(kWorkBufferSize);
    } catch (const std::bad_alloc&) {
        return SV_ERR_MEMORY;
    }
    // Installed last, once the key is accepted and the buffer is there, so EncipherSpan never
    // meets a half-prepared cipher.
    m_cipher = std::move(cipher);
    return SV_OK;
}

namespace {

// The common answer, with the unknown type logged under the asking function's name.
int AnswerMvqCapacity(bool componentCodes, int32_t type, const SVCapacityEntry** list, int32_t* count,
                      const char* function)
{
    // Only an unknown type is logged and refused here; null pointers are passed on for the codec
    // list to answer.
    if (list && count && type != SV_CAPACITY_VIDEO && type != SV_CAPACITY_AUDIO) {
        MVQ_LOG(Baskel::LOG_WARN, function, "Unknow capacity type.\n");
        return SV_ERR_PARAM;
    }
    return kCodecs.Capacity(componentCodes, type, list, count);
}

}  // namespace

// Differs from the CPP form only in the flag, which selects whether the list is given in component
// codes; both draw on the same codec table.
int CMvqPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return AnswerMvqCapacity(false, type, list, count, kFnCapacityC);
}

int CMvqPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return AnswerMvqCapacity(true, type, list, count, kFnCapacityCPP);
}

}  // namespace Sorvane
}  // namespace Tavemo
