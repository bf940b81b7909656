#include "mp4packet/CMp4Packet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "SVByteOrder.h"
#include "WriterCodecs.h"
#include "mp4packet/Box/CBox_free.h"
#include "mp4packet/Box/CBox_ftyp.h"
#include "mp4packet/Box/CBox_mdat.h"
#include "mp4packet/Box/CBox_moov.h"
#include "packaging/AudioTool.h"
#include "packaging/AvcConvert.h"
#include "packaging/VideoCodecInfo.h"
#include "packaging/VideoFrameRate.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

struct ModeRow {
    SVPackageType kind;
    int mode;
};

constexpr ModeRow kModes[] = {
    {SV_PACKAGE_MP4, kBoxModeMp4},
    {SV_PACKAGE_MOV, kBoxModeMov},
    {SV_PACKAGE_MP4_64, kBoxModeMp4Large},
    {SV_PACKAGE_MOV_64, kBoxModeMovLarge},
    {SV_PACKAGE_MP4_NOSEEK, kBoxModeNoSeek},
};

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265), VideoCodec(Media::Video::kMjpeg),
    VideoCodec(Media::Video::kMpeg2),
    AudioCodec(Media::Audio::kAac), AudioCodec(Media::Audio::kMpegAudio),
    AudioCodec(Media::Audio::kG711A, kCodecTaken),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// Each video frame gets a work buffer of at least its size plus this much.
constexpr uint32_t kVideoSlack = 256;
// Per-sample mdat header of kind 12.
constexpr uint32_t kNoSeekHeader = 8;
// Reserved space up to this size goes out with the file head in one block.
constexpr uint32_t kInlineZeros = 65536;
// The frame rate a video track assumes when the frames state none.
// The work buffer's length is 32-bit and the allocator takes signed lengths.
constexpr uint64_t kMaxBuffer = 0x7FFFFFFF;

uint32_t NonNegative(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

}  // namespace

CPackage* CreateMp4Packet(const SVPackageSetup& setup) { return new (std::nothrow) CMp4Packet(setup); }

int CMp4Packet::BoxModeOf(SVPackageType kind)
{
    for (const ModeRow& row : kModes)
        if (row.kind == kind)
            return row.mode;
    return kBoxModeMp4;
}

CMp4Packet::CMp4Packet(const SVPackageSetup& setup) : CFramePackage(setup), m_mode(BoxModeOf(setup.kind)) {}

CMp4Packet::~CMp4Packet() = default;

bool CMp4Packet::NoSeek() const { return m_mode == kBoxModeNoSeek; }

bool CMp4Packet::Started() const { return m_headerWritten && m_moov && m_mdat; }

void CMp4Packet::DropFile()
{
    m_ftyp.reset();
    m_free.reset();
    m_moov.reset();
    m_mdat.reset();
    m_written = 0;
    m_freeOffset = 0;
    m_mdatOffset = 0;
    m_moovOffset = 0;
    m_headerWritten = false;
    m_videoReady = false;
    m_videoCodec = 0;
    m_audioReady = false;
    m_extReady = false;
    m_timeSet = false;
    m_rotationSet = false;
}

int CMp4Packet::Init()
{
    CSVAutoMutexLock lock(m_mutex);
    DropFile();
    m_mode = BoxModeOf(m_kind);
    m_ftyp = MakeBox<CBox_ftyp>(m_mode);
    m_free = MakeBox<CBox_free>(m_mode);
    m_moov = MakeBox<CBox_moov>(m_mode);
    m_mdat = MakeBox<CBox_mdat>(m_mode);
    return SV_OK;
}

int CMp4Packet::Reset()
{
    CSVAutoMutexLock lock(m_mutex);
    DropFile();
    return SV_OK;
}

uint32_t CMp4Packet::Emit(const uint8_t* data, uint32_t length, uint64_t offset)
{
    return EmitBlock(data, length, SV_OFFSET_BEGIN, static_cast<int64_t>(offset), nullptr, false);
}

void CMp4Packet::EmitBufferAtEnd()
{
    if (m_buffer.Length())
        m_written += Emit(m_buffer.Data(), m_buffer.Length(), m_written);
    m_buffer.Clear();
}

void CMp4Packet::EmitZeros(uint64_t offset, uint64_t count)
{
    static const uint8_t kZeros[kInlineZeros] = {};
    while (count) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof kZeros));
        Emit(kZeros, n, offset);
        offset += n;
        count -= n;
    }
}

bool CMp4Packet::ReserveExact(uint64_t bytes)
{
    if (bytes > kMaxBuffer)
        return false;
    if (m_buffer.Data() && m_buffer.Capacity() >= bytes)
        return true;
    return m_buffer.Allocate(static_cast<uint32_t>(bytes)) == SV_OK;
}

bool CMp4Packet::EnsureRoom(uint64_t bytes)
{
    if (bytes > kMaxBuffer)
        return false;
    while (!m_buffer.Data() || m_buffer.Capacity() < bytes)
        if (m_buffer.Grow() != SV_OK)
            return false;
    return true;
}

int CMp4Packet::CreateHeader(const SVHeaderInfo* header, void*)
{
    CSVAutoMutexLock lock(m_mutex);
    if (!m_ftyp || !m_free)
        return SV_ERR_PARAM;
    if (!NoSeek() && !m_mdat)
        return SV_ERR_PARAM;
    m_buffer.Clear();
    if (m_ftyp->Write(&m_buffer) != m_ftyp->GetSize())
        return SV_ERR_MEMORY;
    m_freeOffset = m_written + m_ftyp->GetSize();
    // A negative reservation is no reservation.
    uint32_t reserve = header ? NonNegative(header->preheaderlen) : 0;
    m_free->SetContentSize(reserve);
    if (m_free->WriteHeader(m_buffer) != 8)
        return SV_ERR_MEMORY;
    if (reserve <= kInlineZeros) {
        if (PutZeros(m_buffer, reserve) != reserve)
            return SV_ERR_MEMORY;
    } else {
        EmitBufferAtEnd();
        EmitZeros(m_written, reserve);
        m_written += reserve;
    }
    if (!NoSeek()) {
        m_mdatOffset = m_freeOffset + m_free->GetSize();
        if (m_mdat->Write(&m_buffer) != m_mdat->HeaderLength())
            return SV_ERR_MEMORY;
    }
    EmitBufferAtEnd();
    m_headerWritten = true;
    return SV_OK;
}

bool CMp4Packet::IsSupported(const SVFrameInfo* frame)
{
    return frame && (frame->frame_type == SV_FRAME_EXTENSION || kCodecs.Takes(frame));
}

int CMp4Packet::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CMp4Packet::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

int CMp4Packet::InputData(const SVFrameInfo* frame)
{
    CSVAutoMutexLock lock(m_mutex);
    int check = CheckFrame(frame, true);
    if (check != SV_OK)
        return check;
    switch (frame->frame_type) {
    case SV_FRAME_VIDEO:
        return InputVideo(*frame);
    case SV_FRAME_AUDIO:
        return InputAudio(*frame);
    case SV_FRAME_EXTENSION:
        return InputExtension(*frame);
    default:
        return SV_ERR_PARAM;
    }
}

void CMp4Packet::StartVideoTrack(const SVFrameInfo& frame)
{
    uint32_t aspect[2] = {0, 1};
    GetVideoCodecInfo(frame.encodetype, frame.frame_pointer, frame.frame_size, aspect);
    VideoTrackInfo info;
    info.data = frame.frame_pointer;
    info.size = frame.frame_size;
    info.width = NonNegative(frame.width);
    info.height = NonNegative(frame.height);
    const Codec::FrameRate rate = VideoFrameRate(frame);
    info.frameRate = rate.Known() ? rate : Codec::FrameRate{Codec::kFallbackFrameRate, 1};
    info.encodeType = frame.encodetype;
    info.aspectWidth = aspect[0];
    info.aspectHeight = aspect[1];
    m_moov->Init(kTrackVideo, &info);
    // Creation time and rotation come from the key picture that starts the track.
    if (frame.time && !m_timeSet) {
        m_moov->SetCreationTime(frame.time);
        m_timeSet = true;
    }
    if (frame.rotationangle && !m_rotationSet) {
        m_moov->SetRotation(frame.rotationangle);
        m_rotationSet = true;
    }
    m_videoCodec = frame.encodetype;
    m_videoReady = true;
}

int CMp4Packet::InputVideo(const SVFrameInfo& frame)
{
    if (!Started())
        return SV_ERR_PARAM;
    m_buffer.Clear();
    if (!kCodecs.Takes(SV_FRAME_VIDEO, frame.encodetype))
        return SV_ERR_UNSUPPORTED;
    if (!m_videoReady && IsKeySubType(frame.frame_sub_type))
        StartVideoTrack(frame);
    // Frames before the first key picture, and frames of another codec than
    // the track's, have no place in the file.
    if (!m_videoReady || frame.encodetype != m_videoCodec)
        return SV_OK;

    const bool lengthPrefixed =
        Media::IsH264(frame.encodetype) || Media::IsH265(frame.encodetype);
    const uint32_t head = NoSeek() ? kNoSeekHeader : 0;
    const uint64_t room = uint64_t(frame.frame_size) + kVideoSlack;
    // The sample is put together where the receiver lends memory for it, so
    // that its bytes are copied once on their way out; else in the work buffer.
    uint8_t* block = OutputArea(room);
    uint64_t capacity = room;
    if (!block) {
        if (!ReserveExact(room))
            return SV_ERR_MEMORY;
        block = m_buffer.Data();
        capacity = m_buffer.Capacity();
    }
    uint8_t* dst = block + head;
    uint64_t length = frame.frame_size;
    if (lengthPrefixed) {
        // 3-byte start codes grow by one byte each as 4-byte lengths. The
        // slack holds that for nearly every frame, so a frame is scanned once;
        // one with more of them is converted again into its exact size.
        length = AnnexBToMp4Into(frame.frame_pointer, frame.frame_size, dst, static_cast<uint32_t>(capacity - head),
                                 &frame.start_codes);
        if (head + length > capacity) {
            if (!ReserveExact(head + length))
                return SV_ERR_MEMORY;
            block = m_buffer.Data();
            dst = block + head;
            AnnexBToMp4Into(frame.frame_pointer, frame.frame_size, dst, m_buffer.Capacity() - head,
                            &frame.start_codes);
        }
        if (head + length > kMaxBuffer)
            return SV_ERR_MEMORY;
    } else {
        std::memcpy(dst, frame.frame_pointer, frame.frame_size);
    }
    if (length == 0)
        return SV_OK;  // no NAL unit in the frame
    const uint32_t size = static_cast<uint32_t>(length);

    SampleInfo sample;
    sample.data = dst;
    sample.size = size;
    sample.subType = frame.frame_sub_type;
    sample.frameRate = VideoFrameRate(frame);
    sample.offset = m_written + head;
    sample.compositionOffset = frame.composition_offset > 0 ? static_cast<uint32_t>(frame.composition_offset) : 0;
    sample.presentationMs = frame.timestamp;
    if (!m_moov->AddSample(kTrackVideo, &sample))
        return SV_ERR_MEMORY;
    m_mdat->AddSample(size);
    if (head) {
        WriteBE32(block, size + kNoSeekHeader);
        std::memcpy(block + 4, "mdat", 4);
    }
    m_written += Emit(block, head + size, m_written);
    return SV_OK;
}

void CMp4Packet::SelectAudioTrack(const SVFrameInfo& frame, unsigned channel)
{
    m_moov->SelectAudioTrack(static_cast<int>(channel));
    if (m_moov->IsAudioTrackReady())
        return;
    // An audio track needs its sample rate: it is the track's timescale.
    if (frame.samplespersec <= 0)
        return;
    AudioTrackInfo info;
    info.encodeType = frame.encodetype;
    info.channels = NonNegative(frame.channels);
    info.bitsPerSample = NonNegative(frame.bitspersample);
    info.sampleRate = static_cast<uint32_t>(frame.samplespersec);
    info.primingSamples = NonNegative(frame.priming_samples);
    m_moov->Init(kTrackAudio, &info);
}

int CMp4Packet::InputAudio(const SVFrameInfo& frame)
{
    if (!Started())
        return SV_ERR_PARAM;
    m_buffer.Clear();
    if (!kCodecs.Takes(SV_FRAME_AUDIO, frame.encodetype))
        return SV_ERR_UNSUPPORTED;
    // Audio is written only once the video track exists.
    if (!m_videoReady)
        return SV_OK;
    if (!m_audioReady) {
        if (!m_moov->AllocAudioTracks(frame.matotalchannels))
            return SV_OK;
        m_audioReady = true;
    }
    unsigned channel = frame.macurchannel;
    // A channel beyond the tracks made names no track: its bytes have no place.
    if (channel >= m_moov->AudioTrackCount())
        return SV_OK;
    // With two channels the first track never stays empty.
    if (frame.matotalchannels == 2 && channel != 0)
        SelectAudioTrack(frame, 0);
    SelectAudioTrack(frame, channel);
    // A track holds one codec: its sample entry describes every sample.
    if (!m_moov->IsAudioTrackReady() || m_moov->AudioTrackCodec() != frame.encodetype)
        return SV_OK;
    if (frame.frame_size > 0x7FFFFFFFu)
        return SV_ERR_PARAM;

    const uint8_t* p = frame.frame_pointer;
    int left = static_cast<int>(frame.frame_size);
    // The frame's time is its first piece's.
    int64_t presentationMs = frame.timestamp;
    while (left > 0) {
        const uint8_t* piece = nullptr;
        int pieceLength = 0;
        int used = SplitAudioFrame(p, left, frame.encodetype, &piece, &pieceLength);
        if (used <= 0)
            break;
        if (piece && pieceLength > 0) {
            int result = WritePiece(kTrackAudio, frame.frame_sub_type, piece, static_cast<uint32_t>(pieceLength),
                                    presentationMs);
            if (result != SV_OK)
                return result;
            presentationMs = -1;
        }
        used = std::min(used, left);
        p += used;
        left -= used;
    }
    if (presentationMs < 0)
        m_moov->NoteAudioPadding(NonNegative(frame.padding_samples));
    return SV_OK;
}

int CMp4Packet::InputExtension(const SVFrameInfo& frame)
{
    if (!Started())
        return SV_ERR_PARAM;
    m_buffer.Clear();
    if (m_videoReady && !m_extReady) {
        ExtensionTrackInfo info;
        m_moov->Init(kTrackExtension, &info);
        m_extReady = true;
    }
    if (!m_extReady)
        return SV_OK;
    return WritePiece(kTrackExtension, frame.frame_sub_type, frame.frame_pointer, frame.frame_size);
}

int CMp4Packet::WritePiece(int trackType, int32_t subType, const uint8_t* data, uint32_t size, int64_t presentationMs)
{
    const uint32_t head = NoSeek() ? kNoSeekHeader : 0;
    m_buffer.Clear();
    // Room first, so that a sample in the tables always reaches the output:
    // lent by the receiver, else the work buffer's.
    uint8_t* area = OutputArea(uint64_t(head) + size);
    if (!area && !EnsureRoom(uint64_t(head) + size))
        return SV_ERR_MEMORY;
    SampleInfo sample;
    sample.data = data;
    sample.size = size;
    sample.subType = subType;
    sample.offset = m_written + head;
    sample.presentationMs = presentationMs;
    if (!m_moov->AddSample(trackType, &sample))
        return SV_ERR_MEMORY;
    // The track may have moved past a header it does not store (ADTS).
    m_mdat->AddSample(sample.size);
    uint8_t box[kNoSeekHeader] = {};
    if (head) {
        WriteBE32(box, sample.size + kNoSeekHeader);
        std::memcpy(box + 4, "mdat", 4);
    }
    if (area) {
        std::memcpy(area, box, head);
        std::memcpy(area + head, sample.data, sample.size);
        m_written += Emit(area, head + sample.size, m_written);
        return SV_OK;
    }
    m_buffer.Append(box, head);
    m_buffer.Append(sample.data, sample.size);
    EmitBufferAtEnd();
    return SV_OK;
}

bool CMp4Packet::WriteMoov()
{
    m_buffer.Clear();
    uint32_t size = m_moov->UpdateSize();
    // One allocation of the exact size: a long recording's index is large.
    if ((!m_buffer.Data() || m_buffer.Capacity() < size) && m_buffer.Allocate(size) != SV_OK)
        return false;
    return m_moov->Write(&m_buffer) == size;
}

int CMp4Packet::CreateTailer(void*, void*)
{
    CSVAutoMutexLock lock(m_mutex);
    if (!m_moov || !m_free || !m_headerWritten)
        return SV_ERR_PARAM;
    if (!NoSeek() && !m_mdat)
        return SV_ERR_PARAM;
    if (!WriteMoov())
        return SV_ERR_MEMORY;
    const uint64_t moovSize = m_buffer.Length();
    const uint64_t freeSize = m_free->GetSize();
    if (moovSize + 8 > freeSize) {
        // Does not fit in front: after the media data.
        m_moovOffset = m_written;
        EmitBufferAtEnd();
    } else {
        // The reserved space is filled exactly by a shorter free box and the
        // moov box; its zeros went out with the file head.
        m_moovOffset = m_freeOffset + (freeSize - moovSize);
        Emit(m_buffer.Data(), m_buffer.Length(), m_moovOffset);
        m_buffer.Clear();
        m_free->SetContentSize(static_cast<uint32_t>(freeSize - moovSize - 8));
        if (m_free->WriteHeader(m_buffer) != 8)
            return SV_ERR_MEMORY;
        Emit(m_buffer.Data(), m_buffer.Length(), m_freeOffset);
        m_buffer.Clear();
    }
    if (!NoSeek()) {
        if (m_mdat->Write(&m_buffer) != m_mdat->HeaderLength())
            return SV_ERR_MEMORY;
        Emit(m_buffer.Data(), m_buffer.Length(), m_mdatOffset);
        m_buffer.Clear();
    }
    return SV_OK;
}

int CMp4Packet::GetIndex(SVOutputData* out)
{
    CSVAutoMutexLock lock(m_mutex);
    if (!out || !m_moov)
        return 0;
    if (!WriteMoov())
        return 0;
    out->data = m_buffer.Data();
    out->length = m_buffer.Length();
    out->offset_type = SV_OFFSET_BEGIN;
    out->offset32 = static_cast<uint32_t>(m_written);
    return static_cast<int>(m_buffer.Length());
}

}  // namespace Sorvane
}  // namespace Tavemo
