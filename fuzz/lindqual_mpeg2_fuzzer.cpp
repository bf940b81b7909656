// The MPEG-2 system-layer parsers of the parsing library over any bytes, fed
// in blocks as the stream road feeds them, then flushed. Every frame handed
// out is read whole, so that a record pointing outside its bytes is caught.
//
// Input: byte 0 chooses the parser and the input kind (for the HIK program
// stream, bit 3 hands the blocks over as frame records, bit 5 as records
// read back by index), byte 1 the block size; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Baskel3/Log.h"
#include "CLogicData.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "IFrameCallBack.h"
#include "Memory/CPacket.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CQXPSStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"

using namespace Tavemo::Lindqual;

namespace {

class TouchingSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord*) override
    {
        if (frame->body != nullptr && frame->bodyLength > 0)
            Touch(frame->body, frame->bodyLength);
        if (frame->frame != nullptr && frame->frameLength > 0)
            Touch(frame->frame, frame->frameLength);
        if (frame->packets != nullptr) {
            for (uint32_t i = 0; i < frame->packetCount; ++i)
                Touch(frame->packets[i].getBuffer(), static_cast<int>(frame->packets[i].size()));
            delete[] frame->packets;
            frame->packets = nullptr;
        }
        return 0;
    }
    uint32_t sum = 0;

private:
    void Touch(const uint8_t* p, int n)
    {
        for (int i = 0; i < n; ++i)
            sum += p[i];
    }
};

// The frames a record read back by index holds: body and the record's own
// frame range.
class TouchingIndexSink : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry*, FrameRecord* frame, FrameExtRecord*) override
    {
        for (int i = 0; frame->body != nullptr && i < frame->bodyLength; ++i)
            sum += frame->body[i];
        for (int i = 0; frame->frame != nullptr && i < frame->frameLength; ++i)
            sum += frame->frame[i];
        return 0;
    }
    int OnParseEnd(LQFileStatistics*) override { return 0; }
    uint32_t sum = 0;
};

const size_t kBlockSizes[] = {1, 7, 13, 100, 188, 189, 1000, 4096, 102400};

std::unique_ptr<IStreamAnalzyer> MakeParser(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<CPSStream>();
    case 1: return std::make_unique<CTSStream>();
    case 2: return std::make_unique<CHikPsStream>();
    default: return std::make_unique<CQXPSStream>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Damaged input is what the parsers warn about: the lines would only
    // slow the run down.
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    const int kind = data[0] & 3;
    const bool packetInput = kind == 0 && (data[0] & 4);
    const bool frameRecords = kind == 2 && (data[0] & 8);
    // With frame records, bit 5 reads them back through the index entry points.
    const bool indexed = frameRecords && (data[0] & 0x20);
    const bool options = (data[0] & 0x10) != 0;
    const size_t sizes = sizeof kBlockSizes / sizeof kBlockSizes[0];
    // Packet input finds a byte by walking its packets: one-byte packets
    // make every read a long walk, which says nothing about the parsers.
    const size_t block = packetInput ? kBlockSizes[1 + data[1] % (sizes - 1)] : kBlockSizes[data[1] % sizes];
    data += 2;
    size -= 2;

    std::unique_ptr<IStreamAnalzyer> parser = MakeParser(kind);
    if (options) {
        parser->SetParam("drop_frames_before_i", 1);
        parser->SetParam("auto_detect_video_encode_type", 1);
    }
    TouchingSink sink;
    TouchingIndexSink indexSink;
    CLogicData input;
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        if (frameRecords) {
            // Frame records whose frame bytes are a program stream.
            FrameRecord record{};
            record.frame = const_cast<uint8_t*>(data + pos);
            record.frameLength = static_cast<int32_t>(n);
            CHikPsStream* hik = static_cast<CHikPsStream*>(parser.get());
            if (indexed) {
                LQIndexEntry entry{};
                entry.indexNumber = static_cast<int64_t>(pos);
                hik->ParseFrame(&entry, &record, &indexSink);
            } else {
                hik->ParseWholeFrame(&record, &sink);
            }
            continue;
        }
        if (packetInput) {
            Tavemo::Memory::CPacket packet(n, 0);
            if (!packet.valid() || !packet.resize(0) || packet.putBuffer(data + pos, n) != n)
                return 0;
            input.InputPacket(packet);
        } else {
            input.InputData(data + pos, static_cast<int>(n));
        }
        parser->ParseData(&input, &sink);
    }
    if (!frameRecords)
        parser->Flush(&input, &sink);
    return 0;
}
