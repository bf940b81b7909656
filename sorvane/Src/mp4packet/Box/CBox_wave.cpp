/*
 * Nests three child boxes in a MOV sound entry. Init creates them, and the size and write passes
 * then visit them in the same order.
 */
#include "mp4packet/Box/CBox_wave.h"

#include "mp4packet/Box/CBox_esds.h"
#include "mp4packet/Box/CBox_frma.h"
#include "mp4packet/Box/CBox_mp4a.h"

namespace Tavemo {
namespace Sorvane {

CBox_wave::CBox_wave(int mode) : CBox(kBoxWave, mode) { UpdateSize(); }

CBox_wave::~CBox_wave() = default;

void CBox_wave::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    m_frma = MakeBox<CBox_frma>(m_mode);
    // The inner entry gets its own mode, not this box's, and no Init call; only the descriptor box
    // receives the track info.
    m_inner = MakeBox<CBox_mp4a>(static_cast<int>(kBoxModeWaveInner));
    m_esds = MakeBox<CBox_esds>(static_cast<int>(kBoxModeMp4));
    if (m_esds)
        m_esds->Init(trackType, info);
    m_ready = true;
    UpdateSize();
}

uint32_t CBox_wave::ContentSize()
{
    return UpdatedSize(m_frma.get()) + UpdatedSize(m_inner.get()) + UpdatedSize(m_esds.get());
}

uint32_t CBox_wave::WriteData(CSVBuffer& buffer)
{
    return WriteBox(m_frma.get(), buffer) + WriteBox(m_inner.get(), buffer) + WriteBox(m_esds.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
