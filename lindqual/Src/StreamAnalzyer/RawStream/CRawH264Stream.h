// Raw H.264 elementary stream (Annex B byte stream) cut into frames, one per
// coded picture: a frame runs from the start code of its first unit (a
// parameter set, SEI or delimiter before the picture, else its first slice)
// to the start code of the next picture's first unit. The two fields of an
// interlaced frame make one frame; a field whose partner never came leaves
// alone with validity 11.
#pragma once

#include <cstdint>
#include <vector>

#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/RawStream/CRawNalStreamBase.h"

namespace Tavemo {
namespace Lindqual {

class CRawH264Stream : public CRawNalStreamBase {
public:
    CRawH264Stream();
    ~CRawH264Stream() override = default;

protected:
    // Scans on from where the last call stopped; every position it keeps
    // counts from the first byte the input still holds.
    int Scan(CLogicData* input, const uint8_t* data, int size, bool final) override;

private:
    // A unit of `type` whose start code begins at c and whose header byte is
    // at header; ends the unit noted before it.
    void OnUnit(CLogicData* input, const uint8_t* data, int c, int header, int type);
    // A unit behind 00 00 01 whose first byte has the forbidden bit set (a
    // recorder's private unit) starting at c: it ends the picture before it.
    void OnForeignUnit(CLogicData* input, const uint8_t* data, int c);
    void ParseLastSlice(const uint8_t* data, int end);
    // Size and rate from the parameter set noted last, which ends at `end`.
    void ReadSps(const uint8_t* data, int end);
    void Deliver(CLogicData* input, int start, int end, int32_t validity);
    // The pending frame restarts at c with no picture fields collected.
    void RestartAt(int c);

    CH264ESParser m_esParser;
    int m_parsePos = 0;
    int m_frameStart = 0;
    int m_lastNalStart = 0;
    int m_lastNalHeader = 0;
    int m_lastNalType = 0;
    bool m_started = false;
    // Before the start: the delimiter unit seen last, -1 when another unit followed it.
    int m_delimiter = -1;
    // A foreign unit ended the last picture: the next one starts at the
    // next NAL unit, not at the foreign bytes.
    bool m_foreignPending = false;
    int m_pictureFields = 0;
    int m_lastSliceFields = 0;
    uint32_t m_lastFrameNum = 0;
    bool m_secondPicture = false;
    bool m_frameNumChanged = false;
    std::vector<uint32_t> m_sliceTypes;
    int m_width = 0;
    int m_height = 0;
    int m_rate = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
