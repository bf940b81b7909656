// Joins PES payloads of packet input into whole video frames without copying
// them: a frame is the list of CPacket pieces that share the input's packets.
// It takes the same decisions as CESFrameAssembler; its tests read only the
// first 1000 bytes of the new payload and of the frame, which it keeps.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "CLogicData.h"
#include "ESParse/ESParser.h"
#include "IFrameCallBack.h"
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Lindqual {

class CESPacketAssembler {
public:
    CESPacketAssembler() = default;
    ~CESPacketAssembler();
    CESPacketAssembler(const CESPacketAssembler&) = delete;
    CESPacketAssembler& operator=(const CESPacketAssembler&) = delete;

    void SetSink(IFrameCallBack* sink) { m_sink = sink; }
    // The next payload: `length` bytes at `position` of the input; `cut`:
    // the stream ended inside its PES packet.
    void SetInput(CLogicData* input, int position, int length, uint8_t marker, bool damaged, bool cut);
    int SetType(int type);
    // SetType, and a first type (no parser yet) takes effect at once.
    void TakeType(int type);
    int GetType() const { return m_type; }
    // Takes the payload given by SetInput: 0, or 13 for a type without
    // parser or when memory fails.
    int Step();
    // Reports the frame still being assembled; 0. A frame that holds a cut
    // payload goes out with kTruncatedFrameValidity.
    int Flush();
    // The owner dropped `dropped` bytes from the front of the input.
    void Rebase(int dropped);

    // Moves the pieces into the record's packets array (allocated here, freed
    // by whoever consumes the record) and sets packetCount and bodyLength:
    // 0, or -1 when the array cannot be allocated.
    static int MovePieces(FrameRecord* record, std::deque<Memory::CPacket>* pieces);

private:
    // keepPieces: the frame's pieces stay listed after the report.
    void Report(FrameRecord* r, bool keepPieces);
    void ResetFrame();
    void ApplyPendingType();
    int Append(std::deque<Memory::CPacket>* pieces, const std::vector<uint8_t>& probe, int length);

    std::unique_ptr<CESParser> m_parser;
    int m_type = 0;
    IFrameCallBack* m_sink = nullptr;
    uint8_t m_marker = 0;
    bool m_damaged = false;
    bool m_cut = false;
    int m_fieldBits = 0;
    bool m_hasPicture = false;
    bool m_pendingChange = false;
    int m_pendingType = 0;
    bool m_reported = false;
    bool m_frameDamaged = false;
    bool m_frameCut = false;
    int m_payloadPos = 0;
    int m_payloadLength = 0;
    int m_frameStartPos = -1;
    CLogicData* m_input = nullptr;
    std::deque<Memory::CPacket> m_pieces;
    int64_t m_frameBytes = 0;
    // The first bytes of the frame under assembly, for its tests.
    std::vector<uint8_t> m_frameProbe;
};

}  // namespace Lindqual
}  // namespace Tavemo
