/*
 * Cuts a byte stream into head-and-trailer framed video, audio and data frames, fills their
 * records from the fixed header and a tagged extension area, and deciphers, re-times and checks
 * them. BeginParse opens a scan and ends the life of the copies made in the last one. IsFrameHead
 * notes which magic was met, BuildFrame then reads the frame in place in the input buffer, and
 * FillFrameInfo checks the result against its trailer and sums. The extension walk is driven by a
 * rule table and leaves what later steps need in a Walk, which FillFrameInfo reuses if it gets the
 * same frame. State carried between frames covers key pictures per SVC level, a clock shift per
 * track, the last picture number and the keys.
 */
#include "StreamAnalzyer/CQXAVStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "AudioFrameInfo.h"
#include "LQChecksum.h"
#include "LQErrorCode.h"
#include "LQHelpers.h"
#include "StreamAnalzyer/MvqFamilyCodes.h"
#include "Utils/MVQLayout.h"

namespace Tavemo {
namespace Lindqual {

namespace L = Tavemo::Utils::MvqLayout;

namespace {

// Frames are at most this long; a header claiming more is not believed.
constexpr uint32_t kMaxTotalLength = 0x13FFFFF;
// The detection test is stricter.
constexpr uint32_t kMaxDetectLength = 0xA00000;

// Little-endian reader over a bounded range: a read past the end gives 0 and
// is remembered.
class ByteReader {
public:
    ByteReader(const uint8_t* data, int length) : m_data(data), m_length(length > 0 ? length : 0) {}

    // The position moves on even when no byte is left, so a caller can read a whole layout without
    // testing each step and ask Short() once at the end. Missing bytes count as 0.
    uint8_t U8() { return m_pos < m_length ? m_data[m_pos++] : (m_pos++, m_short = true, 0); }
    uint16_t U16()
    {
        // The low byte is read in its own statement because C++ leaves the order of two U8() calls
        // within one expression open, and swapped calls would swap the bytes.
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U24()
    {
        const uint32_t lo = U16();
        return lo | (uint32_t(U8()) << 16);
    }
    uint32_t U32()
    {
        const uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    void Bytes(uint8_t* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = U8();
    }
    // May step past the end without a read; Short() compares the position with the length as well,
    // so such a jump is still noticed.
    void Skip(int n) { m_pos += n; }
    int Position() const { return m_pos; }
    int Remaining() const { return m_pos < m_length ? m_length - m_pos : 0; }
    bool Short() const { return m_short || m_pos > m_length; }

private:
    const uint8_t* m_data;
    int m_length;
    int m_pos = 0;
    bool m_short = false;
};

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ------------------------------------------------------------ code tables

struct CodeRow {
    int from;
    int to;
};

int VideoEncodeType(uint8_t codecByte)
{
    return MvqVideoEncodeType(codecByte, true);
}


// Bit rates that record 0x83 implies by its codec code.
constexpr CodeRow kCodeBitRates[] = {{27, 40000}, {28, 32000}, {34, 32000}, {44, 32000}, {29, 24000},
                                     {42, 24000}, {43, 24000}, {30, 16000}, {41, 16000}, {36, 48000}};

// Every data kind MVQ frames name.
constexpr int kMvqDataKinds = 26;

// A wider test than the IsKeyPicture one that decides which frames are remembered for dependent
// pictures: a subtype can have its size read from the body here and still not be stored as a key
// frame.
bool IsKeySubType(int sub)
{
    return Media::IsKeyPictureOrMvqKey(sub);
}

// ------------------------------------------------------------ extension records

// One record of the area being walked. Every byte a rule reads lies inside
// the area: r() answers 0 past its end.
struct RecordView {
    const uint8_t* area;
    int areaLength;
    int offset;  // of the record's tag in the area
    FrameRecord* fr;
    FrameExtRecord* ext;
    CQXAVStream::Walk* walk;
    FrameCopyList* copies;
    FrameCopyList* userCopies;
    bool makeCopies;
    bool inBandKeySeen;

    // Index i counts from the record's tag, not from the area's start. The bound is the area's
    // end, so a rule may read bytes behind a short record, and gets 0 where the area stops.
    uint8_t r(int i) const { return offset + i < areaLength ? area[offset + i] : 0; }
    uint16_t u16(int i) const { return static_cast<uint16_t>(r(i) | (r(i + 1) << 8)); }
    uint32_t u32(int i) const { return u16(i) | uint32_t(u16(i + 2)) << 16; }
    const uint8_t* at(int i) const { return area + offset + i; }
    // The area holds `n` bytes from byte i of the record on.
    bool holds(int i, int n) const { return n >= 0 && offset + i + n <= areaLength; }
};

using ApplyRecord = void (*)(RecordView&);
using RecordSize = int (*)(const RecordView&);

// Size byte r[1], 4 when it is below 3.
int SizeAtLeast3(const RecordView& v)
{
    // The walker steps on by this result, so it must not be 0. A size byte of 0, 1 or 2 cannot
    // even cover tag, size and one value byte and is read as the plain 4-byte record.
    return v.r(1) < 3 ? 4 : v.r(1);
}

// Size byte r[1], 4 when it is 0.
int SizeNonZero(const RecordView& v)
{
    return v.r(1) == 0 ? 4 : v.r(1);
}

int SizeBlockLayout(const RecordView& v)
{
    // Eight head bytes, then r[1] times r[2] table entries. With both counts 0 the result is still
    // 8, so the walk moves on.
    return 8 + L::kBlockEntrySize * v.r(1) * v.r(2);
}

int SizeSignature(const RecordView& v)
{
    // The 16-bit length at bytes 4 and 5 counts the signature bytes behind the 8-byte head: a
    // length of 128 gives a record of 136 bytes.
    return 8 + v.u16(4);
}

void PictureCompact(RecordView& v)
{
    // Sizes are stored in units of 8 pixels, so one byte reaches 255 * 8 = 2040; the full picture
    // record carries 16-bit pixel counts instead. When both are present, the later one in the area
    // wins.
    v.fr->deinterlace = MvqDeinterlace(v.r(1));
    v.fr->width = v.r(2) * 8;
    v.fr->height = v.r(3) * 8;
}

void VideoFormat(RecordView& v)
{
    v.fr->rate = v.r(3);
    const int sub = v.fr->subType;
    // ApplyPictureParameters overwrites a dependent picture's rate with its key picture's. Keeping
    // the rate in the walk as well lets that method put it back afterwards.
    if (v.fr->frameType == FRAME_TYPE_VIDEO && Media::IsDependentPicture(sub))
        v.walk->pendingRate = v.r(3);
    v.fr->encodeType = VideoEncodeType(v.r(2));
}

void PictureFull(RecordView& v)
{
    v.fr->deinterlace = MvqDeinterlace(v.r(1));
    v.fr->width = v.u16(4);
    v.fr->height = v.u16(6);
}

void AudioFormat(RecordView& v)
{
    const uint8_t code = v.r(2);
    v.fr->channels = v.r(1);
    v.fr->encodeType = MvqAudioEncodeType(code);
    v.fr->bitspersample = MvqAudioBitsPerSample(code);
    v.fr->samplespersec = MvqSampleRate(v.r(3));
    // The table gives a bit rate for some codec codes; for others the record's bitspersec keeps
    // the value it had.
    for (const CodeRow& row : kCodeBitRates)
        if (row.from == code)
            v.fr->bitspersec = row.to;
}

// Has nothing to store. Its table row still matters, since it tells the walker to step over 4
// bytes.
void Remembered(RecordView&) {}

void CustomChange(RecordView& v)
{
    v.ext->customchangetype = v.r(1);
    v.ext->custonchangelen = v.r(2);
    v.ext->custonchangevalue = v.r(3);
}

void Check(RecordView& v)
{
    // The sum is not tested here, as the body is not at hand; BodyCheckHolds compares it later.
    // The value sits unaligned at bytes 1 to 4 and its kind at byte 7.
    v.walk->checkPresent = true;
    v.walk->checkValue = v.u32(1);
    v.walk->checkType = v.r(7);
}

void EncryptOld(RecordView& v)
{
    // Codes 0 to 2 become types 1 to 3 and higher ones mean not encrypted. This is why Decrypt can
    // write 0xFF into byte 1 after success: a new walk then gives type 0. The record holds no
    // length; Decrypt takes the whole body.
    v.fr->encrypttype = v.r(1) > 2 ? 0 : v.r(1) + 1;
    v.walk->pos89 = v.offset;
}

void VideoRate(RecordView& v)
{
    v.fr->encodeType = VideoEncodeType(v.r(2));
    v.fr->ratevalue = v.u16(4);
    v.fr->ratedenominator = v.u16(6);
}

void Rotation(RecordView& v)
{
    v.fr->rotationangle = v.r(1);
}

void AudioBitRate(RecordView& v)
{
    const uint8_t code = v.r(3);
    v.fr->channels = v.r(2);
    v.fr->encodeType = MvqAudioEncodeType(code);
    v.fr->bitspersample = MvqAudioBitsPerSample(code);
    v.fr->samplespersec = MvqSampleRate(v.r(4));
    // An index past the table gives 0 instead of reading beyond it.
    v.fr->bitspersec = v.r(5) < std::size(L::kAudioBitRates) ? L::kAudioBitRates[v.r(5)] : 0;
}

void Fisheye(RecordView& v)
{
    v.ext->fisheyegain = v.r(1);
    v.ext->fisheyedenoiselevel = v.r(2);
    v.ext->fishinstallstyle = v.r(3);
}

void VendorStream(RecordView& v)
{
    v.fr->tpcompanytype = v.u16(2);
    v.fr->tpstreamheaderlen = v.u16(4);
}

void Fog(RecordView& v)
{
    v.ext->fogPresent = 1;
    v.ext->fogthmode = v.r(1);
    v.ext->fogthintension = v.r(2);
    v.ext->fogairlightmode = v.r(3);
    v.ext->fogairlightintension = v.r(4);
}

void Svc(RecordView& v)
{
    v.fr->svcalllevels = v.r(1);
    v.fr->svclevelorder = v.r(2);
    v.walk->svc = true;
}

void Encrypt(RecordView& v)
{
    // Like the older record but with codes up to 6, plus the enciphered span: its offset is
    // counted from the body's start and its length is in bytes. A code byte of 0xFF reads as type
    // 0 here too.
    v.fr->encrypttype = v.r(1) > 6 ? 0 : v.r(1) + 1;
    v.fr->encryptlen = static_cast<int32_t>(v.u32(4));
    v.fr->encryptoffset = v.u16(2);
    v.walk->pos95 = v.offset;
}

void MultiChannel(RecordView& v)
{
    v.fr->matotalchannels = v.r(1);
    v.fr->macurchannel = v.r(2);
    v.walk->multiChannel = true;
}

void BlockLayout(RecordView& v)
{
    const int n = v.r(1), m = v.r(2);
    v.ext->n_slice = static_cast<uint16_t>(n);
    v.ext->m_slice = static_cast<uint16_t>(m);
    v.ext->sliceWidth = v.u16(3);
    v.ext->sliceHeight = v.u16(5);
    // Offsets are stored from the frame's first byte, hence the header size on top of the record's
    // place in the area. The area's length comes from one header byte, so it is at most 255 and
    // the table, which must fit in it, stays within 16 bits.
    v.ext->blockTableOffset = static_cast<uint16_t>(L::kHeaderSize + v.offset + 8);
    v.ext->blockTableLength = static_cast<uint16_t>(n * m * L::kBlockEntrySize);
}

void FisheyeCorrect(RecordView& v)
{
    v.ext->fisheyecorrectmode = v.r(1);
    v.ext->fisheyecircle_x = v.u16(2);
    v.ext->fisheyecircle_y = v.u16(4);
    v.ext->fisheyeradius = v.u16(6);
}

void Ratio(RecordView& v)
{
    v.ext->ratiowidth = v.r(1);
    v.ext->ratioheigth = v.r(2);
    v.ext->ratioencodewidth = v.r(3);
    v.ext->ratioencodeheight = v.r(4);
}

void Signature(RecordView& v)
{
    const int length = v.u16(4);
    v.ext->digtalsignaturesamplelen = static_cast<int32_t>(v.r(1) | v.r(2) << 8 | v.r(3) << 16);
    v.ext->digtalsignatureencdeclen = static_cast<uint16_t>(length);
    // The lengths above are filled in either way, but the pointer is set just when copies are
    // wanted. The copy belongs to m_copies and lasts until BeginParse clears that list.
    if (!v.makeCopies || !v.holds(8, length))
        return;
    v.ext->digtalsignatureencdecptr = v.copies->Copy(v.at(8), length);
    if (v.ext->digtalsignatureencdecptr != nullptr) {
        v.ext->digestAlgorithm = v.r(6) == 0 ? 1 : 0;
        v.ext->encryptAlgorithm = v.r(7) == 0 ? 1 : 0;
    }
}

void Millisecond(RecordView& v)
{
    v.fr->millisecond = v.u16(2);
}

void Mark(RecordView& v)
{
    v.fr->markFlag = static_cast<uint8_t>(v.r(1) & 0x80);
}

void CustomData(RecordView& v)
{
    if (v.r(1) < 3)
        return;
    const int length = v.r(7);
    // The bytes must lie inside the area; a record that claims more is ignored.
    if (!v.makeCopies || !v.holds(8, length))
        return;
    v.ext->customData = v.copies->Copy(v.at(8), length);
    if (v.ext->customData != nullptr) {
        v.ext->customKind = v.r(7);
        v.ext->customLength = v.u16(2);
    }
}

void UserData(RecordView& v)
{
    if (v.r(1) < 3)
        return;
    // The size byte counts tag and size as well: a record of 10 bytes carries 8 bytes of user
    // data. Sizes below 3 leave nothing to carry and have returned above.
    const int length = v.r(1) - 2;
    v.ext->userDataLength = static_cast<uint8_t>(length);
    if (v.makeCopies && v.holds(2, length))
        v.ext->userData = v.userCopies->Copy(v.at(2), length);
}

void Reference(RecordView& v)
{
    // The record holds a distance back, and what is stored is the number it leads to: sequence 100
    // with distance 3 gives 97. The subtraction is unsigned so that it wraps instead of
    // overflowing. The caller must have set the frame's sequence before the walk.
    v.ext->referenceDelta = static_cast<int32_t>(static_cast<uint32_t>(v.fr->sequence) - v.u16(2));
}

void ExtValue(RecordView& v)
{
    // The value is split around two single bytes: its low half is at bytes 2 and 3, its high half
    // at 6 and 7. Halves 0x5678 and 0x1234 give 0x12345678.
    v.ext->extValue = static_cast<int32_t>(v.u16(2) + (uint32_t(v.u16(6)) << 16));
    v.ext->extByteA = v.r(4);
    v.ext->extByteB = v.r(5);
}

void Grid(RecordView& v)
{
    // Eight bytes per cell: 3 by 4 cells take 96 bytes. If they do not fit behind the 4-byte head,
    // no grid field is touched, so offset and length never point outside the area.
    const int length = v.r(3) * v.r(2) * 8;
    // The grid cells follow the record's 4-byte head inside the area.
    if (!v.holds(4, length))
        return;
    v.ext->gridCountB = v.r(2);
    v.ext->gridCountA = v.r(3);
    v.ext->gridOffset = static_cast<uint16_t>(L::kHeaderSize + v.offset + 4);
    v.ext->gridLength = static_cast<uint16_t>(length);
}

void EncryptAes256(RecordView& v)
{
    // The reader sees at most the 44 bytes this layout may use and never more than the area has
    // left. In a shorter record the missing fields come out as 0.
    ByteReader br(v.at(0), std::min(44, v.areaLength - v.offset));
    br.Skip(2);  // tag, length
    const uint8_t kind = br.U8();
    // Kind 1 covers two ways of keying. Once a key block list has been met in the stream the key
    // is taken to be wrapped, before that to be named by its id, so the result depends on the
    // frames read earlier and not on this record alone.
    v.fr->encrypttype = kind == 1 ? (v.inBandKeySeen ? KEY_TYPE_AES256_WRAPPED : KEY_TYPE_AES256_KEYID)
                        : kind == 2 ? KEY_TYPE_SM4_OFB
                                    : 0;
    v.fr->encryptoffset = static_cast<uint16_t>(br.U24());
    v.fr->encryptlen = static_cast<int32_t>(br.U24());
    br.Bytes(v.fr->keyId1, 16);
    v.fr->keyInfo1 = br.U16();
    br.Bytes(v.fr->keyCheck1, 16);
    // Counted from the frame's start. Decrypt adds 2 to reach the kind byte and clears it after
    // success, which makes a new walk read the frame as not encrypted.
    v.fr->encryptRecordPos1 = L::kHeaderSize + v.offset;
    v.walk->posB5 = v.offset;
}

// Returns 0 for an unknown code, which the rest of the parser treats as not encrypted.
int SmAlgorithm(uint8_t code)
{
    switch (code) {
    case 1:
        return KEY_TYPE_SM1_ECB;
    case 2:
        return KEY_TYPE_SM4_ECB;
    case 3:
        return KEY_TYPE_SM1_OFB;
    case 4:
        return KEY_TYPE_SM4_OFB;
    default:
        return 0;
    }
}

void EncryptSm(RecordView& v)
{
    // The fields add up to the limit of 80 bytes: 2 for tag and size, 1 for the algorithm, 3 + 3
    // for offset and length, 18 skipped, then 16, 1, 20 and 16 for the second key's data.
    ByteReader br(v.at(0), std::min(80, v.areaLength - v.offset));
    br.Skip(2);
    v.fr->encrypttype = SmAlgorithm(br.U8());
    v.fr->encryptoffset = static_cast<uint16_t>(br.U24());
    v.fr->encryptlen = static_cast<int32_t>(br.U24());
    br.Skip(18);
    br.Bytes(v.fr->keyId2, 16);
    v.fr->keyType2 = SmAlgorithm(br.U8());
    br.Bytes(v.fr->keyData2, 20);
    br.Bytes(v.fr->keyCheck2, 16);
    v.fr->encryptRecordPos2 = L::kHeaderSize + v.offset;
    v.walk->posB6 = v.offset;
}

// One row tells how far to step and what to do for a tag. A row with size 0 must have a sizeOf
// function, since WalkExtension calls it without a test, and that function must return more than
// 0.
struct RecordRule {
    uint8_t tag;
    int size;           // fixed size, or 0 when sizeOf tells it
    RecordSize sizeOf;
    ApplyRecord apply;
};

constexpr RecordRule kRecordRules[] = {
    {L::kTagPictureCompact, 4, nullptr, PictureCompact},
    {L::kTagVideoFormat, 4, nullptr, VideoFormat},
    {L::kTagPictureFull, 8, nullptr, PictureFull},
    {L::kTagAudioFormat, 4, nullptr, AudioFormat},
    {L::kTagRemembered84, 4, nullptr, Remembered},
    {L::kTagCustomChange, 4, nullptr, CustomChange},
    {L::kTagCheck, 8, nullptr, Check},
    {L::kTagEncryptOld, 4, nullptr, EncryptOld},
    {L::kTagVideoRate, 8, nullptr, VideoRate},
    {L::kTagRotation, 4, nullptr, Rotation},
    {L::kTagAudioBitRate, 8, nullptr, AudioBitRate},
    {L::kTagFisheye, 8, nullptr, Fisheye},
    {L::kTagVendorStream, 8, nullptr, VendorStream},
    {L::kTagFog, 8, nullptr, Fog},
    {L::kTagSvc, 4, nullptr, Svc},
    {L::kTagEncrypt, 8, nullptr, Encrypt},
    {L::kTagMultiChannel, 4, nullptr, MultiChannel},
    {L::kTagBlockLayout, 0, SizeBlockLayout, BlockLayout},
    {L::kTagFisheyeCorrect, 8, nullptr, FisheyeCorrect},
    {L::kTagRatio, 8, nullptr, Ratio},
    {L::kTagSignature, 0, SizeSignature, Signature},
    {L::kTagMillisecond, 4, nullptr, Millisecond},
    {L::kTagMark, 4, nullptr, Mark},
    {L::kTagCustomData, 0, SizeAtLeast3, CustomData},
    {L::kTagUserData, 0, SizeAtLeast3, UserData},
    {L::kTagReference, 0, SizeNonZero, Reference},
    {L::kTagExtValue, 0, SizeAtLeast3, ExtValue},
    {L::kTagGrid, 0, SizeAtLeast3, Grid},
    {L::kTagEncryptAes256, 0, SizeAtLeast3, EncryptAes256},
    {L::kTagEncryptSm, 0, SizeAtLeast3, EncryptSm},
};

const RecordRule* FindRule(uint8_t tag)
{
    // The first match wins, so a tag must stand in the table once. A null result is normal: the
    // walker steps over tags it does not know.
    for (const RecordRule& rule : kRecordRules)
        if (rule.tag == tag)
            return &rule;
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------ the parser

CQXAVStream::CQXAVStream() = default;

CQXAVStream::~CQXAVStream() = default;

// Tests a single header without parser state, for telling the format. The header sum covers the
// bytes before the check byte, so that byte itself is not summed.
bool CQXAVStream::IsHeader(const uint8_t* h, int length)
{
    if (h == nullptr || length < L::kHeaderSize)
        return false;
    static constexpr uint8_t kTypes[] = {0x80,           L::kTypeAudio, L::kTypeData, L::kTypeVideoMjpeg,
                                         L::kTypeVideoP, L::kTypeVideoKey, L::kTypeVideoB};
    if (std::find(std::begin(kTypes), std::end(kTypes), h[L::kOffFrameType]) == std::end(kTypes))
        return false;
    return LE32(h + L::kOffTotalLength) <= kMaxDetectLength &&
           ByteSum(h, L::kOffHeaderCheck) == h[L::kOffHeaderCheck];
}

// Takes a key for one of the three key forms the parser can decipher with; other types and keys
// the cipher objects refuse give LQ_BAD_PARAMETER. A key set later applies to frames built after
// it.
int CQXAVStream::SetKey(int keyType, const void* data, int length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    switch (keyType) {
    case KEY_TYPE_LQ_AES:
        return m_aes.SetKey(bytes, length) ? LQ_SUCCESS : LQ_BAD_PARAMETER;
    case KEY_TYPE_AES256_KEYID:
        return m_decrypt.SetKey(KEY_TYPE_AES256_KEYID, bytes, length) ? LQ_SUCCESS : LQ_BAD_PARAMETER;
    case KEY_TYPE_AES256_WRAPPED: {
        // The leading fields of an LQKeyBlock: key, its length, companion,
        // its length.
        struct KeyBlockHead {
            const uint8_t* key;
            int32_t keyLength;
            const uint8_t* companion;
            int32_t companionLength;
        } head;
        // The length must cover the struct with its padding: with 8-byte pointers that is commonly
        // 32 bytes, with 4-byte ones 16. The copy avoids reading through a pointer that may not be
        // aligned.
        if (data == nullptr || length < static_cast<int>(sizeof head))
            return LQ_BAD_PARAMETER;
        std::memcpy(&head, data, sizeof head);
        return m_decrypt.SetWrappingKey(head.key, head.keyLength, head.companion, head.companionLength)
                   ? LQ_SUCCESS
                   : LQ_BAD_PARAMETER;
    }
    default:
        return LQ_BAD_PARAMETER;
    }
}

bool CQXAVStream::IsFrameHead(uint32_t code)
{
    // A trailer magic counts as a head too, so that a frame whose start was lost still leaves a
    // trace. BuildFrame reads m_headMagic to tell the two apart and must therefore follow the call
    // that accepted the head.
    if (code != L::kHeadCode && code != L::kTrailerCode)
        return false;
    m_headMagic = code;
    m_headCode = code;
    return true;
}

bool CQXAVStream::IsFrameEnd(uint32_t code)
{
    return code == L::kHeadCode || code == L::kTrailerCode;
}

void CQXAVStream::BeginParse()
{
    // Pointers handed out in the last scan's extension records end here. Anyone who keeps an
    // extension record longer must drop or replace them, as ApplyPictureParameters does for stored
    // key frames.
    m_copies.Clear();
    m_userCopies.Clear();
    ++m_parseCall;
    // The input buffer may hold other bytes at the same address in the next scan, so the
    // remembered frame address must not match by chance.
    m_walkFrame = nullptr;
}

int CQXAVStream::SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame)
{
    if (code == L::kTrailerCode) {
        // A trailer ends the frame it closes: its 8 bytes belong to it.
        frame->frameLength = end - start + 5;
        return frame->frameLength;
    }
    return CStreamParseBase::SetFrameLength(start, code, end, frame);
}

// Walks the tagged records in order and applies the known ones, so a later record overrides fields
// of an earlier one. With makeCopies false nothing is added to the copy lists, which lets
// FillFrameInfo walk a frame a second time. The result goes to the two records and the Walk passed
// in.
void CQXAVStream::WalkExtension(const uint8_t* area, int length, FrameRecord* fr, FrameExtRecord* ext, Walk* walk,
                                bool makeCopies)
{
    RecordView v{area, length, 0, fr, ext, walk, &m_copies, &m_userCopies, makeCopies, m_inBandKeySeen};
    while (v.offset < length) {
        const uint8_t tag = area[v.offset];
        const RecordRule* rule = FindRule(tag);
        // Unknown tags below 0xB7 take 4 bytes; from 0xB7 on the byte behind the tag gives the
        // size, so new records can be stepped over. No path yields 0, which is what ends the loop.
        int size = 4;
        if (rule != nullptr)
            size = rule->size != 0 ? rule->size : rule->sizeOf(v);
        else if (tag >= 0xB7)
            size = SizeNonZero(v);
        // A record that does not fit in the area is ignored.
        if (rule != nullptr && v.offset + size <= length)
            rule->apply(v);
        v.offset += size;
    }
    // Settled after the loop because the SVC record and the picture format may stand anywhere in
    // the area; a picture record behind the codec record would otherwise undo the deinterlace
    // value.
    fr->streamType = walk->svc ? STREAM_TYPE_SVC : STREAM_TYPE_QXAV;
    if (fr->encodeType == Media::Video::kMpeg4 || fr->encodeType == Media::Video::kH264Alt2)
        fr->deinterlace = 2;
}

// Returns false when more input is needed and true when a frame is ready, a damaged one included.
// Damage is reported through validity with a length of 4, so that the search goes on right behind
// the magic and a real head inside the claimed length can still be found.
bool CQXAVStream::BuildFrame(CLogicData* input, int start, FrameRecord* fr, FrameExtRecord* ext)
{
    const int available = input->GetSize() - start;
    if (m_headMagic == L::kTrailerCode) {
        // A trailer met where a frame was expected: skip its 4 bytes.
        uint8_t* bytes = input->GetData(start, 4);
        fr->frame = bytes;
        fr->body = bytes;
        fr->frameLength = 4;
        fr->validity = QXAV_STRAY_TRAILER;
        // Stops at the largest value instead of wrapping to 0. FillFrameInfo takes this count off
        // the next sequence gap.
        if (m_strayTrailers < UINT32_MAX)
            ++m_strayTrailers;
        return true;
    }
    if (available < L::kHeaderSize)
        return false;
    uint8_t* h = input->GetData(start, L::kHeaderSize);
    if (h == nullptr)
        return false;

    const uint32_t total = LE32(h + L::kOffTotalLength);
    const int extLength = h[L::kOffExtLength];
    // Reports a damaged header. It uses the raw 16-bit stamp and leaves m_times alone, so that a
    // wrong date or stamp cannot disturb the times of the frames that follow.
    auto reject = [&]() {
        fr->timestamp = LE16(h + L::kOffTimestamp);
        MvqSetDate(LE32(h + L::kOffDateTime), fr);
        fr->validity = QXAV_BAD_HEADER;
        fr->frameLength = 4;
        fr->bodyLength = 0;
        return true;
    };
    // The total must cover header, extension area and trailer: a shorter one
    // would leave a negative body.
    if (ByteSum(h, L::kOffHeaderCheck) != h[L::kOffHeaderCheck] || total < 1 || total > kMaxTotalLength ||
        total < static_cast<uint32_t>(L::kFrameOverhead + extLength))
        return reject();
    if (static_cast<uint32_t>(available) < total)
        return false;
    uint8_t* f = input->GetData(start, static_cast<int>(total));
    if (f == nullptr)
        return false;
    const uint8_t* trailer = f + total - L::kTrailerSize;
    // The trailer repeats the total length, so a chance head inside a payload is refused unless
    // both agree at the place the header names.
    if (std::memcmp(trailer, L::kTrailerMagic, 4) != 0 || LE32(trailer + 4) != total)
        return reject();

    MvqMapFrameKind(h[L::kOffFrameType], h[L::kOffSubType], kMvqDataKinds, fr);
    if (fr->frameType == FRAME_TYPE_VIDEO)
        ext->ownerSubType = fr->subType;
    // Must be set before the extension walk, because the Reference record is resolved against it.
    fr->sequence = static_cast<int32_t>(LE32(h + L::kOffSequence));
    ext->ownerSequence = fr->sequence;
    // A 16-bit stamp alone repeats after 65536 steps, so the header's date and time go in with it.
    fr->timestamp = m_times.Place(LE16(h + L::kOffTimestamp), LE32(h + L::kOffDateTime));
    MvqSetDate(LE32(h + L::kOffDateTime), fr);

    m_walk = Walk{};
    WalkExtension(f + L::kHeaderSize, extLength, fr, ext, &m_walk, true);
    // Lets FillFrameInfo see that m_walk belongs to this very frame and need not be built again.
    m_walkFrame = f;
    fr->frame = f;
    fr->frameLength = static_cast<int32_t>(total);
    fr->body = f + L::kHeaderSize + extLength;
    fr->bodyLength = static_cast<int32_t>(total) - extLength - L::kFrameOverhead;

    // The order matters from here on. The enciphered span is counted from the body's start, so it
    // is handled before ReadBodyPrefix moves that start. A dependent picture gets its rate from
    // the key picture before ContinueAcrossJoin works out how long it plays.
    Decrypt(f, fr, m_walk);
    if (fr->frameType == FRAME_TYPE_VIDEO)
        ApplyPictureParameters(fr, ext, m_walk);
    const uint8_t kind = f[L::kOffFrameType];
    ContinueAcrossJoin(fr, m_walk, kind == L::kTypeVideoKey || kind == L::kTypeVideoMjpeg);
    if (!ReadBodyPrefix(fr))
        fr->validity = QXAV_BAD_HEADER;
    else if (fr->subType == Media::kSubDataKeys)
        ReadInBandKeys(*fr);
    return true;
}

// Keeps timestamps running on where recordings were joined. Pictures and sound have a shift of
// their own, which is added to the frame's time. Example: pictures end at 10040 and a key picture
// comes with time 500; 500 + 1000 is below 10040, so the shift grows by 9540 and the key picture
// is placed at 10040.
void CQXAVStream::ContinueAcrossJoin(FrameRecord* fr, const Walk& walk, bool key)
{
    const bool track = (fr->frameType == FRAME_TYPE_VIDEO || fr->frameType == FRAME_TYPE_AUDIO) && !walk.multiChannel;
    // Multi-channel frames take this way as well: they move with the picture shift but do not
    // change a track's end or count as a join.
    if (!track) {
        // Side data goes with the pictures' clock.
        fr->timestamp = static_cast<int32_t>(std::min<int64_t>(fr->timestamp + m_tracks[0].shift, INT32_MAX));
        return;
    }
    const bool video = fr->frameType == FRAME_TYPE_VIDEO;
    TrackEnd& own = m_tracks[video ? 0 : 1];
    const TrackEnd& other = m_tracks[video ? 1 : 0];
    const uint32_t sequence = static_cast<uint32_t>(fr->sequence);
    // Pictures are shown before the one decoded last by less than this.
    constexpr int64_t kReorderMs = 1000;
    // The counters go on where the clock went back: a writer that numbered
    // the frames of a joined source on (ours) kept each recording's times.
    // A key picture or a sound frame that lies further back than pictures
    // are reordered begins the new recording.
    const bool opens = !video || key;
    // The margin keeps ordinary reordering from looking like a join. Dependent pictures are not
    // tested, since they may rightly lie before the one decoded last.
    const bool clockBack = own.seen && opens && fr->timestamp + own.shift + kReorderMs < own.end;
    if (own.seen && (sequence < own.sequence || clockBack)) {
        // The counters began again: the track's first frame of the new
        // recording plays right after its last one of the old. Where the
        // other track began the same recording already, both keep the one
        // shift that leaves neither before its end: their sound and
        // pictures stay as far apart as the recording has them.
        own.shift += std::max<int64_t>(0, own.end - (fr->timestamp + own.shift));
        // More joins on the other track mean it has already passed into this recording. With a
        // picture shift of 9540 and 9500 worked out for sound, sound takes 9540 as well.
        if (other.joins > own.joins)
            own.shift = std::max(own.shift, other.shift);
        ++own.joins;
    }
    // Summed in 64 bits and capped, because the record's timestamp has 32 and a shift grows with
    // each join that needs one.
    const int64_t time = std::min<int64_t>(fr->timestamp + own.shift, INT32_MAX);
    // How long the frame plays: a picture one frame at its rate; sound by
    // its codec frames, else as long as the step from the block before.
    int64_t length = 0;
    if (fr->frameType == FRAME_TYPE_VIDEO)
        length = 1000 / (fr->rate > 0 ? fr->rate : 25);
    else if (const long double played = AudioFramePlayMs(*fr); played > 0)
        length = static_cast<int64_t>(std::ceil(played));
    else if (own.seen && time > own.last)
        length = time - own.last;
    // A reordered picture may end before the one decoded ahead of it, so the end never moves back;
    // the next join is placed against the latest end.
    own.end = own.seen ? std::max(own.end, time + length) : time + length;
    own.seen = true;
    own.sequence = sequence;
    own.last = time;
    fr->timestamp = static_cast<int32_t>(time);
}

// Deciphers one span of the body in place. False means the span does not fit, memory ran out, no
// matching key is set or the cipher refused; the body is then not written by this method.
bool CQXAVStream::DecryptSpan(FrameRecord* fr)
{
    if (fr == nullptr || fr->body == nullptr || fr->encryptlen <= 0 || fr->bodyLength < 0)
        return false;
    // Only bytes of the body are ever written.
    if (static_cast<int64_t>(fr->encryptoffset) + fr->encryptlen > fr->bodyLength)
        return false;
    uint8_t* span = fr->body + fr->encryptoffset;
    const int length = fr->encryptlen;
    // The result goes to a work buffer first, so a cipher that fails halfway does not leave the
    // frame half deciphered.
    std::vector<uint8_t> work;
    try {
        work.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int produced = length;
    if (fr->encrypttype == KEY_TYPE_LQ_AES && m_aes.HasKey()) {
        if (!m_aes.Decrypt(span, length, work.data(), &produced))
            return false;
    } else if ((fr->encrypttype == KEY_TYPE_AES256_KEYID || fr->encrypttype == KEY_TYPE_AES256_WRAPPED) &&
               m_decrypt.HasKey()) {
        if (!m_decrypt.DecryptFrame(fr, span, length, work.data(), &produced))
            return false;
    } else {
        return false;
    }
    std::memcpy(span, work.data(), static_cast<size_t>(produced));
    return true;
}

// Tries the encryption records the walk found, one after another, and the decrypted flag keeps a
// span from being deciphered twice. Without a key the frame goes out as stored and is not marked
// as failed.
void CQXAVStream::Decrypt(uint8_t* f, FrameRecord* fr, const Walk& walk)
{
    auto ownAes = [&](int pos) {
        fr->encryptInfoPos = L::kHeaderSize + pos;
        if (fr->decrypted || fr->encrypttype != KEY_TYPE_LQ_AES || fr->encryptlen == 0 || !m_aes.HasKey())
            return;
        if (DecryptSpan(fr)) {
            fr->decrypted = 1;
            // This changes the input buffer itself. The byte lies in the extension area behind the
            // fixed header, so the header sum still holds.
            f[fr->encryptInfoPos + 1] = 0xFF;  // the record now reads as not encrypted
        } else {
            fr->validity = QXAV_DECRYPT_FAILED;
        }
    };
    if (walk.pos89 >= 0) {
        // The first form enciphers the whole body.
        fr->encryptlen = fr->bodyLength;
        ownAes(walk.pos89);
    }
    if (walk.pos95 >= 0)
        ownAes(walk.pos95);
    if (walk.posB5 >= 0 && !fr->decrypted &&
        (fr->encrypttype == KEY_TYPE_AES256_KEYID || fr->encrypttype == KEY_TYPE_AES256_WRAPPED) &&
        fr->encryptlen != 0 && m_decrypt.HasKey()) {
        if (DecryptSpan(fr)) {
            fr->decrypted = 1;
            // Kind 0 maps to encryption type 0 in a new walk. The record in hand keeps its type,
            // which BodyCheckHolds needs together with the decrypted flag.
            f[fr->encryptRecordPos1 + 2] = 0;  // the kind byte: no longer encrypted
        } else {
            fr->validity = QXAV_DECRYPT_FAILED;
        }
    }
}

// Settles size, rate and codec of a picture. Key pictures read their size from the coded stream,
// which goes before the size in the extension records; dependent pictures take these fields from
// the stored key picture of their SVC level.
void CQXAVStream::ApplyPictureParameters(FrameRecord* fr, FrameExtRecord* ext, const Walk& walk)
{
    const int sub = fr->subType;
    const uint32_t bodyLength = static_cast<uint32_t>(std::max(fr->bodyLength, 0));
    // Sizes outside 1 to 14999 are not believed, and the record's own size then stays. The H.264
    // and H.265 branches use this test.
    auto inRange = [](int v) { return v >= 1 && v <= 14999; };
    const bool sliced = ext->sliceWidth != 0 && ext->sliceHeight != 0;
    // Sliced pictures keep the size their records state, and a body still marked as encrypted
    // cannot be read for its headers.
    if (IsKeySubType(sub) && !sliced && fr->encrypttype == 0 && bodyLength > 0) {
        switch (fr->encodeType) {
        case Media::Video::kH264Alt2:
        case Media::Video::kH264:
        case Media::Video::kH264Alt8: {
            FrameRecord scratch{};
            m_h264.ParseFrame(fr->body, bodyLength, &scratch);  // takes the SPS the field test needs
            H264PicSize size{};
            if (m_h264.GetPicSize(fr->body, bodyLength, &size) && inRange(size.width) && inRange(size.height)) {
                fr->width = size.width;
                fr->height = size.height;
            }
            const int field = m_h264.GetFieldType(fr->body, bodyLength);
            if (field == 1 || field == 2)
                fr->deinterlace = 0;
            break;
        }
        case Media::Video::kH265: {
            H265SpsInfo info{};
            if (m_h265.GetSPSInfo(fr->body, bodyLength, &info)) {
                fr->bitDepth = info.bitDepthLuma;
                if (inRange(info.width) && inRange(info.height)) {
                    fr->width = info.width;
                    fr->height = info.height;
                }
            }
            break;
        }
        case Media::Video::kMpeg4: {
            ESPicSize size{};
            if (m_mpeg4.GetPicSize(fr->body, bodyLength, &size)) {
                fr->width = size.width;
                fr->height = size.height;
            }
            break;
        }
        case Media::Video::kMjpeg: {
            ESPicSize size{};
            if (CJPEGESParser::GetPicSize(fr->body, bodyLength, &size)) {
                fr->width = size.width;
                fr->height = size.height;
            }
            break;
        }
        default:
            break;
        }
    }

    if (Media::IsKeyPicture(sub)) {
        try {
            KeyFrame& stored = m_keyFrames[fr->svclevelorder];
            // The copied extension record also holds pointers into this scan's copy lists; the
            // scan number stored with it tells later whether they still stand.
            stored = KeyFrame{*fr, *ext, m_parseCall};
            m_lastKey = stored;
        } catch (const std::bad_alloc&) {
            // The frame goes out as it is; dependent frames keep the older key frame.
        }
    } else if (Media::IsDependentPicture(sub)) {
        // Without a key picture of the same level, the one used last serves instead. A hit also
        // replaces m_lastKey, so it follows the level last seen and not just the newest key
        // picture.
        auto it = m_keyFrames.find(fr->svclevelorder);
        if (it != m_keyFrames.end())
            m_lastKey = it->second;
        const FrameRecord& key = m_lastKey.record;
        fr->encodeType = key.encodeType;
        fr->deinterlace = key.deinterlace;
        fr->width = key.width;
        fr->height = key.height;
        fr->rate = key.rate;
        fr->ratevalue = key.ratevalue;
        fr->ratedenominator = key.ratedenominator;
        fr->rotationangle = key.rotationangle;
        fr->bitDepth = key.bitDepth;
        // This subtype takes over the key picture's whole extension record. The fields that
        // describe the frame itself are saved first and put back, because the assignment
        // overwrites them.
        if (sub == 19) {
            const int32_t ownerSequence = ext->ownerSequence;
            const int32_t referenceDelta = ext->referenceDelta;
            *ext = m_lastKey.ext;
            ext->ownerSequence = ownerSequence;
            ext->referenceDelta = referenceDelta;
            ext->ownerSubType = Media::kSubPVariant19;
            if (m_lastKey.parseCall != m_parseCall) {
                // The key frame's copies went with the input it came in.
                ext->digtalsignaturesamplelen = 0;
                ext->digtalsignatureencdeclen = 0;
                ext->digtalsignatureencdecptr = nullptr;
                ext->customKind = 0;
                ext->customLength = 0;
                ext->customData = nullptr;
                ext->userDataLength = 0;
                ext->userData = nullptr;
            }
        }
    }
    if (walk.pendingRate >= 0)
        m_pendingRate = walk.pendingRate;
    // Runs after the key picture's rate was copied, so a rate named by the picture's own record
    // wins. It is used up at once: the next dependent picture without such a record goes back to
    // the key picture's rate.
    if (Media::IsDependentPicture(sub) && m_pendingRate >= 0) {
        fr->rate = m_pendingRate;
        m_pendingRate = -1;
    }
}

// Reads the parameter block ahead of the payload for two subtypes and moves the body behind it;
// other subtypes pass unchanged. The prefix length counts from the body's first byte: a body of
// 1000 bytes with prefix 20 keeps 980. On false the body is not moved, and BuildFrame marks the
// frame as damaged.
bool CQXAVStream::ReadBodyPrefix(FrameRecord* fr)
{
    if (fr->subType != Media::kSubPrefix21 && fr->subType != Media::kSubPrefix22)
        return true;
    ByteReader br(fr->body, fr->bodyLength);
    int prefix = 0;
    if (fr->subType == Media::kSubPrefix21) {
        prefix = br.U8();
        fr->prefix21A = br.U8();
        fr->prefix21B = br.U8();
        fr->prefix21C = br.U8();
    } else {
        prefix = br.U16();
        fr->prefix22A = br.U16();
        fr->prefix22B = br.U16();
        fr->prefix22D = static_cast<uint8_t>(br.U16());
        br.Skip(2);
        fr->prefix22E = br.U8();
        // The longer form has one more field: 11 bytes are read so far, one is skipped, and the
        // 32-bit value fills bytes 12 to 15.
        if (prefix == 20) {
            br.Skip(1);
            fr->prefix22C = static_cast<int32_t>(br.U32());
        }
    }
    // The prefix and the parameters read from it must lie inside the body.
    if (br.Short() || prefix > fr->bodyLength)
        return false;
    fr->body += prefix;
    fr->bodyLength -= prefix;
    return true;
}

void CQXAVStream::ReadInBandKeys(const FrameRecord& fr)
{
    if (fr.body == nullptr || fr.bodyLength < 1)
        return;
    const uint8_t* body = fr.body;
    const int bodyLength = fr.bodyLength;
    if (body[0] == 3) {
        // Key material: a 16-bit length (one more than the bytes) at +1, the
        // bytes at +4.
        if (bodyLength < 4)
            return;
        // A length field of 33 means 32 key bytes at 4 to 35, so the body must have at least 36
        // bytes.
        const int length = LE16(body + 1) - 1;
        if (length > 0 && 4 + length <= bodyLength)
            m_decrypt.SetKey(KEY_TYPE_AES256_KEYID, body + 4, length);
        return;
    }
    if (body[0] != 4)
        return;
    // A key block list: count of companion bytes, total length of the
    // entries, scheme mode, the companion value, then {type, length, content}
    // entries whose length counts the bytes after their two-byte head.
    ByteReader br(body, bodyLength);
    br.Skip(1);
    const int companionLength = br.U8();
    const int entriesLength = br.U16();
    const int32_t mode = br.U8();
    br.Skip(3);
    const int companionPos = br.Position();
    br.Skip(companionLength);
    // The fixed part takes 8 bytes and the companion value follows. Short() also catches a
    // companion length that runs past the body, so the pointer below is used just when those bytes
    // are there.
    if (!br.Short() && entriesLength > 2) {
        const uint8_t* companion = body + companionPos;
        int pos = br.Position();
        int walked = 0;
        while (walked < entriesLength && pos + 2 <= bodyLength) {
            const int type = body[pos];
            const int length = body[pos + 1];
            const int content = pos + 2;
            if (content + length > bodyLength)
                break;  // an entry that does not fit in the body is not read
            if (type == 1) {
                // 33 bytes come before the key: 1 for the mode, 16 for the id and 16 for the IV.
                // An entry of length 65 thus carries 32 key bytes. The walk ends at the first
                // entry of type 1, whether or not it is long enough.
                if (length >= 33) {
                    CLQDecrypt::KeyBlock block{};
                    block.unwrapMode = body[content];
                    std::memcpy(block.keyId, body + content + 1, CLQDecrypt::kIdSize);
                    std::memcpy(block.iv, body + content + 17, CLQDecrypt::kIvSize);
                    block.key = body + content + 33;
                    block.keyLength = length - 33;
                    block.companion = companionLength > 0 ? companion : nullptr;
                    block.companionLength = companionLength;
                    m_decrypt.SetSchemeMode(mode);
                    m_decrypt.AddKeyBlock(block);
                }
                break;
            }
            // Both counters step over the two head bytes and the content, so an entry of length 0
            // still moves the walk on by 2.
            walked += 2 + length;
            pos = content + length;
        }
    }
    // From now on EncryptAes256 reads kind 1 as a wrapped key. The flag is set by the list as
    // such, also when no key entry was taken from it.
    m_inBandKeySeen = true;
}

// Compares the body with the check record. True also stands for "cannot tell", and a frame without
// such a record passes. The payload is measured from the frame and not from fr.body, which may
// already have moved past a prefix.
bool CQXAVStream::BodyCheckHolds(const uint8_t* f, const FrameRecord& fr, const Walk& walk) const
{
    if (!walk.checkPresent)
        return true;
    const int extLength = f[L::kOffExtLength];
    const int payloadLength = fr.frameLength - extLength - L::kFrameOverhead;
    if (payloadLength <= 0)
        return false;
    const bool encrypted = fr.encrypttype != 0;
    // The two ciphers differ in what was summed: for the LQ AES type the enciphered bytes, so it
    // can be tested before deciphering, and for AES-256 by key id the plain bytes, so it can be
    // tested after it.
    const bool overStored = !encrypted || (fr.encrypttype == KEY_TYPE_LQ_AES && !fr.decrypted) ||
                            (fr.encrypttype == KEY_TYPE_AES256_KEYID && fr.decrypted);
    if (!overStored)
        return true;  // the value cannot be checked against these bytes
    const uint8_t* payload = f + L::kHeaderSize + extLength;
    switch (walk.checkType) {
    case L::kCheckWordSum:
        return WordSum(payload, payloadLength) == walk.checkValue;
    case L::kCheckWordXor:
        return WordXor(payload, payloadLength) == walk.checkValue;
    case L::kCheckCrc32:
        return Crc32(payload, payloadLength) == walk.checkValue;
    default:
        // An unknown kind of check passes just when its value is 0.
        return walk.checkValue == 0;
    }
}

void CQXAVStream::FillFrameInfo(CLogicData* /*input*/, int /*start*/, FrameRecord* fr, FrameExtRecord* ext)
{
    const uint8_t* f = fr->frame;
    // Stray trailers and refused headers go out with length 4 and stop here, so they keep the
    // validity BuildFrame gave them and do not touch the sequence count.
    if (f == nullptr || fr->frameLength < L::kFrameOverhead)
        return;
    Walk walk = m_walk;
    // Scratch records keep the second walk from overwriting fields BuildFrame has settled since,
    // such as the size read from the stream or a rate taken from a key picture.
    if (f != m_walkFrame) {
        // Not the frame BuildFrame just read: walk its area again, into
        // scratch records.
        FrameRecord scratchFr = *fr;
        FrameExtRecord scratchExt = *ext;
        walk = Walk{};
        const int extLength = std::min<int>(f[L::kOffExtLength], fr->frameLength - L::kFrameOverhead);
        WalkExtension(f + L::kHeaderSize, extLength, &scratchFr, &scratchExt, &walk, false);
    }

    // 1. Continuity of the video sequence numbers.
    if (fr->frameType == FRAME_TYPE_VIDEO && !walk.multiChannel) {
        const uint32_t sequence = static_cast<uint32_t>(fr->sequence);
        // A number that goes back begins a new recording joined on (its
        // counter started again), not a gap.
        // The trailers met since the last picture whose frames' heads were
        // lost (a cut, damage) are counted as damaged frames already: those
        // among the pictures the numbers skip are not counted again.
        uint32_t lost = m_haveLastSequence && sequence > m_lastSequence + 1 ? sequence - m_lastSequence - 1 : 0;
        lost -= std::min(lost, m_strayTrailers);
        m_strayTrailers = 0;
        if (lost > 0) {
            // A record without frame bytes stands for the gap. It borrows the time of the picture
            // that showed the gap and carries the number just before it, 13 in a step from 10 to
            // 14.
            FrameRecord marker{};
            FrameExtRecord none{};
            marker.frameType = fr->frameType;
            marker.timestamp = fr->timestamp;
            marker.year = fr->year;
            marker.month = fr->month;
            marker.day = fr->day;
            marker.hour = fr->hour;
            marker.minute = fr->minute;
            marker.second = fr->second;
            marker.millisecond = fr->millisecond;
            marker.sequence = static_cast<int32_t>(sequence - 1);
            marker.validity = QXAV_SEQUENCE_GAP;
            // The other numbers skipped are pictures lost.
            marker.lostFrames = static_cast<int32_t>(std::min<uint32_t>(lost, INT32_MAX));
            DeliverFrame(&marker, &none);
        }
        m_haveLastSequence = true;
        m_lastSequence = sequence;
    }

    // 2. Trailer, header sum, trailer length, body check.
    const uint8_t* trailer = f + fr->frameLength - L::kTrailerSize;
    const uint32_t total = LE32(f + L::kOffTotalLength);
    // The tests run from the outer frame inwards and the first failure decides the validity. The
    // sums need a frame whose limits are sure, so the body check comes last.
    if (std::memcmp(trailer, L::kTrailerMagic, 4) != 0) {
        fr->validity = QXAV_BAD_HEADER;
        return;
    }
    if (ByteSum(f, L::kOffHeaderCheck) != f[L::kOffHeaderCheck]) {
        fr->validity = QXAV_BAD_HEADER_CHECK;
        return;
    }
    if (LE32(trailer + 4) != static_cast<uint32_t>(fr->frameLength) || total != LE32(trailer + 4)) {
        fr->validity = QXAV_TRAILER_LENGTH;
        return;
    }
    if (!BodyCheckHolds(f, *fr, walk)) {
        fr->validity = QXAV_BAD_BODY_CHECK;
        return;
    }

    // 3. Data frames of kind 6: content name, CRC-32 and length ahead of the
    // payload.
    if (f[L::kOffSubType] == L::kDataKindPrefixed && (fr->encrypttype == 0 || fr->decrypted)) {
        const int extLength = f[L::kOffExtLength];
        const int payloadLength = fr->frameLength - extLength - L::kFrameOverhead;
        const uint8_t* payload = f + L::kHeaderSize + extLength;
        if (payloadLength < L::kDataPrefixSize) {
            fr->validity = QXAV_BAD_DATA_PREFIX;
            return;
        }
        fr->subType = MvqDataTagSubType(payload, fr->subType);
        const uint32_t crc = LE32(payload + 4);
        const uint32_t length = LE32(payload + 8);
        const bool lengthFits = length == static_cast<uint32_t>(payloadLength - L::kDataPrefixSize);
        // The body moves past the prefix as soon as the length agrees, even if the CRC then fails:
        // the receiver gets the payload together with the damaged mark.
        if (lengthFits) {
            fr->body = const_cast<uint8_t*>(payload) + L::kDataPrefixSize;
            fr->bodyLength = static_cast<int32_t>(length);
        }
        const bool trailerFollows = std::memcmp(payload + payloadLength, L::kTrailerMagic, 4) == 0;
        if (!lengthFits || !trailerFollows ||
            Crc32(payload + L::kDataPrefixSize, payloadLength - L::kDataPrefixSize) != crc)
            fr->validity = QXAV_BAD_DATA_PREFIX;
    }
}

// Fills the records again from one frame the caller holds, without the input buffer. It neither
// deciphers nor checks sums nor takes fields from a key picture. On a bad parameter both records
// stay untouched, because the tests come before the first write.
int CQXAVStream::ReparseFrame(FrameRecord* fr, FrameExtRecord* ext)
{
    if (fr == nullptr || ext == nullptr || fr->frame == nullptr || fr->frameLength <= 23)
        return LQ_BAD_PARAMETER;
    uint8_t* f = fr->frame;
    const int length = fr->frameLength;
    const int extLength = f[L::kOffExtLength];
    if (std::memcmp(f, L::kHeadMagic, 4) != 0 || extLength > length - L::kHeaderSize)
        return LQ_BAD_PARAMETER;
    const uint32_t total = LE32(f + L::kOffTotalLength);
    int64_t bodyLength;
    // If the header's total equals the given length, the trailer is in the buffer and is taken
    // off. Otherwise the smaller of the claimed and the present body counts: a frame passed
    // without its 8-byte trailer has a total 8 above its length, and both sides then give the same
    // body. The 64-bit sums keep a damaged total from overflowing.
    if (total == static_cast<uint32_t>(length))
        bodyLength = int64_t(length) - L::kHeaderSize - extLength - L::kTrailerSize;
    else
        bodyLength = std::min<int64_t>(int64_t(total) - extLength - L::kFrameOverhead,
                                       int64_t(length) - L::kHeaderSize - extLength);
    if (bodyLength < 0)
        return LQ_BAD_PARAMETER;  // the lengths leave no room for the body
    MvqMapFrameKind(f[L::kOffFrameType], f[L::kOffSubType], kMvqDataKinds, fr);
    if (fr->frameType == FRAME_TYPE_VIDEO)
        ext->ownerSubType = fr->subType;
    Walk walk;
    // Signature and user data are copied into this parser's lists, so the pointers in the
    // extension record last until the next scan begins.
    WalkExtension(f + L::kHeaderSize, extLength, fr, ext, &walk, true);
    fr->body = f + L::kHeaderSize + extLength;
    fr->bodyLength = static_cast<int32_t>(bodyLength);
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
