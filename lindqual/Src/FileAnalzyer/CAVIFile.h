// File front end of AVI files (stream type 14): the AVI stream parser run
// over the whole file, valid frames indexed with their chunk positions, and
// frames read back by index (AAC again behind its ADTS header). The file's
// legacy index is read ahead of a whole-file parse, so that the parser places
// the chunks after a stretch of lost movie data by it (a slice, which starts
// anywhere, is parsed without).
#pragma once

#include <cstdint>

#include "CFileParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CAVIStream;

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
    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    int ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length) override;

protected:
    void OnParseStart() override;

private:
    CAVIStream* m_avi;  // the parser the base owns
    bool m_slice = false;
    bool m_haveTemplate = false;
    uint8_t m_adtsTemplate[7] = {};
};

}  // namespace Lindqual
}  // namespace Tavemo
