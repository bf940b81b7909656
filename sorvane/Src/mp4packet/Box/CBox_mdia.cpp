#include "mp4packet/Box/CBox_mdia.h"

#include "mp4packet/Box/CBox_hdlr.h"
#include "mp4packet/Box/CBox_mdhd.h"
#include "mp4packet/Box/CBox_minf.h"

namespace Tavemo {
namespace Sorvane {

CBox_mdia::CBox_mdia(int mode)
    : CBox(kBoxMdia, mode),
      m_mdhd(MakeBox<CBox_mdhd>(mode)),
      m_hdlr(MakeBox<CBox_hdlr>(mode)),
      m_minf(MakeBox<CBox_minf>(mode))
{
    UpdateSize();
}

CBox_mdia::~CBox_mdia() = default;

void CBox_mdia::Init(int trackType, const void* info)
{
    if (!info)
        return;
    if (m_mdhd)
        m_mdhd->Init(trackType, info);
    if (m_hdlr)
        m_hdlr->Init(trackType, info);
    if (m_minf)
        m_minf->Init(trackType, info);
    UpdateSize();
}

uint64_t CBox_mdia::PresentationEnd() const { return m_minf ? m_minf->PresentationEnd() : 0; }

bool CBox_mdia::AddSample(int trackType, SampleInfo* sample)
{
    return m_minf && m_minf->AddSample(trackType, sample);
}

uint32_t CBox_mdia::ContentSize()
{
    uint32_t minf = UpdatedSize(m_minf.get());
    m_duration = m_minf ? m_minf->Duration() : 0;
    if (m_mdhd)
        m_mdhd->SetDuration(m_duration);
    return UpdatedSize(m_mdhd.get()) + UpdatedSize(m_hdlr.get()) + minf;
}

uint32_t CBox_mdia::WriteData(CSVBuffer& buffer)
{
    return WriteBox(m_mdhd.get(), buffer) + WriteBox(m_hdlr.get(), buffer) + WriteBox(m_minf.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
