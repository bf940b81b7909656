#include "CMpegStreamConv.h"

#include <cstring>
#include <new>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"
#include "ConvTargets.h"
#include "VTLog.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// How long the first frames of one kind wait for the first of the other.
constexpr size_t kHoldFrames = 50;
constexpr int64_t kHoldMilliseconds = 2000;
// (In bytes less than one picture of a high-rate camera: such a picture is
// packed as it comes, not copied to wait, and never waits beside the next
// one; a second of ordinary video, whose other kind comes within half a
// second, still fits.)
constexpr size_t kHoldBytes = 2u << 20;
// Sound that starts ahead of pictures nothing announced waits longer for the
// first key picture, so that the first tables list both: a recorder's
// capture that starts inside a group of pictures reaches its first key
// picture only after the group's others (groups of up to 8 s are common).
// Sound is small: ten seconds of it fit in the bytes of the short window.
constexpr size_t kStartHoldFrames = 2048;
constexpr int64_t kStartHoldMilliseconds = 10000;

// Pictures wait for re-encoded sound at most this far ahead of it (the
// encoder holds up to a frame of layer II, 144 ms at 8 kHz, and the source's
// chunk), and at most these frames and bytes.
constexpr uint32_t kEncoderLeadMs = 1000;
constexpr size_t kMostWaitingPictures = 256;
constexpr size_t kMostWaitingBytes = 8u << 20;

// The decoding time of a frame in milliseconds: a picture shown later than
// it is decoded carries the difference as its composition offset.
uint32_t DecodingTime(const SVFrameInfo& frame)
{
    if (frame.composition_offset <= 0 || frame.timestamp < static_cast<uint32_t>(frame.composition_offset))
        return frame.timestamp;
    return frame.timestamp - static_cast<uint32_t>(frame.composition_offset);
}

// a comes after b on a millisecond clock that wraps at 2^32.
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

CMpegStreamConv::CMpegStreamConv(int targetType, const Setup& setup)
    : CStreamConvBase(targetType, PackageKindOf(targetType), true), m_debugCopy(setup.debugName),
      m_fileBeforeOffset(setup.fileBeforeOffset)
{
}

int CMpegStreamConv::StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame)
{
    if (!frame)
        return 0;
    if (TargetHas(m_targetType, kObjectPipeline))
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

unsigned CMpegStreamConv::AnnounceStreams(const Lindqual::LQAnnouncedStreams& streams)
{
    if (!m_packager || !TargetHas(m_targetType, kDeclaresAnnounced))
        return 0;
    const SVHeaderInfo info =
        StreamsHeader(streams.videoPresent ? streams.videoEncodeType : 0,
                      streams.audioPresent ? AnnouncedAudioCode(streams) : 0);
    m_announced = info;
    m_announcedPending = info.video_present || info.audio_present;
    return (info.video_present ? kDeclaresVideo : 0u) | (info.audio_present ? kDeclaresAudio : 0u);
}

SVHeaderInfo CMpegStreamConv::StreamsHeader(int32_t videoCode, int32_t audioCode)
{
    SVHeaderInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.ts_timestamp_base = -1;
    info.video_present = videoCode != 0;
    info.video_encodetype = videoCode;
    info.audio_present = audioCode != 0;
    info.audio_encodetype = audioCode;
    return info;
}

CMpegStreamConv::AudioRoad CMpegStreamConv::AudioRoadOf(int32_t code)
{
    if (code == kAac || code == kMp2)
        return AudioRoad::Carried;
    if (code == kMp3Alt)
        return AudioRoad::CarriedAsLayer2;
    // Some recorders label other narrowband codecs with the layer III code.
    if (code == kMp3)
        return AudioRoad::Layer3IfItsFramesAre;
    if (IsPcm(code))
        return AudioRoad::EncodedToLayer2;
    if (CAudioTranscoder::Decodes(code))
        return AudioRoad::DecodedToLayer2;
    return AudioRoad::None;
}

int32_t CMpegStreamConv::AnnouncedAudioCode(const Lindqual::LQAnnouncedStreams& streams) const
{
    switch (AudioRoadOf(streams.audioEncodeType)) {
    case AudioRoad::Carried:
        return streams.audioEncodeType;
    case AudioRoad::CarriedAsLayer2:
    case AudioRoad::EncodedToLayer2:
    case AudioRoad::DecodedToLayer2:
        return kMp2;
    case AudioRoad::Layer3IfItsFramesAre:  // known from the first frame only
    case AudioRoad::None:
        break;
    }
    return 0;
}

void CMpegStreamConv::TakeEntrySinks(const ConvHandleEntry* entry, int mode)
{
    if (mode == 0) {
        m_dataCallback = entry->dataCallback;
        m_frameDataCallback = entry->frameDataCallback;
        m_outputArea = entry->outputArea;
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
        return ConvErrorInput;
    if (!AcceptAudioChannel(frame))
        return kConvOtherAudioTrack;
    SVFrameInfo prepared = NewFrameInfo();
    prepared.frame_type = SV_FRAME_AUDIO;
    // The transcoder may leave its own code in the frame.
    Lindqual::LQAnnouncedStreams arrived{};
    arrived.audioPresent = 1;
    arrived.audioEncodeType = frame.encodeType;
    arrived.audioSamplesPerSec = frame.samplespersec;
    arrived.audioChannels = frame.channels;
    const int result = ConvertAudio(frame, prepared);
    if (result != 0 && AnnouncedAudioCode(arrived) == 0)
        ForgetAnnouncedAudio();
    return result;
}

void CMpegStreamConv::ForgetAnnouncedAudio()
{
    if (!m_announcedPending || !m_announced.audio_present)
        return;
    for (const HeldFrame& f : m_held)
        if (f.info.frame_type == SV_FRAME_AUDIO)
            return;
    m_announced.audio_present = 0;
    m_announced.audio_encodetype = 0;
    m_announcedPending = m_announced.video_present != 0;
}

int CMpegStreamConv::CarryOrLayer2(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared)
{
    AudioRoad road = AudioRoadOf(frame.encodeType);
    if (road == AudioRoad::Layer3IfItsFramesAre)
        road = IsMp3(frame.encodeType, frame.body, frame.bodyLength) ? AudioRoad::CarriedAsLayer2 : AudioRoad::None;
    if (road == AudioRoad::Carried)
        return SendAudio(frame, prepared, true);
    if (road == AudioRoad::CarriedAsLayer2) {
        Lindqual::LQFrameInfo carried = frame;
        carried.encodeType = kMp2;
        return SendAudio(carried, prepared, true);
    }
    // The transcoder answers the audio that no road takes as not converted.
    if (!m_encoding && road != AudioRoad::None) {
        // The encoder's first frame starts with this one.
        m_encoding = true;
        m_soundDone = static_cast<uint32_t>(frame.timestamp);
    }
    m_transcoder.SetParam("audio_encode_mp2", 1);
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    const int t = road == AudioRoad::EncodedToLayer2 ? m_transcoder.EncodePcm(&frame, &output)
                                                     : m_transcoder.Transcode(&frame, &output);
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
            // Re-encoded audio keeps the source's time (on the targets that
            // stamp times).
            if (!TargetHas(m_targetType, kStampsNoTimes))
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

int CMpegStreamConv::ToPackager(const SVFrameInfo& frame)
{
    if (!m_encoding)
        return SV_InputFrame(m_packager, &frame);
    if (frame.frame_type != SV_FRAME_VIDEO) {
        const int result = SV_InputFrame(m_packager, &frame);
        Codec::MpegAudioHeader h;
        if (frame.frame_pointer && Codec::ReadMpegAudioHeader(frame.frame_pointer, frame.frame_size, &h) &&
            h.sampleRate > 0) {
            const uint32_t end = DecodingTime(frame) + static_cast<uint32_t>(h.samplesPerFrame * 1000 / h.sampleRate);
            if (Later(end, m_soundDone))
                m_soundDone = end;
        }
        ReleaseWaiting(false);
        return result;
    }
    if ((m_waiting.empty() && !Later(DecodingTime(frame), m_soundDone)) || !WriterTakesVideo(frame.encodetype))
        return SV_InputFrame(m_packager, &frame);
    try {
        HeldFrame waiting{frame, std::vector<uint8_t>(frame.frame_pointer, frame.frame_pointer + frame.frame_size)};
        m_waitingBytes += waiting.bytes.size();
        m_waiting.push_back(std::move(waiting));
    } catch (const std::bad_alloc&) {
        ReleaseWaiting(true);
        return SV_InputFrame(m_packager, &frame);
    }
    ReleaseWaiting(false);
    return 0;
}

void CMpegStreamConv::ReleaseWaiting(bool all)
{
    while (!m_waiting.empty()) {
        const bool soundBehind = Later(DecodingTime(m_waiting.back().info), m_soundDone + kEncoderLeadMs) ||
                                 m_waiting.size() > kMostWaitingPictures || m_waitingBytes > kMostWaitingBytes;
        const bool early = Later(DecodingTime(m_waiting.front().info), m_soundDone);
        if (!all && !soundBehind && early)
            break;
        HeldFrame& f = m_waiting.front();
        f.info.frame_pointer = f.bytes.data();
        if (SV_InputFrame(m_packager, &f.info) != 0) {
            VT_LOG_OBJ(Baskel::LOG_WARN, this, "a picture that waited for the sound was refused by the writer.\n");
            NoteWriterDropped(0);
        }
        m_waitingBytes -= f.bytes.size();
        m_waiting.pop_front();
    }
}

int CMpegStreamConv::HoldOrPack(const SVFrameInfo& frame, bool usable)
{
    usable = usable && frame.frame_pointer && frame.frame_size > 0;
    const bool firstKind = !m_held.empty() && m_held.front().info.frame_type == frame.frame_type;
    if (!m_holding || (!usable && !firstKind && !m_otherCame))
        return ToPackager(frame);
    if (!m_held.empty() && !firstKind && !m_otherCame) {
        BothKindsCame(m_held.front().info, frame);
        m_otherCame = true;
        m_otherTime = DecodingTime(frame);
    }
    // Only targets whose first tables declare what is coming wait for
    // pictures the source did not announce.
    const bool soundAwaitsPictures = TargetHas(m_targetType, kDeclaresAnnounced) && !m_announced.video_present &&
                                     (m_held.empty() ? frame.frame_type : m_held.front().info.frame_type) ==
                                         static_cast<int32_t>(SV_FRAME_AUDIO);
    const bool windowOver =
        m_held.size() >= (soundAwaitsPictures ? kStartHoldFrames : kHoldFrames) ||
        m_heldBytes + frame.frame_size > kHoldBytes ||
        (!m_held.empty() &&
         static_cast<int32_t>(frame.timestamp - m_held.front().info.timestamp) >
             (soundAwaitsPictures ? kStartHoldMilliseconds : kHoldMilliseconds));
    if (!windowOver) {
        try {
            HeldFrame held{frame, std::vector<uint8_t>(frame.frame_pointer, frame.frame_pointer + frame.frame_size)};
            m_heldBytes += held.bytes.size();
            m_held.push_back(std::move(held));
        } catch (const std::bad_alloc&) {
            ReleaseHeld();
            return ToPackager(frame);
        }
        // Once a frame of the first kind lies past the other kind's first
        // one, nothing earlier than that can come of either kind.
        bool past = false;
        for (const HeldFrame& f : m_held)
            past = past || (m_otherCame && f.info.frame_type == m_held.front().info.frame_type &&
                            Later(DecodingTime(f.info), m_otherTime));
        if (past)
            ReleaseHeld();
        return 0;
    }
    ReleaseHeld();
    return ToPackager(frame);
}

void CMpegStreamConv::BothKindsCame(const SVFrameInfo& first, const SVFrameInfo& other)
{
    // ReleaseHeld's order: by decoding time, in arrival order on a tie.
    const SVFrameInfo& leading = Later(DecodingTime(first), DecodingTime(other)) ? other : first;
    if (leading.frame_type != SV_FRAME_VIDEO)
        DeclareBoth(first, other);
}

void CMpegStreamConv::DeclareBoth(const SVFrameInfo& first, const SVFrameInfo& other)
{
    const SVFrameInfo& video = first.frame_type == SV_FRAME_VIDEO ? first : other;
    const SVFrameInfo& audio = first.frame_type == SV_FRAME_VIDEO ? other : first;
    SVHeaderInfo info = StreamsHeader(video.encodetype, audio.encodetype);
    info.frame_rate = static_cast<int32_t>(video.frame_rate);
    SV_CreateHeader(m_packager, &info);
}

void CMpegStreamConv::ReleaseHeld()
{
    // The first frames go without the other kind: the streams the source
    // announced are declared before them.
    if (m_announcedPending && !m_otherCame)
        SV_CreateHeader(m_packager, &m_announced);
    m_announcedPending = false;
    m_holding = false;
    std::vector<HeldFrame> held;
    held.swap(m_held);
    m_heldBytes = 0;
    // Each kind in its own order, the two merged by decoding time.
    std::vector<size_t> kinds[2];
    for (size_t i = 0; i < held.size(); ++i)
        kinds[held[i].info.frame_type == held.front().info.frame_type ? 0 : 1].push_back(i);
    // A kind whose held frames all carry one time (a source without a clock,
    // whose writer spaces the frames itself) says nothing of the order.
    bool timed = true;
    for (const std::vector<size_t>& kind : kinds)
        if (kind.size() > 1 && DecodingTime(held[kind.front()].info) == DecodingTime(held[kind.back()].info))
            timed = false;
    size_t next[2] = {0, 0};
    while (next[0] < kinds[0].size() || next[1] < kinds[1].size()) {
        int take = next[1] >= kinds[1].size() ? 0 : next[0] >= kinds[0].size() ? 1 : -1;
        if (take < 0 && !timed) {
            // Without times of their own the frames keep the order they came in.
            take = kinds[0][next[0]] < kinds[1][next[1]] ? 0 : 1;
        } else if (take < 0) {
            const SVFrameInfo& a = held[kinds[0][next[0]]].info;
            const SVFrameInfo& b = held[kinds[1][next[1]]].info;
            take = Later(DecodingTime(a), DecodingTime(b)) ? 1 : 0;
        }
        HeldFrame& f = held[kinds[take][next[take]++]];
        f.info.frame_pointer = f.bytes.data();
        if (ToPackager(f.info) != 0) {
            VT_LOG_OBJ(Baskel::LOG_WARN, this, "a held frame was refused by the writer.\n");
            NoteWriterDropped(f.info.frame_type == SV_FRAME_VIDEO ? 0 : 1);
        }
        // Its copy is no longer needed: what waited shrinks as it goes out.
        std::vector<uint8_t>().swap(f.bytes);
    }
}

uint8_t* CMpegStreamConv::LendOutputArea(uint32_t length)
{
    // Only a block that OnOutput hands to the sink that lends the memory.
    const bool toFile = m_file.isOpen() && (m_fileBeforeOffset || !m_offsetCallback);
    if (!m_outputArea || toFile || (!m_frameDataCallback && !m_dataCallback))
        return nullptr;
    return m_outputArea(length, m_user);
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
