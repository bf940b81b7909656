#include "CMpegStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"

namespace Tavemo {
namespace Veltrane {

CMpegStreamConv::CMpegStreamConv(int targetType, int32_t kind, const Setup& setup)
    : CStreamConvBase(targetType, kind, true), m_debugCopy(setup.debugName), m_objectTarget(setup.objectTarget),
      m_fileBeforeOffset(setup.fileBeforeOffset)
{
}

int CMpegStreamConv::StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame)
{
    if (!frame)
        return 0;
    if (m_targetType == m_objectTarget)
        return ReencodeObjectAudio(m_transcoder, *frame, outBuffer, outLength);
    return ConvertFrame(*frame);
}

int CMpegStreamConv::SetOutputCallback(OffsetDataCallback callback, void* user)
{
    if (!callback)
        return -1;
    m_offsetCallback = callback;
    m_user = user;
    return 0;
}

void CMpegStreamConv::SetParam(const char* name, int64_t value)
{
    if (!name)
        return;
    if (std::strcmp(name, "write_enable") == 0)
        m_debugCopy.setEnabled(value == 1);
    else
        m_transcoder.SetParam(name, value);
}

void CMpegStreamConv::TakeEntrySinks(const ConvHandleEntry* entry, int mode)
{
    if (mode == 0) {
        m_dataCallback = entry->dataCallback;
        m_frameDataCallback = entry->frameDataCallback;
        m_user = entry->user;
    } else if (mode == 2) {
        m_offsetCallback = entry->offsetDataCallback;
        m_frameDataCallback = entry->frameDataCallback;
        m_user = entry->user;
    }
}

int CMpegStreamConv::ConvertAudioFrame(Lindqual::LQFrameInfo& frame)
{
    if (frame.samplespersec == 0 || frame.channels < 1)
        return 4;
    if (!AcceptAudioChannel(frame))
        return kConvOtherAudioTrack;
    SVFrameInfo prepared = NewFrameInfo();
    prepared.frame_type = SV_FRAME_AUDIO;
    return ConvertAudio(frame, prepared);
}

int CMpegStreamConv::CarryOrLayer2(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared)
{
    const int32_t code = frame.encodeType;
    if (code == kAac || code == kMp2)
        return SendAudio(frame, prepared, true);
    if (IsMp3(code, frame.body, frame.bodyLength)) {
        Lindqual::LQFrameInfo carried = frame;
        carried.encodeType = kMp2;
        return SendAudio(carried, prepared, true);
    }
    m_transcoder.SetParam("audio_encode_mp2", 1);
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    const int t = IsPcm(code) ? m_transcoder.EncodePcm(&frame, &output) : m_transcoder.Transcode(&frame, &output);
    return SendTranscoded(frame, prepared, output, t, nullptr);
}

int CMpegStreamConv::SendTranscoded(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared,
                                    const TranscodeOutput& output, int transcoderResult,
                                    const ArrivingFields* arriving)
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
        if (arriving) {
            f.samplespersec = arriving->rate;
            f.channels = arriving->channels;
            f.bitspersample = arriving->bits;
            f.timestamp = static_cast<uint32_t>(arriving->timestamp);
        } else {
            f.samplespersec = frame.samplespersec;
            f.channels = frame.channels;
            f.bitspersample = frame.bitspersample;
            f.matotalchannels = frame.matotalchannels;
            f.macurchannel = frame.macurchannel;
            // Re-encoded audio keeps the source's time (the vendor target
            // 26 stamps nothing).
            if (m_targetType != ConvTargetTzdzTS)
                f.timestamp = static_cast<uint32_t>(m_transcoder.FrameTime(i));
        }
        result = Deliver(f);
        sent += length;
    }
    frame.bodyLength = static_cast<int32_t>(sent);
    return result;
}

void CMpegStreamConv::DrainHeldAudio()
{
    DrainTranscoder(m_transcoder, [this](Lindqual::LQFrameInfo frame, const TranscodeOutput& output) {
        SVFrameInfo prepared = NewFrameInfo();
        prepared.frame_type = SV_FRAME_AUDIO;
        SendTranscoded(frame, prepared, output, 0, nullptr);
    });
}

void CMpegStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo* info)
{
    const bool toFile = m_file.isOpen() && (m_fileBeforeOffset || !m_offsetCallback);
    if (m_frameDataCallback) {
        ConvFrameRecord record;
        FillConvFrameRecord(info, false, record);
        m_frameDataCallback(&record, block.data, static_cast<int>(block.length), m_user);
    } else if (m_dataCallback) {
        m_dataCallback(block.data, static_cast<int>(block.length), m_user);
    } else if (toFile) {
        WriteOwnFile(block);
    } else if (m_offsetCallback) {
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
    }
    m_debugCopy.append(block.data, block.length);
}

}  // namespace Veltrane
}  // namespace Tavemo
