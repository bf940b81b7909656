/*
 * Writes an extension segment's header twice at the same place: for an empty list, then with final
 * sizes.
 */
#include "avipacket/CAviXRiff.h"

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

void CAviXRiff::Begin(uint64_t start)
{
    CAviSegment::Begin(start, start + kHeaderLength - 4, start + kHeaderLength);
    EmitHeader();
}

void CAviXRiff::EmitHeader()
{
    std::vector<uint8_t> bytes;
    CSVByteSink s(bytes);
    s.FourCC("RIFF");
    s.LE32(static_cast<uint32_t>(RiffSize()));
    s.FourCC("AVIX");
    s.FourCC("LIST");
    s.LE32(MoviSize(m_end));
    s.FourCC("movi");
    Emit(bytes, m_start);
}

void CAviXRiff::Close()
{
    // Must come before the header, whose two sizes include these indexes.
    AppendStandardIndexes();
    EmitHeader();
}

}  // namespace Sorvane
}  // namespace Tavemo
