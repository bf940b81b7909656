#include "SVAdts.h"

#include <algorithm>
#include <utility>

#include "codec/AdtsHeader.h"
#include "codec/BitReader.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// One frame at `at`, or false when the bytes there are not a usable frame.
bool ReadOneFrame(const uint8_t* data, uint32_t length, uint32_t at, SVAdtsFrame* frame)
{
    Codec::AdtsHeader h;
    // Sync word 0xFFF, then ID (MPEG-4 0 or MPEG-2 1), layer 00, protection_absent.
    if (!Codec::ReadAdtsHeader(data + at, length - at, &h) || h.layer != 0)
        return false;
    const uint32_t header = h.HeaderLength();
    if (h.frameLength <= header || h.frameLength > length - at || h.samplingIndex >= Codec::kAacSamplingIndexCount ||
        h.rawDataBlocks != 0)
        return false;
    frame->offset = at;
    frame->headerLength = header;
    frame->frameLength = h.frameLength;
    frame->profile = h.profile;
    frame->samplingIndex = h.samplingIndex;
    frame->channelConfig = h.channelConfig;
    return true;
}

}  // namespace

std::vector<SVAdtsFrame> ReadAdtsFrames(const uint8_t* data, uint32_t length)
{
    std::vector<SVAdtsFrame> frames;
    if (!data)
        return frames;
    uint32_t at = 0;
    SVAdtsFrame frame;
    while (at + Codec::kAdtsHeaderLength <= length) {
        if (ReadOneFrame(data, length, at, &frame)) {
            frames.push_back(frame);
            at += frame.frameLength;
            continue;
        }
        // A frame whose end the payload does not hold ends it; any other
        // bytes are damage, passed over up to the next whole frame, as a
        // player's parser and the count of the payload's frames pass them.
        if (Codec::IsAdtsSync(data + at) && Codec::AdtsFrameLengthAt(data + at) >= Codec::kAdtsHeaderLength &&
            Codec::AdtsFrameLengthAt(data + at) > length - at)
            break;
        ++at;
    }
    return frames;
}

uint32_t AdtsSampleRate(uint8_t samplingIndex) { return Codec::AacSampleRate(samplingIndex & 0x0F); }

void MakeAudioSpecificConfig(const SVAdtsFrame& frame, uint8_t out[2])
{
    const uint32_t objectType = frame.profile + 1u;
    out[0] = static_cast<uint8_t>((objectType << 3) | (frame.samplingIndex >> 1));
    out[1] = static_cast<uint8_t>(((frame.samplingIndex & 1) << 7) | ((frame.channelConfig & 0x0F) << 3));
}

namespace {

// Syntactic elements of a raw data block (ISO/IEC 14496-3, Table 4.85).
enum : uint8_t { kSce = 0, kCpe = 1, kLfe = 3, kPce = 5, kEnd = 7 };

// Writes bit fields most significant bit first; the last byte's unused bits
// stay 0, which is the raw data block's byte alignment.
class BitWriter {
public:
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = count; i-- > 0; ++m_bits) {
            if (m_bits % 8 == 0)
                m_out.push_back(0);
            m_out.back() = static_cast<uint8_t>(m_out.back() | (((value >> i) & 1u) << (7 - m_bits % 8)));
        }
    }
    // The first `bits` bits of `data`, as they stand.
    void Copy(const uint8_t* data, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i)
            Put((data[i / 8] >> (7 - i % 8)) & 1u, 1);
    }
    // An element of one or two silent channel streams: global_gain 0,
    // ics_info all 0 (long window, max_sfb 0, no prediction), so no
    // section, scale factor or spectral data, then no pulse, TNS or gain
    // control data. A channel pair has common_window 0: each channel its own
    // ics_info.
    void SilentElement(uint8_t kind, uint8_t tag)
    {
        Put(kind, 3);
        Put(tag, 4);
        if (kind == kCpe)
            Put(0, 1);
        Put(0, 8 + 11 + 3);
        if (kind == kCpe)
            Put(0, 8 + 11 + 3);
    }
    std::vector<uint8_t> Take()
    {
        Put(kEnd, 3);
        return std::move(m_out);
    }

private:
    std::vector<uint8_t> m_out;
    uint32_t m_bits = 0;
};

// A program config element's channel elements in their order: front, side,
// back, then LFE.
struct PceElements {
    uint8_t count = 0;
    uint8_t kinds[15 * 3 + 3];
    uint8_t tags[15 * 3 + 3];
};

// The bits of a program config element that leads a raw data block, from its
// element id through its comment, and its channel elements; 0 when the block
// does not start with a whole one. Its byte alignment counts from the block's
// start, so the bits stay valid at the start of another block.
uint32_t ReadLeadingPce(const uint8_t* raw, uint32_t length, PceElements* elements)
{
    Codec::BitReader r(raw, length);
    if (!raw || length == 0 || r.Read(3) != kPce)
        return 0;
    r.Skip(4 + 2 + 4);  // element_instance_tag, object_type, sampling_frequency_index
    const uint32_t front = r.Read(4), side = r.Read(4), back = r.Read(4), lfe = r.Read(2);
    const uint32_t assoc = r.Read(3), cc = r.Read(4);
    for (int mixdown = 0; mixdown < 2; ++mixdown)  // mono, then stereo: present, element number
        if (r.Read(1))
            r.Skip(4);
    if (r.Read(1))
        r.Skip(2 + 1);  // matrix_mixdown_idx, pseudo_surround_enable
    elements->count = 0;
    for (uint32_t n : {front, side, back})
        for (uint32_t i = 0; i < n; ++i) {
            elements->kinds[elements->count] = r.Read(1) ? kCpe : kSce;
            elements->tags[elements->count++] = static_cast<uint8_t>(r.Read(4));
        }
    for (uint32_t i = 0; i < lfe; ++i) {
        elements->kinds[elements->count] = kLfe;
        elements->tags[elements->count++] = static_cast<uint8_t>(r.Read(4));
    }
    r.Skip(4 * assoc + 5 * cc);  // assoc_data_element tags; cc_element_is_ind_sw and tags
    r.ByteAlign();
    r.Skip(8 * r.Read(8));  // the comment
    return r.Exhausted() ? 0 : static_cast<uint32_t>(r.BitsRead());
}

}  // namespace

std::vector<uint8_t> SilentAacRawBlock(uint8_t channelConfig)
{
    // The elements of each channel configuration in their order (ISO/IEC
    // 14496-3, Table 1.19): single channel (SCE), channel pair (CPE) and
    // low-frequency (LFE) elements, each kind counting its instance tags
    // from 0.
    struct Elements {
        uint8_t count;
        uint8_t kinds[5];
    };
    static const Elements kConfigurations[8] = {
        {0, {}},
        {1, {kSce}},
        {1, {kCpe}},
        {2, {kSce, kCpe}},
        {3, {kSce, kCpe, kSce}},
        {3, {kSce, kCpe, kCpe}},
        {4, {kSce, kCpe, kCpe, kLfe}},
        {5, {kSce, kCpe, kCpe, kCpe, kLfe}},
    };
    if (channelConfig < 1 || channelConfig > 7)
        return {};
    BitWriter out;
    uint8_t tags[8] = {};
    const Elements& elements = kConfigurations[channelConfig];
    for (uint8_t i = 0; i < elements.count; ++i)
        out.SilentElement(elements.kinds[i], tags[elements.kinds[i]]++);
    return out.Take();
}

void SVAacSilence::Add(const uint8_t* raw, uint32_t length, uint8_t channelConfig)
{
    m_config = channelConfig;
    m_have = true;
    if (channelConfig != 0)
        return;
    PceElements elements;
    const uint32_t bits = ReadLeadingPce(raw, length, &elements);
    if (bits == 0)
        return;  // the channels keep the description of an earlier frame
    const uint32_t bytes = (bits + 7) / 8;
    if (bits == m_pceBits && std::equal(raw, raw + bytes, m_pce.begin()))
        return;
    m_pce.assign(raw, raw + bytes);
    m_pceBits = bits;
}

std::vector<uint8_t> SVAacSilence::Frame() const
{
    if (!m_have)
        return {};
    if (m_config != 0)
        return SilentAacRawBlock(m_config);
    if (m_pceBits == 0)
        return {};
    PceElements elements;
    ReadLeadingPce(m_pce.data(), static_cast<uint32_t>(m_pce.size()), &elements);
    BitWriter out;
    out.Copy(m_pce.data(), m_pceBits);
    for (uint8_t i = 0; i < elements.count; ++i)
        out.SilentElement(elements.kinds[i], elements.tags[i]);
    return out.Take();
}

}  // namespace Sorvane
}  // namespace Tavemo
