/*
 * Builds the seek area in memory and appends it to the output. The packager first calls Write with
 * zero positions to reserve the area, then, once the positions are known, SetPositions and
 * WriteBody to replace the SeekHead alone.
 */
#include "mkvpacket/CMetaseekBox.h"

#include "SVByteSink.h"
#include "mkvpacket/EbmlWriter.h"
#include "mkvpacket/MkvIds.h"

namespace Tavemo {
namespace Sorvane {

void CMetaseekBox::SetPositions(uint64_t info, uint64_t tracks, uint64_t cues)
{
    m_info = info;
    m_tracks = tracks;
    m_cues = cues;
}

uint64_t CMetaseekBox::WriteBody(std::vector<uint8_t>& out)
{
    struct Entry {
        uint32_t id;
        uint64_t position;
    };
    const Entry entries[] = {{MkvId::kInfo, m_info}, {MkvId::kTracks, m_tracks}, {MkvId::kCues, m_cues}};

    std::vector<uint8_t> seeks;
    CSVByteSink s(seeks);
    for (const Entry& e : entries) {
        std::vector<uint8_t> seek;
        CSVByteSink k(seek);
        Ebml::Id(k, MkvId::kSeekId);
        // The size is fixed at 4 because BE32 stores each target ID as four bytes.
        Ebml::Size(k, 4);
        k.BE32(e.id);
        Ebml::Uint64(k, MkvId::kSeekPosition, e.position);
        Ebml::Binary(s, MkvId::kSeek, seek.data(), seek.size());
    }
    const size_t before = out.size();
    CSVByteSink o(out);
    Ebml::Binary(o, MkvId::kSeekHead, seeks.data(), seeks.size());
    m_lastBody = out.size() - before;
    return m_lastBody;
}

uint64_t CMetaseekBox::Write(std::vector<uint8_t>& out)
{
    const size_t before = out.size();
    const uint64_t head = WriteBody(out);
    CSVByteSink o(out);
    // The SeekHead must not exceed kAreaLength, or this unsigned subtraction wraps to a huge
    // length.
    Ebml::Void(o, kAreaLength - head);
    return out.size() - before;
}

}  // namespace Sorvane
}  // namespace Tavemo
