/*
 * Builds the fixed-size start of an ASF file or stream in memory and copies it out. Write first
 * produces the file and stream properties, then sizes the Header Extension to fill what they leave
 * of the 768 bytes, and appends the Data Object header. CAsfPacket fills in the public fields
 * beforehand; for a file it calls Write again at the end, when packet count, duration and file
 * size are known.
 */
#include "asfpacket/CAsfHeader.h"

#include <algorithm>
#include <cstring>

#include "SVByteSink.h"
#include "SVFormatTag.h"
#include "SVLog.h"
#include "asfpacket/AsfGuids.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// These lengths are the sums of the fields written below, and a field added there must be added
// here. The extension's fixed part, for example, is 24 bytes of object header, 16 of GUID, 2 and
// 4: 46.
constexpr uint32_t kHeaderObjectFixedLength = 30;
constexpr uint32_t kFilePropertiesLength = 104;
constexpr uint32_t kVideoStreamPropertiesBaseLength = 129;
constexpr uint32_t kAudioStreamPropertiesLength = 116;
constexpr uint32_t kHeaderExtensionFixedLength = 46;
constexpr uint32_t kLanguageListLength = 39;
constexpr uint32_t kExtendedStreamPropertiesLength = 88;
constexpr uint32_t kObjectHeaderLength = 24;
constexpr uint32_t kMaxBitrate = 1511712;
constexpr uint32_t kFlagSeekable = 2;
constexpr uint32_t kFlagBroadcast = 1;
// Both numbers have to agree with the stream bytes CAsfPacket puts into its payloads: 1 for video
// and 0x82, stream 2 with the key bit, for audio.
constexpr uint16_t kVideoStreamNumber = 1;
constexpr uint16_t kAudioStreamNumber = 2;
constexpr uint32_t kSpreadChunkLength = 2048;

// "zh-cn" with its terminating zero in UTF-16LE.
constexpr uint8_t kLanguage[] = {'z', 0, 'h', 0, '-', 0, 'c', 0, 'n', 0, 0, 0};

}  // namespace

void CAsfHeader::WriteFileProperties(std::vector<uint8_t>& out) const
{
    // A broadcast stream does not know its sizes or durations: they read 1.
    CSVByteSink s(out);
    WriteGuid(s, kAsfFilePropertiesObject);
    s.LE64(kFilePropertiesLength);
    // The same id goes into the Data Object header in Write; ASF requires the two to match.
    WriteGuid(s, kAsfWriterFileId);
    s.LE64(streamMode ? 1 : fileSize);
    s.LE64(streamMode ? 1 : creationTime);
    s.LE64(streamMode ? 1 : packets);
    s.LE64(streamMode ? 1 : playDuration);  // play duration
    s.LE64(streamMode ? 1 : playDuration);  // send duration
    s.LE64(0);                              // preroll
    s.LE32(streamMode ? kFlagBroadcast | kFlagSeekable : kFlagSeekable);
    // Minimum and maximum packet size are equal because the packets have a fixed length, filled up
    // with padding.
    s.LE32(kPacketLength);
    s.LE32(kPacketLength);
    s.LE32(kMaxBitrate);
}

void CAsfHeader::WriteHeaderExtension(std::vector<uint8_t>& out, uint32_t length) const
{
    CSVByteSink s(out);
    WriteGuid(s, kAsfHeaderExtensionObject);
    s.LE64(length);
    WriteGuid(s, kAsfReserved1);
    s.LE16(6);
    s.LE32(length - kHeaderExtensionFixedLength);

    WriteGuid(s, kAsfLanguageListObject);
    s.LE64(kLanguageListLength);
    s.LE16(1);
    s.U8(sizeof kLanguage);
    s.Bytes(kLanguage, sizeof kLanguage);

    WriteGuid(s, kAsfExtendedStreamPropertiesObject);
    s.LE64(kExtendedStreamPropertiesLength);
    s.LE64(0);      // start time
    s.LE64(0);      // end time
    s.Zeros(4 * 7);  // bit rates, buffer sizes and fullness, maximum object size
    s.LE32(kFlagSeekable);
    s.LE16(kVideoStreamNumber);
    s.LE16(0);  // language index
    // In 100-ns units: 25/1 gives 400000, 30000/1001 gives 333666. An unknown rate is written as
    // 0, which also avoids dividing by zero.
    s.LE64(video.frameRate.Known() ? 10000000ull * video.frameRate.den / video.frameRate.num : 0);  // per frame
    s.LE16(0);  // stream names
    s.LE16(0);  // payload extension systems

    // The padding takes what the other parts leave. With 192 bytes of codec data and an audio
    // stream the extension is 197 bytes and the padding 24, just its own header. Any more codec
    // data would make the unsigned subtraction below wrap, so kMaxVideoCodecData must hold.
    const uint32_t padding =
        length - kHeaderExtensionFixedLength - kLanguageListLength - kExtendedStreamPropertiesLength;
    WriteGuid(s, kAsfPaddingObject);
    s.LE64(padding);
    s.Zeros(padding - kObjectHeaderLength);
}

void CAsfHeader::WriteVideoStreamProperties(std::vector<uint8_t>& out) const
{
    // The codec data length enters four size fields. With 20 bytes the object has 149, the
    // type-specific data 71, and the format data and bitmap header 60 each.
    const uint32_t x = static_cast<uint32_t>(video.codecData.size());
    CSVByteSink s(out);
    WriteGuid(s, kAsfStreamPropertiesObject);
    s.LE64(kVideoStreamPropertiesBaseLength + x);
    WriteGuid(s, kAsfVideoMedia);
    WriteGuid(s, kAsfNoErrorCorrection);
    s.LE64(0);  // time offset
    s.LE32(51 + x);
    s.LE32(0);
    s.LE16(kVideoStreamNumber);
    s.LE32(0);
    s.LE32(static_cast<uint32_t>(video.width));
    s.LE32(static_cast<uint32_t>(video.height));
    s.U8(2);  // reserved flags
    s.LE16(40 + x);
    s.LE32(40 + x);  // bitmap info header
    s.LE32(static_cast<uint32_t>(video.width));
    s.LE32(static_cast<uint32_t>(video.height));
    s.LE16(1);
    s.LE16(24);
    s.LE32(AsfFourCCOf(video.encodetype));
    s.Zeros(5 * 4);  // image size, resolutions, colours
    s.Bytes(video.codecData.data(), x);
}

void CAsfHeader::WriteAudioStreamProperties(std::vector<uint8_t>& out) const
{
    // PCM: 2 channels of 16 bits give 4. The G.711 tags take one byte per channel, whatever sample
    // size the caller stated.
    uint32_t blockAlign = audio.channels * (audio.bitsPerSample / 8u);
    if (audio.formatTag == kWaveFormatAlaw || audio.formatTag == kWaveFormatMulaw)
        blockAlign = audio.channels;
    else if (audio.formatTag == kWaveFormatAac)
        blockAlign = audio.channels * kAacBlockBytesPerChannel;
    // AAC's rate is the coded one, of the frames written (1024 samples each;
    // a header written before any states the PCM rate).
    const uint64_t bytesPerSecond =
        audio.formatTag == kWaveFormatAac && audio.aacFrames > 0
            ? audio.aacBytes * audio.samplesPerSecond / (audio.aacFrames * 1024)
            : uint64_t(audio.samplesPerSecond) * audio.bitsPerSample * audio.channels / 8;

    CSVByteSink s(out);
    WriteGuid(s, kAsfStreamPropertiesObject);
    s.LE64(kAudioStreamPropertiesLength);
    WriteGuid(s, kAsfAudioMedia);
    WriteGuid(s, kAsfAudioSpread);
    s.LE64(0);   // time offset
    // 18 bytes of wave format, 2 of codec data and the 10 zeros below.
    s.LE32(30);  // type-specific data
    s.LE32(8);   // error correction data
    s.LE16(kAudioStreamNumber);
    s.LE32(0);
    s.LE16(audio.formatTag);
    s.LE16(audio.channels);
    s.LE32(audio.samplesPerSecond);
    // Capped at the 32-bit maximum instead of wrapping. For AAC, 375 frames with 128000 bytes at
    // 48000 Hz last 8 seconds and give 16000.
    s.LE32(static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, 0xFFFFFFFFu)));
    s.LE16(blockAlign);
    s.LE16(audio.bitsPerSample);
    s.LE16(2);  // codec data size
    s.Bytes(audio.codecData, 2);
    s.Zeros(10);
    s.U8(1);  // span
    s.LE16(kSpreadChunkLength);
    s.LE16(kSpreadChunkLength);
    s.LE16(1);  // silence data length
    s.U8(0);
}

void CAsfHeader::Write(uint8_t* out) const
{
    std::vector<uint8_t> properties;
    WriteFileProperties(properties);
    // The streams are built before the extension although they follow it, because its length
    // depends on theirs.
    std::vector<uint8_t> streams;
    WriteVideoStreamProperties(streams);
    if (audio.declared)
        WriteAudioStreamProperties(streams);
    // The codec data are limited so that the extension keeps room for its padding.
    const uint32_t extensionLength =
        kHeaderObjectLength - kHeaderObjectFixedLength - kFilePropertiesLength - static_cast<uint32_t>(streams.size());

    std::vector<uint8_t> bytes;
    bytes.reserve(kLength);
    CSVByteSink s(bytes);
    WriteGuid(s, kAsfHeaderObject);
    s.LE64(kHeaderObjectLength);
    s.LE32(2 + 1 + (audio.declared ? 1 : 0));  // file properties, extension, streams
    s.U8(1);
    s.U8(2);
    s.Bytes(properties.data(), properties.size());
    WriteHeaderExtension(bytes, extensionLength);
    s.Bytes(streams.data(), streams.size());

    WriteGuid(s, kAsfDataObject);
    // Covers this header and the packets, not the index after them: 10 packets give 20810.
    s.LE64(kDataObjectHeaderLength + packets * kPacketLength);
    WriteGuid(s, kAsfWriterFileId);
    s.LE64(packets);
    s.LE16(0x0101);
    if (bytes.size() != kLength)
        SV_LOG_WARN("ASF header of %u bytes instead of %u.\n", static_cast<unsigned>(bytes.size()), kLength);
    // The copy stops at 818 bytes, so a header that came out too long cannot write past the
    // caller's buffer.
    std::memcpy(out, bytes.data(), std::min<size_t>(bytes.size(), kLength));
}

}  // namespace Sorvane
}  // namespace Tavemo
