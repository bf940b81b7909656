#include "mp4packet/Box/CBox_stsd.h"

#include "mp4packet/Box/CBox_alaw.h"
#include "mp4packet/Box/CBox_avc1.h"
#include "mp4packet/Box/CBox_hev1.h"
#include "mp4packet/Box/CBox_jpeg.h"
#include "mp4packet/Box/CBox_mp4a.h"
#include "mp4packet/Box/CBox_mp4v.h"
#include "mp4packet/Box/CBox_mpeg2.h"
#include "mp4packet/Box/CBox_qxav.h"
#include "packaging/AudioTool.h"

namespace Tavemo {
namespace Sorvane {

namespace {

template <typename T>
std::unique_ptr<CBox> Make(int mode)
{
    return MakeBox<T>(mode);
}

struct EntryRow {
    int trackType;
    int32_t codec;
    std::unique_ptr<CBox> (*make)(int mode);
};

constexpr EntryRow kEntries[] = {
    {kTrackVideo, Media::Video::kMpeg4, Make<CBox_mp4v>},
    {kTrackVideo, Media::Video::kH264Alt2, Make<CBox_avc1>},
    {kTrackVideo, Media::Video::kH264, Make<CBox_avc1>},
    {kTrackVideo, Media::Video::kMjpeg, Make<CBox_jpeg>},
    {kTrackVideo, Media::Video::kMpeg2, Make<CBox_mpeg2>},
    {kTrackVideo, Media::Video::kH265, Make<CBox_hev1>},
    {kTrackAudio, Media::Audio::kAac, Make<CBox_mp4a>},
    {kTrackAudio, Media::Audio::kMpegAudio, Make<CBox_mp4a>},
};

std::unique_ptr<CBox> MakeEntry(int trackType, const void* info, int mode)
{
    if (trackType == kTrackExtension)
        return MakeBox<CBox_qxav>(static_cast<int>(kBoxModeMp4));
    int32_t codec = 0;
    if (trackType == kTrackVideo)
        codec = static_cast<const VideoTrackInfo*>(info)->encodeType;
    else if (trackType == kTrackAudio)
        codec = static_cast<const AudioTrackInfo*>(info)->encodeType;
    for (const EntryRow& row : kEntries)
        if (row.trackType == trackType && row.codec == codec)
            return row.make(mode);
    // Any other audio codec the writer accepts is G.711 A-law.
    if (trackType == kTrackAudio)
        return MakeBox<CBox_alaw>(mode);
    return nullptr;
}

}  // namespace

void CBox_stsd::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    m_entry = MakeEntry(trackType, info, m_mode);
    if (m_entry)
        m_entry->Init(trackType, info);
    m_ready = true;
    UpdateSize();
}

bool CBox_stsd::AddSample(int trackType, SampleInfo* sample)
{
    return m_entry ? m_entry->AddSample(trackType, sample) : true;
}

uint32_t CBox_stsd::WriteData(CSVBuffer& buffer)
{
    return PutBE32(buffer, 0) + PutBE32(buffer, m_entry ? 1 : 0) + WriteBox(m_entry.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
