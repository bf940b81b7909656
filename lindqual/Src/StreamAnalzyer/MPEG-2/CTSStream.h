// MPEG-2 transport stream parser (ISO/IEC 13818-1: 188-byte packets, PAT,
// PMT, PES): one frame record per video frame and one per audio PES packet,
// for every elementary stream of every program. It finds and checks packet
// sync, tracks continuity per PID for resynchronisation, reads the PAT and
// the PMTs and keeps one CTsChnStream per elementary PID.
//
// The input from the first packet of the frame being gathered is held (it
// makes the frame's container span), at most kMpeg2MaxHeldBytes of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "FrameRateEstimator.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/MPEG-2/CTsChnStream.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

class CTSStream : public CStreamParseBase, public IFrameCallBack {
public:
    struct ProgramInfo {
        uint16_t pmtPid;
        uint16_t programNumber;
        int videoCount;
        int audioCount;
    };

    CTSStream() = default;
    ~CTSStream() override;
    CTSStream(const CTSStream&) = delete;
    CTSStream& operator=(const CTSStream&) = delete;

    // 6 for a null input or sink; otherwise the input's SetIndex answer.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_TS; }
    // Handles the last packet and delivers every channel's last frame; 0.
    // A frame that the end of the stream cut goes out with
    // kTruncatedFrameValidity.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

    // Frames from the channels: program fields, container span, sequence and
    // frame rate, then the caller's sink. 0; 1 without a sink or body; 6
    // before any input.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    // Frame type and encode type of a PMT stream_type: 0, or 6 for a
    // stream_type that carries no audio or video.
    static int GetEncodeType(int streamType, int* frameType, int* encodeType);

protected:
    bool IsFrameHead(uint32_t code) override { return (code >> 24) == 0x47; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return true; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override { return (code >> 24) == 0x47; }
    // Packets (stream type 12) go to the PAT, a PMT or their channel.
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override { m_copies.Clear(); }

private:
    // Where the section of a PSI packet starts and its section_length; false
    // when the section does not lie whole in the packet.
    static bool LocateSection(const uint8_t* packet, int minSectionLength, int* start, int* sectionLength);
    int ParsePAT(const uint8_t* packet);
    int ParsePMT(uint16_t pid, const uint8_t* packet);
    int AddStream(int program, int pid, int frameType, int encodeType, int streamIndex);
    int ClearStreamMap();
    int SetIndexInLogicData(int scanPos);
    // The frame span's positions for a packet read at pos.
    void NotePosition(int pos, uint16_t pid);
    void Accept(int pos, uint8_t* packet);
    // The stream ended inside a packet that starts at or after `from`: its
    // bytes go to their channel, which marks its frame cut.
    void TakeCutPacket(int from);

    bool m_patSeen = false;
    std::map<uint16_t, uint16_t> m_patMap;
    std::map<uint16_t, ProgramInfo> m_programs;
    std::map<uint16_t, std::unique_ptr<CTsChnStream>> m_streams;
    Mpeg2DateTime m_date{};
    FrameRateEstimator m_rateEstimator;
    FrameCopyList m_copies;
    std::map<uint16_t, uint8_t> m_continuity;
    uint16_t m_currentPid = 0;
    CLogicData* m_input = nullptr;
    int m_firstPos = -1;
    int m_lastPos = -1;
    int m_currentPos = -1;
    int64_t m_nextParsePos = 0;
    uint64_t m_audioSequence = 0;
    uint64_t m_videoSequence = 0;
    // At the end of the stream nothing more will come: resynchronisation
    // decides with the bytes there are.
    bool m_final = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
