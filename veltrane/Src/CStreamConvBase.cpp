/*
 * Creates the packager that a target converter feeds and brings its blocks back to that converter.
 * Static callbacks recover the object from the user value, count the block and hand it to the
 * virtual OnOutput, from where WriteOwnFile can put it into the own file. A file failure sets a
 * flag that lasts until the next BeginCall and that EndCall turns into the result 7. Sinks are set
 * before the header is created, and at the end held audio goes out before the closing structures.
 * Ahead of the packager, audio frames can be checked against the channel and AAC format fixed by
 * earlier ones.
 */
#include "CStreamConvBase.h"

#include "ConvAudioCodes.h"
#include "ConvHandleEntry.h"
#include "ConvTargets.h"
#include "StreamTypeCode.h"
#include "codec/AdtsHeader.h"
#include "codec/AudioFrames.h"

#include <cerrno>
#include <cstdlib>

namespace Tavemo {
namespace Veltrane {

namespace {

// The packagers' working buffers come from the C runtime's heap.
void* AllocProc(int32_t length) { return length > 0 ? std::malloc(static_cast<size_t>(length)) : nullptr; }
void FreeProc(void* memory) { std::free(memory); }

}  // namespace

CStreamConvBase::CStreamConvBase(int targetType, int32_t kind, bool withEx) : m_targetType(targetType)
{
    CreatePackager(kind, withEx);
}

void CStreamConvBase::TakeTimeOrigin(const Lindqual::LQFrameInfo& frame)
{
    if (m_timeOriginSet || (frame.frameType != Media::kFrameVideo && frame.frameType != Media::kFrameAudio))
        return;
    m_timeOriginSet = true;
    m_timeOrigin = frame.timestamp;
    // A first picture at 1000 ms with a composition offset of 80 gives the origin 920, so its
    // decoding time counts as zero. Offsets of zero or less leave the timestamp as the origin.
    if (frame.frameType == Media::kFrameVideo && frame.compositionOffset > 0)
        m_timeOrigin -= frame.compositionOffset;
}

bool CStreamConvBase::CreatePackager(int32_t kind, bool withEx)
{
    // The old packager goes first, even for a negative kind, so a false result leaves the
    // converter with none.
    if (m_packager) {
        SV_DestroyHandle(m_packager);
        m_packager = nullptr;
    }
    if (kind < 0)
        return false;
    SVCreateParam param{};
    param.size = sizeof param;
    param.user = this;
    param.alloc = &AllocProc;
    param.free = &FreeProc;
    param.output = &OutputProc;
    param.outputEx = withEx ? &OutputExProc : nullptr;
    m_packager = SV_CreateHandle(static_cast<SVPackageType>(kind), &param);
    if (m_packager)
        SV_SetOutputArea(m_packager, &OutputAreaProc, this);
    return m_packager != nullptr;
}

CStreamConvBase::~CStreamConvBase()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_packager)
        SV_DestroyHandle(m_packager);
}

int CStreamConvBase::SetOutputCallback(OffsetDataCallback callback, void* user)
{
    // A null callback leaves the earlier callback and its user value in place and is still
    // answered with 0.
    if (callback) {
        m_offsetCallback = callback;
        m_user = user;
    }
    return 0;
}

int CStreamConvBase::GetHeader(SVOutputData* index)
{
    if (!m_packager)
        return -1;
    return SV_GetIndex(m_packager, index);
}

int32_t CStreamConvBase::OutputProc(const SVOutputData* block, void* user)
{
    if (block && user) {
        auto* self = static_cast<CStreamConvBase*>(user);
        // Counted before OnOutput runs, whatever the sink does with the block; InputPicture
        // compares this count to see whether a picture produced output.
        ++self->m_blocksOut;
        self->OnOutput(*block, nullptr);
    }
    return 0;
}

uint8_t* CStreamConvBase::OutputAreaProc(uint32_t length, void* user)
{
    return user ? static_cast<CStreamConvBase*>(user)->LendOutputArea(length) : nullptr;
}

int32_t CStreamConvBase::OutputExProc(const SVOutputData* block, const SVOutputInfo* info, void* user)
{
    if (block && user) {
        auto* self = static_cast<CStreamConvBase*>(user);
        ++self->m_blocksOut;
        self->OnOutput(*block, info);
    }
    return 0;
}

int CStreamConvBase::InputPicture(const SVFrameInfo& frame)
{
    const uint64_t before = m_blocksOut;
    const int r = SV_InputFrame(m_packager, &frame);
    // If the count was 41 before the call and is 41 after it, the picture counts as dropped; at 42
    // it does not. A nonzero result is left to the caller and not counted here.
    if (r == 0 && m_blocksOut == before && !m_pictureMayWait)
        NoteWriterDropped(0);
    return r;
}

bool CStreamConvBase::OtherThanFirstCodec(int kind, int32_t track, int32_t codec) const
{
    // A lookup with find adds no entry, so asking about a track does not start it; only
    // StartedWith does.
    const auto first = m_firstCodecs.find(std::make_pair(kind, track));
    return first != m_firstCodecs.end() && first->second != codec;
}

void CStreamConvBase::WriteOwnFile(const SVOutputData& block)
{
    if (!block.data || block.length == 0)
        return;
    // After a failed seek the file position is not the block's, so writing would overwrite other
    // data.
    if (!m_file.seek(block.offset, static_cast<int>(block.offset_type))) {
        NoteFileFailure();
        return;
    }
    if (m_file.write(block.data, block.length) != static_cast<int64_t>(block.length))
        NoteFileFailure();
}

void CStreamConvBase::NoteFileFailure()
{
    m_writeFailed = true;
    // The first error number survives later failures and later calls, since BeginCall clears only
    // the flag. EIO stands in when the file reports no number, so a failure never shows as 0.
    if (m_outputErrno == 0)
        m_outputErrno = m_file.error() != 0 ? m_file.error() : EIO;
}

bool CStreamConvBase::CloseOwnFile()
{
    if (!m_file.isOpen() || m_file.close())
        return true;
    NoteFileFailure();
    return false;
}

bool CStreamConvBase::FlushOwnFile()
{
    if (!m_file.isOpen() || m_file.flush())
        return true;
    NoteFileFailure();
    return false;
}

bool CStreamConvBase::OpenOwnFile(const char* path)
{
    // The result can be ignored here because CloseOwnFile has already noted a failure for the
    // current call.
    CloseOwnFile();
    if (!m_file.open(path, CVTFile::ModeCreateReadWrite))
        return false;
    m_file.gatherWrites(m_gatherOwnFile);
    m_path = path;
    return true;
}

bool CStreamConvBase::AcceptAudioChannel(const Lindqual::LQFrameInfo& frame)
{
    return m_audioChoice.Accept(frame, frame.streamType == Lindqual::STREAM_TYPE_TS);
}

bool CStreamConvBase::KeepsAudioFormat(Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameAudio || frame.encodeType != Media::Audio::kAac || !frame.body)
        return true;
    // A negative length becomes 0, so the loop below does not run.
    const size_t length = frame.bodyLength > 0 ? size_t(frame.bodyLength) : 0;
    auto formatAt = [](const uint8_t* p) {
        return AudioFormat{Codec::AdtsSamplingIndexAt(p), Codec::AdtsChannelConfigAt(p)};
    };
    auto same = [](const AudioFormat& a, const AudioFormat& b) {
        return a.samplingIndex == b.samplingIndex && a.channelConfig == b.channelConfig;
    };
    for (size_t at = 0; at + Codec::kAdtsHeaderLength <= length;) {
        const uint8_t* p = frame.body + at;
        // A length below the header size counts as no frame; stepping by a length of 0 would keep
        // the loop in place forever.
        const uint32_t frameLength = Codec::IsAdtsSync(p) ? Codec::AdtsFrameLengthAt(p) : 0;
        // Bytes that begin no ADTS frame go on as they are; the writers pass
        // over them to the frames after them, which are looked at too.
        if (frameLength < Codec::kAdtsHeaderLength) {
            ++at;
            continue;
        }
        const AudioFormat format = formatAt(p);
        // emplace leaves an existing entry alone, so kept is the channel's first format; for a new
        // channel it is this frame's own and the comparison passes.
        const AudioFormat& kept = m_audioFormats.emplace(frame.macurchannel, format).first->second;
        if (!same(format, kept)) {
            if (at == 0)
                return false;
            // The payload goes on up to the first frame of the new format;
            // the frames from there are left out, and told to the caller. A
            // frame of the track's own format after them in the payload
            // shows that damage changed their headers: a camera that
            // switches its rate does not switch back within one payload.
            m_formatTail.frames = Codec::CountAdtsFrames(p, length - at, Codec::CutFrame::kCounted);
            m_formatTail.rate = static_cast<int32_t>(Codec::AacSampleRate(format.samplingIndex));
            m_formatTail.channels = static_cast<int32_t>(format.channelConfig);
            // Looks past the first differing frame for one in the kept format, and stops at the
            // first bytes that begin no frame.
            for (size_t next = at + frameLength; next + Codec::kAdtsHeaderLength <= length;) {
                const uint8_t* q = frame.body + next;
                const uint32_t nextLength = Codec::IsAdtsSync(q) ? Codec::AdtsFrameLengthAt(q) : 0;
                if (nextLength < Codec::kAdtsHeaderLength)
                    break;
                if (same(formatAt(q), kept)) {
                    m_formatTail.damaged = true;
                    break;
                }
                next += nextLength;
            }
            // With three frames of 400 bytes and a new format in the third, at is 800 and the
            // payload keeps its first two frames.
            frame.bodyLength = static_cast<int32_t>(at);
            // Runs after the cut, so it looks only at the part that goes on.
            m_formatTail.damagedInside = DamagedAdtsFramesIn(frame.encodeType, frame.body, frame.bodyLength);
            return true;
        }
        at += frameLength;
    }
    m_formatTail.damagedInside = DamagedAdtsFramesIn(frame.encodeType, frame.body, frame.bodyLength);
    return true;
}

int CStreamConvBase::StartOwnFile(const char* path)
{
    if (!m_packager)
        return -1;
    // The file is opened before the header is created, so that header blocks put out during that
    // call find it open.
    if (path && !OpenOwnFile(path))
        return -1;
    SV_CreateHeader(m_packager, nullptr);
    return 0;
}

int CStreamConvBase::StartEntryOutput(const ConvHandleEntry* entry)
{
    if (!m_packager)
        return -1;
    if (entry && TargetHas(m_targetType, kEntrySink)) {
        m_dataCallback = entry->dataCallback;
        m_user = entry->user;
    }
    SV_CreateHeader(m_packager, nullptr);
    return 0;
}

int CStreamConvBase::FinishOwnFile()
{
    BeginCall();
    if (m_packager) {
        // Drained sound still has to pass through the packager, so it comes before the closing
        // structures. The file is closed before EndCall, so a failed close also yields 7.
        DrainAudio();
        SV_CreateTailer(m_packager);
    }
    CloseOwnFile();
    return EndCall(0);
}

}  // namespace Veltrane
}  // namespace Tavemo
