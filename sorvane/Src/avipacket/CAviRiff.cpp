/*
 * Writes the first RIFF's headers with placeholder sizes, then writes them over in place once the
 * sizes are known. Begin must run before chunks come in; Close runs after the last one.
 */
#include "avipacket/CAviRiff.h"

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

void CAviRiff::Begin()
{
    CAviSegment::Begin(0, kMoviFourccPosition, kMoviFourccPosition + 4);
    m_idx1.Clear();
    EmitHeaders(static_cast<uint32_t>(RiffSize()), 4);
    RewriteHeaderList();
}

void CAviRiff::EmitHeaders(uint32_t riffSize, uint32_t moviSize)
{
    std::vector<uint8_t> bytes;
    CSVByteSink s(bytes);
    s.FourCC("RIFF");
    s.LE32(riffSize);
    s.FourCC("AVI ");
    Emit(bytes, 0);
    bytes.clear();
    s.FourCC("LIST");
    s.LE32(moviSize);
    s.FourCC("movi");
    Emit(bytes, kMoviListPosition);
}

void CAviRiff::RewriteHeaderList()
{
    std::vector<uint8_t> bytes;
    m_hdrl.Write(bytes);
    Emit(bytes, kHdrlPosition);
}

void CAviRiff::OnChunk(AviStream stream, uint64_t position, uint32_t length, bool key)
{
    // Legacy offsets run from the "movi" FourCC to the chunk header: the first chunk, at 4128,
    // gets 4.
    m_idx1.Add(AviChunkId(stream), key, static_cast<uint32_t>(position - kMoviFourccPosition), length);
}

void CAviRiff::Close()
{
    if (PastLimit())
        AppendStandardIndexes();
    else
        m_written[0] = m_written[1] = WrittenIndex();
    // Taken before m_end moves past idx1, which counts in the RIFF size but lies outside the movi
    // list.
    const uint32_t moviSize = MoviSize(m_end);
    std::vector<uint8_t> idx1;
    m_idx1.Write(idx1);
    Emit(idx1, m_end);
    m_end += idx1.size();
    EmitHeaders(static_cast<uint32_t>(RiffSize()), moviSize);
}

}  // namespace Sorvane
}  // namespace Tavemo
