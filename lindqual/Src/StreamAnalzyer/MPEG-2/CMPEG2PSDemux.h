// A self-contained program stream demultiplexer for the HIK layout, used for
// frame records whose body is a HIK program stream (from the parsers of the
// HIK private, STAR, SSAV and ASF formats). Frames go to the owner's
// OnDemuxFrame. In frame-record input (mode 1) every Input call ends in at
// most one frame made of all the payloads it held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ESParse/ESParser.h"
#include "FrameRecord.h"
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

class CHikPsStream;

// Answers of CMPEG2PSDemux::Input and SetMediaInfo.
constexpr uint32_t kDemuxBadArgument = 0x80000003u;
constexpr uint32_t kDemuxInputOverflow = 0x80000005u;

class CMPEG2PSDemux {
public:
    explicit CMPEG2PSDemux(CHikPsStream* owner);
    virtual ~CMPEG2PSDemux();
    CMPEG2PSDemux(const CMPEG2PSDemux&) = delete;
    CMPEG2PSDemux& operator=(const CMPEG2PSDemux&) = delete;

    // Appends the data and demultiplexes what is complete: 0; 0x80000003 for
    // null data or length 0; 0x80000005 when the input held would pass
    // 10 MB (the data is then lost).
    uint32_t Input(int mode, const uint8_t* data, int length);
    // The 40-byte HIK file header: 0, or 0x80000003 for null.
    uint32_t SetMediaInfo(const uint8_t* header);
    // Forgets the input held and both unit records.
    void Reset();

private:
    enum UnitKind {
        UNIT_VIDEO_PART = 0,    // video PES with the priority bit cleared
        UNIT_AFTER_PACK = 1,
        UNIT_AFTER_MAP = 3,
        UNIT_AUDIO = 4,
        UNIT_OTHER = 5,
    };

    struct Unit {
        int kind;
        uint32_t scr;             // SCR bits 32..1
        int scrambling;
        uint32_t pts;             // 45 kHz
        bool mapSeen;
        int videoStreamType;
        int audioStreamType;
        int privateStreamType;
        uint8_t streamInfo;
        uint32_t device[4];
        HikVideoInfo video;
        uint16_t videoField2;
        int32_t videoYear;
        int32_t videoMonth;
        int32_t videoDay;
        uint8_t videoByte11;
        bool clipPresent;
        uint16_t clipField2;
        uint32_t clipValue;
        uint16_t clipWidth;
        uint16_t clipHeight;
        HikAudioInfo audio;
        uint32_t frameNumber;
        Mpeg2DateTime date;
        uint32_t flags;           // bit 0 video, bit 1 audio, bit 2 private stream mapped
    };

    enum StepResult { STEP_DONE, STEP_NEED_DATA, STEP_BAD };

    StepResult ParsePackHeader(const uint8_t* p, int avail, int* used);
    StepResult ParseStreamMap(const uint8_t* p, int avail, int* used);
    bool ParseDescriptors(const uint8_t* d, int length);
    StepResult ParsePes(const uint8_t* p, int avail, int* used);
    bool AppendPayload(const uint8_t* data, int length);
    void MakeFrame(const Unit& unit);
    int FrameRate(const Unit& unit, FrameRecord* r);
    int ForwardToPackStart(int from, int end) const;

    CHikPsStream* m_owner;
    std::unique_ptr<CESParser> m_h264;
    FrameRecord m_out{};
    int m_videoEncodeType = 0;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_frame;
    int m_read = 0;
    int m_frameLength = 0;
    bool m_frameTruncated = false;
    Unit m_current{};
    Unit m_saved{};
    bool m_pending = false;
    int m_partCounter = 0;
    uint32_t m_lastPts = 0;
    bool m_haveMediaInfo = false;
    HikMediaInfo m_mediaInfo{};
    int m_mode = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
