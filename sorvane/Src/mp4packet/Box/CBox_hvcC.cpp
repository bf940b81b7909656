#include "mp4packet/Box/CBox_hvcC.h"

#include "SVLog.h"
#include "packaging/HvcConvert.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint8_t kNalVps = 32;
constexpr uint8_t kNalSps = 33;
constexpr uint8_t kNalPps = 34;

using Extractor = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

struct SetRow {
    uint8_t nalType;
    Extractor extract;
};

constexpr SetRow kSetRows[] = {
    {kNalVps, HevcExtractVps},
    {kNalSps, HevcExtractSps},
    {kNalPps, HevcExtractPps},
};

}  // namespace

void CBox_hvcC::Init(int trackType, const void* info)
{
    if (trackType != kTrackVideo || !info || m_ready)
        return;
    const auto* video = static_cast<const VideoTrackInfo*>(info);
    m_setCount = 0;
    for (const SetRow& row : kSetRows) {
        ParameterSet& set = m_sets[m_setCount];
        uint32_t n = row.extract(video->data, video->size, set.bytes, sizeof set.bytes);
        if (n == kToolError || n <= 2)
            continue;
        set.nalType = row.nalType;
        set.length = n;
        ++m_setCount;
        if (row.nalType == kNalSps) {
            CH265ESParser parser;
            if (parser.parseSPSForHvcC(set.bytes + 2, static_cast<int>(n - 2), &m_header) != 0)
                SV_LOG_WARN("Parse SPS for hvcC failed!\n");
        }
    }
    m_header.numOfArrays = static_cast<uint8_t>(m_setCount);
    m_ready = true;
    UpdateSize();
}

uint32_t CBox_hvcC::ContentSize()
{
    uint32_t n = 23;
    for (uint32_t i = 0; i < m_setCount; ++i)
        n += 3 + m_sets[i].length;  // type byte, numNalus, then length and unit
    return n;
}

uint32_t CBox_hvcC::WriteData(CSVBuffer& buffer)
{
    const HvcCHeader& h = m_header;
    uint32_t n = PutU8(buffer, h.configurationVersion) + PutU8(buffer, h.profile);
    n += PutBE32(buffer, h.profileCompatibilityFlags);
    for (uint16_t flags : h.constraintIndicatorFlags)
        n += PutBE16(buffer, flags);
    n += PutU8(buffer, h.levelIdc) + PutBE16(buffer, h.minSpatialSegmentation);
    n += PutU8(buffer, h.parallelismType) + PutU8(buffer, h.chromaFormat);
    n += PutU8(buffer, h.bitDepthLumaMinus8) + PutU8(buffer, h.bitDepthChromaMinus8);
    n += PutBE16(buffer, h.avgFrameRate) + PutU8(buffer, h.temporalAndLengthSize);
    n += PutU8(buffer, m_setCount);
    for (uint32_t i = 0; i < m_setCount; ++i) {
        // array_completeness 0: the parameter sets also travel in the samples.
        n += PutU8(buffer, m_sets[i].nalType) + PutBE16(buffer, 1);
        n += PutBytes(buffer, m_sets[i].bytes, m_sets[i].length);
    }
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
