// Frame data object of the components: pointers into the parser's buffers,
// valid until the next input or frame request on the component.
#pragma once

#include "ILindqual.h"

namespace Tavemo {
namespace Lindqual {

class CLindqualDataImpl : public ILindqualData {
public:
    CLindqualDataImpl(const uint8_t* frame, int32_t frameLength, const uint8_t* body, int32_t bodyLength)
        : m_frame(frame), m_frameLength(frameLength), m_body(body), m_bodyLength(bodyLength)
    {
    }
    const uint8_t* getFrameData() override { return m_frame; }
    int32_t getFrameLength() override { return m_frameLength; }
    const uint8_t* getBodyData() override { return m_body; }
    int32_t getBodyLength() override { return m_bodyLength; }

private:
    const uint8_t* m_frame;
    int32_t m_frameLength;
    const uint8_t* m_body;
    int32_t m_bodyLength;
};

}  // namespace Lindqual
}  // namespace Tavemo
