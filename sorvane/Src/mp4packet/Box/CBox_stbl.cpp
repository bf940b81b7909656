#include "mp4packet/Box/CBox_stbl.h"

#include <algorithm>

#include "mp4packet/Box/CBox_co64.h"
#include "mp4packet/Box/CBox_ctts.h"
#include "mp4packet/Box/CBox_stco.h"
#include "mp4packet/Box/CBox_stsc.h"
#include "mp4packet/Box/CBox_stsd.h"
#include "mp4packet/Box/CBox_stss.h"
#include "mp4packet/Box/CBox_stsz.h"
#include "mp4packet/Box/CBox_stts.h"

namespace Tavemo {
namespace Sorvane {

CBox_stbl::CBox_stbl(int mode)
    : CBox(kBoxStbl, mode),
      m_stsd(MakeBox<CBox_stsd>(mode)),
      m_stts(MakeBox<CBox_stts>(mode)),
      m_ctts(MakeBox<CBox_ctts>(mode)),
      m_stss(MakeBox<CBox_stss>(mode)),
      m_stsc(MakeBox<CBox_stsc>(mode)),
      m_stsz(MakeBox<CBox_stsz>(mode))
{
    if (IsLargeOffsetMode(mode))
        m_co64 = MakeBox<CBox_co64>(mode);
    else
        m_stco = MakeBox<CBox_stco>(mode);
    UpdateSize();
}

CBox_stbl::~CBox_stbl() = default;

void CBox_stbl::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    m_trackType = trackType;
    if (m_stsd)
        m_stsd->Init(trackType, info);
    if (m_stts)
        m_stts->Init(trackType, info);
    m_ready = true;
    UpdateSize();
}

uint64_t CBox_stbl::Duration() const { return m_stts ? m_stts->Total() : 0; }

bool CBox_stbl::SwitchToCo64()
{
    std::unique_ptr<CBox_co64> co64 = MakeBox<CBox_co64>(m_mode);
    if (!co64 || !co64->ReserveTotal(m_stco->Entries().size() + 1))
        return false;
    for (uint32_t offset : m_stco->Entries())
        co64->AddOffset64(offset);
    m_co64 = std::move(co64);
    m_stco.reset();
    return true;
}

bool CBox_stbl::AddSample(int trackType, SampleInfo* sample)
{
    if (!sample || !m_stsd || !m_stts || !m_ctts || !m_stss || !m_stsc || !m_stsz || (!m_stco && !m_co64))
        return false;
    bool sync = m_trackType == kTrackVideo && IsKeySubType(sample->subType);
    if (m_stco && sample->offset > 0xFFFFFFFFull && !SwitchToCo64())
        return false;
    if (!m_stts->Reserve() || !m_stsz->Reserve() || (sync && !m_stss->Reserve()))
        return false;
    if (m_trackType == kTrackVideo && !m_ctts->Reserve())
        return false;
    if (m_co64 ? !m_co64->Reserve() : !m_stco->Reserve())
        return false;
    // From here on no table can refuse the sample.
    m_stsd->AddSample(trackType, sample);
    m_stts->AddSample(trackType, sample);
    if (m_trackType == kTrackVideo) {
        m_ctts->AddOffset(sample->compositionOffset);
        m_presentationEnd = std::max(m_presentationEnd, m_stts->Total() + sample->compositionOffset);
    }
    if (sync)
        m_stss->AddSyncSample(m_nextSample);
    m_stsz->AddSize(sample->size);
    m_stsc->AddSample();
    if (m_co64)
        m_co64->AddOffset64(sample->offset);
    else
        m_stco->AddOffset(static_cast<uint32_t>(sample->offset));
    ++m_nextSample;
    return true;
}

uint32_t CBox_stbl::ContentSize()
{
    uint32_t n = UpdatedSize(m_stsd.get()) + UpdatedSize(m_stts.get());
    if (m_ctts && m_ctts->Needed())
        n += UpdatedSize(m_ctts.get());
    if (m_trackType == kTrackVideo)
        n += UpdatedSize(m_stss.get());
    n += UpdatedSize(m_stsc.get()) + UpdatedSize(m_stsz.get());
    return n + UpdatedSize(m_stco.get()) + UpdatedSize(m_co64.get());
}

uint32_t CBox_stbl::WriteData(CSVBuffer& buffer)
{
    uint32_t n = WriteBox(m_stsd.get(), buffer) + WriteBox(m_stts.get(), buffer);
    if (m_ctts && m_ctts->Needed())
        n += WriteBox(m_ctts.get(), buffer);
    if (m_trackType == kTrackVideo)
        n += WriteBox(m_stss.get(), buffer);
    n += WriteBox(m_stsc.get(), buffer) + WriteBox(m_stsz.get(), buffer);
    return n + WriteBox(m_stco.get(), buffer) + WriteBox(m_co64.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
