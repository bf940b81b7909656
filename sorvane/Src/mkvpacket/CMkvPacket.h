// The Matroska packager (kind 13): one video track (H.264 or MPEG-4 Part 2)
// and optionally one AAC track. The front of the Segment holds two reserved
// areas, the seek area and the info area (Info, Tracks and a Void), that are
// rewritten at the end; clusters of one second of video follow, and the Cues
// come last. Every block goes out with its absolute file offset, so the
// receiver must be able to seek. Every call holds the writer's own lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CFramePackage.h"
#include "CSVMutex.h"
#include "SVAdts.h"
#include "mkvpacket/CClusters.h"
#include "mkvpacket/CMetaseekBox.h"
#include "mkvpacket/CSegInfo.h"
#include "mkvpacket/CTracks.h"

namespace Tavemo {
namespace Sorvane {

class CMkvPacket : public CFramePackage {
public:
    explicit CMkvPacket(const SVPackageSetup& setup);
    ~CMkvPacket() override;

    // Drops the state of the current file; a new header starts the next one.
    int Reset() override;
    // Writes the EBML header, the Segment head, the seek area with zero
    // positions, the Info element and the Tracks ID.
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    using CFramePackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    // Tracks, seek positions, Cues and the Segment size; 3 without a header.
    int CreateTailer(void* arg1, void* arg2) override;
    // No index is offered; the record is left as it is.
    int GetIndex(SVOutputData*) override { return SV_OK; }
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

    // Length of the seek area and of the info area unless a track entry
    // needs more room.
    static constexpr uint64_t kAreaLength = 500;

private:
    struct Cue {
        uint64_t time;             // ms
        uint64_t clusterPosition;  // relative to the Segment data start
        uint64_t relative;         // block position within the cluster's data
    };

    void ResetFile();
    int InputVideo(const SVFrameInfo& frame);
    int InputAudio(const SVFrameInfo& frame);
    // Rewrites an H.264 payload in length form into m_work and keeps copies
    // of its parameter sets; answers false when the payload has no start code
    // (it is then written as it stands).
    bool ConvertAvc(const uint8_t* data, uint32_t length);
    bool CreateVideoTrack(const SVFrameInfo& frame, const uint8_t** data, uint32_t* length);
    bool CreateAudioTrack(const SVFrameInfo& frame, const SVAdtsFrame* adts);
    void OpenCluster(uint64_t timeMs);
    void AppendBlock(uint32_t track, int64_t relativeTime, uint8_t flags, const uint8_t* data, uint32_t length);
    void Emit(const std::vector<uint8_t>& bytes, uint64_t position);

    CSVMutex m_mutex;
    CSegInfo m_segInfo;
    CMetaseekBox m_seekHead;
    CTracks m_videoTrack;
    CTracks m_audioTrack;
    CTracks m_tracksHead;  // writes the Tracks ID
    CClusters m_clusters;
    std::vector<uint8_t> m_out;   // bytes of the element being emitted
    std::vector<uint8_t> m_work;  // converted payload

    bool m_headerWritten = false;
    uint64_t m_position = 0;  // where the next block goes
    uint64_t m_segmentSizePosition = 0;
    uint64_t m_segmentDataStart = 0;
    uint64_t m_infoPosition = 0;
    uint64_t m_tracksPosition = 0;
    uint64_t m_infoAreaLength = kAreaLength;
    uint64_t m_firstClusterPosition = 0;

    int32_t m_videoEncodetype = 0;
    uint32_t m_frameRate = 0;
    uint64_t m_videoCounter = 0;
    uint64_t m_lastKeyTime = 0;

    uint32_t m_sampleRate = 0;
    uint64_t m_audioCounter = 0;
    uint64_t m_audioBase = 0;  // time of the first audio frame

    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
    bool m_avcFixed = false;  // profile, compatibility and level taken from the first SPS
    uint8_t m_avcProfile = 0;
    uint8_t m_avcCompatibility = 0;
    uint8_t m_avcLevel = 0;

    bool m_clusterOpen = false;
    uint64_t m_clusterPosition = 0;
    uint64_t m_clusterTime = 0;
    std::vector<Cue> m_cues;
};

CPackage* CreateMkvPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
