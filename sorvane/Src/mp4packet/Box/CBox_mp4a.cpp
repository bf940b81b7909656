#include "mp4packet/Box/CBox_mp4a.h"

#include "mp4packet/Box/CBox_esds.h"
#include "mp4packet/Box/CBox_wave.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// QuickTime version 1 sound description: compression id -2 announces that a
// wave box describes the compressed format.
constexpr uint32_t kCompressionVariable = 0xFFFE;
constexpr uint32_t kSamplesPerPacket = 1024;
constexpr uint32_t kBytesPerSample = 2;
constexpr uint32_t kVersion1FieldsSize = 16;
}  // namespace

CBox_mp4a::CBox_mp4a(int mode) : CSoundSampleEntry(kBoxMp4a, mode, 2)
{
    if (IsMovMode(mode))
        m_wave = MakeBox<CBox_wave>(mode);
    else if (mode != kBoxModeWaveInner)
        m_esds = MakeBox<CBox_esds>(mode);
    UpdateSize();
}

CBox_mp4a::~CBox_mp4a() = default;

bool CBox_mp4a::AddSample(int trackType, SampleInfo* sample)
{
    return m_esds ? m_esds->AddSample(trackType, sample) : true;
}

uint32_t CBox_mp4a::Version() const { return IsMovMode(m_mode) ? 1 : 0; }

uint32_t CBox_mp4a::CompressionId() const { return IsMovMode(m_mode) ? kCompressionVariable : 0; }

void CBox_mp4a::InitExtra(int trackType, const void* info)
{
    if (m_wave)
        m_wave->Init(trackType, info);
    if (m_esds)
        m_esds->Init(trackType, info);
}

uint32_t CBox_mp4a::ExtraSize()
{
    if (IsMovMode(m_mode))
        return kVersion1FieldsSize + UpdatedSize(m_wave.get());
    return UpdatedSize(m_esds.get());
}

uint32_t CBox_mp4a::WriteExtra(CSVBuffer& buffer)
{
    if (!IsMovMode(m_mode))
        return WriteBox(m_esds.get(), buffer);
    uint32_t n = PutBE32(buffer, kSamplesPerPacket) + PutBE32(buffer, 0) + PutBE32(buffer, 0);
    n += PutBE32(buffer, kBytesPerSample);
    return n + WriteBox(m_wave.get(), buffer);
}

uint32_t CBox_mp4a::ContentSize()
{
    return m_mode == kBoxModeWaveInner ? 4 : CSoundSampleEntry::ContentSize();
}

uint32_t CBox_mp4a::WriteData(CSVBuffer& buffer)
{
    return m_mode == kBoxModeWaveInner ? PutBE32(buffer, 0) : CSoundSampleEntry::WriteData(buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
