// The MP4 and MOV packager (kinds 0, 6, 12, 14 and 15): streams every sample
// to the output as soon as it arrives, keeps the description of the samples
// in a box tree, and at the end writes the moov box into the space reserved
// after the file type box when it fits there, else after the media data, and
// then rewrites the media data header with its final size. The receiver must
// write at absolute offsets (offset type 0).
//
// Layouts: ftyp, free (reserved), [8-byte free], mdat header, samples, [moov];
// kind 12 wraps each sample in an mdat box of its own and patches nothing.
#pragma once

#include <memory>

#include "CFramePackage.h"
#include "CSVBuffer.h"
#include "CSVMutex.h"

namespace Tavemo {
namespace Sorvane {

class CBox_ftyp;
class CBox_free;
class CBox_moov;
class CBox_mdat;

class CMp4Packet : public CFramePackage {
public:
    explicit CMp4Packet(const SVPackageSetup& setup);
    ~CMp4Packet() override;

    // Starts a new file: box mode from the kind, the four top-level boxes.
    int Init() override;
    // Drops the boxes and every per-file value, so the writer can start again.
    int Reset() override;
    // Emits ftyp, the reserved free box (preheaderlen bytes) and the mdat header.
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    using CFramePackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    // Writes the moov box and patches the mdat header.
    int CreateTailer(void* arg1, void* arg2) override;
    // The current moov box, serialised into the work buffer (valid until the
    // next call); its length, 0 when there is none.
    int GetIndex(SVOutputData* out) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

    // The box mode a packager kind writes.
    static int BoxModeOf(SVPackageType kind);

private:
    int InputVideo(const SVFrameInfo& frame);
    int InputAudio(const SVFrameInfo& frame);
    int InputExtension(const SVFrameInfo& frame);
    void StartVideoTrack(const SVFrameInfo& frame);
    // Selects (and starts, when it has not) the audio track of `channel`.
    void SelectAudioTrack(const SVFrameInfo& frame, unsigned channel);
    // Records one audio or extension sample and emits it.
    int WritePiece(int trackType, int32_t subType, const uint8_t* data, uint32_t size, int64_t presentationMs = -1);
    // Serialises the moov box into the empty work buffer; false when it
    // could not be written whole.
    bool WriteMoov();
    bool EnsureRoom(uint64_t bytes);
    // Room for `bytes` in the work buffer, taken in one allocation of that
    // size when it has less; its contents are lost then.
    bool ReserveExact(uint64_t bytes);
    uint32_t Emit(const uint8_t* data, uint32_t length, uint64_t offset);
    // Emits the work buffer at the end of the file and empties it.
    void EmitBufferAtEnd();
    void EmitZeros(uint64_t offset, uint64_t count);
    void DropFile();
    bool NoSeek() const;
    bool Started() const;

    CSVMutex m_mutex;
    CSVBuffer m_buffer;
    int m_mode = 0;
    uint64_t m_written = 0;     // bytes handed out: the offset of the next block
    uint64_t m_freeOffset = 0;  // the reserved free box
    uint64_t m_mdatOffset = 0;  // the mdat header region
    uint64_t m_moovOffset = 0;
    bool m_headerWritten = false;
    bool m_videoReady = false;
    int32_t m_videoCodec = 0;
    bool m_audioReady = false;
    bool m_extReady = false;
    bool m_timeSet = false;
    bool m_rotationSet = false;
    std::unique_ptr<CBox_ftyp> m_ftyp;
    std::unique_ptr<CBox_free> m_free;
    std::unique_ptr<CBox_moov> m_moov;
    std::unique_ptr<CBox_mdat> m_mdat;
};

// Builds the MP4 packager of an MP4 or MOV kind.
CPackage* CreateMp4Packet(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
