// H.264 (ITU-T H.264) access units: picture kind, size, rate and field
// structure from the SPS and slice headers.
#pragma once

#include "ESParse/ESParser.h"
#include "codec/H264Sps.h"

namespace Tavemo {
namespace Lindqual {

// What GetPicSize reads from the first SPS.
struct H264PicSize {
    int width;
    int height;
    int reserved;
    int frameMbsOnly;
};

class CH264ESParser : public CESParser {
public:
    // Gathered while one frame is parsed.
    struct FrameParams {
        int kind;
        int rate;
        int width;
        int height;
        int fieldFlags;   // 1 top field, 2 bottom field, 3 frame; or'ed over the slices
    };
    struct SliceInfo {
        int kind;
        uint32_t firstMb;
        uint32_t sliceType;
        uint32_t frameNum;
        int fieldFlag;
    };
    struct SpsInfo {
        int width;
        int height;
        int rate;
        int interlaced;
    };

    CH264ESParser();

    int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) override;
    int GetFrameType(const uint8_t* data, uint32_t length) override;
    int GetEncodeType() override { return ES_ENCODE_H264; }
    bool IsValidFrame(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;
    bool IsValidNalHeader(const uint8_t* header, uint32_t length) override;

    // nal points at the NAL header byte.
    virtual void ParseNal(const uint8_t* nal, uint32_t length, int nalType, FrameParams* params);
    virtual bool ParseSPS(const uint8_t* nal, uint32_t length, SpsInfo* out);
    virtual bool ParseSliceHeader(const uint8_t* nal, uint32_t length, SliceInfo* out);
    // 3 frame, 1 top field, 2 bottom field, 0 no slice.
    virtual int GetFieldType(const uint8_t* data, uint32_t length);
    // The fields the slices of the data code, or'ed (1 top field, 2 bottom
    // field, 3 both or a frame), read with the last SPS; 0 when no slice
    // header could be read. `frameNum` gets the first slice's frame_num.
    int SliceFields(const uint8_t* data, uint32_t length, uint32_t* frameNum);
    // SliceFields of the data the last ParseFrame read, from what that walk
    // over its units found (no second search).
    int LastFrameFields(uint32_t* frameNum) const
    {
        if (frameNum && m_lastFrame.fields != 0)
            *frameNum = m_lastFrame.frameNum;
        return m_lastFrame.fields;
    }
    virtual bool GetPicSize(const uint8_t* data, uint32_t length, H264PicSize* out);
    Codec::FrameRate StatedRate() const override;

private:
    // What the last key frame said; fills the frames between key frames.
    FrameParams m_key;
    // The last SPS read whole: what the slice headers depend on.
    Codec::H264Sps m_sps;
    int m_spsRate;
    int m_spsWidth;
    int m_spsHeight;
    // The slices of the frame ParseFrame reads: their fields or'ed, and the
    // first one's frame_num.
    struct FrameSlices {
        int fields = 0;
        uint32_t frameNum = 0;
    } m_lastFrame;
};

}  // namespace Lindqual
}  // namespace Tavemo
