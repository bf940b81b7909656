#include "mkvpacket/CTracks.h"

#include "SVByteSink.h"
#include "mkvpacket/EbmlWriter.h"
#include "mkvpacket/MkvIds.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kTrackTypeVideo = 1;

void WriteEntry(const MkvTrackInfo& info, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> body;
    CSVByteSink s(body);
    const bool video = info.type == kTrackTypeVideo;
    Ebml::Uint(s, MkvId::kTrackNumber, info.number);
    Ebml::Uint(s, MkvId::kTrackUid, info.number);
    if (!video)
        Ebml::Uint(s, MkvId::kFlagLacing, 0);
    Ebml::Uint(s, MkvId::kTrackType, info.type);
    Ebml::String(s, MkvId::kCodecId, info.codecId.c_str(), info.codecIdLength);
    if (video)
        Ebml::Uint(s, MkvId::kDefaultDuration, info.defaultDuration, 4);
    Ebml::String(s, MkvId::kLanguage, "und");
    Ebml::Binary(s, MkvId::kCodecPrivate, info.codecPrivate.data(), info.codecPrivate.size());

    std::vector<uint8_t> media;
    CSVByteSink m(media);
    if (video) {
        Ebml::Uint(m, MkvId::kPixelWidth, info.width, 2);
        Ebml::Uint(m, MkvId::kPixelHeight, info.height, 2);
    } else {
        Ebml::Float64(m, MkvId::kSamplingFrequency, info.samplingFrequency);
        Ebml::Uint(m, MkvId::kChannels, info.channels);
        Ebml::Uint(m, MkvId::kBitDepth, info.bitDepth);
    }
    Ebml::Binary(s, video ? MkvId::kVideo : MkvId::kAudio, media.data(), media.size());

    CSVByteSink o(out);
    Ebml::Id(o, MkvId::kTrackEntry);
    Ebml::Size8(o, body.size());
    o.Bytes(body.data(), body.size());
}

}  // namespace

void CTracks::SetTrackInfo(const MkvTrackInfo& info)
{
    m_info = info;
    m_present = true;
}

uint64_t CTracks::WriteId(std::vector<uint8_t>& out)
{
    CSVByteSink s(out);
    Ebml::Id(s, MkvId::kTracks);
    return 4;
}

uint64_t CTracks::WriteBody(std::vector<uint8_t>& out)
{
    const size_t before = out.size();
    if (m_present)
        WriteEntry(m_info, out);
    m_lastBody = out.size() - before;
    return m_lastBody;
}

uint64_t CTracks::EntryLength() const
{
    if (!m_present)
        return 0;
    std::vector<uint8_t> scratch;
    WriteEntry(m_info, scratch);
    return scratch.size();
}

}  // namespace Sorvane
}  // namespace Tavemo
