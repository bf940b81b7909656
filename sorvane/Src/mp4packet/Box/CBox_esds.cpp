#include "mp4packet/Box/CBox_esds.h"

#include "packaging/AudioTool.h"
#include "codec/Mpeg4Vol.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Descriptor tags of ISO/IEC 14496-1.
constexpr uint8_t kTagEsDescriptor = 0x03;
constexpr uint8_t kTagDecoderConfig = 0x04;
constexpr uint8_t kTagDecoderSpecificInfo = 0x05;
constexpr uint8_t kTagSlConfig = 0x06;
// streamType << 2 | upStream << 1 | reserved 1.
constexpr uint8_t kStreamTypeVisual = 0x11;
constexpr uint8_t kStreamTypeAudio = 0x15;
constexpr uint8_t kObjectMpeg4Visual = 0x20;
constexpr uint8_t kObjectMpeg4Audio = 0x40;
constexpr uint8_t kObjectMpeg2Audio = 0x69;
constexpr uint8_t kObjectMpeg1Audio = 0x6B;
// streamPriority 16.
constexpr uint8_t kEsFlags = 0x10;
// SLConfigDescriptor predefined 2: the one reserved for MP4 files.
constexpr uint8_t kSlPredefinedMp4 = 2;

// Every descriptor size takes the 4-byte expandable form, 7 bits per byte
// with bit 7 set on all but the last, so that sizes never change the layout.
uint32_t PutDescriptorLength(CSVBuffer& buffer, uint32_t length)
{
    return PutU8(buffer, 0x80 | ((length >> 21) & 0x7F)) + PutU8(buffer, 0x80 | ((length >> 14) & 0x7F)) +
           PutU8(buffer, 0x80 | ((length >> 7) & 0x7F)) + PutU8(buffer, length & 0x7F);
}

}  // namespace

CBox_esds::CBox_esds(int mode) : CBox(kBoxEsds, mode) { UpdateSize(); }

void CBox_esds::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    if (trackType == kTrackVideo) {
        m_codec = static_cast<const VideoTrackInfo*>(info)->encodeType;
        m_esId = 1;
        m_streamType = kStreamTypeVisual;
        m_objectType = kObjectMpeg4Visual;
    } else if (trackType == kTrackAudio) {
        const auto* audio = static_cast<const AudioTrackInfo*>(info);
        m_codec = audio->encodeType;
        if (m_codec == Media::Audio::kAac) {
            m_esId = 2;
            m_streamType = kStreamTypeAudio;
            m_objectType = kObjectMpeg4Audio;
            uint8_t config[2];
            if (MakeAacDecoderConfig(audio->sampleRate, config, static_cast<uint8_t>(audio->channels)) == 2)
                m_dsi.assign(config, config + 2);
        } else if (m_codec == Media::Audio::kMpegAudio) {
            m_esId = 2;
            m_streamType = kStreamTypeAudio;
            m_objectType = kObjectMpeg2Audio;
        }
    }
    m_ready = true;
    UpdateSize();
}

bool CBox_esds::AddSample(int, SampleInfo* sample)
{
    // The first MPEG audio frame names the standard: MPEG-1 Layer III is
    // ISO/IEC 11172-3 audio, the lower sample rates (LSF) stay 13818-3.
    if (m_codec == Media::Audio::kMpegAudio && !m_audioChecked && sample && sample->data && sample->size >= 4) {
        m_audioChecked = true;
        int version = 0;
        if (MpegAudioLayer3Version(sample->data, sample->size, &version) && version == 3)
            m_objectType = kObjectMpeg1Audio;
        return true;
    }
    if (m_codec != Media::Video::kMpeg4 || !sample || !sample->data || !IsKeySubType(sample->subType))
        return true;
    uint32_t start = 0;
    uint32_t length = 0;
    if (Codec::FindMpeg4DecoderConfig(sample->size, sample->data, &start, &length) < 0)
        return true;
    // A key picture whose headers are not followed by a picture, or whose
    // headers are implausibly long, keeps the configuration seen before.
    if (length == 0 || length > kMaxDecoderConfig || uint64_t(start) + length > sample->size)
        return true;
    try {
        m_dsi.assign(sample->data + start, sample->data + start + length);
    } catch (const std::bad_alloc&) {
        return true;
    }
    UpdateSize();
    return true;
}

uint32_t CBox_esds::ContentSize()
{
    uint32_t n = static_cast<uint32_t>(m_dsi.size());
    return n ? 41 + n : 36;
}

uint32_t CBox_esds::WriteData(CSVBuffer& buffer)
{
    uint32_t dsiLength = static_cast<uint32_t>(m_dsi.size());
    uint32_t decoderConfigLength = dsiLength ? 18 + dsiLength : 13;
    uint32_t n = PutBE32(buffer, 0);
    n += PutU8(buffer, kTagEsDescriptor) + PutDescriptorLength(buffer, decoderConfigLength + 14);
    n += PutBE16(buffer, m_esId) + PutU8(buffer, kEsFlags);
    n += PutU8(buffer, kTagDecoderConfig) + PutDescriptorLength(buffer, decoderConfigLength);
    n += PutU8(buffer, m_objectType) + PutU8(buffer, m_streamType);
    n += PutBE24(buffer, 0) + PutBE32(buffer, 0) + PutBE32(buffer, 0);  // buffer size, max and average bit rate
    if (dsiLength) {
        n += PutU8(buffer, kTagDecoderSpecificInfo) + PutDescriptorLength(buffer, dsiLength);
        n += PutBytes(buffer, m_dsi.data(), dsiLength);
    }
    n += PutU8(buffer, kTagSlConfig) + PutDescriptorLength(buffer, 1) + PutU8(buffer, kSlPredefinedMp4);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
