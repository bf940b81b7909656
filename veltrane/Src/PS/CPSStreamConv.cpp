#include "PS/CPSStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"
#include "VTLog.h"

namespace Tavemo {
namespace Veltrane {

namespace {

struct PsKindRow {
    int32_t target;
    int32_t kind;
};

const PsKindRow kPsKinds[] = {
    {ConvTargetPS, SV_PACKAGE_PS},           {ConvTargetGDPS, SV_PACKAGE_GDPS},
    {ConvTargetGaysPS, SV_PACKAGE_GAYSPS},   {ConvTargetQXPSFile, SV_PACKAGE_QXPS},
    {ConvTargetQXPSStream, SV_PACKAGE_QXPS}, {ConvTargetCdjfPS, SV_PACKAGE_CDJFPS},
};

int32_t PsKindOf(int targetType)
{
    for (const PsKindRow& row : kPsKinds)
        if (row.target == targetType)
            return row.kind;
    return -1;
}



// A sequence that moves on by more than one marks a discontinuity; a jump
// backwards does not.
bool SequenceGap(int64_t& previous, int32_t current)
{
    const bool gap = previous != 0 && int64_t(current) - previous > 1;
    previous = current;
    return gap;
}

}  // namespace

CPSStreamConv::CPSStreamConv(int targetType)
    : CStreamConvBase(targetType, PsKindOf(targetType), true), m_debugCopy("ps-output.ps")
{
    if (PsKindOf(targetType) < 0)
        VT_LOG_OBJ(Baskel::LOG_WARN, this, "PS type(%d) not support.\n", targetType);
}

int CPSStreamConv::HeaderCall()
{
    BeginCall();
    const int r = SV_CreateHeader(m_packager, nullptr);
    return EndCall(r) == 0 ? 0 : -1;
}

int CPSStreamConv::SetOutput(const char* path, int mode)
{
    if (!path || !m_packager)
        return -1;
    if (mode == 1 && !OpenOwnFile(path))
        return -1;
    return HeaderCall();
}

int CPSStreamConv::SetOutput(const ConvHandleEntry* entry, int mode)
{
    if (!entry || !m_packager)
        return -1;
    if (mode == 0) {
        m_dataCallback = entry->dataCallback;
        m_frameDataCallback = entry->frameDataCallback;
        m_user = entry->user;
    } else if (mode == 2) {
        m_offsetCallback = entry->offsetDataCallback;
        m_frameDataCallback = entry->frameDataCallback;
        m_user = entry->user;
    }
    return HeaderCall();
}

int CPSStreamConv::SetOutputCallback(OffsetDataCallback callback, void* user)
{
    if (!callback)
        return -1;
    m_offsetCallback = callback;
    m_user = user;
    return 0;
}

int CPSStreamConv::Finish()
{
    return FinishOwnFile();
}

void CPSStreamConv::DrainAudio()
{
    DrainTranscoder(m_transcoder, [this](Lindqual::LQFrameInfo frame, const TranscodeOutput& output) {
        SVFrameInfo prepared = NewFrameInfo();
        prepared.frame_type = SV_FRAME_AUDIO;
        SendTranscoded(frame, prepared, output, 0, false, 0, 0, 0, 0);
    });
}

void CPSStreamConv::SetParam(const char* name, int64_t value)
{
    if (!name)
        return;
    if (std::strcmp(name, "target_bitrate") == 0)
        m_targetBitRate = static_cast<int32_t>(value);
    else if (std::strcmp(name, "write_enable") == 0)
        m_debugCopy.setEnabled(value == 1);
    else
        m_transcoder.SetParam(name, value);
}

int CPSStreamConv::StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame)
{
    if (!frame)
        return 0;
    // The object mode has no packager here: its audio is re-encoded into
    // the caller's buffer and packaged by the pipeline.
    if (m_targetType == ConvTargetPSObject)
        return ReencodeObjectAudio(m_transcoder, *frame, outBuffer, outLength);
    BeginCall();
    if (frame->frameType == Media::kFrameVideo)
        return EndCall(ConvertVideo(*frame));
    if (frame->frameType == Media::kFrameAudio)
        return EndCall(ConvertAudio(*frame));
    return EndCall(0);
}

int CPSStreamConv::ConvertVideo(Lindqual::LQFrameInfo& frame)
{
    SVFrameInfo f = NewFrameInfo();
    MapVideoFrame(frame, f);
    f.timestamp = static_cast<uint32_t>(frame.timestamp);
    f.sequence = static_cast<uint32_t>(frame.sequence);
    f.time = FrameLocalTime(frame);
    if (SequenceGap(m_previousVideoSequence, frame.sequence))
        f.status = 1;
    return SV_InputFrame(m_packager, &f) == 0 ? 0 : -1;
}

int CPSStreamConv::SendOne(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool withSequence)
{
    SVFrameInfo f = prepared;
    f.frame_pointer = frame.body;
    f.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
    f.encodetype = frame.encodeType;
    f.samplespersec = frame.samplespersec;
    f.timestamp = static_cast<uint32_t>(frame.timestamp);
    f.channels = frame.channels;
    f.bitspersample = frame.bitspersample;
    if (withSequence)
        f.sequence = static_cast<uint32_t>(frame.sequence);
    return SV_InputFrame(m_packager, &f);
}

int CPSStreamConv::SendTranscoded(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared,
                                  const TranscodeOutput& output, int transcoderResult, bool arrivingFields,
                                  int32_t channels, int32_t bits, int32_t timestamp, int32_t rate)
{
    const int count = output.frameCount < 0 ? 0 : (output.frameCount > 100 ? 100 : output.frameCount);
    if (count == 0)
        return transcoderResult;
    int64_t sent = 0;
    int result = transcoderResult;
    for (int i = 0; i < count; ++i) {
        const int32_t length = output.frameLengths[i];
        if (length <= 0 || sent + length > frame.bodyLength)
            break;
        SVFrameInfo f = prepared;
        f.frame_pointer = frame.body + sent;
        f.frame_size = static_cast<uint32_t>(length);
        f.encodetype = frame.encodeType;
        if (arrivingFields) {
            // The gays and cdjf variants describe each frame with what arrived.
            f.samplespersec = rate;
            f.channels = channels;
            f.bitspersample = bits;
            f.timestamp = static_cast<uint32_t>(timestamp);
        } else {
            f.samplespersec = frame.samplespersec;
            f.channels = frame.channels;
            f.bitspersample = frame.bitspersample;
            f.matotalchannels = frame.matotalchannels;
            f.macurchannel = frame.macurchannel;
        }
        result = SV_InputFrame(m_packager, &f);
        sent += length;
    }
    frame.bodyLength = static_cast<int32_t>(sent);
    return result;
}

void CPSStreamConv::SetG711Settings()
{
    m_transcoder.SetParam("audio_encode_G711A", 1);
    m_transcoder.SetParam("audio_frequency", 8000);
    m_transcoder.SetParam("audio_channels", 1);
    m_transcoder.SetParam("audio_depth", 16);
    m_transcoder.SetParam("audio_offset", 2);
    m_transcoder.SetParam("audio_bitrate", 64000);
}

// PCM is encoded to G.711 A-law, G.711 at 8000 Hz stays as it is, G.711 at
// another rate is decoded and encoded again; 4 when that fails.
int CPSStreamConv::PrepareG711(Lindqual::LQFrameInfo& frame, TranscodeOutput& output, bool& unchanged)
{
    unchanged = false;
    if (!IsPcm(frame.encodeType) && frame.samplespersec == 8000) {
        unchanged = true;
        return 0;
    }
    SetG711Settings();
    const int r = IsPcm(frame.encodeType) ? m_transcoder.EncodePcm(&frame, &output)
                                          : m_transcoder.Transcode(&frame, &output);
    if (r != 0)
        return 4;
    frame.samplespersec = 8000;
    return 0;
}

int CPSStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (frame.samplespersec == 0 || frame.channels < 1)
        return 4;
    if (!AcceptAudioChannel(frame))
        return 0;
    SVFrameInfo prepared = NewFrameInfo();
    prepared.frame_type = SV_FRAME_AUDIO;
    if (SequenceGap(m_previousAudioSequence, frame.sequence))
        prepared.status = 1;

    const int32_t code = frame.encodeType;
    const int32_t channels = frame.channels;
    const int32_t bits = frame.bitspersample;
    const int32_t timestamp = frame.timestamp;
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);

    switch (m_targetType) {
    case ConvTargetPS:
    case ConvTargetQXPSFile:
    case ConvTargetQXPSStream: {
        if (code == kAac || code == kMp2)
            return SendOne(frame, prepared, true);
        m_transcoder.SetParam("audio_encode_mp2", 1);
        const int t = IsPcm(code) ? m_transcoder.EncodePcm(&frame, &output) : m_transcoder.Transcode(&frame, &output);
        return SendTranscoded(frame, prepared, output, t, false, 0, 0, 0, 0);
    }
    case ConvTargetGaysPS: {
        if (code == kG711A || IsPcm(code)) {
            bool unchanged = false;
            if (PrepareG711(frame, output, unchanged) != 0)
                return 4;
            if (unchanged)
                return SendOne(frame, prepared, false);
            return SendTranscoded(frame, prepared, output, 0, true, channels, bits, timestamp, 8000);
        }
        if (code == 25 || code == 8)
            return SendOne(frame, prepared, false);
        SetG711Settings();
        const int t = m_transcoder.Transcode(&frame, &output);
        return SendTranscoded(frame, prepared, output, t, true, channels, bits, timestamp, frame.samplespersec);
    }
    case ConvTargetGDPS:
        return SendOne(frame, prepared, false);
    case ConvTargetCdjfPS: {
        if (code == kG711A || code == kG711U || code == kPcm16) {
            bool unchanged = false;
            if (PrepareG711(frame, output, unchanged) != 0)
                return 4;
            if (unchanged)
                return SendOne(frame, prepared, false);
            return SendTranscoded(frame, prepared, output, 0, true, channels, bits, timestamp, 8000);
        }
        if (code == kAac || code == kMp2)
            return SendOne(frame, prepared, false);
        return 2;
    }
    default:
        return 0;
    }
}

void CPSStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo* info)
{
    if (m_frameDataCallback) {
        ConvFrameRecord record;
        FillConvFrameRecord(info, false, record);
        m_frameDataCallback(&record, block.data, static_cast<int>(block.length), m_user);
    } else if (m_dataCallback) {
        m_dataCallback(block.data, static_cast<int>(block.length), m_user);
    } else if (m_offsetCallback) {
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
    } else if (m_file.isOpen()) {
        WriteOwnFile(block);
    }
    m_debugCopy.append(block.data, block.length);
}

}  // namespace Veltrane
}  // namespace Tavemo

