// The StreamToStream component: pushed blocks go through a conversion handle;
// the converted bytes collect in the object's buffer until getOutput hands
// them out. The targets "ts_new", "ps_new" and "mvq_packet" hold an object
// pipeline instead of a handle; "mvq_packet" takes packets and hands each
// packaged frame to the packet proc. The object holds no lock: one thread at
// a time may use it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>

#include "Component/TLocalFactory.h"
#include "CVTBlockList.h"
#include "CVTBuffer.h"
#include "CVeltraneDataImpl.h"
#include "IStreamToStream.h"
#include "ObjectMode/ConvObjectPipeline.h"

namespace Tavemo {
namespace Veltrane {

class CStreamToStream : public IStreamToStream {
public:
    using CFactory = Component::TLocalFactory<IStreamToStream, CStreamToStream, &streamToStreamInterfaceName,
                                              Baskel::flex_string, Baskel::flex_string>;

    CStreamToStream(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType);
    ~CStreamToStream() override;

    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool inputPacket(Memory::CPacket& packet) override;
    bool inputData(const uint8_t* data, int length) override;
    uint8_t* inputSpace(int length) override;
    bool commitInput(int length) override;
    bool getOutput(Memory::TSharedPtr<IVeltraneData>& block) override;
    // kOptionFlush ends the source: see VeltraneTypes.h.
    bool setParam(const char* name, int64_t value) override;
    bool setParamData(const char* name, const void* data, int length) override;
    bool reserved11(void* a, void* b) override;
    bool reserved12(void* a, void* b) override;
    bool getParam(const char* name, int64_t* value) override;
    bool getParamData(const char* name, void* buffer, unsigned* length) override;
    bool attachPacketProc(PacketProc proc) override;

    int handle() const { return m_handle; }
    int32_t targetType() const { return m_targetType; }

private:
    // A manager answer as the call's: true for 0, else false with the
    // thread error set.
    bool Answer(int result);
    // Whether blocks of bytes may be pushed: not into the packet pipeline
    // (the thread error says so) nor into an object pipeline.
    bool TakesBytes();
    static int DataCallbackProc(const uint8_t* data, int length, void* user);
    static uint8_t* OutputAreaProc(uint32_t length, void* user);
    static void FrameCallbackProc(const ConvFrameRecord* frame, const uint8_t* data, int length, void* user);
    static void PacketCallbackProc(Memory::CPacket& packet, const SVPacketFrameInfo& info, void* user);
    void StoreOutput(const uint8_t* data, int length);
    // After a call into the manager: output that could not be kept ends the
    // conversion in that error (the manager is told once); the answer is
    // `result`, else that error.
    int WithStoreError(int result);
    // Room for the writer's next block of `length` bytes behind the output
    // kept so far.
    uint8_t* OutputArea(uint32_t length);
    bool Flush();
    // One step of the manager's Stop; with handOn it pauses once the output
    // holds enough, leaving m_flushPending set.
    int StopStep(bool handOn);
    // New input after a flush that paused: the held frames go out first, all
    // of them.
    void SettleFlush();
    bool ObjectTarget() const;

    PacketProc m_packetProc;
    int m_handle = 0;
    // Targets 15, 16 and 27 only; null when it could not be made.
    ConvObjectPipeline* m_pipeline = nullptr;
    int32_t m_sourceType = 0;
    int32_t m_targetType = -1;
    // A flush paused with frames still held: getOutput goes on with it.
    bool m_flushPending = false;
    // A flush that hands every held frame on at once (SettleFlush): its
    // output stays in one piece.
    bool m_settling = false;
    // ConvErrorNoMemory once converted bytes could not be kept: the
    // conversion has ended and takes no more input.
    int m_storeError = 0;
    bool m_storeErrorNoted = false;
    CVTBuffer m_outputBuffer;
    // Output of kFlushHandOnBytes or more that the next block would have had
    // to move: it goes out first, as a block of its own (one at most).
    std::unique_ptr<uint8_t[]> m_sealed;
    uint32_t m_sealedLength = 0;
    CVeltraneDataImpl m_outputView;
    CVTBlockList m_copiedBlocks;
    std::list<std::pair<const uint8_t*, uint32_t>> m_packetQueue;
};

}  // namespace Veltrane
}  // namespace Tavemo
