// The "Sorvane" component: a stream packager chosen by format name. Every
// block the packager emits is copied into a queue in order (an RTP frame
// gives one block per packet, the FLV and ASF stream writers a header before
// the first frame), and getOutput hands them out one by one. The component
// holds no lock: one thread at a time may use it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Component/TLocalFactory.h"
#include "CPackage.h"
#include "ISorvane.h"

namespace Tavemo {
namespace Sorvane {

class CRtpPacket;

// Last-error codes of the components besides the packagers' own results.
enum : int {
    kComponentNoPackager = 1,   // unknown format name, or an invalid packet
    kComponentBadArgument = 3,
    kComponentOpenFile = 160,   // the output file could not be opened or written
    kComponentNoOutput = 163,   // no block to hand out
};

class CSorvane : public ISorvane {
public:
    using CFactory = Component::TLocalFactory<ISorvane, CSorvane, &sorvaneInterfaceName, Baskel::flex_string>;

    // Builds the packager of the name, installs the block queue as its output,
    // and starts its stream (Init, then CreateHeader without a header record).
    explicit CSorvane(const Baskel::flex_string& format);
    ~CSorvane() override;

    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool inputFrame(const uint8_t* data, int32_t length, Component::PropertyMap& props) override;
    bool getOutput(Memory::TSharedPtr<ISorvaneData>& out) override;
    bool inputFrameInfo(const std::deque<Memory::CPacket>& payload, const SVPacketFrameInfo* in, Memory::CPacket& out,
                        SVPacketFrameInfo* outInfo) override;
    bool inputFrameToPacket(const uint8_t* data, int32_t length, Component::PropertyMap& props,
                            Memory::CPacket& out) override;
    bool setParam(const char* name, int64_t value) override;
    bool getParam(const char* name, int64_t* value) override;
    bool setParamData(const char* name, const void* data, int32_t length) override;
    bool getParamData(const char* name, Memory::TSharedPtr<ISorvaneData>& out) override;
    bool getCapacity(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    static int32_t Collect(const SVOutputData* block, void* user);
    CRtpPacket* Rtp() const;
    bool Fail(int code) const;

    std::unique_ptr<CPackage> m_package;
    // Blocks not yet handed out, oldest first; packet-mode calls write into
    // the caller's packet and queue nothing.
    std::deque<std::vector<uint8_t>> m_pending;
    bool m_collecting = true;
    // The block handed out last: its view stays valid until the next call.
    std::vector<uint8_t> m_handedOut;
};

}  // namespace Sorvane
}  // namespace Tavemo
