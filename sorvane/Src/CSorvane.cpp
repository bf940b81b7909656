/*
 * Drives one packager in two modes. In queue mode inputFrame builds a frame record and hands it to
 * the packager, which calls Collect once per block; the copies wait in m_pending until getOutput
 * takes them. In packet mode inputFrameInfo and inputFrameToPacket write into the caller's packet,
 * with m_collecting off so that Collect drops what arrives. The parameter calls reach the RTP
 * packetiser by name, apart from the encryption key, which goes to whichever packager is in use.
 * Failures leave through Fail, which records the code as the thread's last error.
 */
#include "CSorvane.h"

#include <cstring>
#include <new>

#include "Baskel3/Error.h"
#include "CSorvaneDataImpl.h"
#include "SVComponentFrame.h"
#include "SVComponentKinds.h"
#include "SVLibraryVersion.h"
#include "mvqpacket/CMvqPacket.h"
#include "rtppacket/CRtpPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// The integer settings of the RTP packetiser by name.
struct RtpSetting {
    const char* name;
    // False means the value was refused. Just the packet length setter can say so; the other
    // entries use a comma expression that ends in true.
    bool (*set)(CRtpPacket& rtp, int64_t value);
    int64_t (*get)(const CRtpPacket& rtp);
};

// Values are cut to 32 bits before the packetiser sees them: 4294967301 for rtp_timestamp is
// passed on as 5.
const RtpSetting kRtpSettings[] = {
    {"max_rtp_packet_length", [](CRtpPacket& r, int64_t v) { return r.SetMaxPacketLength(static_cast<int32_t>(v)); },
     [](const CRtpPacket& r) -> int64_t { return r.MaxPacketLength(); }},
    {"rtp_sequence_number", [](CRtpPacket& r, int64_t v) { return r.SetVideoSequence(static_cast<uint32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.VideoSequence(); }},
    {"rtp_timestamp", [](CRtpPacket& r, int64_t v) { return r.SetVideoTimestamp(static_cast<uint32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.VideoTimestamp(); }},
    {"rtp_ssrc", [](CRtpPacket& r, int64_t v) { return r.SetVideoSsrc(static_cast<uint32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.VideoSsrc(); }},
    {"rtp_audio_sample", [](CRtpPacket& r, int64_t v) { return r.SetAudioSample(static_cast<int32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.AudioSample(); }},
    {"rtp_payload_type", [](CRtpPacket& r, int64_t v) { return r.SetVideoPayloadType(static_cast<int32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.VideoPayloadType(); }},
    {"rtp_packet_output_all_flag", [](CRtpPacket& r, int64_t v) { return r.SetOutputAll(static_cast<int32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.OutputAll(); }},
    {"rtp_audio_payload_type",
     [](CRtpPacket& r, int64_t v) { return r.SetAudioPayloadType(static_cast<int32_t>(v)), true; },
     [](const CRtpPacket& r) -> int64_t { return r.AudioPayloadType(); }},
};

const RtpSetting* FindRtpSetting(const char* name)
{
    for (const RtpSetting& s : kRtpSettings)
        if (std::strcmp(s.name, name) == 0)
            return &s;
    return nullptr;
}

}  // namespace

// An unknown format leaves m_package null instead of throwing, so the calls that need a packager
// test it first.
CSorvane::CSorvane(const Baskel::flex_string& format)
    : m_package(CreateComponentPackager(FindStreamComponentKind(format.c_str())))
{
    if (!m_package)
        return;
    // Has to precede Init and CreateHeader, or a stream header emitted there would not reach the
    // queue.
    m_package->SetOutputCallback(&Collect, this);
    m_package->Init();
    // The stream's own start (an FLV or ASF stream header) waits in the queue
    // for the first getOutput; packagers without one answer as they do.
    m_package->CreateHeader(nullptr, nullptr);
}

// Reset runs while the queue still exists, so a block emitted by it still finds m_pending. Members
// die in reverse order, the packager after the queue.
CSorvane::~CSorvane()
{
    if (m_package)
        m_package->Reset();
}

Baskel::CLibraryVersion CSorvane::getVersion() { return libraryVersion(); }

bool CSorvane::Fail(int code) const
{
    Baskel::setThreadError(code);
    return false;
}

// Runs inside the packager's call, with `user` being the CSorvane given to SetOutputCallback. The
// bytes are copied because the block belongs to the packager. After a failed copy the flag also
// drops the later blocks of that call, while earlier ones stay queued.
int32_t CSorvane::Collect(const SVOutputData* block, void* user)
{
    auto* self = static_cast<CSorvane*>(user);
    if (!self->m_collecting || !block || !block->data || block->length == 0)
        return 0;
    try {
        self->m_pending.emplace_back(block->data, block->data + block->length);
    } catch (const std::bad_alloc&) {
        // The packager cannot hear of it; the frame's call reports it below.
        self->m_collecting = false;
    }
    return 0;
}

// Null without a packager or for any other kind, which callers take as "no RTP settings here".
CRtpPacket* CSorvane::Rtp() const
{
    return m_package && m_package->GetKind() == SV_PACKAGE_RTP ? dynamic_cast<CRtpPacket*>(m_package.get()) : nullptr;
}

bool CSorvane::inputFrame(const uint8_t* data, int32_t length, Component::PropertyMap& props)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    try {
        ComponentFrame frame;
        if (!FrameFromInput(data, length, props, &frame))
            return Fail(kComponentBadArgument);
        // Set before the call so that false afterwards can mean one thing: Collect ran out of
        // memory. That outcome takes precedence over the packager's own result.
        m_collecting = true;
        const int result = m_package->InputData(&frame.frame);
        if (!m_collecting) {
            m_collecting = true;
            return Fail(SV_ERR_MEMORY);
        }
        return result == SV_OK ? true : Fail(result);
    } catch (const std::bad_alloc&) {
        return Fail(SV_ERR_MEMORY);
    }
}

bool CSorvane::getOutput(Memory::TSharedPtr<ISorvaneData>& out)
{
    if (m_pending.empty())
        return Fail(kComponentNoOutput);
    try {
        // The swap moves the block without copying its bytes, and the block handed out before is
        // freed by the pop. The view made next points into m_handedOut, so the next successful
        // getOutput ends its validity.
        m_handedOut.swap(m_pending.front());
        m_pending.pop_front();
        out.reset(new CSorvaneDataImpl(m_handedOut.data(), static_cast<int32_t>(m_handedOut.size())));
    } catch (const std::bad_alloc&) {
        return Fail(SV_ERR_MEMORY);
    }
    return true;
}

// An invalid output packet gives the same code as a missing packager. The flag must be on again on
// every way out, the catch included.
bool CSorvane::inputFrameInfo(const std::deque<Memory::CPacket>& payload, const SVPacketFrameInfo* in,
                              Memory::CPacket& out, SVPacketFrameInfo* outInfo)
{
    if (!m_package || !out.valid())
        return Fail(kComponentNoPackager);
    if (!in)
        return Fail(kComponentBadArgument);
    try {
        const SVFrameInfo frame = FrameFromPacketRecord(*in);
        m_collecting = false;
        // Only the MVQ writer packs a frame from a run of packets; the others
        // offer nothing in this mode.
        auto* mvq = dynamic_cast<CMvqPacket*>(m_package.get());
        int result = mvq ? mvq->InputDataEx(payload, &frame, out) : m_package->InputDataEx(0, &frame, out);
        m_collecting = true;
        // The frame record is asked for after a successful write, so on failure this code leaves
        // outInfo alone.
        if (result == SV_OK)
            result = m_package->GetFrameInfo(outInfo);
        return result == SV_OK ? true : Fail(result);
    } catch (const std::bad_alloc&) {
        m_collecting = true;
        return Fail(SV_ERR_MEMORY);
    }
}

bool CSorvane::inputFrameToPacket(const uint8_t* data, int32_t length, Component::PropertyMap& props,
                                  Memory::CPacket& out)
{
    if (!m_package || !out.valid())
        return Fail(kComponentNoPackager);
    try {
        ComponentFrame frame;
        if (!FrameFromInput(data, length, props, &frame))
            return Fail(kComponentBadArgument);
        // Switched off after the input has been checked, so the early return above needs no
        // restoring.
        m_collecting = false;
        const int result = m_package->InputData(&frame.frame, out);
        m_collecting = true;
        return result == SV_OK ? true : Fail(result);
    } catch (const std::bad_alloc&) {
        m_collecting = true;
        return Fail(SV_ERR_MEMORY);
    }
}

// Answers true for a name it does not know, and for any name when the packager is not RTP. A true
// result therefore does not prove that something was set.
bool CSorvane::setParam(const char* name, int64_t value)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!name)
        return Fail(kComponentBadArgument);
    CRtpPacket* rtp = Rtp();
    if (!rtp)
        return true;
    const RtpSetting* setting = FindRtpSetting(name);
    if (setting && !setting->set(*rtp, value))
        return Fail(kComponentBadArgument);  // a packet length without room for payload
    return true;
}

// For an unknown name or a packager other than RTP the result is true and *value keeps its old
// content, so callers should initialise it.
bool CSorvane::getParam(const char* name, int64_t* value)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!name || !value)
        return Fail(kComponentBadArgument);
    CRtpPacket* rtp = Rtp();
    if (!rtp)
        return true;
    if (const RtpSetting* setting = FindRtpSetting(name))
        *value = setting->get(*rtp);
    return true;
}

bool CSorvane::setParamData(const char* name, const void* data, int32_t length)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!name)
        return Fail(kComponentBadArgument);
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        // Handled before the RTP test because every packager kind takes a key. The match is exact:
        // "Encrypt" is neither spelling and falls through to the RTP names.
        if (std::strcmp(name, "encrypt") == 0 || std::strcmp(name, "ENCRYPT") == 0) {
            const int result = m_package->SetEncryptKey(0, bytes, length);
            return result == SV_OK ? true : Fail(result);
        }
        CRtpPacket* rtp = Rtp();
        if (!rtp)
            return true;
        if (std::strcmp(name, "rtp_custom_data") == 0)
            return rtp->SetCustomData(bytes, length) ? true : Fail(kComponentBadArgument);
        if (std::strcmp(name, "rtp_audio_custom_data") == 0)
            return rtp->SetAudioCustomData(bytes, length) ? true : Fail(kComponentBadArgument);
        // This setter returns a result code, which is passed on as it is; the two above return a
        // bool and become kComponentBadArgument.
        if (std::strcmp(name, "rtp_extension_data") == 0) {
            const int result = rtp->SetExtensionData(bytes, length);
            return result == SV_OK ? true : Fail(result);
        }
    } catch (const std::bad_alloc&) {
        return Fail(SV_ERR_MEMORY);
    }
    return true;
}

// Other names, and packagers other than RTP, give true with `out` unchanged. The view refers to
// the bytes GetExtensionData reports; no copy is made here.
bool CSorvane::getParamData(const char* name, Memory::TSharedPtr<ISorvaneData>& out)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!name)
        return Fail(kComponentBadArgument);
    CRtpPacket* rtp = Rtp();
    if (!rtp || std::strcmp(name, "rtp_extension_data") != 0)
        return true;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    rtp->GetExtensionData(&data, &length);
    try {
        out.reset(new CSorvaneDataImpl(data, length));
    } catch (const std::bad_alloc&) {
        return Fail(SV_ERR_MEMORY);
    }
    return true;
}

bool CSorvane::getCapacity(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    if (!m_package)
        return Fail(kComponentNoPackager);
    if (!list || !count)
        return Fail(kComponentBadArgument);
    const int result = m_package->GetPacketCapacityCPP(type, list, count);
    return result == SV_OK ? true : Fail(result);
}

}  // namespace Sorvane
}  // namespace Tavemo
