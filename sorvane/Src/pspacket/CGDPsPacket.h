// Program stream package of one platform: a fixed program stream map with a
// picture descriptor, time stamps that step by whole frames from 0, pack
// headers with two stuffing bytes, no system header, and PES packets padded
// to a multiple of 4 bytes.
#pragma once

#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CGDPsPacket : public CPSPackaging {
public:
    CGDPsPacket();

protected:
    int64_t Packet_PS_Header(const SVFrameInfo* frame, CSVBuffer& out, bool video, bool withStuffing) override;
    int64_t Packet_PS_MAP(const SVFrameInfo* frame, CSVBuffer& out) override;
    int64_t Packet_System_Header(const SVFrameInfo* frame, CSVBuffer& out) override;
    int64_t Packet_Video_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamps) override;
    int64_t Packet_Audio_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamp) override;
    int64_t Generate_PES_From_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out) override;
    void Update_Video_Timestamp(const SVFrameInfo* frame) override;
    void Update_Audio_Timestamp(const SVFrameInfo* frame) override;
    // The platform's pack headers carry the stream's previous PTS as they are.
    bool PacesPacks() const override { return false; }

private:
    // A PES whose header is padded with 0xFF so that the whole packet is a
    // multiple of 4 bytes; with or without a PTS.
    int64_t PaddedPes(uint8_t streamId, int64_t pts, const uint8_t* payload, uint32_t length, CSVBuffer& out,
                      bool withPts);
};

}  // namespace Sorvane
}  // namespace Tavemo
