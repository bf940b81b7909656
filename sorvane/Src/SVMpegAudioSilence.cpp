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

std::vector<uint8_t> SVMpegAudioSilence::Frame(size_t index, size_t count) const
{
    Codec::MpegAudioHeader h;
    if (!m_haveHeader || index >= count || !Codec::ReadMpegAudioHeader(m_header, sizeof m_header, &h) ||
        h.bitRateIndex == 0)
        return {};
    const bool layer3 = h.layer == Codec::kMpegAudioLayer3;
    const size_t sideInfo = layer3 ? SideInfoBytes(h) : 0;
    // How far back the next frame may reach: 511 bytes, 255 below MPEG-1.
    const size_t reach = std::min(m_reservoir.size(), h.version == Codec::kMpegAudio1 ? kMaxReservoir : 255);
    int bitRateIndex = h.bitRateIndex;
    if (layer3) {
        // The silent frames take a higher bit rate where theirs leaves too
        // little space for that reach (a short gap at a low rate).
        while (bitRateIndex < 14 &&
               size_t(std::max<int64_t>(FrameBytes(h, bitRateIndex) - 4 - int64_t(sideInfo), 0)) * count < reach)
            ++bitRateIndex;
    }
    const int64_t length = FrameBytes(h, bitRateIndex);
    if (length <= int64_t(Codec::kMpegAudioHeaderLength + sideInfo))
        return {};
    // The last frame's header with that bit rate, without padding and with
    // the protection bit set: no CRC follows.
    std::vector<uint8_t> out(size_t(length), 0);
    std::copy(m_header, m_header + Codec::kMpegAudioHeaderLength, out.begin());
    out[1] |= 0x01;
    out[2] = static_cast<uint8_t>((bitRateIndex << 4) | (out[2] & 0x0D));
    if (!layer3 || reach == 0)
        return out;
    // The main data spaces of the silent frames, one after the other, end
    // with the last `reach` bytes of the reservoir.
    const size_t start = Codec::kMpegAudioHeaderLength + sideInfo;
    const size_t space = out.size() - start;
    const size_t after = (count - 1 - index) * space;  // space of the frames after this one
    if (after >= reach)
        return out;
    const size_t end = m_reservoir.size() - after;  // of the bytes in this frame's space
    const size_t take = std::min(space, reach - after);
    std::copy(m_reservoir.begin() + long(end - take), m_reservoir.begin() + long(end), out.end() - long(take));
    return out;
}

}  // namespace Sorvane
}  // namespace Tavemo
