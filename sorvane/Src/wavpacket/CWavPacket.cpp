#include "wavpacket/CWavPacket.h"

#include <new>

#include "SVByteOrder.h"
#include "SVFormatTag.h"
#include "WriterCodecs.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// How each codec that goes into the data chunk is described: bits per sample
// (0: the frame's own) and the bytes of one block per channel.
struct WavCodecRow {
    int32_t encodetype;
    uint16_t bitsPerSample;
    uint16_t blockBytesPerChannel;
};

constexpr WavCodecRow kWavCodecs[] = {
    {Media::Audio::kPcm8, 8, 1},
    {Media::Audio::kG711UAlt10, 8, 1},
    {Media::Audio::kG711A, 8, 1},
    {Media::Audio::kPcm16, 16, 2},
    {Media::Audio::kG711U, 8, 1},
    {Media::Audio::kAac, 0, 768},  // the frame's sample width, blocks of 768 bytes per channel
};

const WavCodecRow* FindWavCodec(int32_t encodetype)
{
    for (const WavCodecRow& row : kWavCodecs)
        if (row.encodetype == encodetype)
            return &row;
    return nullptr;
}

// The capability lists; audio only, the video lists are empty.
constexpr auto kCodecTable = MakeWriterCodecs({
    AudioCodec(Media::Audio::kG711A, kCodecListedOnly), AudioCodec(Media::Audio::kPcm16, kCodecListedOnly),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// A RIFF size field: the size below 4 GiB as it is, larger ones saturate.
// Before the first payload the sizes are placeholders that wrap below 0.
uint32_t SizeField(uint64_t written, uint32_t headerPart)
{
    if (written < headerPart)
        return static_cast<uint32_t>(written - headerPart);
    uint64_t size = written - headerPart;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

}  // namespace

CPackage* CreateWavPacket(const SVPackageSetup& setup) { return new (std::nothrow) CWavPacket(setup); }

CWavPacket::CWavPacket(const SVPackageSetup& setup) : CFramePackage(setup) {}

CWavPacket::~CWavPacket() = default;

int CWavPacket::Reset()
{
    m_headerEmitted = false;
    m_written = 0;
    m_formatTaken = false;
    m_encodetype = 0;
    m_sampleRate = 0;
    m_bitsPerSample = 16;
    m_channels = 1;
    m_blockAlign = 0;
    m_formatTag = 0;
    return SV_OK;
}

bool CWavPacket::IsSupported(const SVFrameInfo* frame)
{
    return frame && frame->frame_type == SV_FRAME_AUDIO && FindWavCodec(frame->encodetype) != nullptr;
}

int CWavPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CWavPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

void CWavPacket::EmitHeader()
{
    uint8_t h[kWavHeaderLength];
    uint8_t* p = h;
    const uint32_t byteRate = uint32_t(uint64_t(m_channels) * m_sampleRate * m_bitsPerSample / 8);
    p += WriteBE32(p, 0x52494646);  // "RIFF"
    p += WriteLE32(p, SizeField(m_written, 8));
    p += WriteBE32(p, 0x57415645);  // "WAVE"
    p += WriteBE32(p, 0x666D7420);  // "fmt "
    p += WriteLE32(p, 16);
    p += WriteLE16(p, m_formatTag);
    p += WriteLE16(p, m_channels);
    p += WriteLE32(p, m_sampleRate);
    p += WriteLE32(p, byteRate);
    p += WriteLE16(p, m_blockAlign);
    p += WriteLE16(p, m_bitsPerSample);
    p += WriteBE32(p, 0x64617461);  // "data"
    WriteLE32(p, SizeField(m_written, kWavHeaderLength));

    EmitBlock(h, kWavHeaderLength, SV_OFFSET_BEGIN, 0, nullptr, false);
    m_headerEmitted = true;
}

int CWavPacket::CreateHeader(const SVHeaderInfo*, void*)
{
    EmitHeader();
    m_written += kWavHeaderLength;
    return SV_OK;
}

int CWavPacket::InputData(const SVFrameInfo* frame)
{
    if (!m_headerEmitted)
        return SV_ERR_PARAM;
    int check = CheckFrame(frame, false);
    if (check != SV_OK)
        return check;

    const WavCodecRow* codec = FindWavCodec(frame->encodetype);
    m_encodetype = frame->encodetype;
    m_sampleRate = static_cast<uint32_t>(frame->samplespersec);
    m_channels = static_cast<uint16_t>(frame->channels);
    m_bitsPerSample = codec->bitsPerSample ? codec->bitsPerSample : static_cast<uint16_t>(frame->bitspersample);
    m_blockAlign = static_cast<uint16_t>(m_channels * codec->blockBytesPerChannel);
    m_formatTag = FormatTagOf(frame->encodetype);
    if (!m_formatTaken) {
        // The first frame fixes the format the header announces.
        m_formatTaken = true;
        EmitHeader();
    }
    m_written += EmitBlock(frame->frame_pointer, frame->frame_size, SV_OFFSET_BEGIN, static_cast<int64_t>(m_written),
                           nullptr, false);
    return SV_OK;
}

int CWavPacket::CreateTailer(void*, void*)
{
    if (!m_headerEmitted)
        return SV_ERR_PARAM;
    EmitHeader();
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
