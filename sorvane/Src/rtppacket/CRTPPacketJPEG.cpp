/*
 * Walks the marker segments of a JPEG frame, keeps what the RTP/JPEG headers need, and later
 * writes those headers from the kept state. parse resets the object, hands the segments it knows
 * to parsers that check the length field before reading, and stops behind the start of scan
 * header, where the payload begins. The header writers are const and fill the caller's buffer, so
 * one successful parse serves all packets of a frame.
 */
#include "rtppacket/CRTPPacketJPEG.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kSOF0 = 0xC0;
constexpr uint8_t kDQT = 0xDB;
constexpr uint8_t kDRI = 0xDD;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kTEM = 0x01;

// Reads two bytes without a check; the callers make sure that both exist.
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Markers that stand alone, without a length: SOI, TEM and the restart markers.
bool StandsAlone(uint8_t code) { return code == kSOI || code == kTEM || (code >= 0xD0 && code <= 0xD7); }

}  // namespace

// s points at the length field, which counts its own two bytes, so the segment's data begin at s +
// 2.
bool CRTPPacketJPEG::parse_SOF0(const uint8_t* s, size_t available, size_t lengthField)
{
    // The width ends at s[6], so 7 bytes are the least that can be read.
    if (lengthField <= 6 || lengthField > available) {
        SV_LOG_WARN("SOF0 is not enough to parse, actual:%d, len_field:%d\n", static_cast<int>(available),
                    static_cast<int>(lengthField));
        return false;
    }
    // Length, sample precision, lines, samples per line, components.
    const uint16_t height = BE16(s + 3);
    const uint16_t width = BE16(s + 5);
    // The RTP header carries sizes in units of 8 pixels: 1920 x 1080 becomes 240 and 135.
    m_height8 = static_cast<uint8_t>(height / 8);
    m_width8 = static_cast<uint8_t>(width / 8);
    m_hasSize = true;
    // Luma sampling 2x1 is 4:2:2 (type 0), 2x2 is 4:2:0 (type 1), with both
    // chroma components sampled once.
    if (lengthField >= 8 + 3 * 3 && s[7] == 3) {
        // Three bytes per component begin at s[8], with the sampling factors in the middle one.
        // Another sampling leaves m_type untouched; parse resets it to 1.
        const uint8_t luma = s[9];
        const bool chromaOnce = s[12] == 0x11 && s[15] == 0x11;
        if (chromaOnce && luma == 0x21)
            m_type = 0;
        else if (chromaOnce && luma == 0x22)
            m_type = 1;
    }
    return true;
}

bool CRTPPacketJPEG::parse_DQT(const uint8_t* s, size_t available, size_t lengthField)
{
    if (lengthField < 2 || lengthField > available) {
        SV_LOG_WARN("DQT is not enough to parse, actual:%d, len_field:%d\n", static_cast<int>(available),
                    static_cast<int>(lengthField));
        return false;
    }
    size_t at = 2;
    // One segment may hold several tables, each a leading byte followed by 64 or 128 bytes of
    // entries. Two 8-bit tables give a length field of 2 + 2 * 65 = 132.
    while (at < lengthField) {
        if (m_tableCount >= kMaxTables) {
            SV_LOG_WARN("Too much Quantization data in DQT(should not above 4 tables)!\n");
            return false;
        }
        const bool wide = (s[at] >> 4) != 0;
        const size_t size = wide ? 128 : 64;
        // at is below lengthField here, so the subtraction cannot wrap.
        if (size > lengthField - at - 1) {
            SV_LOG_WARN("No enough data for %d Quantization Table in input buffer.\n", m_tableCount);
            return false;
        }
        // A set precision bit means 16-bit entries.
        if (wide)
            m_precision = static_cast<uint8_t>(m_precision | (1u << m_tableCount));
        // The leading byte is not copied: the RTP header wants bare table data, with the
        // precisions gathered in one bit mask.
        m_tables.insert(m_tables.end(), s + at + 1, s + at + 1 + size);
        ++m_tableCount;
        at += 1 + size;
    }
    return true;
}

bool CRTPPacketJPEG::parse_DRI(const uint8_t* s, size_t available, size_t lengthField)
{
    // Two length bytes and a 16-bit interval: no other length is valid.
    if (lengthField != 4 || lengthField > available) {
        SV_LOG_WARN("DRI is not enough to parse(or wrong length field), actual:%d, len_field:%d\n",
                    static_cast<int>(available), static_cast<int>(lengthField));
        return false;
    }
    m_restartInterval = BE16(s + 2);
    m_hasRestart = true;
    return true;
}

bool CRTPPacketJPEG::parse(const uint8_t* data, size_t length)
{
    *this = CRTPPacketJPEG();
    size_t i = 0;
    while (i + 1 < length) {
        if (data[i] != 0xFF) {
            ++i;  // bytes between segments are not markers
            continue;
        }
        const uint8_t code = data[i + 1];
        if (code == 0xFF) {
            // Moving on by one lets the last 0xFF of a run serve as the first byte of the marker.
            ++i;  // fill byte
            continue;
        }
        if (StandsAlone(code)) {
            i += 2;
            continue;
        }
        // The segment: its length field counts itself and the data.
        const uint8_t* segment = data + i + 2;
        const size_t available = length - i - 2;
        // 0 stands for a length field that is cut off; each branch below refuses it.
        const size_t lengthField = available >= 2 ? BE16(segment) : 0;
        bool ok = true;
        switch (code) {
        case kSOF0:
            ok = parse_SOF0(segment, available, lengthField);
            break;
        case kDQT:
            ok = parse_DQT(segment, available, lengthField);
            break;
        case kDRI:
            ok = parse_DRI(segment, available, lengthField);
            break;
        case kSOS:
            if (lengthField < 2 || lengthField > available) {
                SV_LOG_WARN("SOS is not enough to parse, actual:%d, len_field:%d\n", static_cast<int>(available),
                            static_cast<int>(lengthField));
                return false;
            }
            // For an SOS marker at 600 with a length of 12 the scan data begin at 600 + 2 + 12 =
            // 614.
            m_scanOffset = i + 2 + lengthField;
            return true;
        default:
            // Segments that are not needed, such as Huffman tables, are skipped once their length
            // fits.
            ok = lengthField >= 2 && lengthField <= available;
            break;
        }
        if (!ok)
            return false;
        // An accepted length is at least 2, so the walk moves on by 4 bytes or more and must end.
        i += 2 + lengthField;
    }
    SV_LOG_WARN("Cannot find Start of Scan(SOS).\n");
    return false;
}

int CRTPPacketJPEG::packet_JPEG_MAIN_HEADER(uint8_t* buf, size_t room, uint32_t fragmentOffset, uint8_t type,
                                           uint8_t q, uint8_t width8, uint8_t height8) const
{
    if (room < kMainHeaderLength) {
        SV_LOG_WARN("buf is not enough to hold JPEG_MAIN_HEADER. actual:%d, need:8.\n", static_cast<int>(room));
        return -1;
    }
    buf[0] = 0;  // type-specific
    // 24 bits, high byte first: 70000 goes out as 0x01, 0x11, 0x70.
    buf[1] = static_cast<uint8_t>(fragmentOffset >> 16);
    buf[2] = static_cast<uint8_t>(fragmentOffset >> 8);
    buf[3] = static_cast<uint8_t>(fragmentOffset);
    buf[4] = type;
    buf[5] = q;
    buf[6] = width8;
    buf[7] = height8;
    return static_cast<int>(kMainHeaderLength);
}

int CRTPPacketJPEG::packet_JPEG_RESTART_HEADER(uint8_t* buf, size_t room) const
{
    if (room < kRestartHeaderLength) {
        SV_LOG_WARN("buf is not enough to hold JPEG_RESTART_HEADER. actual:%d, need:4.\n", static_cast<int>(room));
        return -1;
    }
    buf[0] = static_cast<uint8_t>(m_restartInterval >> 8);
    buf[1] = static_cast<uint8_t>(m_restartInterval);
    // First and last bits set, restart count 0x3FFF: the packet holds whole
    // intervals from the fragment offset on.
    buf[2] = 0xFF;
    buf[3] = 0xFF;
    return static_cast<int>(kRestartHeaderLength);
}

int CRTPPacketJPEG::packet_JPEG_QTableHeader(uint8_t* buf, size_t room) const
{
    const size_t need = QTableHeaderLength();
    if (room < need) {
        SV_LOG_WARN("buf is not enough to hold JPEG_RESTART_HEADER. actual:%d, need:%d.\n", static_cast<int>(room),
                    static_cast<int>(need));
        return -1;
    }
    // The sizes told by the precision bits must add up to the bytes kept, or a receiver would
    // split the tables in the wrong places. Precision 1 with two tables means 128 + 64 = 192.
    size_t sum = 0;
    for (int i = 0; i < m_tableCount; ++i)
        sum += (m_precision >> i) & 1 ? 128 : 64;
    if (sum != m_tables.size()) {
        SV_LOG_WARN("Length of All QTable is not equal to value in length field(JPEG_QTableHeader.length).\n");
        return -1;
    }
    buf[0] = 0;  // MBZ
    buf[1] = m_precision;
    // The length covers the table data without these 4 header bytes.
    buf[2] = static_cast<uint8_t>(m_tables.size() >> 8);
    buf[3] = static_cast<uint8_t>(m_tables.size());
    for (size_t i = 0; i < m_tables.size(); ++i)
        buf[kQTableHeaderLength + i] = m_tables[i];
    return static_cast<int>(need);
}

}  // namespace Sorvane
}  // namespace Tavemo
