// H.265 (ITU-T H.265) access units: picture kind, size, rate and bit depth
// from the parameter sets and slice segment headers.
#pragma once

#include "ESParse/BitReader.h"
#include "ESParse/ESParser.h"
#include "codec/H265Sps.h"

namespace Tavemo {
namespace Lindqual {

// What GetSPSInfo reads from the first SPS.
struct H265SpsInfo {
    int videoParameterSetId;
    int seqParameterSetId;
    int width;
    int height;
    int chromaFormatIdc;
    int bitDepthLuma;   // set only when luma and chroma depths are equal
};

class CH265ESParser : public CESParser {
public:
    CH265ESParser();

    int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) override;
    int GetFrameType(const uint8_t* data, uint32_t length) override;
    int GetEncodeType() override { return ES_ENCODE_H265; }
    bool IsValidFrame(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;
    bool IsValidNalHeader(const uint8_t* header, uint32_t length) override;

    bool GetSPSInfo(const uint8_t* data, uint32_t length, H265SpsInfo* out);
    Codec::FrameRate StatedRate() const override { return m_statedRate; }

    // Walks the SEI messages of a prefix SEI NAL (nal at its two-byte
    // header). Answers the field code of the first picture-timing message
    // (3 frame, 1 top, 2 bottom), 0 when there is none or the SPS carries no
    // frame-field information.
    int ParseSEI(const uint8_t* nal, uint32_t length);

private:
    // Parses every NAL unit of the frame; answers the frame kind, or -1 after
    // a broken header. spsWidth/spsHeight/spsRate report an SPS of the frame.
    int Parse_LQ(const uint8_t* data, uint32_t length, int* spsWidth, int* spsHeight, int* spsRate);
    // Each takes the unit without its start code (header included).
    bool ParseVPS(const uint8_t* nal, uint32_t length);
    int ParseSPS(const uint8_t* nal, uint32_t length, int* width, int* height, int* rate);
    bool ParsePPS(const uint8_t* nal, uint32_t length);
    // Updates *kind with the slice's type.
    bool ParseSlice(const uint8_t* nal, uint32_t length, int nalType, int* kind);

    // The SPS from its first field up to the bit depths, with the picture
    // sides at most kESMaxPictureSide; false after a check failure (logged
    // where the codec layer has a message for it).
    bool ReadSpsHead(BitReader& br, const char* function, Codec::H265Sps* sps);

    struct KeyFrame {
        int kind;
        int rate;
        int width;
        int height;
        int sliceFlags;
    };
    KeyFrame m_key;

    int m_vpsRate;
    Codec::FrameRate m_vpsStatedRate;
    Codec::FrameRate m_statedRate;   // of the last SPS: its VUI's, else its VPS's
    int m_spsVpsId;
    int m_spsId;
    int m_width;
    int m_height;
    uint64_t m_codedWidth;    // before the conformance window: the slice addresses count its blocks
    uint64_t m_codedHeight;
    uint32_t m_log2MinCbMinus3;
    uint32_t m_log2DiffMaxMinCb;
    int m_frameFieldInfoPresent;
    int m_bitDepthLuma;
    int m_spsRate;
    bool m_haveSps;
    int m_ppsId;
    int m_ppsSpsId;
    int m_dependentSliceSegmentsEnabled;
    int m_numExtraSliceHeaderBits;
};

}  // namespace Lindqual
}  // namespace Tavemo
