#include "mp4packet/Box/CBox_hdlr.h"

#include <cstring>

namespace Tavemo {
namespace Sorvane {

namespace {

struct HandlerRow {
    int trackType;
    const char* handlerType;
    const char* name;
};

constexpr HandlerRow kHandlers[] = {
    {kTrackVideo, "vide", "VideoHandler"},
    {kTrackAudio, "soun", "SoundHandler"},
    {kTrackExtension, "QXAV", "QXAVExtHandler"},
};

}  // namespace

CBox_hdlr::CBox_hdlr(int mode) : CBox(kBoxHdlr, mode) { UpdateSize(); }

void CBox_hdlr::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    for (const HandlerRow& row : kHandlers) {
        if (row.trackType == trackType) {
            m_handlerType = row.handlerType;
            m_name = row.name;
        }
    }
    m_ready = true;
    UpdateSize();
}

// version/flags, pre_defined, handler_type, 12 reserved bytes, then the name
// with its terminating zero.
uint32_t CBox_hdlr::ContentSize() { return 25 + static_cast<uint32_t>(std::strlen(m_name)); }

uint32_t CBox_hdlr::WriteData(CSVBuffer& buffer)
{
    uint32_t n = PutBE32(buffer, 0) + PutBE32(buffer, 0) + PutFourCC(buffer, m_handlerType) + PutZeros(buffer, 12);
    const uint32_t nameBytes = static_cast<uint32_t>(std::strlen(m_name) + 1);
    return n + PutBytes(buffer, reinterpret_cast<const uint8_t*>(m_name), nameBytes);
}

}  // namespace Sorvane
}  // namespace Tavemo
