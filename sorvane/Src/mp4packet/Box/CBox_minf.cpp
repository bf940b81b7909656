#include "mp4packet/Box/CBox_minf.h"

#include "mp4packet/Box/CBox_dinf.h"
#include "mp4packet/Box/CBox_smhd.h"
#include "mp4packet/Box/CBox_stbl.h"
#include "mp4packet/Box/CBox_vmhd.h"

namespace Tavemo {
namespace Sorvane {

CBox_minf::CBox_minf(int mode)
    : CBox(kBoxMinf, mode), m_dinf(MakeBox<CBox_dinf>(mode)), m_stbl(MakeBox<CBox_stbl>(mode))
{
    UpdateSize();
}

CBox_minf::~CBox_minf() = default;

void CBox_minf::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    if (trackType == kTrackVideo)
        m_mediaHeader = MakeBox<CBox_vmhd>(static_cast<int>(kBoxModeMp4));
    else if (trackType == kTrackAudio)
        m_mediaHeader = MakeBox<CBox_smhd>(static_cast<int>(kBoxModeMp4));
    if (m_dinf)
        m_dinf->Init(trackType, info);
    if (m_stbl)
        m_stbl->Init(trackType, info);
    m_ready = true;
    UpdateSize();
}

bool CBox_minf::AddSample(int trackType, SampleInfo* sample)
{
    return m_stbl && m_stbl->AddSample(trackType, sample);
}

uint64_t CBox_minf::Duration() const { return m_stbl ? m_stbl->Duration() : 0; }

uint64_t CBox_minf::PresentationEnd() const { return m_stbl ? m_stbl->PresentationEnd() : 0; }

uint32_t CBox_minf::ContentSize()
{
    return UpdatedSize(m_mediaHeader.get()) + UpdatedSize(m_dinf.get()) + UpdatedSize(m_stbl.get());
}

uint32_t CBox_minf::WriteData(CSVBuffer& buffer)
{
    return WriteBox(m_mediaHeader.get(), buffer) + WriteBox(m_dinf.get(), buffer) + WriteBox(m_stbl.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
