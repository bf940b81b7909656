/*
 * Writes frames as MVQ by two separate roads. StreamConv creates the header on its first frame,
 * fills one frame record from the parsed frame, with its time worked out by FrameTime and
 * SampleTime, and gives it to the converter's own packager; the bytes come back through OnOutput,
 * which picks the file or callback. StreamConvPacket uses the pipeline's packaging component
 * instead and answers through the packet callback, so header options, external time and fisheye
 * values play no part there. Sinks and header options must be set before the first frame, since
 * the header is made once.
 */
#include "MVQ/CMVQStreamConv.h"

#include <cstring>

#include "Baskel3/Error.h"
#include "ConvAudioCodes.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"
#include "ConvTargets.h"
#include "ObjectMode/ConvObjectPipeline.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// StreamConv compares a key frame's streamType with this; only on a match does the frame's user
// data travel on as the custom data block.
constexpr int32_t kStreamTypeVendorBlock = 158;
// Room beyond the body for the MVQ frame's own bytes in a packed packet.
constexpr size_t kPacketOverhead = 1000;

// The packaging component's record of a frame from the parsing component's:
// both use the component codes, field for field.
SVPacketFrameInfo PacketRecordOf(const Lindqual::LQPacketFrameInfo& in)
{
    // Zeroed first, so a member not assigned below reaches the packer as 0 and not as stack
    // contents.
    SVPacketFrameInfo out;
    std::memset(&out, 0, sizeof out);
    out.payload_length = static_cast<uint32_t>(in.bodyLength);
    out.frame_type = static_cast<uint32_t>(in.frameType);
    out.sub_type = static_cast<uint32_t>(in.subType);
    out.encode_type = static_cast<uint32_t>(in.encodeType);
    out.timestamp = static_cast<uint32_t>(in.timestamp);
    out.year = static_cast<uint32_t>(in.year);
    out.month = static_cast<uint32_t>(in.month);
    out.day = static_cast<uint32_t>(in.day);
    out.hour = static_cast<uint32_t>(in.hour);
    out.minute = static_cast<uint32_t>(in.minute);
    out.second = static_cast<uint32_t>(in.second);
    out.millisecond = static_cast<uint32_t>(in.millisecond);
    out.width = static_cast<uint32_t>(in.width);
    out.height = static_cast<uint32_t>(in.height);
    out.frame_rate = static_cast<uint32_t>(in.rate);
    out.deinterlace = static_cast<uint32_t>(in.deinterlace);
    out.samplespersec = static_cast<uint32_t>(in.samplespersec);
    out.bitspersample = static_cast<uint32_t>(in.bitspersample);
    out.channels = static_cast<uint32_t>(in.channels);
    out.bitrate = static_cast<uint32_t>(in.bitspersec);
    out.sequence = static_cast<uint32_t>(in.sequence);
    // The names change here: the parser's validity becomes the status. PackObjectFrames lets only
    // 0 and 2 through, so its frames carry one of those.
    out.status = static_cast<uint32_t>(in.valid);
    out.extra = static_cast<uint32_t>(in.one);
    return out;
}

// Audio codes of the MVQ frame format: PCM 8-bit to PCM 16-bit, G.711 mu-law,
// and MP3 to G.722.1.
bool MvqAudioCode(int32_t code)
{
    using namespace Media::Audio;
    // Both ranges include their ends and rest on the numeric order of the codes: a codec numbered
    // between two bounds is accepted without being named here.
    return (code >= kPcm8 && code <= kPcm16) || code == kG711U || (code >= kMp3 && code <= kG7221);
}

}  // namespace

CMVQStreamConv::CMVQStreamConv(int targetType)
    : CStreamConvBase(targetType, PackageKindOf(targetType), true)
{
}

int CMVQStreamConv::SetOutput(const char* path, int)
{
    // 0 also answers a target that takes no file, so it does not prove that one is open; -1 means
    // only that opening failed.
    if (!path || !TargetHas(m_targetType, kPlainFile))
        return 0;
    return OpenOwnFile(path) ? 0 : -1;
}

int CMVQStreamConv::SetOutput(const ConvHandleEntry* entry, int)
{
    if (!entry || !TargetHas(m_targetType, kEntrySink))
        return 0;
    // The values are copied and the entry itself is not kept. m_user is the one user value
    // OnOutput passes to whichever callback it calls.
    m_dataCallback = entry->dataCallback;
    m_frameDataCallback = entry->frameDataCallback;
    m_user = entry->user;
    return 0;
}

int CMVQStreamConv::SetOutput(const ConvPacketOutput* output, int)
{
    if (!output || !TargetHas(m_targetType, kPackets))
        return 0;
    m_packetOutput = *output;
    return 0;
}

int CMVQStreamConv::StreamConvPacket(ConvObjectPipeline* pipeline, const std::deque<Memory::CPacket>& packets,
                                     const Lindqual::LQPacketFrameInfo* frame)
{
    // PackObjectFrames stops its loop on ConvErrorHandle, while after other failures it goes on
    // with the next frame.
    if (!pipeline || !pipeline->parser || !pipeline->packager || pipeline->ready != ConvObjectPipeline::kReady ||
        !frame)
        return ConvErrorHandle;
    const size_t body = frame->bodyLength > 0 ? static_cast<size_t>(frame->bodyLength) : 0;
    // A body of 4000 bytes gets room for 5000; a negative length counts as 0, leaving the overhead
    // alone.
    Memory::CPacket packet(body + kPacketOverhead, 0);
    if (!packet.valid() || !packet.getBuffer())
        return ConvErrorNoMemory;
    packet.resize(0);
    const SVPacketFrameInfo in = PacketRecordOf(*frame);
    SVPacketFrameInfo packed;
    std::memset(&packed, 0, sizeof packed);
    // The thread's error is read straight after the refusal, before another call can replace it.
    if (!pipeline->packager->inputFrameInfo(packets, &in, packet, &packed))
        return Baskel::getThreadError();
    // The packet and its record are locals, so the references hold only during the callback.
    // Without a callback the packed frame is dropped and the answer is still 0.
    if (m_packetOutput.callback)
        m_packetOutput.callback(packet, packed, m_packetOutput.user);
    return 0;
}

int CMVQStreamConv::Finish()
{
    return FinishOwnFile();
}

// apply is a plain function pointer, so the lambdas in the table must capture nothing; they get
// the converter as an argument, which lets one static table serve every instance.
struct CMVQStreamConv::OptionRow {
    const char* name;
    void (*apply)(CMVQStreamConv& conv, int64_t value);
};

// The first five options are read only by WriteHeaderOnce and change nothing after the first
// frame. The others are read per frame and work from the next one on.
void CMVQStreamConv::SetParam(const char* name, int64_t value)
{
    if (!name)
        return;
    static const OptionRow kOptions[] = {
        {"use_system_time", [](CMVQStreamConv& c, int64_t v) { c.m_useSystemTime = int32_t(v); }},
        {"sync_time_scale", [](CMVQStreamConv& c, int64_t v) { c.m_syncTimeScale = int32_t(v); }},
        {"mvq_bosch_osd_len",
         [](CMVQStreamConv& c, int64_t v) {
             // The flag tells the header that a length was given, so a length of 0 differs from
             // none.
             c.m_osdFlag = 1;
             c.m_osdLength = int32_t(v);
         }},
        {"mvq_exheaderdata_checkType", [](CMVQStreamConv& c, int64_t v) { c.m_checkType = int32_t(v); }},
        {"mvq_unable_exheaderdata_checkType", [](CMVQStreamConv& c, int64_t v) { c.m_checkDisable = int32_t(v); }},
        {"use_extern_time", [](CMVQStreamConv& c, int64_t v) { c.m_useExternTime = v != 0; }},
        {"extern_time_base_time",
         [](CMVQStreamConv& c, int64_t v) {
             // A new base restarts the count: the next video and audio frames with timestamps each
             // become their kind's new zero point. Whether the base is used at all is up to
             // use_extern_time.
             c.m_externBaseTime = int32_t(v);
             c.m_externFrameCounter = 1;
             c.m_haveFirstAudio = false;
             c.m_haveFirstVideo = false;
         }},
        {"fisheye_install_style", [](CMVQStreamConv& c, int64_t v) { c.m_fisheyeInstallStyle = uint8_t(v); }},
        {"fisheye_correct_mode",
         [](CMVQStreamConv& c, int64_t v) {
             // Only this option turns the fisheye block on; the style, centre and radius are
             // stored but stay unwritten until it is given.
             c.m_fisheyeCorrectMode = uint8_t(v);
             c.m_fisheyeSet = true;
         }},
        {"fisheye_correct_mode_circleX", [](CMVQStreamConv& c, int64_t v) { c.m_fisheyeCircleX = int16_t(v); }},
        {"fisheye_correct_mode_circleY", [](CMVQStreamConv& c, int64_t v) { c.m_fisheyeCircleY = int16_t(v); }},
        {"fisheye_radius", [](CMVQStreamConv& c, int64_t v) { c.m_fisheyeRadius = int16_t(v); }},
    };
    for (const OptionRow& row : kOptions) {
        if (std::strcmp(name, row.name) == 0) {
            row.apply(*this, value);
            return;
        }
    }
}

void CMVQStreamConv::WriteHeaderOnce()
{
    if (m_headerCreated)
        return;
    // Raised before the call, so a converter makes a single attempt at its header.
    m_headerCreated = true;
    SVHeaderInfo header;
    std::memset(&header, 0, sizeof header);
    // Must follow the memset, which would clear it.
    header.size = sizeof header;
    header.use_system_time = m_useSystemTime;
    header.sync_time_scale = m_syncTimeScale;
    header.osd_len_present = static_cast<uint8_t>(m_osdFlag);
    header.osd_len = static_cast<uint8_t>(m_osdLength);
    header.ext_check_type = static_cast<uint8_t>(m_checkType);
    header.ext_check_disabled = static_cast<uint8_t>(m_checkDisable);
    SV_CreateHeader(m_packager, &header);
}

// Gives whole seconds: the frame's own date if it has one, otherwise the external time, otherwise
// 0. A date of year 2000 with month, day and hour all 0 counts as none, whatever its minutes say.
uint32_t CMVQStreamConv::FrameTime(const Lindqual::LQFrameInfo& frame)
{
    if (frame.year > 2000 || (frame.year == 2000 && (frame.month != 0 || frame.day != 0 || frame.hour != 0)))
        return FrameLocalTime(frame);
    if (!m_useExternTime)
        return 0;
    if ((frame.frameType == Media::kFrameVideo || frame.frameType == Media::kFrameAudio) && frame.timestamp != 0) {
        bool& have = frame.frameType == Media::kFrameVideo ? m_haveFirstVideo : m_haveFirstAudio;
        int32_t& first = frame.frameType == Media::kFrameVideo ? m_firstVideoTimestamp : m_firstAudioTimestamp;
        if (!have) {
            have = true;
            first = frame.timestamp;
        }
        // With base 1000, a first timestamp of 5000 and this one 8500, 3500 / 1000 gives 3 and the
        // time is 1003. Video and audio each count from their own first frame; the 64-bit
        // difference cannot overflow.
        return static_cast<uint32_t>((int64_t(frame.timestamp) - first) / 1000 + m_externBaseTime);
    }
    if (frame.timestamp == 0 && frame.rate != 0) {
        // Frames without a timestamp are counted instead. The counter starts at 1, so at rate 25
        // the first 24 frames get the base and the 25th the base plus 1. All frame kinds share
        // this counter.
        const int64_t seconds = m_externFrameCounter / frame.rate;
        ++m_externFrameCounter;
        return static_cast<uint32_t>(seconds + m_externBaseTime);
    }
    return 0;
}

uint32_t CMVQStreamConv::SampleTime(const Lindqual::LQFrameInfo& frame)
{
    const int64_t channels = frame.channels > 0 ? frame.channels : 1;
    const int64_t bytesPerSample = frame.encodeType == kPcm16 ? 2 : 1;
    // Other codecs, and frames without a rate or body, keep their own timestamp and leave the
    // track's line untouched.
    if ((!IsPcm(frame.encodeType) && !IsG711(frame.encodeType)) || frame.samplespersec <= 0 || frame.bodyLength <= 0)
        return static_cast<uint32_t>(frame.timestamp);
    // A track's first frame creates its line with rate 0, which never equals the positive rate
    // checked above, so it goes through the restart below.
    SampleLine& line = m_sampleLines[frame.macurchannel];
    if (line.rate != frame.samplespersec || line.codec != frame.encodeType) {
        // Another rate or codec starts the line anew at its own time.
        line.clock.Stop();
        line.rate = frame.samplespersec;
        line.codec = frame.encodeType;
    }
    // Sound without times of its own (0) is placed by the writer beside the
    // pictures, as before any line starts.
    if (!line.clock.Started() && frame.timestamp == 0)
        return 0;
    // Samples per channel: 640 bytes of 16-bit stereo are 640 / (2 * 2) = 160, or 20 ms at 8000
    // Hz.
    const int64_t samples = frame.bodyLength / (channels * bytesPerSample);
    return static_cast<uint32_t>(line.clock.Place(frame.timestamp, samples, frame.samplespersec));
}

int CMVQStreamConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame || !m_packager)
        return 0;
    // Each return from here on goes through EndCall; a new exit must do the same.
    BeginCall();
    WriteHeaderOnce();
    SVFrameInfo f = NewFrameInfo();
    // Runs for every frame kind, even those turned away below, so they too can move the external
    // frame counter.
    f.time = FrameTime(*frame);
    f.timestamp = static_cast<uint32_t>(frame->timestamp);
    f.sequence = static_cast<uint32_t>(frame->sequence);
    f.matotalchannels = frame->matotalchannels;
    f.macurchannel = frame->macurchannel;
    if (frame->frameType == Media::kFrameVideo) {
        MapVideoFrame(*frame, f);
        f.tpcompanytype = static_cast<int16_t>(frame->tpcompanytype);
        f.tpstreamheaderlen = static_cast<int16_t>(frame->tpstreamheaderlen);
        f.ext_value1 = frame->svcalllevels;
        f.ext_value2 = frame->svclevelorder;
        if (IsKeyFrameSubType(frame->subType)) {
            if (frame->streamType == kStreamTypeVendorBlock && frame->userDataLength != 0) {
                f.custom_data_length = frame->userDataLength;
                // Only the pointer is stored, so the frame's user data must stay in place until
                // SV_InputFrame returns.
                f.custom_data = frame->userData;
            }
            if (m_fisheyeSet) {
                f.fisheye_install_style = m_fisheyeInstallStyle;
                f.fisheye_radius = m_fisheyeRadius;
                f.fisheye_correct_mode_circleX = m_fisheyeCircleX;
                f.fisheye_correct_mode_circleY = m_fisheyeCircleY;
                f.fisheye_correct_mode = m_fisheyeCorrectMode;
            }
        }
    } else if (frame->frameType == Media::kFrameAudio) {
        // Audio whose codec the format has no code for would be written
        // under a code no reader knows: it is refused, and the loss named.
        if (!MvqAudioCode(frame->encodeType))
            return EndCall(SV_ERR_UNSUPPORTED);
        MapAudioFrame(*frame, f);
        f.bitrate = frame->bitspersec;
        // Replaces the raw timestamp set above. It comes after the codec check, so refused audio
        // does not move the track's sample line.
        f.timestamp = SampleTime(*frame);
    } else {
        // Other frame kinds never reach the packager, though the header has been created by now.
        return EndCall(0);
    }
    // A frame the writer refuses (a codec MVQ does not carry) is lost: its
    // answer says so.
    return EndCall(SV_InputFrame(m_packager, &f));
}

void CMVQStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo* info)
{
    if (TargetHas(m_targetType, kPlainFile)) {
        // The offset callback goes before the own file: with both set, the file receives nothing.
        if (m_offsetCallback)
            m_offsetCallback(block.data, static_cast<int>(block.length), static_cast<int64_t>(block.offset32),
                             static_cast<int64_t>(block.offset_type), m_user);
        else if (m_file.isOpen())
            WriteOwnFile(block);
        return;
    }
    if (!TargetHas(m_targetType, kEntrySink))
        return;
    // One callback at most gets a block, in the order frame data, data, offset. The record is a
    // local, valid only while the callback runs.
    if (m_frameDataCallback) {
        ConvFrameRecord record;
        FillConvFrameRecord(info, true, record);
        m_frameDataCallback(&record, block.data, static_cast<int>(block.length), m_user);
    } else if (m_dataCallback) {
        m_dataCallback(block.data, static_cast<int>(block.length), m_user);
    } else if (m_offsetCallback) {
        m_offsetCallback(block.data, static_cast<int>(block.length), static_cast<int64_t>(block.offset32),
                         static_cast<int64_t>(block.offset_type), m_user);
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
