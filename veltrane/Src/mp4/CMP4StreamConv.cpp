/*
 * Packages video and audio as MP4 or QuickTime and, in convert mode 1, begins a new file when a
 * key picture arrives in another format. SetOutput creates the packager and opens the file,
 * StreamConv feeds frames, and Finish drains the encoder and closes everything; a split is simply
 * Finish followed by SetOutput. Blocks return through OnOutput, which records a failed write in
 * m_shortWrite, and Result turns that flag into the answer 7 for the frame being converted.
 */
#include "mp4/CMP4StreamConv.h"

#include <cstdlib>
#include <cstring>

#include "Baskel3/PathName.h"
#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvTargets.h"
#include "VTLog.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// MPEG-4, H.264, MJPEG, MPEG-2, H.265 and the second H.264 code.
const int32_t kVideoCodes[] = {Media::Video::kMpeg4, Media::Video::kH264Alt2, Media::Video::kH264,
                               Media::Video::kMjpeg, Media::Video::kH265,    Media::Video::kMpeg2};

bool CarriesVideo(int32_t code)
{
    for (int32_t c : kVideoCodes)
        if (c == code)
            return true;
    return false;
}

}  // namespace

// The base gets -1 in place of a package kind; m_kind is kept so that SetOutput can create the
// packager, for the first file and again after each split.
CMP4StreamConv::CMP4StreamConv(int targetType)
    : CStreamConvBase(targetType, -1, false), m_kind(PackageKindOf(targetType))
{
    // Zero fields mean that no key picture has been seen yet. ChangesFormat skips them, so the
    // first key picture causes no split.
    std::memset(&m_lastKeyFrame, 0, sizeof m_lastKeyFrame);
    m_gatherOwnFile = true;
}

int CMP4StreamConv::SetOutput(const char* path, int value)
{
    if (!CreatePackager(m_kind, false))
        return -1;
    if (path) {
        // Only the first path sets the base name. Were it taken again at a split, the second one
        // would build on base_1 instead of base.
        if (!m_basePathSet) {
            // A dot in a folder's name starts no extension.
            m_basePath = Baskel::PathName::withoutExtension(path);
            m_extension = Baskel::PathName::extension(path);
            m_basePathSet = true;
        }
        // The file is opened before the header is created, since blocks that reach OnOutput
        // without a file or offset callback count as failed writes.
        if (!OpenOwnFile(path))
            return -1;
    }
    SVHeaderInfo header;
    std::memset(&header, 0, sizeof header);
    header.size = sizeof header;
    header.preheaderlen = value;
    // The first value is remembered because SplitFile reserves the same space in each later file.
    if (!m_reservedHeaderSet) {
        m_reservedHeader = value;
        m_reservedHeaderSet = true;
    }
    SV_CreateHeader(m_packager, &header);
    ++m_fileCount;
    return 0;
}

int CMP4StreamConv::SetOutput(const ConvHandleEntry*, int value)
{
    // The entry is not used. The cast picks the path overload, as a bare nullptr would fit both.
    return SetOutput(static_cast<const char*>(nullptr), value);
}

int CMP4StreamConv::SetStatusCallback(StatusCallback callback, void* user)
{
    // Null does not unregister: the earlier callback and its user value stay.
    if (callback) {
        m_statusCallback = callback;
        m_statusUser = user;
    }
    return 0;
}

int CMP4StreamConv::SetConvertMode(int64_t mode)
{
    m_convertMode = mode;
    return 0;
}

int CMP4StreamConv::SetConvertRateReset(int64_t flag)
{
    // Values other than 0 and 1 leave the setting as it was. With 1, a change of picture rate
    // alone no longer splits the file.
    if (flag == 0)
        m_rateReset = false;
    else if (flag == 1)
        m_rateReset = true;
    return 0;
}

int CMP4StreamConv::Finish()
{
    // The index goes out last: a disk that fills now leaves a file that no
    // player opens, so a failed write here fails the call as a frame's does.
    const bool earlier = m_shortWrite;
    // Cleared so that the answer covers this call only. If an earlier frame failed and closing
    // succeeds, Finish returns 0, but the flag is set again at the end.
    m_shortWrite = false;
    if (m_packager) {
        // Audio still held by the encoder has to go in before the tailer, which completes the
        // file.
        DrainTranscoder(m_transcoder, [this](const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output) {
            SendTranscodedFrames(m_packager, frame, output, 0, m_timeOrigin, &m_transcoder);
        });
        SV_CreateTailer(m_packager);
    }
    // Closed only after the tailer, whose blocks still need the open file.
    if (!CloseOwnFile())
        m_shortWrite = true;
    if (m_packager) {
        SV_DestroyHandle(m_packager);
        // With the pointer null, a second Finish skips the packager steps, and later pictures are
        // refused until SetOutput creates a new one.
        m_packager = nullptr;
    }
    const bool failed = m_shortWrite;
    m_shortWrite = earlier || failed;
    return failed ? 7 : 0;
}

void CMP4StreamConv::SetParam(const char* name, int64_t value)
{
    if (!name)
        return;
    // Both MP4 settings are cut to 32 bits; zero means not set.
    if (std::strcmp(name, "mp4_base_time") == 0)
        m_baseTime = static_cast<uint32_t>(value);
    else if (std::strcmp(name, "mp4_display_angle") == 0)
        m_displayAngle = static_cast<uint32_t>(value);
    else
        m_transcoder.SetParam(name, value);
}

int64_t CMP4StreamConv::GetParam(const char* name)
{
    if (name && std::strcmp(name, "filecount") == 0)
        return m_fileCount;
    return -1;
}

void CMP4StreamConv::ReportStatus(int status)
{
    if (m_statusCallback)
        m_statusCallback(status, m_statusUser);
}

int CMP4StreamConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame)
        return ConvErrorInput;
    // Each frame starts with a clean flag, so an earlier frame's write failure is not reported
    // again.
    m_shortWrite = false;
    // The origin must be known before conversion, because audio and video stamps are both taken
    // relative to it.
    TakeTimeOrigin(*frame);
    if (frame->frameType == Media::kFrameVideo)
        return ConvertVideo(*frame);
    if (frame->frameType == Media::kFrameAudio)
        return ConvertAudio(*frame);
    // Frames that are neither video nor audio are skipped and count as success.
    return 0;
}

// Compares with the last key picture, leaving out fields that are still zero there. From 1920x1080
// to 1280x720 answers true; from rate 25 to 30 does so only while m_rateReset is off.
bool CMP4StreamConv::ChangesFormat(const Lindqual::LQFrameInfo& frame) const
{
    const Lindqual::LQFrameInfo& last = m_lastKeyFrame;
    if (last.rate != 0 && !m_rateReset && frame.rate != last.rate)
        return true;
    if (last.encodeType != 0 && frame.encodeType != last.encodeType)
        return true;
    if ((last.width != 0 || last.height != 0) && (frame.width != last.width || frame.height != last.height))
        return true;
    return false;
}

int CMP4StreamConv::SplitFile()
{
    // A write failure while closing the old file stays in m_shortWrite, so the frame that caused
    // the split answers 7.
    Finish();
    // The next file describes its streams anew.
    ForgetFirstCodecs();
    // base_1.ext for the first split: the first SetOutput made the count 1.
    const std::string path = Baskel::PathName::numberedName(m_basePath + m_extension, m_fileCount);
    // Without a base path there is no file to name, and only the packager is renewed.
    return SetOutput(m_basePathSet ? path.c_str() : nullptr, m_reservedHeader);
}

int CMP4StreamConv::ConvertVideo(Lindqual::LQFrameInfo& frame)
{
    const bool key = IsKeyFrameSubType(frame.subType);
    // Splitting only at key pictures lets the new file begin with one that decodes on its own.
    if (m_convertMode == 1 && key && ChangesFormat(frame))
        SplitFile();
    if (!m_packager)
        return Result(ConvErrorShortWrite);
    SVFrameInfo f = NewFrameInfo();
    MapVideoFrame(frame, f);
    f.timestamp = SinceOrigin(frame.timestamp, m_timeOrigin);
    f.stamps_from_start = 1;
    if (key) {
        f.frame_sub_type = 0;
        // The start time is given once, to the first key picture, and not again after a split. A
        // nonzero mp4_base_time wins over the frame's own time.
        if (!m_baseTimeTaken) {
            m_baseTimeTaken = true;
            f.time = m_baseTime != 0 ? m_baseTime : FrameLocalTime(frame);
        }
        // Kept for ChangesFormat, which reads only the rate, codec and size from the copy.
        std::memcpy(&m_lastKeyFrame, &frame, sizeof m_lastKeyFrame);
    }
    // Checked on every frame: the packager must never see a code it cannot
    // describe, key frame or not.
    if (!CarriesVideo(frame.encodeType)) {
        ReportStatus(2);
        VT_LOG_OBJ(Baskel::LOG_WARN, this, "VideoEncodeType NoSupport, frameEncodeType: %d\n", frame.encodeType);
        return ConvErrorTarget;
    }
    // Set after the mapping so that the option overrides the frame's own angle.
    if (m_displayAngle != 0)
        f.rotationangle = m_displayAngle;
    // A split has already forgotten the first codec, so this refuses a codec change that did not
    // start a new file.
    if (OtherThanFirstCodec(0, 0, frame.encodeType))
        return Result(kConvCodecChanged);
    const int result = InputPicture(f);
    // The codec is fixed only once the packager has accepted a key picture; a refused one leaves
    // the choice open.
    if (result == 0 && key)
        StartedWith(0, 0, frame.encodeType);
    return Result(result);
}

int CMP4StreamConv::SendAudio(const Lindqual::LQFrameInfo& frame, const uint8_t* data, uint32_t length)
{
    if (!m_packager)
        return ConvErrorShortWrite;
    // Each audio track's sample entry describes one codec: frames of
    // another than its first (AAC, then MPEG audio on one PID) are refused
    // as such instead of vanishing in the writer.
    if (OtherThanFirstCodec(1, frame.macurchannel, frame.encodeType))
        return kConvCodecChanged;
    SVFrameInfo f = AudioFrameRecord(frame, data, length);
    f.timestamp = SinceOrigin(frame.timestamp, m_timeOrigin);
    f.stamps_from_start = 1;
    const int result = SV_InputFrame(m_packager, &f);
    if (result == 0)
        StartedWith(1, frame.macurchannel, frame.encodeType);
    return result;
}

int CMP4StreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (frame.samplespersec == 0 || frame.channels < 1)
        return ConvErrorInput;
    const int32_t code = frame.encodeType;
    const bool mp3 = IsMp3(code, frame.body, frame.bodyLength);
    if (!KeepsAudioFormat(frame))
        return kConvAudioFormatChanged;
    if (code == kAac || code == kMp2 || mp3 || (code == kG711A && frame.samplespersec == 8000)) {
        // A negative length becomes 0 instead of a huge unsigned number.
        const uint32_t length = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
        // The new label goes on a copy, so the caller's frame keeps its own codec code.
        Lindqual::LQFrameInfo carried = frame;
        if (mp3)
            carried.encodeType = kMp2;
        return Result(SendAudio(carried, frame.body, length));
    }
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    int result;
    if (code == kPcm8 || code == kPcm16) {
        result = m_transcoder.EncodePcm(&frame, &output);
    } else {
        // A-law gets here only at rates other than 8000 Hz, since the branch above carries the
        // rest.
        if (code == kG711A)
            SetG711Settings(m_transcoder, false);
        result = m_transcoder.Transcode(&frame, &output);
    }
    if (!m_packager)
        return Result(ConvErrorShortWrite);
    result = SendTranscodedFrames(m_packager, frame, output, result, m_timeOrigin, &m_transcoder);
    return Result(result);
}

void CMP4StreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    // The offset callback takes precedence: when it is set, nothing is written to the own file.
    if (m_offsetCallback) {
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
        return;
    }
    // Tested before the empty block check, so even an empty block fails when there is no sink.
    if (!m_file.isOpen()) {
        m_shortWrite = true;
        return;
    }
    if (!block.data || block.length == 0)
        return;
    // A seek writes out what the file buffers: it fails as a write does.
    if (!m_file.seek(block.offset, static_cast<int>(block.offset_type)) ||
        m_file.write(block.data, block.length) != static_cast<int64_t>(block.length)) {
        NoteFileFailure();
        m_shortWrite = true;
        ReportStatus(7);
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
