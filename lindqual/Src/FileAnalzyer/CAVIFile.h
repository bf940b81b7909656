// File front end of AVI files (stream type 14): the AVI stream parser run
// over the whole file, valid frames indexed with their chunk positions, and
// frames read back by index (AAC again behind its ADTS header).
#pragma once

#include <cstdint>

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CAVIFile : public CFileParseBase {
public:
    CAVIFile();

    // Frames of validity other than 0 are not indexed. The first AAC frame
    // leaves its ADTS header as the template of the frames read back.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    // The chunk's bytes; an AAC body is the template with the indexed length
    // in front of the chunk payload. 6 for null arguments or an entry whose
    // lengths do not fit its chunk; 10 when the file does not give them.
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    bool m_haveTemplate = false;
    uint8_t m_adtsTemplate[7] = {};
};

}  // namespace Lindqual
}  // namespace Tavemo
