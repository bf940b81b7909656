// JPEG side of the RTP packetiser (RFC 2435): walks the markers of a
// baseline JPEG frame up to the start of scan, collecting the picture size,
// the sampling type, the quantization tables and the restart interval, and
// writes the RTP/JPEG headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class CRTPPacketJPEG {
public:
    static constexpr size_t kMainHeaderLength = 8;
    static constexpr size_t kRestartHeaderLength = 4;
    static constexpr size_t kQTableHeaderLength = 4;
    static constexpr int kMaxTables = 4;

    // False (with a warning) when the markers cannot be walked or there is no
    // start of scan; the scan data then are not known.
    bool parse(const uint8_t* data, size_t length);

    bool HasSize() const { return m_hasSize; }
    uint8_t Width8() const { return m_width8; }
    uint8_t Height8() const { return m_height8; }
    // RTP/JPEG type: 0 for 4:2:2 sampling, 1 for 4:2:0 (and what is not told).
    uint8_t Type() const { return m_type; }
    bool HasRestart() const { return m_hasRestart; }
    uint16_t RestartInterval() const { return m_restartInterval; }
    bool HasTables() const { return m_tableCount > 0; }
    // Where the entropy-coded scan data begin.
    size_t ScanOffset() const { return m_scanOffset; }
    // Bytes of the quantization table header with its tables.
    size_t QTableHeaderLength() const { return kQTableHeaderLength + m_tables.size(); }

    // Each writes its header at `buf` and answers the bytes written, or -1
    // with a warning when `room` is too small.
    int packet_JPEG_MAIN_HEADER(uint8_t* buf, size_t room, uint32_t fragmentOffset, uint8_t type, uint8_t q,
                                uint8_t width8, uint8_t height8) const;
    int packet_JPEG_RESTART_HEADER(uint8_t* buf, size_t room) const;
    int packet_JPEG_QTableHeader(uint8_t* buf, size_t room) const;

private:
    bool parse_SOF0(const uint8_t* segment, size_t available, size_t lengthField);
    bool parse_DQT(const uint8_t* segment, size_t available, size_t lengthField);
    bool parse_DRI(const uint8_t* segment, size_t available, size_t lengthField);

    bool m_hasSize = false;
    uint8_t m_width8 = 0;
    uint8_t m_height8 = 0;
    uint8_t m_type = 1;
    bool m_hasRestart = false;
    uint16_t m_restartInterval = 0;
    int m_tableCount = 0;
    uint8_t m_precision = 0;  // bit i: table i has 16-bit entries
    std::vector<uint8_t> m_tables;
    size_t m_scanOffset = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
