#include "StreamAnalzyer/VendorStream/CRWVKStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "CLogicData.h"
#include "LQChecksum.h"
#include "LQErrorCode.h"
#include "MediaVocabulary.h"
#include "StreamAnalzyer/MvqFamilyCodes.h"
#include "Utils/MVQLayout.h"
#include "CFrameHelper.h"

namespace Tavemo {
namespace Lindqual {

// RWVK frames have the MVQ frame layout (Utils/MVQLayout.h); only the magic
// differs.
namespace L = Tavemo::Utils::MvqLayout;

namespace {

// "RWVK" and "rwvk" as the scan's four-byte window holds them.
constexpr uint32_t kHeadCode = 0x5257564Bu;
constexpr uint32_t kTrailerCode = 0x7277766Bu;
constexpr uint8_t kHeadMagic[4] = {'R', 'W', 'V', 'K'};
constexpr uint8_t kTrailerMagic[4] = {'r', 'w', 'v', 'k'};

// RWVK frames name data kinds 0..14 only, and no second data kind byte.
constexpr int kDataKinds = 15;
constexpr uint8_t kSecondDataKind = L::kTypeData2;

// Data frames of sub kind 6 start with {tag, CRC-32 of the data, data length}.
constexpr uint8_t kDataHeaderSubKind = L::kDataKindPrefixed;
constexpr int kDataHeaderSize = L::kDataPrefixSize;

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One record of the area being walked; every byte it reads lies inside the
// area (0 past its end).
struct Record {
    const uint8_t* area;
    int areaLength;
    int offset;

    uint8_t r(int i) const { return offset + i < areaLength ? area[offset + i] : 0; }
    uint16_t u16(int i) const { return static_cast<uint16_t>(r(i) | (r(i + 1) << 8)); }
    uint32_t u32(int i) const { return u16(i) | uint32_t(u16(i + 2)) << 16; }
    // Bytes the area still holds from byte i of the record on.
    int left(int i) const { return std::max(0, areaLength - offset - i); }
    const uint8_t* at(int i) const { return area + offset + i; }
};

// Step of the records whose length byte (byte 1) gives their size, 4 when it is 0.
int SizeByte(const Record& v)
{
    return v.r(1) == 0 ? 4 : v.r(1);
}

// Step of the record at v.offset.
int RecordStep(const Record& v)
{
    const uint8_t tag = v.r(0);
    switch (tag) {
    case 0x82:
    case 0x88:
    case 0x8A:
    case 0x8C:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x95:
    case 0x9A:
    case 0x9B:
        return 8;
    case 0x99:
        return 8 + 16 * v.r(1) * v.r(2);
    case 0x9C:
        return 8 + v.u16(4);
    case 0xB1:
        return v.r(1) > 2 ? v.r(1) : 4;
    default:
        return tag >= 0xB0 ? SizeByte(v) : 4;
    }
}

int AudioBitRate(uint8_t code)
{
    return code == 1 ? 16000 : code == 2 ? 32000 : 0;
}

}  // namespace

CRWVKStream::CRWVKStream() = default;

CRWVKStream::~CRWVKStream() = default;

int CRWVKStream::SetKey(int keyType, const void* data, int length)
{
    if (keyType != KEY_TYPE_LQ_AES)
        return LQ_BAD_PARAMETER;
    return m_aes.SetKey(static_cast<const uint8_t*>(data), length) ? LQ_SUCCESS : LQ_BAD_PARAMETER;
}

bool CRWVKStream::IsFrameHead(uint32_t code)
{
    if (code != kHeadCode && code != kTrailerCode)
        return false;
    m_openCode = code;
    m_headCode = code;
    return true;
}

bool CRWVKStream::IsFrameEnd(uint32_t code)
{
    return code == kHeadCode || code == kTrailerCode;
}

void CRWVKStream::BeginParse()
{
    m_copies.Clear();
    m_recordsFrame = nullptr;
}

void CRWVKStream::WalkRecords(const uint8_t* area, int length, FrameRecord* fr, FrameExtRecord* ext,
                              Records* records)
{
    Record v{area, length, 0};
    while (v.offset < length) {
        const int step = RecordStep(v);
        // A record cut by the end of the area ends the walk.
        if (v.offset + step > length)
            break;
        switch (v.r(0)) {
        case 0x80:
            fr->deinterlace = MvqDeinterlace(v.r(1));
            fr->width = v.r(2) * 8;
            fr->height = v.r(3) * 8;
            break;
        case 0x81:
            fr->encodeType = MvqVideoEncodeType(v.r(2), false);
            fr->rate = v.r(3);
            break;
        case 0x82:
            fr->deinterlace = MvqDeinterlace(v.r(1));
            fr->width = v.u16(4);
            fr->height = v.u16(6);
            break;
        case 0x83:
            fr->channels = v.r(1);
            fr->encodeType = MvqAudioEncodeType(v.r(2));
            fr->bitspersample = MvqAudioBitsPerSample(v.r(2));
            fr->samplespersec = MvqSampleRate(v.r(3));
            break;
        case 0x85:
            ext->customchangetype = v.r(1);
            ext->custonchangelen = v.r(2);
            ext->custonchangevalue = v.r(3);
            break;
        case 0x88:
            records->check = true;
            records->checkValue = v.u32(1);
            records->checkType = v.r(7);
            break;
        case 0x89:
            fr->encrypttype = v.r(1) > 2 ? 0 : v.r(1) + 1;
            records->wholeBodyEncrypted = true;
            break;
        case 0x8A:
            fr->encodeType = MvqVideoEncodeType(v.r(2), false);
            fr->ratevalue = v.u16(4);
            fr->ratedenominator = v.u16(6);
            break;
        case 0x8B:
            fr->rotationangle = v.r(1);
            break;
        case 0x8C:
            fr->channels = v.r(2);
            fr->encodeType = MvqAudioEncodeType(v.r(3));
            fr->bitspersample = MvqAudioBitsPerSample(v.r(3));
            fr->samplespersec = MvqSampleRate(v.r(4));
            fr->bitspersec = AudioBitRate(v.r(5));
            break;
        case 0x91:
            ext->fisheyegain = v.r(1);
            ext->fisheyedenoiselevel = v.r(2);
            ext->fishinstallstyle = v.r(3);
            break;
        case 0x92:
            fr->tpcompanytype = v.u16(2);
            fr->tpstreamheaderlen = v.u16(4);
            break;
        case 0x93:
            ext->fogPresent = 1;
            ext->fogthmode = v.r(1);
            ext->fogthintension = v.r(2);
            ext->fogairlightmode = v.r(3);
            ext->fogairlightintension = v.r(4);
            break;
        case 0x94:
            fr->svcalllevels = v.r(1);
            fr->svclevelorder = v.r(2);
            records->svc = true;
            break;
        case 0x95:
            fr->encrypttype = v.r(1) > 6 ? 0 : v.r(1) + 1;
            fr->encryptoffset = v.u16(2);
            fr->encryptlen = static_cast<int32_t>(v.u32(4));
            records->encryptSpan = true;
            break;
        case 0x96:
            fr->matotalchannels = v.r(1);
            fr->macurchannel = v.r(2);
            break;
        case 0x99: {
            // The n x m table of 16-byte entries follows the record head; the
            // step check above keeps it inside the area.
            const int n = v.r(1), m = v.r(2);
            ext->n_slice = static_cast<uint16_t>(n);
            ext->m_slice = static_cast<uint16_t>(m);
            ext->sliceWidth = v.u16(3);
            ext->sliceHeight = v.u16(5);
            ext->blockTableOffset = static_cast<uint16_t>(L::kHeaderSize + v.offset + 8);
            ext->blockTableLength = static_cast<uint16_t>(16 * n * m);
            break;
        }
        case 0x9A:
            ext->fisheyecorrectmode = v.r(1);
            ext->fisheyecircle_x = v.u16(2);
            ext->fisheyecircle_y = v.u16(4);
            ext->fisheyeradius = v.u16(6);
            break;
        case 0x9B:
            ext->ratiowidth = v.r(1);
            ext->ratioheigth = v.r(2);
            ext->ratioencodewidth = v.r(3);
            ext->ratioencodeheight = v.r(4);
            break;
        case 0x9C: {
            const int length = v.u16(4);
            ext->digtalsignaturesamplelen = static_cast<int32_t>(v.r(1) | v.r(2) << 8 | v.r(3) << 16);
            ext->digtalsignatureencdeclen = static_cast<uint16_t>(length);
            ext->digestAlgorithm = v.r(6) == 0 ? 1 : 0;
            ext->encryptAlgorithm = v.r(7) == 0 ? 1 : 0;
            ext->digtalsignatureencdecptr = length > 0 ? m_copies.Copy(v.at(8), length) : nullptr;
            if (ext->digtalsignatureencdecptr == nullptr)
                ext->digtalsignatureencdeclen = 0;
            break;
        }
        case 0xB0: {
            // The data length (byte 7) is not tied to the record's step: only
            // the bytes the area holds behind the 8-byte head are taken.
            const int length = std::min<int>(v.r(7), v.left(8));
            ext->customLength = v.u16(2);
            ext->customData = length > 0 ? m_copies.Copy(v.at(8), length) : nullptr;
            ext->customKind = ext->customData != nullptr ? static_cast<uint8_t>(length) : 0;
            break;
        }
        case 0xB1:
            if (v.r(1) > 2) {
                const int length = v.r(1) - 2;
                ext->userData = m_copies.Copy(v.at(2), length);
                ext->userDataLength = ext->userData != nullptr ? static_cast<uint8_t>(length) : 0;
            }
            break;
        case 0xB2:
            ext->referenceDelta = static_cast<int32_t>(static_cast<uint32_t>(fr->sequence) - v.u16(2));
            break;
        case 0xB3:
            ext->extValue = static_cast<int32_t>((uint32_t(v.u16(6)) << 16) | v.u16(2));
            ext->extByteA = v.r(4);
            ext->extByteB = v.r(5);
            break;
        default:
            break;
        }
        v.offset += step;
    }
    fr->streamType = records->svc ? STREAM_TYPE_SVC : STREAM_TYPE_RWVK;
    if (fr->encodeType == Media::Video::kMpeg4 || fr->encodeType == Media::Video::kH264Alt2)
        fr->deinterlace = 2;
}

void CRWVKStream::ReadFrame(uint8_t* f, uint32_t headerLength, int available, FrameRecord* fr,
                            FrameExtRecord* ext, Records* records)
{
    const int areaLength = f[L::kOffExtLength];
    if (f[L::kOffFrameType] == kSecondDataKind) {
        fr->frameType = FRAME_TYPE_UNKNOWN;
        fr->subType = 0;
    } else {
        MvqMapFrameKind(f[L::kOffFrameType], f[L::kOffSubType], kDataKinds, fr);
    }
    fr->sequence = static_cast<int32_t>(LE32(f + L::kOffSequence));
    ext->ownerSequence = fr->sequence;
    if (fr->frameType == FRAME_TYPE_VIDEO)
        ext->ownerSubType = fr->subType;
    fr->timestamp = LE16(f + L::kOffTimestamp);
    MvqSetDate(LE32(f + L::kOffDateTime), fr);
    *records = Records{};
    WalkRecords(f + L::kHeaderSize, areaLength, fr, ext, records);
    fr->frame = f;
    fr->frameLength = static_cast<int32_t>(std::min<int64_t>(headerLength, available));
    fr->body = f + L::kHeaderSize + areaLength;
    const int64_t named = int64_t(headerLength) - areaLength - L::kFrameOverhead;
    const int64_t held = int64_t(available) - L::kHeaderSize - areaLength;
    fr->bodyLength = static_cast<int32_t>(std::max<int64_t>(0, std::min(named, held)));
    if (records->wholeBodyEncrypted)
        fr->encryptlen = fr->bodyLength;
}

void CRWVKStream::ApplyKeyFrame(FrameRecord* fr)
{
    if (fr->frameType != FRAME_TYPE_VIDEO)
        return;
    const int sub = fr->subType;
    if (Media::IsKeyPicture(sub)) {
        m_keyFrame = *fr;
        m_keyFrame.body = nullptr;
        m_keyFrame.frame = nullptr;
    } else if (Media::IsDependentPicture(sub)) {
        TakeKeyPictureFields(m_keyFrame, fr);
        fr->ratevalue = m_keyFrame.ratevalue;
        fr->ratedenominator = m_keyFrame.ratedenominator;
        fr->rotationangle = m_keyFrame.rotationangle;
    }
}

bool CRWVKStream::DecryptBody(FrameRecord* fr)
{
    if (fr == nullptr || fr->encrypttype != KEY_TYPE_LQ_AES || fr->encryptlen <= 0 || !m_aes.HasKey() ||
        fr->body == nullptr || fr->bodyLength <= 0 || fr->encryptoffset >= fr->bodyLength)
        return false;
    // The span named by the frame is clamped to the body: bytes behind it
    // (trailer, next frame) are never written.
    const int span = std::min(fr->encryptlen, fr->bodyLength - fr->encryptoffset) / 16 * 16;
    if (span <= 0)
        return false;
    uint8_t* at = fr->body + fr->encryptoffset;
    std::vector<uint8_t> work;
    try {
        work.resize(static_cast<size_t>(span));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int produced = span;
    if (!m_aes.Decrypt(at, span, work.data(), &produced) || produced != span)
        return false;
    std::memcpy(at, work.data(), static_cast<size_t>(span));
    return true;
}

bool CRWVKStream::BuildFrame(CLogicData* input, int start, FrameRecord* fr, FrameExtRecord* ext)
{
    if (m_openCode == kTrailerCode) {
        // A trailer met on its own: its 4 bytes are stepped over.
        uint8_t* bytes = input->GetData(start, 4);
        fr->frame = bytes;
        fr->body = bytes;
        fr->frameLength = 4;
        fr->validity = QXAV_STRAY_TRAILER;
        return true;
    }
    const uint8_t* h = input->GetData(start, L::kHeaderSize);
    if (h == nullptr)
        return false;
    const uint32_t length = LE32(h + L::kOffTotalLength);
    const int areaLength = h[L::kOffExtLength];
    // A header that is not one, or whose length leaves no room for its own
    // extension area and trailer: re-cut at the next code.
    if (ByteSum(h, L::kOffHeaderCheck) != h[L::kOffHeaderCheck] || length < 1 || length > kMaxFrameLength ||
        length < static_cast<uint32_t>(L::kFrameOverhead + areaLength)) {
        fr->validity = QXAV_BAD_HEADER;
        fr->frameLength = 4;
        return true;
    }
    uint8_t* f = input->GetData(start, static_cast<int>(length));
    if (f == nullptr)
        return false;  // wait for the rest of the frame
    ReadFrame(f, length, static_cast<int>(length), fr, ext, &m_records);
    fr->timestamp = m_times.Place(static_cast<uint16_t>(fr->timestamp), LE32(f + L::kOffDateTime));
    m_recordsFrame = f;
    ApplyKeyFrame(fr);
    if (m_records.encryptSpan && DecryptBody(fr))
        fr->decrypted = 1;
    return true;
}

void CRWVKStream::FillFrameInfo(CLogicData* /*input*/, int /*start*/, FrameRecord* fr, FrameExtRecord* /*ext*/)
{
    uint8_t* f = fr->frame;
    if (f == nullptr || fr->frameLength < L::kFrameOverhead || f != m_recordsFrame)
        return;
    const Records& records = m_records;

    // 1. Gaps in the video sequence (multi-channel audio frames aside).
    if (fr->frameType == FRAME_TYPE_VIDEO && fr->matotalchannels == 0) {
        const uint32_t sequence = static_cast<uint32_t>(fr->sequence);
        if (m_haveLastSequence && sequence != m_lastSequence + 1 && sequence != m_lastSequence) {
            FrameRecord marker{};
            marker.frameType = fr->frameType;
            marker.sequence = static_cast<int32_t>(sequence - 1);
            marker.validity = QXAV_SEQUENCE_GAP;
            DeliverFrame(&marker, nullptr);
        }
        m_haveLastSequence = true;
        m_lastSequence = sequence;
    }

    // 2. Integrity; the first failure names the frame.
    const uint8_t* trailer = f + fr->frameLength - L::kTrailerSize;
    if (std::memcmp(trailer, kTrailerMagic, 4) != 0) {
        fr->validity = QXAV_BAD_HEADER;
        fr->body = f;  // the frame is handed on whole, at its start
        fr->bodyLength = fr->frameLength;
        return;
    }
    if (ByteSum(f, L::kOffHeaderCheck) != f[L::kOffHeaderCheck]) {
        fr->validity = QXAV_BAD_HEADER_CHECK;
        return;
    }
    if (LE32(trailer + 4) != static_cast<uint32_t>(fr->frameLength)) {
        fr->validity = QXAV_TRAILER_LENGTH;
        return;
    }
    if (records.check && fr->encrypttype == 0) {
        uint32_t value = 0;
        switch (records.checkType) {
        case 0:
            value = WordSum(fr->body, fr->bodyLength);
            break;
        case 1:
            value = WordXor(fr->body, fr->bodyLength);
            break;
        case 2:
            value = Crc32(fr->body, fr->bodyLength);
            break;
        default:
            break;
        }
        if (value != records.checkValue) {
            fr->validity = QXAV_BAD_BODY_CHECK;
            return;
        }
    }

    // 3. Data frames of sub kind 6: tag, CRC-32 and length ahead of the data.
    if (f[L::kOffSubType] == kDataHeaderSubKind && (fr->encrypttype == 0 || fr->decrypted)) {
        if (fr->bodyLength < kDataHeaderSize) {
            fr->validity = QXAV_BAD_DATA_PREFIX;
            return;
        }
        const uint8_t* header = fr->body;
        fr->subType = MvqDataTagSubType(header, fr->subType);
        const uint32_t crc = LE32(header + 4);
        const uint32_t dataLength = LE32(header + 8);
        const int held = fr->bodyLength - kDataHeaderSize;
        const bool lengthFits = dataLength == static_cast<uint32_t>(held);
        fr->body += kDataHeaderSize;
        // The data length is believed only as far as the body goes.
        fr->bodyLength = static_cast<int32_t>(std::min<uint32_t>(dataLength, static_cast<uint32_t>(held)));
        const bool trailerFollows =
            lengthFits && std::memcmp(fr->body + fr->bodyLength, kTrailerMagic, 4) == 0;
        if (!lengthFits || !trailerFollows || Crc32(fr->body, fr->bodyLength) != crc)
            fr->validity = QXAV_BAD_DATA_PREFIX;
    }
}

int CRWVKStream::ParseWholeFrame(CLogicData* input, FrameRecord* fr, FrameExtRecord* ext)
{
    if (input == nullptr || fr == nullptr || fr->frame == nullptr || fr->frameLength < L::kHeaderSize)
        return LQ_BAD_PARAMETER;
    uint8_t* f = fr->frame;
    const int available = fr->frameLength;
    const int areaLength = f[L::kOffExtLength];
    if (std::memcmp(f, kHeadMagic, 4) != 0 || L::kHeaderSize + areaLength > available)
        return LQ_BAD_PARAMETER;
    FrameExtRecord scratch{};
    if (ext == nullptr)
        ext = &scratch;
    m_copies.Clear();
    m_recordsFrame = nullptr;
    Records records;
    ReadFrame(f, LE32(f + L::kOffTotalLength), available, fr, ext, &records);
    // The whole of the cut-out frame stays the frame.
    fr->frame = f;
    fr->frameLength = available;
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
