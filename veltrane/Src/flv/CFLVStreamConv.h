// Target converter for FLV output: target 6 (file, header rewritten at the
// end) and 9 (stream). Video goes through unchanged; audio is carried as AAC
// or as G.711 at 8000 Hz mono, everything else is re-encoded (AAC unless
// options choose otherwise).
#pragma once

#include <cstdint>

#include "CFileTargetConv.h"

namespace Tavemo {
namespace Veltrane {

class CFLVStreamConv : public CFileTargetConv {
public:
    explicit CFLVStreamConv(int targetType);

    using CFileTargetConv::SetOutput;
    // Target 9: the entry's data callback, offset callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    // Every name goes to the audio transcoder.
    void SetParam(const char* name, int64_t value) override;
    // The first frames wait for the announced streams' (FLV tags are read
    // in file order: a reader that looks at the file's start finds only
    // what lies there). AAC kept as it is whose rate and channels are
    // announced is declared to the writer, which describes it from the
    // file's start.
    unsigned AnnounceStreams(const Lindqual::LQAnnouncedStreams& streams) override;

private:
    // File target: offset callback, else the own file; stream target: data
    // callback, else offset callback. A block no sink takes fails the call.
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    int ConvertAudio(Lindqual::LQFrameInfo& frame) override;
};

}  // namespace Veltrane
}  // namespace Tavemo
