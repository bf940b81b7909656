// The MVQ writer (packager kinds 3 and 19): one SVFrameInfo in, one MVQ frame
// out. A frame is a 24-byte header, an extension area of tagged records (at
// most 255 bytes), the payload and an 8-byte trailer; there is no file header
// or index, so CreateHeader only takes options and CreateTailer does nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "CAes.h"
#include "CPackage.h"
#include "CSVBuffer.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

class CMvqPacket : public CPackage {
public:
    explicit CMvqPacket(const SVPackageSetup& setup);
    ~CMvqPacket() override;

    int Init() override { return SV_OK; }
    int Reset() override { return SV_OK; }
    // Takes the MVQ options of the header record; writes nothing.
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    // Writes the frame into the packet's memory; 3 when the packet cannot hold it.
    int InputData(const SVFrameInfo* frame, CPacket& out) override;
    // Builds the frame in the writer's buffer and hands it to the output callback.
    int InputData(const SVFrameInfo* frame) override;
    // The payload is the frame record's own bytes (frame_pointer, frame_size).
    int InputDataEx(int32_t type, const SVFrameInfo* frame, CPacket& out) override;
    // The payload is the packets of `payload` one after another; their total
    // length must equal frame_size. No callback is called and nothing is
    // enciphered.
    int InputDataEx(const std::deque<CPacket>& payload, const SVFrameInfo* frame, CPacket& out);
    int GetFrameInfo(SVPacketFrameInfo* out) override;
    int CreateTailer(void*, void*) override { return SV_OK; }
    // Key type 0 with a key of 16, 24 or 32 bytes switches enciphering on; a
    // null key or a zero length switches it off. 3 for another key type or
    // length, 4 when the work buffer cannot be had (enciphering stays off).
    int SetEncryptKey(int32_t keyType, const uint8_t* key, int32_t length) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

    // Largest enciphered span: its length travels in 16 bits.
    static constexpr uint32_t kMaxSpan = 65535;
    // Longest custom data: its record length byte counts two more bytes.
    static constexpr uint32_t kMaxCustomData = 253;

private:
    enum class Mode { kCallback, kPacket, kList };

    // The payload of one frame: a run of byte ranges taken as one string.
    struct Chunk {
        const uint8_t* data;
        uint32_t length;
    };

    int Input(const SVFrameInfo* frame, Mode mode, const std::vector<Chunk>& payload, CPacket* out);
    // The single-payload forms into a packet: the checks (a refused codec
    // logged under `function`), then Input.
    int InputIntoPacket(const SVFrameInfo* frame, Mode mode, CPacket& out, const char* function);
    int InputVideo(const SVFrameInfo& frame, Mode mode, const std::vector<Chunk>& payload, CPacket* out);
    int InputAudio(const SVFrameInfo& frame, Mode mode, const std::vector<Chunk>& payload, CPacket* out);
    int InputDataFrame(const SVFrameInfo& frame, Mode mode, const std::vector<Chunk>& payload, CPacket* out);

    // Enciphers the frame's span into the work buffer when a key is set (not in
    // list mode). 0, or the error that stops the frame.
    int EncipherSpan(const SVFrameInfo& frame, Mode mode, const std::vector<Chunk>& payload);
    // The extension area: records in their fixed order under the 255-byte rule.
    void BuildExtension(const SVFrameInfo& frame, const std::vector<Chunk>& payload);
    bool AppendRecord(const uint8_t* record, uint32_t size);
    uint32_t CheckValue(const std::vector<Chunk>& payload) const;
    // Header bytes 0..7.
    void BeginHeader(uint8_t frameType, uint8_t subType);
    // Sequence, length, date, timestamp, extension length and header sum.
    void FinishHeader(uint32_t sequence, uint32_t dateTime, uint16_t timestamp, uint32_t payloadLength);
    // Packs the frame's own time when it converts; fills `dateBytes` then.
    bool PackOwnTime(uint32_t time, uint32_t* packed, uint8_t* dateBytes) const;
    // Moves the stream's clock on to a frame's time in milliseconds: its
    // 32-bit value counted on across wraps, steps back taken as such.
    void FollowStream(uint32_t ms);
    // The date of a frame without a time of its own: the first reading of
    // the clock, as far on from it as the stream's clock has moved since.
    uint32_t PackStreamDate();
    // Header, extension area, payload (with the enciphered span in place) and
    // trailer, into the frame buffer or the packet; then the callback.
    int Emit(Mode mode, const std::vector<Chunk>& prefix, const std::vector<Chunk>& payload, CPacket* out);

    CSVBuffer m_frameBuffer;
    uint64_t m_bytesWritten = 0;

    uint8_t m_checkType = 0;
    bool m_noCheck = false;
    uint16_t m_lastVideoTimestamp = 0;

    // The frames' times on the stream's clock; the dates of frames without a
    // time of their own follow it from the first clock reading, so that a
    // reader can tell from two dates how often the 16-bit times turned.
    bool m_streamStarted = false;
    uint32_t m_streamRaw = 0;     // the last time as given
    int64_t m_streamMs = 0;       // the same, counted on across wraps
    bool m_clockRead = false;
    int64_t m_clockStart = 0;     // seconds since 1970, the first reading
    int64_t m_clockStartMs = 0;   // where the stream's clock stood then

    bool m_videoPresent = false;
    int32_t m_videoEncodeType = 0;
    int32_t m_deinterlace = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_frameRate = 0;
    Codec::FrameRate m_rateFraction;  // of the last key frame, when not a whole number

    uint32_t m_videoSequence = 1;
    uint32_t m_audioSequence = 1;
    uint32_t m_dataSequence = 1;
    bool m_useSystemTime = false;

    bool m_audioPresent = false;
    int32_t m_audioEncodeType = 0;
    int32_t m_channels = 0;
    int32_t m_samplesPerSec = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_bitrate = 0;

    uint8_t m_header[24] = {};
    uint8_t m_trailer[8] = {};
    uint8_t m_extension[256] = {};
    uint32_t m_extensionLength = 0;

    std::unique_ptr<CAes> m_cipher;
    uint8_t m_algorithm = 0;
    std::vector<uint8_t> m_workBuffer;
    // The enciphered bytes of the current frame: the span's whole blocks.
    bool m_spanEnciphered = false;
    uint32_t m_spanOffset = 0;
    uint32_t m_spanLength = 0;       // as recorded: the span that was asked for, within the payload
    uint32_t m_cipheredLength = 0;   // whole blocks of it

    bool m_customPending = false;
    uint8_t m_customRecordLength = 0;
    uint8_t m_customData[kMaxCustomData] = {};

    SVOutputInfo m_lastInfo{};
    uint8_t m_lastDate[6] = {};  // year - 2000, month, day, hour, minute, second; zero without own time
    bool m_lastHasDate = false;
    int32_t m_lastBitsPerSample = 0;
};

// Builds the MVQ writer of kinds 3 and 19.
CPackage* CreateMvqPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
