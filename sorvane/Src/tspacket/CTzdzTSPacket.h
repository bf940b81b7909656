// Transport stream package of one vendor's TS target (kind 24): its own PIDs,
// a dedicated PCR PID carried only by PCR packets slipped in after every
// 100th transport packet, no PCR in the PES packets, program tables before
// every audio frame and every first, second or third video frame, an AAC
// entry that is always declared, and no resynchronisation mid-stream.
#pragma once

#include "tspacket/CListedTSPackage.h"

namespace Tavemo {
namespace Sorvane {

class CTzdzTSPacket : public CListedTSPackage {
public:
    CTzdzTSPacket();

    int64_t Packet_One_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame, SVOutputInfo* info) override;

protected:
    int64_t Packet_Audio_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame) override;
    int64_t Packet_Other_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame) override;
    int64_t Packet_TSPack_PAT(uint8_t* dst, size_t dstLen) override;
    int64_t Packet_TSPack_PMT(uint8_t* dst, size_t dstLen) override;
    int64_t Packet_TSPack_PES(uint8_t* dst, size_t dstLen, PesPieces& pes, bool video) override;
    void Update_Video_Timestamp(const SVFrameInfo* frame) override;
    void Update_Audio_Timestamp(const SVFrameInfo* frame) override;
    void SaveExtraState() override;
    void RestoreExtraState() override;
    // The PCR PID too: a video stream moved by a codec change must not land on it.
    bool PidInUse(uint16_t pid) const override { return pid == m_pcrPid || CListedTSPackage::PidInUse(pid); }

private:
    // Counts one transport packet written at dst; when it is the 100th (200th
    // ...) a PCR packet follows at dst + 188. Answers the bytes written: 188
    // or 376. The room for both is checked beforehand.
    size_t CountPacket(uint8_t* dst);
    // Transport packets needed for n packets of content, PCR packets included.
    size_t PacketsWithPcr(size_t n) const;
    void WritePcrPacket(uint8_t* dst);

    struct PcrState {
        uint32_t patPmtInterval;
        uint32_t pcrExtension;
        uint64_t pcrBase;
        uint64_t pcr27;
        uint8_t pcrCounter;
        bool pcrNotStarted;
        int32_t packetCount;
        float pcrStepCarry;
    };

    uint32_t m_patPmtInterval = 0;
    uint32_t m_pcrExtension = 0;
    uint64_t m_pcrBase = 0;   // 90 kHz
    uint64_t m_pcr27 = 0;     // 27 MHz: base x 300 + extension
    uint16_t m_pcrPid = 0x0023;
    uint8_t m_pcrCounter = 0;
    bool m_pcrNotStarted = true;
    int32_t m_packetCount = 0;  // PAT, PMT and PES packets written
    float m_pcrStepCarry = 0.0f;
    PcrState m_saved{};
};

}  // namespace Sorvane
}  // namespace Tavemo
