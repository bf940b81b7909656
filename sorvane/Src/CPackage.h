// Base of every packager. SV_CreateHandle builds one per conversion through the
// packager kind table; the SV_ functions drive it through these operations.
#pragma once

#include <cstdint>

#include "SVPacketFrameInfo.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Memory {
class CPacket;
}

namespace Sorvane {

using Tavemo::Memory::CPacket;

// What SV_CreateHandle copies out of the creation record: the packager kind,
// the allocator pair (null selects heap byte arrays) and the output callbacks
// as given (null allowed).
struct SVPackageSetup {
    SVPackageType kind = 0;
    void* user = nullptr;
    SVAllocCallback alloc = nullptr;
    SVFreeCallback free = nullptr;
    SVOutputCallback output = nullptr;
    SVOutputCallbackEx outputEx = nullptr;
};

class CPackage {
public:
    explicit CPackage(const SVPackageSetup& setup);
    virtual ~CPackage();
    CPackage(const CPackage&) = delete;
    CPackage& operator=(const CPackage&) = delete;

    virtual int SetOutputCallback(SVOutputCallback fn, void* user);
    virtual int SetOutputCallbackEx(SVOutputCallbackEx fn, void* user);
    // Prepares per-file state.
    virtual int Init() = 0;
    // Drops per-file state; the packager can then take a new header.
    virtual int Reset() = 0;
    // Emits or prepares the header; `header` may be null, `extra` is null from SV_CreateHeader.
    virtual int CreateHeader(const SVHeaderInfo* header, void* extra) = 0;
    // Packs one frame into the packet's memory instead of an own buffer; the base does nothing.
    // (Writers overriding one InputData add `using CPackage::InputData;` to keep the other.)
    virtual int InputData(const SVFrameInfo* frame, CPacket& out);
    // Packs one frame and emits its bytes.
    virtual int InputData(const SVFrameInfo* frame) = 0;
    virtual int InputDataEx(int32_t type, const SVFrameInfo* frame, CPacket& out) = 0;
    virtual int GetFrameInfo(SVPacketFrameInfo* out) = 0;
    // Emits closing structures and patches; both arguments are null from SV_CreateTailer.
    virtual int CreateTailer(void* arg1, void* arg2) = 0;
    virtual int SetExtensionData(const uint8_t* data, int32_t length);
    virtual int GetExtensionData(const uint8_t** data, int32_t* length);
    // Base: zeroes data, length, offset_type and offset32 of `out`, answers 0.
    virtual int GetIndex(SVOutputData* out);
    virtual int SetEncryptKey(int32_t keyType, const uint8_t* key, int32_t length);
    virtual bool IsSupported(const SVFrameInfo* frame) = 0;
    // Capability lists: SV_CAPACITY_VIDEO or SV_CAPACITY_AUDIO, internal codec numbers
    // (C) or the parsing library's component codes (CPP); another type answers 3.
    virtual int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) = 0;
    virtual int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) = 0;
    // RTP options behind SV_SetParam / SV_GetParam, reached only for SV_PACKAGE_RTP;
    // the base answers 0 and changes nothing.
    virtual int SetRtpParam(const SVRtpParam& param);
    virtual int GetRtpParam(SVRtpParam& param);

    SVPackageType GetKind() const { return m_kind; }
    void SetOutputArea(SVOutputAreaCallback fn, void* user)
    {
        m_outputArea = fn;
        m_outputAreaUser = user;
    }

protected:
    // Writer buffers through the creation record's allocator pair; null on failure.
    uint8_t* AllocBuffer(uint32_t length);
    void FreeBuffer(void* memory);

    // Hands one block to the receiver: outputEx (with `info`) when `useEx` and it is
    // set, else output when set, else the bytes are dropped. Answers the block's
    // `length` as read back after the call, the count a running offset advances by.
    uint32_t EmitBlock(const uint8_t* data, uint32_t length, uint32_t offsetType, int64_t offset,
                       const SVOutputInfo* info, bool useEx);

    // Memory the receiver lends for the next block, at least `length` bytes
    // valid until that block is emitted; null without a lender.
    uint8_t* OutputArea(uint64_t length)
    {
        if (!m_outputArea || length == 0 || length > 0xFFFFFFFFu)
            return nullptr;
        return m_outputArea(static_cast<uint32_t>(length), m_outputAreaUser);
    }

    // Logs the rejection of an unsupported codec and answers SV_ERR_UNSUPPORTED.
    int RefuseEncodeType(const SVFrameInfo& frame) const;

    SVPackageType m_kind;
    void* m_user;
    SVAllocCallback m_alloc;
    SVFreeCallback m_free;
    SVOutputCallback m_output;
    SVOutputCallbackEx m_outputEx;
    SVOutputAreaCallback m_outputArea = nullptr;
    void* m_outputAreaUser = nullptr;
};

// Builds the packager of one kind; null when the allocation fails.
using PackageFactory = CPackage* (*)(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
