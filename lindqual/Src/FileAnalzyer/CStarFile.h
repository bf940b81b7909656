// File front end of the "STAR" format: the file is indexed by the STAR stream
// parser, and a frame read back by its index entry gets the preparation the
// stream parser gives it before delivery: the payloads of a HIK program
// stream are extracted, HIK private and MVQ frames go through their parsers,
// and "SVH4" frames get their NAL units rebuilt.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CFileParseBase.h"
#include "CLogicData.h"

namespace Tavemo {
namespace Lindqual {

class CHikPrivateStream;
class CStarMvqParser;

class CStarFile : public CFileParseBase {
public:
    CStarFile();
    ~CStarFile() override;

    // Indexes the frame and passes it on; keeps no statistics.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;

    // The payloads of the PES packets (BD, BF, C0, E0) in program-stream
    // bytes, appended to `out`; packets cut by the end give what is there.
    static void ExtractPsPayloads(const uint8_t* data, int length, std::vector<uint8_t>* out);

private:
    std::vector<uint8_t> m_buffer;
    FrameRecord m_last{};
    CLogicData m_nestedInput;
    std::unique_ptr<CHikPrivateStream> m_hikPrivate;
    std::unique_ptr<CStarMvqParser> m_mvq;
};

}  // namespace Lindqual
}  // namespace Tavemo
