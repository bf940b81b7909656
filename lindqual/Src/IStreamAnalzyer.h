// The interface of every stream parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "LQAnnouncedStreams.h"

namespace Tavemo {
namespace Lindqual {

class CLogicData;
class IFileManipulate;
class IFrameCallBack;

class IStreamAnalzyer {
public:
    virtual ~IStreamAnalzyer() = default;

    // Scans the input, hands every complete frame to the sink and tells the
    // input (SetIndex) which bytes to keep for the next call. An LQErrorCode.
    virtual int ParseData(CLogicData* input, IFrameCallBack* sink) = 0;
    // The StreamTypeCode this parser reports.
    virtual int GetStreamType() = 0;
    virtual bool GetParam(const char* /*name*/, int64_t* /*value*/) { return true; }
    virtual bool SetParam(const char* /*name*/, int64_t /*value*/) { return true; }
    virtual int Init() { return 0; }
    // End of input: parsers that can only close a frame when the next one
    // starts deliver their last frame here.
    virtual int Flush(CLogicData* /*input*/, IFrameCallBack* /*sink*/) { return 0; }
    // True for parsers that read CPacket input as packets (GetPacket,
    // GetPacketList); the others read bytes, and packets reach them copied.
    virtual bool TakesPackets() const { return false; }
    // True for parsers that find their way by what lies ahead in the source
    // file (an index at its end); ReadAhead then gets the file, opened
    // read-only, once before the first scan.
    virtual bool ReadsAhead() const { return false; }
    virtual void ReadAhead(IFileManipulate& /*file*/) {}
    // The streams the source has announced ahead of their frames (a program
    // map, a stream map, a file header); false where it announces none.
    virtual bool GetAnnouncedStreams(LQAnnouncedStreams* /*out*/) const { return false; }
    // keyType is a KeyType. Parsers without keys accept any kind and do nothing.
    virtual int SetKey(int /*keyType*/, const void* /*data*/, int /*length*/) { return 0; }
    // An owner of frame bytes this parser handed out that keeps them past its
    // next scan, when they lie in a block of their own; null otherwise.
    virtual std::shared_ptr<const uint8_t> ShareFrameBytes(const uint8_t* /*data*/, size_t /*length*/) const
    {
        return nullptr;
    }
};

}  // namespace Lindqual
}  // namespace Tavemo
