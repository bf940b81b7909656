// File front end of the maker's program-stream variant: indexed by its
// stream parser (one frame per pack); a frame read back by its index entry
// holds only the payloads of its PES packets of its own kind (video 00 00 01
// E0, audio 00 00 01 C0), the PES framing stripped.
#pragma once

#include <cstdint>

#include "CFileParseBase.h"
#include "GrowBuffer.h"

namespace Tavemo {
namespace Lindqual {

class CQXPSFile : public CFileParseBase {
public:
    CQXPSFile();
    ~CQXPSFile() override = default;

    // The record's frame and body are the stripped payloads, and so are
    // their lengths (nothing else lies at the frame pointer).
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    // Appends the payloads of the frame type's PES packets in the data to
    // the payload buffer; each packet's payload is cut to the data; 0.
    virtual int ExtractPesPayload(int frameType, const uint8_t* data, int length);

    const GrowBuffer& Payload() const { return m_payload; }

private:
    GrowBuffer m_payload;
};

}  // namespace Lindqual
}  // namespace Tavemo
