/*
 * Supplies what packagers share: the callbacks and allocator pair copied from the setup, default
 * answers for optional operations, buffer handling and the way out for finished blocks. A derived
 * writer passes its bytes to EmitBlock and can add the returned length to its running offset.
 */
#include "CPackage.h"

#include <new>

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

CPackage::CPackage(const SVPackageSetup& setup)
    : m_kind(setup.kind),
      m_user(setup.user),
      m_alloc(setup.alloc),
      m_free(setup.free),
      m_output(setup.output),
      m_outputEx(setup.outputEx)
{
}

CPackage::~CPackage()
{
    m_user = nullptr;
    m_output = nullptr;
}

int CPackage::SetOutputCallback(SVOutputCallback fn, void* user)
{
    m_output = fn;
    // One user pointer serves both callbacks, so whichever setter ran last decides what either of
    // them receives.
    m_user = user;
    return 0;
}

int CPackage::SetOutputCallbackEx(SVOutputCallbackEx fn, void* user)
{
    m_outputEx = fn;
    m_user = user;
    return 0;
}

int CPackage::InputData(const SVFrameInfo*, CPacket&) { return 0; }

int CPackage::SetExtensionData(const uint8_t*, int32_t) { return 0; }

int CPackage::GetExtensionData(const uint8_t**, int32_t*) { return 0; }

int CPackage::GetIndex(SVOutputData* out)
{
    // A null `out` is accepted; the record's size and 64-bit offset keep the caller's values.
    if (out) {
        out->data = nullptr;
        out->length = 0;
        out->offset_type = 0;
        out->offset32 = 0;
    }
    return 0;
}

int CPackage::SetEncryptKey(int32_t, const uint8_t*, int32_t) { return 0; }

int CPackage::SetRtpParam(const SVRtpParam&) { return 0; }

int CPackage::GetRtpParam(SVRtpParam&) { return 0; }

uint8_t* CPackage::AllocBuffer(uint32_t length)
{
    if (length > 0x7FFFFFFFu)
        return nullptr;  // the allocator takes a signed 32-bit length
    if (m_alloc)
        return static_cast<uint8_t*>(m_alloc(static_cast<int32_t>(length)));
    return new (std::nothrow) uint8_t[length];
}

void CPackage::FreeBuffer(void* memory)
{
    if (!memory)
        return;
    // Each side looks at its own callback, so m_alloc and m_free must be set or left null
    // together; otherwise memory would go back to the wrong allocator.
    if (m_free)
        m_free(memory);
    else
        delete[] static_cast<uint8_t*>(memory);
}

uint32_t CPackage::EmitBlock(const uint8_t* data, uint32_t length, uint32_t offsetType, int64_t offset,
                             const SVOutputInfo* info, bool useEx)
{
    SVOutputData block{};
    block.size = sizeof(SVOutputData);
    block.data = data;
    block.length = length;
    block.offset_type = offsetType;
    // Keeps the low 32 bits: an offset of 0x100000005 gives 5 here, while `offset` holds the full
    // value.
    block.offset32 = static_cast<uint32_t>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    block.offset = offset;
    if (useEx && m_outputEx) {
        // Stands in when the caller passes no info, so the callback gets a zeroed record and not
        // null.
        SVOutputInfo empty{};
        m_outputEx(&block, info ? info : &empty, m_user);
    } else if (m_output) {
        m_output(&block, m_user);
    }
    // The length counts even when no callback is set, so running offsets advance the same way.
    return block.length;
}

int CPackage::RefuseEncodeType(const SVFrameInfo& frame) const
{
    SV_LOG_INFO("Frame encodetype unsupport! frame_type:%d encodetype:%d\n", frame.frame_type,
                frame.encodetype);
    return SV_ERR_UNSUPPORTED;
}

}  // namespace Sorvane
}  // namespace Tavemo
