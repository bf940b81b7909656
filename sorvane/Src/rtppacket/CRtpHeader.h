// Field access on an RTP fixed header (RFC 3550) lying in a byte buffer:
// version, padding and extension bits, CSRC count, marker, payload type,
// sequence number, timestamp, SSRC, and the header extension that follows the
// CSRC list. All fields are big-endian; the caller provides the room.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Sorvane {

class CRtpHeader {
public:
    static constexpr size_t kFixedLength = 12;
    static constexpr uint8_t kVersion = 2;

    explicit CRtpHeader(uint8_t* p) : m_p(p) {}

    uint8_t Version() const { return m_p[0] >> 6; }
    void SetVersion(uint8_t v) { m_p[0] = static_cast<uint8_t>((m_p[0] & 0x3F) | (v << 6)); }
    bool Padding() const { return (m_p[0] & 0x20) != 0; }
    void SetPadding(bool on) { SetBit(0, 0x20, on); }
    bool Extension() const { return (m_p[0] & 0x10) != 0; }
    void SetExtension(bool on) { SetBit(0, 0x10, on); }
    uint8_t CsrcCount() const { return m_p[0] & 0x0F; }
    void SetCsrcCount(uint8_t n) { m_p[0] = static_cast<uint8_t>((m_p[0] & 0xF0) | (n & 0x0F)); }
    bool Marker() const { return (m_p[1] & 0x80) != 0; }
    void SetMarker(bool on) { SetBit(1, 0x80, on); }
    uint8_t PayloadType() const { return m_p[1] & 0x7F; }
    void SetPayloadType(uint8_t pt) { m_p[1] = static_cast<uint8_t>((m_p[1] & 0x80) | (pt & 0x7F)); }
    uint16_t Sequence() const { return static_cast<uint16_t>(Get(2, 2)); }
    void SetSequence(uint16_t v) { Put(2, 2, v); }
    uint32_t Timestamp() const { return Get(4, 4); }
    void SetTimestamp(uint32_t v) { Put(4, 4, v); }
    uint32_t Ssrc() const { return Get(8, 4); }
    void SetSsrc(uint32_t v) { Put(8, 4, v); }
    // CSRC entry i; only entries below the CSRC count exist.
    uint32_t Csrc(uint8_t i) const { return i < CsrcCount() ? Get(kFixedLength + 4u * i, 4) : 0; }
    void SetCsrc(uint8_t i, uint32_t v)
    {
        if (i < CsrcCount())
            Put(kFixedLength + 4u * i, 4, v);
    }

    // The extension header behind the CSRC list: profile field, length in
    // 32-bit words, then the data.
    uint16_t ExtensionProfile() const { return static_cast<uint16_t>(Get(ExtensionAt(), 2)); }
    uint16_t ExtensionWords() const { return static_cast<uint16_t>(Get(ExtensionAt() + 2, 2)); }
    void SetExtensionHeader(uint16_t profile, uint16_t words)
    {
        Put(ExtensionAt(), 2, profile);
        Put(ExtensionAt() + 2, 2, words);
    }
    uint8_t* ExtensionData() const { return m_p + ExtensionAt() + 4; }

    // 12 + 4 x CSRC count, plus 4 + 4 x words when the extension bit is set.
    size_t HeaderSize() const
    {
        size_t n = ExtensionAt();
        return Extension() ? n + 4 + 4u * ExtensionWords() : n;
    }
    uint8_t* Payload() const { return m_p + HeaderSize(); }
    // Payload bytes of a packet of `packetLength` bytes, padding left out.
    size_t PayloadSize(size_t packetLength) const
    {
        size_t header = HeaderSize();
        if (packetLength < header)
            return 0;
        size_t pad = Padding() ? PaddingCount(packetLength) : 0;
        return packetLength - header > pad ? packetLength - header - pad : 0;
    }
    uint8_t PaddingCount(size_t packetLength) const { return packetLength ? m_p[packetLength - 1] : 0; }

private:
    size_t ExtensionAt() const { return kFixedLength + 4u * CsrcCount(); }
    void SetBit(size_t at, uint8_t bit, bool on)
    {
        m_p[at] = static_cast<uint8_t>(on ? (m_p[at] | bit) : (m_p[at] & ~bit));
    }
    uint32_t Get(size_t at, int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | m_p[at + i];
        return v;
    }
    void Put(size_t at, int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; --i, v >>= 8)
            m_p[at + i] = static_cast<uint8_t>(v);
    }

    uint8_t* m_p;
};

}  // namespace Sorvane
}  // namespace Tavemo
