#include "SVMpegAudioSilence.h"

#include <algorithm>

#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Bytes of Layer III side information: MPEG-1 has two granules, the lower
// rates one.
uint32_t SideInfoBytes(const Codec::MpegAudioHeader& h)
{
    const bool mono = h.mode == 3;
    if (h.version == Codec::kMpegAudio1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Bytes of a frame without padding at a bit-rate index.
int64_t FrameBytes(const Codec::MpegAudioHeader& h, int bitRateIndex)
{
    return Codec::MpegAudioFrameBytes(h.version, h.layer, Codec::MpegAudioKbps(h.version, h.layer, bitRateIndex),
                                      h.sampleRate, 0);
}

}  // namespace

void SVMpegAudioSilence::Add(const uint8_t* frame, uint32_t length)
{
    Codec::MpegAudioHeader h;
    if (!frame || !Codec::ReadMpegAudioHeader(frame, length, &h) || h.frameLength <= 0 ||
        uint32_t(h.frameLength) > length)
        return;
    std::copy(frame, frame + Codec::kMpegAudioHeaderLength, m_header);
    m_haveHeader = true;
    if (h.layer != Codec::kMpegAudioLayer3) {
        m_reservoir.clear();
        return;
    }
    // Main data follows the header, the CRC and the side information.
    const uint32_t start = Codec::kMpegAudioHeaderLength + (h.protection == 0 ? 2 : 0) + SideInfoBytes(h);
    if (start >= uint32_t(h.frameLength))
        return;
    m_reservoir.insert(m_reservoir.end(), frame + start, frame + h.frameLength);
    if (m_reservoir.size() > kMaxReservoir)
        m_reservoir.erase(m_reservoir.begin(), m_reservoir.end() - long(kMaxReservoir));
}

std::vector<uint8_t> SVMpegAudioSilence::Frame(bool last) const
{
    Codec::MpegAudioHeader h;
    if (!m_haveHeader || !Codec::ReadMpegAudioHeader(m_header, sizeof m_header, &h) || h.bitRateIndex == 0)
        return {};
    const bool layer3 = h.layer == Codec::kMpegAudioLayer3;
    const size_t sideInfo = layer3 ? SideInfoBytes(h) : 0;
    const size_t start = Codec::kMpegAudioHeaderLength + sideInfo;
    // How far back the next frame may reach: 511 bytes, 255 below MPEG-1.
    const size_t most = h.version == Codec::kMpegAudio1 ? kMaxReservoir : 255;
    const size_t reach = layer3 && last ? std::min(m_reservoir.size(), most) : 0;
    int bitRateIndex = h.bitRateIndex;
    // A higher bit rate where the frame's space is too small for that reach
    // (a low rate).
    while (bitRateIndex < 14 && FrameBytes(h, bitRateIndex) < int64_t(start + reach))
        ++bitRateIndex;
    const int64_t length = FrameBytes(h, bitRateIndex);
    if (length <= int64_t(start))
        return {};
    // The last frame's header with that bit rate, without padding and with
    // the protection bit set: no CRC follows.
    std::vector<uint8_t> out(size_t(length), 0);
    std::copy(m_header, m_header + Codec::kMpegAudioHeaderLength, out.begin());
    out[1] |= 0x01;
    out[2] = static_cast<uint8_t>((bitRateIndex << 4) | (out[2] & 0x0D));
    // The main data space ends with the reservoir's last bytes.
    const size_t take = std::min(reach, out.size() - start);
    std::copy(m_reservoir.end() - long(take), m_reservoir.end(), out.end() - long(take));
    return out;
}

}  // namespace Sorvane
}  // namespace Tavemo
