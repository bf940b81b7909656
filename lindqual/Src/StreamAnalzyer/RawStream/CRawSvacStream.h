// Raw SVAC elementary stream (start-code form) cut into frames, one per
// picture: a picture ends at the next picture's first slice or at any unit
// that is no slice. Two fields of a frame make one frame; a field whose
// partner never came leaves alone with validity 11. The pending picture is
// scanned again from its start on every call.
#pragma once

#include <cstdint>

#include "ESParse/SvacESParser.h"
#include "StreamAnalzyer/RawStream/CRawNalStreamBase.h"

namespace Tavemo {
namespace Lindqual {

class CRawSvacStream : public CRawNalStreamBase {
public:
    CRawSvacStream();
    ~CRawSvacStream() override = default;

protected:
    int Scan(CLogicData* input, const uint8_t* data, int size, bool final) override;

private:
    // What one call knows of the picture being gathered.
    struct Picture {
        int start = -1;  // first byte of its first start code
        int open = 0;    // 0 none, 1 one slice's fields seen, 2 the second field seen
        int fields = 0;
        int32_t subType = -1;
    };

    // The unit of `type` whose header byte is at header ends at end.
    void EndUnit(CLogicData* input, const uint8_t* data, Picture& picture, int type, int unitStart, int header,
                 int end);
    void Deliver(CLogicData* input, Picture& picture, int end, int32_t validity);

    CSvacESParser m_esParser;
    int m_width = 0;
    int m_height = 0;
    int m_rate = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
