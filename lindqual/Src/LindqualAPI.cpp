#include "LindqualAPI.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "CHandleMgr.h"
#include "CStreamAnalyzer.h"
#include "FramePackets.h"
#include "LQFrameBytes.h"
#include "StreamTypeCode.h"

using Tavemo::Lindqual::CHandleMgr;
using Tavemo::Lindqual::CStreamAnalyzer;
using Tavemo::Lindqual::FrameExtRecord;
using Tavemo::Lindqual::FrameRecord;
using Tavemo::Lindqual::HANDLE_KIND_STREAM;
using Tavemo::Lindqual::LQFrameInfo;
using Tavemo::Lindqual::LQKeyBlock;

namespace {

const char kVersion[] = "1.3.44.43795";

const char* const kErrorTexts[] = {
    "Success!",
    "Invalid handle!",
    "File type no supported!",
    "Stream type no supported!",
    "Create thread failed!",
    "Close thread failed!",
    "Null parameters",
    "Index out of range",
    "File size is 0",
    "File bad formatted!",
    "File read error!",
    "File open error!",
    "Buffer inside dll is overflow!",
    "System is out of memory!",
    "list is empty",
    "IVS version is wrong!",
};

std::atomic<uint32_t>& StoredModuleInstance()
{
    static std::atomic<uint32_t> instance{0};
    return instance;
}

// The RTP options of parameter block 0 in the order they are set and read.
struct RtpField {
    const char* name;
    int32_t LQRtpParams::*field;
};
const RtpField kRtpFields[] = {
    {"rtp_payload_type", &LQRtpParams::rtp_payload_type},
    {"rtp_encode_type", &LQRtpParams::rtp_encode_type},
    {"rtp_audio_sample", &LQRtpParams::rtp_audio_sample},
    {"rtp_audio_channels", &LQRtpParams::rtp_audio_channels},
    {"rtp_channel_count", &LQRtpParams::rtp_channel_count},
    {"rtp_channel_id", &LQRtpParams::rtp_channel_id},
    {"rtp_discard_flag", &LQRtpParams::rtp_discard_flag},
    {"rtp_audio_payload_type", &LQRtpParams::rtp_audio_payload_type},
    {"rtp_audio_encode_type", &LQRtpParams::rtp_audio_encode_type},
    {"rtp_deinter_lace", &LQRtpParams::rtp_deinter_lace},
    {"rtp_frame_rate", &LQRtpParams::rtp_frame_rate},
};

// A stream engine held for one call: released on every path.
class StreamRef {
public:
    explicit StreamRef(LQHandle handle) : m_handle(handle)
    {
        m_engine = static_cast<CStreamAnalyzer*>(CHandleMgr::Instance().Acquire(handle, HANDLE_KIND_STREAM));
    }
    ~StreamRef()
    {
        if (m_engine != nullptr) {
            CHandleMgr::Instance().Release(m_handle);
        }
    }
    StreamRef(const StreamRef&) = delete;
    StreamRef& operator=(const StreamRef&) = delete;

    CStreamAnalyzer* operator->() const { return m_engine; }
    explicit operator bool() const { return m_engine != nullptr; }

private:
    LQHandle m_handle;
    CStreamAnalyzer* m_engine = nullptr;
};

LQHandle OpenStream(int streamType, int bufferSize)
{
    CStreamAnalyzer* engine = new (std::nothrow) CStreamAnalyzer(bufferSize);
    if (engine == nullptr) {
        return 0;
    }
    if (engine->InitWithType(streamType) != Tavemo::Lindqual::LQ_SUCCESS) {
        delete engine;
        return 0;
    }
    const LQHandle handle = CHandleMgr::Instance().Register(engine, HANDLE_KIND_STREAM);
    if (handle == 0) {
        delete engine;
    }
    return handle;
}

}  // namespace

using namespace Tavemo::Lindqual;

extern "C" {

const char* LQ_GetVersion()
{
    return kVersion;
}

const char* LQ_GetVersionText()
{
    return kVersion;
}

int LQ_SetModuleInstance(const void* moduleRecord)
{
    if (moduleRecord != nullptr) {
        uint32_t instance = 0;
        std::memcpy(&instance, static_cast<const uint8_t*>(moduleRecord) + 4, sizeof(instance));
        StoredModuleInstance().store(instance);
    }
    return LQ_SUCCESS;
}

int LQ_Uninit()
{
    return LQ_SUCCESS;
}

int LQ_GetTypeCapability(int streamType, int* capability)
{
    if (capability == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    *capability = LookupStreamTypeCapability(streamType);
    return LQ_SUCCESS;
}

int LQ_GetErrorText(unsigned code, const char** text)
{
    if (text == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const unsigned count = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);
    *text = code < count ? kErrorTexts[code] : "Unknown error!";
    return LQ_SUCCESS;
}

LQHandle LQ_OpenStream(int bufferSize)
{
    return OpenStream(0, bufferSize);
}

LQHandle LQ_OpenStreamWithType(int streamType, int bufferSize)
{
    return OpenStream(streamType, bufferSize);
}

int LQ_InputData(LQHandle handle, const uint8_t* data, int length)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    if (data == nullptr || length <= 0) {
        return LQ_BAD_PARAMETER;
    }
    try {
        return engine->InputData(data, length);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
}

uint8_t* LQ_GetInputSpace(LQHandle handle, int length)
{
    StreamRef engine(handle);
    if (!engine || length <= 0) {
        return nullptr;
    }
    try {
        return engine->InputSpace(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int LQ_CommitInput(LQHandle handle, int length)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    try {
        return engine->CommitInput(length);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
}

int LQ_GetFrame(LQHandle handle, LQFrameInfo* out)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    if (out == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    FrameRecord frame{};
    FrameExtRecord ext{};
    const int result = engine->GetFrame(&frame, &ext);
    if (result != LQ_SUCCESS) {
        FillLQFrameInfo(*out, FrameRecord{}, nullptr, LQ_FILL_STREAM);
        return result;
    }
    FillLQFrameInfo(*out, frame, &ext, LQ_FILL_STREAM);
    // The record does not carry the packet list of packet input.
    ReleasePackets(frame);
    return LQ_SUCCESS;
}

int LQ_GetStreamType(LQHandle handle, int* type)
{
    if (type == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    StreamRef engine(handle);
    if (!engine) {
        *type = 0;
        return LQ_INVALID_HANDLE;
    }
    *type = engine->GetStreamType();
    return LQ_SUCCESS;
}

int LQ_GetAnnouncedStreams(LQHandle handle, Tavemo::Lindqual::LQAnnouncedStreams* out)
{
    if (out == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    Tavemo::Lindqual::LQAnnouncedStreams announced{};
    engine->GetAnnouncedStreams(&announced);
    *out = announced;
    return LQ_SUCCESS;
}

int LQ_SetStreamKey(LQHandle handle, int keyType, const void* key, int length)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    try {
        return engine->SetKey(keyType, key, length);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
}

int LQ_SetParamBlock(LQHandle handle, int blockType, void* block, unsigned size)
{
    if (block == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    try {
        if (blockType == LQ_PARAMBLOCK_RTP) {
            if (size < sizeof(LQRtpParams)) {
                return LQ_BAD_PARAMETER;
            }
            const LQRtpParams* params = static_cast<const LQRtpParams*>(block);
            for (const RtpField& f : kRtpFields) {
                engine->SetParam(f.name, static_cast<int64_t>(static_cast<uint32_t>(params->*f.field)));
            }
            return LQ_SUCCESS;
        }
        if (blockType == LQ_PARAMBLOCK_SOURCE_PATH) {
            if (size == 0 || size > LQ_SOURCE_PATH_MAX) {
                return LQ_BAD_PARAMETER;
            }
            const char* path = static_cast<const char*>(block);
            engine->SetSourcePath(std::string(path, strnlen(path, size)));
            return LQ_SUCCESS;
        }
        if (blockType >= LQ_KEYBLOCK_AES && blockType <= LQ_KEYBLOCK_SM4_OFB) {
            if (size != sizeof(LQKeyBlock)) {
                return LQ_BAD_PARAMETER;
            }
            return engine->SetKeyBlock(blockType, static_cast<const LQKeyBlock*>(block), static_cast<int>(size));
        }
        return LQ_SUCCESS;
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
}

int LQ_GetParamBlock(LQHandle handle, int blockType, void* block, unsigned* size)
{
    if (block == nullptr || size == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    if (blockType != LQ_PARAMBLOCK_RTP) {
        *size = 0;
        return LQ_SUCCESS;
    }
    if (*size < sizeof(LQRtpParams)) {
        return LQ_BAD_PARAMETER;
    }
    try {
        LQRtpParams* params = static_cast<LQRtpParams*>(block);
        // One value for all reads: an option the parser does not answer
        // repeats the one before it.
        int64_t value = 0;
        for (const RtpField& f : kRtpFields) {
            engine->GetParam(f.name, &value);
            params->*f.field = static_cast<int32_t>(static_cast<uint32_t>(value));
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    *size = sizeof(LQRtpParams);
    return LQ_SUCCESS;
}

int LQ_GetRemainData(LQHandle handle, uint8_t** data, int* length)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    return engine->GetRemainData(data, length);
}

int LQ_FlushStream(LQHandle handle)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    try {
        return engine->Flush();
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
}

int LQ_ResetStream(LQHandle handle)
{
    StreamRef engine(handle);
    if (!engine) {
        return LQ_INVALID_HANDLE;
    }
    return engine->Reset();
}

int LQ_Close(LQHandle handle)
{
    return CHandleMgr::Instance().Close(handle) ? LQ_SUCCESS : LQ_INVALID_HANDLE;
}

int LQ_GetLastError(LQHandle handle)
{
    int code = 0;
    return CHandleMgr::Instance().GetLastError(handle, &code) ? code : LQ_INVALID_HANDLE;
}

}  // extern "C"

std::shared_ptr<const uint8_t> Tavemo::Lindqual::LQ_ShareFrameBytes(LQHandle handle, const uint8_t* data, size_t length)
{
    StreamRef engine(handle);
    if (!engine || data == nullptr) {
        return nullptr;
    }
    try {
        return engine->ShareFrameBytes(data, length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
