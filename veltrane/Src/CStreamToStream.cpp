#include "CStreamToStream.h"

#include <cstring>
#include <new>

#include "Baskel3/Error.h"
#include "CStreamConvManager.h"
#include "ConvOutcome.h"
#include "ConvNames.h"
#include "ConvTargets.h"
#include "Memory/CPacket.h"
#include "Veltrane.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// What the output of a flush may gather before it is handed on.
constexpr uint32_t kFlushHandOnBytes = 1u << 20;

}  // namespace

bool CStreamToStream::ObjectTarget() const
{
    return TargetHas(m_targetType, kObjectPipeline);
}

CStreamToStream::CStreamToStream(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType)
{
    m_targetType = TargetTypeFromName(FrontEndStreamToStream, targetType.c_str());
    if (ObjectTarget()) {
        // A pipeline that cannot be completed leaves none: every later call
        // is refused.
        CStreamConvManager::instance().CreateObjectPipeline(m_targetType, &m_pipeline);
        return;
    }
    m_sourceType = SourceTypeFromName(FrontEndStreamToStream, sourceType.c_str());
    CStreamConvManager& manager = CStreamConvManager::instance();
    manager.Init();
    manager.CreateStreamToStream(m_sourceType, m_targetType, &DataCallbackProc, &FrameCallbackProc, this, &m_handle,
                                 &OutputAreaProc);
}

CStreamToStream::~CStreamToStream()
{
    if (m_pipeline) {
        CStreamConvManager& manager = CStreamConvManager::instance();
        manager.DestroyObjectPipeline(m_pipeline);
        manager.Uninit();
        m_pipeline = nullptr;
    }
    if (m_handle) {
        CStreamConvManager& manager = CStreamConvManager::instance();
        manager.Close(m_handle);
        manager.Uninit();
        m_handle = 0;
    }
}

Baskel::CLibraryVersion CStreamToStream::getVersion() { return libraryVersion(); }

bool CStreamToStream::inputPacket(Memory::CPacket& packet)
{
    // Packets feed only the MVQ packet pipeline.
    if (!packet.valid() || !TargetHas(m_targetType, kPackets))
        return false;
    const int r = CStreamConvManager::instance().InputPacket(m_pipeline, packet);
    if (r != 0) {
        Baskel::setThreadError(r);
        return false;
    }
    return true;
}

bool CStreamToStream::TakesBytes()
{
    if (TargetHas(m_targetType, kPackets)) {
        // The packet pipeline is no conversion handle.
        Baskel::setThreadError(ConvErrorHandle);
        return false;
    }
    if (m_storeError != 0) {
        // Converted bytes were lost: what follows them would be no whole
        // output.
        Baskel::setThreadError(m_storeError);
        return false;
    }
    return m_handle && !ObjectTarget();
}

bool CStreamToStream::inputData(const uint8_t* data, int length)
{
    if (!data || length == 0 || !TakesBytes())
        return false;
    SettleFlush();
    return Answer(CStreamConvManager::instance().InputData(m_handle, data, length));
}

uint8_t* CStreamToStream::inputSpace(int length)
{
    if (!TakesBytes())
        return nullptr;
    SettleFlush();
    return CStreamConvManager::instance().InputSpace(m_handle, length);
}

bool CStreamToStream::commitInput(int length)
{
    if (length == 0 || !TakesBytes())
        return false;
    return Answer(CStreamConvManager::instance().CommitInput(m_handle, length));
}

bool CStreamToStream::Answer(int r)
{
    r = WithStoreError(r);
    if (r != 0) {
        Baskel::setThreadError(r);
        return false;
    }
    return true;
}

bool CStreamToStream::getOutput(Memory::TSharedPtr<IVeltraneData>& block)
{
    // Object pipelines hand nothing to the output buffer.
    if (ObjectTarget())
        return false;
    if (TargetHas(m_targetType, kRtpPackets)) {
        if (m_packetQueue.empty()) {
            m_copiedBlocks.Clear();
            return false;
        }
        const std::pair<const uint8_t*, uint32_t> packet = m_packetQueue.front();
        try {
            block.reset(new CVeltraneDataImpl(packet.first, static_cast<int32_t>(packet.second)));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_packetQueue.pop_front();
        return true;
    }
    if (!m_sealed && m_outputBuffer.used() == 0 && m_flushPending) {
        // What was handed on is taken: the flush goes on.
        const int r = WithStoreError(StopStep(true));
        if (r != 0)
            Baskel::setThreadError(r);
    }
    if (m_sealed) {
        try {
            block.reset(new COwnedVeltraneData(std::move(m_sealed), static_cast<int32_t>(m_sealedLength)));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_sealedLength = 0;
        return true;
    }
    if (m_outputBuffer.used() == 0)
        return false;
    try {
        block.reset(new CVeltraneDataImpl(m_outputBuffer.data(), static_cast<int32_t>(m_outputBuffer.used())));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_outputBuffer.Clear();
    return true;
}

bool CStreamToStream::Flush()
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    if (TargetHas(m_targetType, kPackets)) {
        const int r = manager.FlushObjectPipeline(m_pipeline);
        if (r != 0)
            Baskel::setThreadError(r);
        return r == 0;
    }
    if (!m_handle)
        return false;
    const int r = WithStoreError(StopStep(true));
    if (r != 0) {
        Baskel::setThreadError(r);
        return false;
    }
    // Output came, so something of the source was usable; the verdict is
    // read once the rest has gone out.
    if (m_flushPending)
        return true;
    int64_t verdict = ConvVerdictFailed;
    manager.GetIntParam(m_handle, kOptionVerdict, &verdict);
    if (verdict == ConvVerdictFailed) {
        // Nothing of the source could be used: not a silent success.
        Baskel::setThreadError(ConvErrorInput);
        return false;
    }
    return true;
}

int CStreamToStream::StopStep(bool handOn)
{
    // The frames still held go out a few at a time: once the output holds
    // kFlushHandOnBytes, the rest waits until getOutput has handed it on. A
    // long flush of large pictures so keeps about one of them in the buffer.
    FrameInterleaver::Pause pause;
    if (handOn)
        pause = [this] { return m_sealed || m_outputBuffer.used() >= kFlushHandOnBytes; };
    return CStreamConvManager::instance().Stop(m_handle, pause, &m_flushPending);
}

void CStreamToStream::SettleFlush()
{
    if (!m_flushPending)
        return;
    m_settling = true;
    if (WithStoreError(StopStep(false)) != 0)
        m_flushPending = false;
    m_settling = false;
}

bool CStreamToStream::setParam(const char* name, int64_t value)
{
    if (!name)
        return false;
    if (std::strcmp(name, kOptionFlush) == 0)
        return value == 0 ? true : Flush();
    SettleFlush();
    CStreamConvManager::instance().SetIntParam(m_handle, name, value);
    return true;
}

bool CStreamToStream::setParamData(const char* name, const void* data, int length)
{
    if (!name || !data)
        return false;
    CStreamConvManager& manager = CStreamConvManager::instance();
    if (std::strcmp(name, "encryptkey_aes") == 0 || std::strcmp(name, "encryptkey_aes_decrypt") == 0)
        manager.SetKey(m_handle, 1, data, length);
    else if (std::strcmp(name, "encryptkey_aes256_decrypt") == 0)
        manager.SetKey(m_handle, 8, data, length);
    else
        manager.SetDataParam(m_handle, name, data, length);
    return true;
}

bool CStreamToStream::reserved11(void*, void*) { return false; }
bool CStreamToStream::reserved12(void*, void*) { return false; }

bool CStreamToStream::getParam(const char* name, int64_t* value)
{
    if (!name)
        return false;
    // What is read of the conversion counts the frames a paused flush holds.
    SettleFlush();
    CStreamConvManager::instance().GetIntParam(m_handle, name, value);
    return true;
}

bool CStreamToStream::getParamData(const char* name, void* buffer, unsigned* length)
{
    if (!name || !buffer || !length || *length == 0)
        return false;
    SettleFlush();
    CStreamConvManager::instance().GetDataParam(m_handle, name, buffer, length);
    return true;
}

bool CStreamToStream::attachPacketProc(PacketProc proc)
{
    if (proc.empty())
        return false;
    m_packetProc = proc;
    if (TargetHas(m_targetType, kPackets) && m_pipeline && m_pipeline->ready == ConvObjectPipeline::kReady) {
        ConvPacketOutput output;
        output.callback = &PacketCallbackProc;
        output.user = this;
        m_pipeline->converter->SetOutput(&output, 0);
    }
    return true;
}

void CStreamToStream::PacketCallbackProc(Memory::CPacket& packet, const SVPacketFrameInfo& info, void* user)
{
    auto* self = static_cast<CStreamToStream*>(user);
    if (self && packet.size() > 0 && !self->m_packetProc.empty())
        self->m_packetProc(info, packet);
}

int CStreamToStream::DataCallbackProc(const uint8_t* data, int length, void* user)
{
    if (user && data && length > 0)
        static_cast<CStreamToStream*>(user)->StoreOutput(data, length);
    return 0;
}

void CStreamToStream::FrameCallbackProc(const ConvFrameRecord*, const uint8_t* data, int length, void* user)
{
    if (user && data && length > 0)
        static_cast<CStreamToStream*>(user)->StoreOutput(data, length);
}

uint8_t* CStreamToStream::OutputAreaProc(uint32_t length, void* user)
{
    // The writer puts its block right behind the output kept so far; packets
    // are queued one by one instead.
    auto* self = static_cast<CStreamToStream*>(user);
    if (!self || TargetHas(self->m_targetType, kRtpPackets))
        return nullptr;
    return self->OutputArea(length);
}

uint8_t* CStreamToStream::OutputArea(uint32_t length)
{
    // Output enough to hand on that would have to move into a larger block
    // (a large picture behind another one) goes out as it stands instead:
    // growing would copy it and hold both blocks at once.
    const uint32_t used = m_outputBuffer.used();
    if (!m_settling && !m_sealed && used >= kFlushHandOnBytes && uint64_t(used) + length > m_outputBuffer.capacity()) {
        m_sealed = m_outputBuffer.TakeStorage(m_sealedLength);
        m_outputView.set(nullptr, 0);
    }
    return m_outputBuffer.Reserve(length);
}

int CStreamToStream::WithStoreError(int result)
{
    if (m_storeError != 0 && !m_storeErrorNoted) {
        m_storeErrorNoted = true;
        CStreamConvManager::instance().NoteOutputLost(m_handle, m_storeError);
    }
    return result != 0 ? result : m_storeError;
}

void CStreamToStream::StoreOutput(const uint8_t* data, int length)
{
    // Bytes that cannot be kept leave a hole in the container: the
    // conversion ends there rather than hand on an output that lacks them.
    if (TargetHas(m_targetType, kRtpPackets)) {
        const uint8_t* copy = m_copiedBlocks.Copy(data, static_cast<uint32_t>(length));
        if (!copy) {
            m_storeError = ConvErrorNoMemory;
            return;
        }
        try {
            m_packetQueue.emplace_back(copy, static_cast<uint32_t>(length));
        } catch (const std::bad_alloc&) {
            m_storeError = ConvErrorNoMemory;
        }
        return;
    }
    if (!m_outputBuffer.TakeWritten(data, static_cast<uint32_t>(length)) &&
        m_outputBuffer.Append(data, static_cast<uint32_t>(length)) != 0)
        m_storeError = ConvErrorNoMemory;
    m_outputView.set(m_outputBuffer.data(), static_cast<int32_t>(m_outputBuffer.used()));
}

}  // namespace Veltrane
}  // namespace Tavemo
