// The maker's own program stream: every pack carries one frame, and the
// program stream map carries QXES descriptors with the codec, picture size,
// frame rate, audio parameters and a packed date. Frames are dated by the
// descriptor's date moved on by their PTS.
#pragma once

#include <cstdint>
#include <memory>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "ESParse/ESParser.h"
#include "FrameCopyList.h"
#include "GrowBuffer.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

class CQXPSStream : public CStreamParseBase, public CFrameHelper {
public:
    CQXPSStream() = default;
    ~CQXPSStream() override = default;
    CQXPSStream(const CQXPSStream&) = delete;
    CQXPSStream& operator=(const CQXPSStream&) = delete;

    // 6 for a null input or sink, else 0.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    bool TakesPackets() const override { return true; }
    int GetStreamType() override { return STREAM_TYPE_QXPS; }
    // Ends the last pack; 0.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;
    // The video and audio streams the map's QXES descriptors describe;
    // false until a map held one.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

    // Reads one pack into the record: 0; -1 for null data, length 0, or a
    // pack without an audio or video payload.
    int BuildPackFrame(const uint8_t* pack, int length, FrameRecord* frame);

protected:
    bool IsFrameHead(uint32_t code) override { return code == 0x000001BA; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return true; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return true; }

private:
    struct VideoDescriptor {
        uint16_t codec;
        uint16_t width;
        uint16_t height;
        uint16_t rateNumerator;
        uint16_t rateDivisor;
        uint32_t packedDate;
    };
    struct AudioDescriptor {
        uint16_t encodeType;
        uint32_t sampleRate;
        uint16_t bitsPerSample;
        uint16_t channels;
        uint32_t packedDate;
    };

    void ReadStreamMap(const uint8_t* map, int length);
    // Appends the PES payload; answers false when the header does not fit.
    bool TakePes(const uint8_t* pes, int length, uint32_t* pts45);
    // Moves the kind's date on by the PTS step (45 kHz units).
    void AdvanceDate(Mpeg2DateTime* date, uint32_t* previous, uint32_t current);
    // A picture after a map is a key picture unless its own slices say
    // otherwise: the maker's writer repeats the map on the first dependent
    // picture of every new second.
    bool IsKeyPicture(int32_t encodeType, const uint8_t* data, int length);

    bool m_keyNext = false;
    bool m_inPack = false;
    int m_packStart = 0;
    int m_scanPos = 0;
    VideoDescriptor m_video{};
    AudioDescriptor m_audio{};
    bool m_videoDescribed = false;
    bool m_audioDescribed = false;
    // No PTS of the kind met yet.
    static constexpr uint32_t kNoPts = 0xFFFFFFFFu;
    uint32_t m_prevAudioPts = kNoPts;
    uint32_t m_prevVideoPts = kNoPts;
    uint32_t m_curAudioPts = 0;
    uint32_t m_curVideoPts = 0;
    GrowBuffer m_payload;
    FrameCopyList m_copies;
    CESFrameAssembler m_assembler;
    std::unique_ptr<CESParser> m_esParser;
    int32_t m_esParserType = 0;
    Mpeg2DateTime m_videoDate{};
    Mpeg2DateTime m_audioDate{};
};

}  // namespace Lindqual
}  // namespace Tavemo
