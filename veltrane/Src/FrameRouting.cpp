// The conversion loop: each pushed block goes to the handle's parser and every
// frame it completes is routed, within the same call, to exactly one place:
// the parser of a stream carried inside the frames, the raw output, the
// pass-through of MVQ frames into MVQ targets, or the converter (after the
// validity filter and the key check).
//
// A frame that cannot be used is skipped and counted; the call goes on with
// the frames after it and answers the first problem it met, so that no frame
// of a block is lost because an earlier one failed.
#include <algorithm>
#include <cstring>

#include "CStreamConvManager.h"
#include "ConvFrameMapping.h"
#include "CodecTable.h"
#include "ConvTargets.h"
#include "FrameValidity.h"
#include "LindqualAPI.h"
#include "StreamTypeCode.h"
#include "Utils/MD5.h"
#include "codec/ParameterSets.h"
#include "Utils/Crc32.h"
#include "Utils/MVQLayout.h"

namespace Tavemo {
namespace Veltrane {

using Lindqual::LQFrameInfo;

namespace {

constexpr int32_t kValidityUndecryptable = 13;
// The transport and program stream parsers' mark of a frame that the end of
// the source cut short.
constexpr int32_t kValidityCutShort = 12;
// The MVQ family's mark of a frame whose header, lengths and trailer hold
// but whose payload fails the check value its header states.
constexpr int32_t kValidityBodyCheck = 4;
// The transport stream parser's mark of a picture whose packets were partly
// lost: its start is whole, its payload is not.
constexpr int32_t kValidityHoleInside = 14;

bool IsValid(int32_t validity) { return validity == 0 || validity == 2; }

// Sources whose parsers number their video streams in the order the source
// lists them (its program map, its tracks, its stream headers), the first
// listed 0. Recorder frame formats name a channel of theirs instead.
bool ListsVideoStreams(int32_t streamType)
{
    switch (streamType) {
    case Lindqual::STREAM_TYPE_TS:
    case Lindqual::STREAM_TYPE_PS:
    case Lindqual::STREAM_TYPE_QXPS:
    case Lindqual::STREAM_TYPE_HIKPS:
    case Lindqual::STREAM_TYPE_MP4:
    case Lindqual::STREAM_TYPE_AVI:
    case Lindqual::STREAM_TYPE_ASF:
        return true;
    default:
        return false;
    }
}

// A key picture whose payload failed its check but whose parameter sets are
// whole: the stream's pictures start there, so it is kept (a decoder shows
// it with some damage) rather than losing every picture after it with it.
// It is counted as damaged.
bool IsKeptDamagedKeyPicture(const LQFrameInfo& frame)
{
    if ((frame.validity != kValidityBodyCheck && frame.validity != kValidityHoleInside) ||
        frame.frameType != Media::kFrameVideo ||
        !Media::IsKeyPictureOrMvqKey(frame.subType) || !frame.body || frame.bodyLength <= 0)
        return false;
    const bool h265 = Media::IsH265(frame.encodeType);
    if (!h265 && !Media::IsH264(frame.encodeType))
        return false;
    return Codec::KeyParameterSetsHold(frame.body, static_cast<size_t>(frame.bodyLength), h265);
}

}  // namespace

template <class Feed>
int CStreamConvManager::FeedParser(int handle, const Feed& feed)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (entry.outputMode == 0)
            return ConvErrorMode;
        const int fed = feed(entry.parser);
        RouteResult result;
        // Frames parsed before a refusal are still delivered.
        DrainFrames(handle, entry, false, result);
        // 15: the stream type is not recognised yet and the parser waits for more.
        if (fed != 0 && fed != Lindqual::LQ_TYPE_NOT_RECOGNISED)
            result.Note(ConvErrorInput);
        if (result.shortWrite)
            entry.outputFailed = true;
        entry.tally.NoteError(result.answer);
        return result.answer;
    });
}

int CStreamConvManager::InputData(int handle, const uint8_t* data, int length)
{
    if (handle == 0 || !data || length <= 0)
        return ConvErrorParam;
    return FeedParser(handle, [&](LQHandle parser) { return LQ_InputData(parser, data, length); });
}

uint8_t* CStreamConvManager::InputSpace(int handle, int length)
{
    uint8_t* space = nullptr;
    if (length > 0) {
        WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
            if (entry.outputMode != 0)
                space = LQ_GetInputSpace(entry.parser, length);
            return 0;
        });
    }
    return space;
}

int CStreamConvManager::CommitInput(int handle, int length)
{
    if (handle == 0)
        return ConvErrorParam;
    return FeedParser(handle, [&](LQHandle parser) { return LQ_CommitInput(parser, length); });
}

void CStreamConvManager::DrainFrames(int handle, ConvHandleEntry& entry, bool embedded, RouteResult& result)
{
    const LQHandle parser = embedded ? entry.embeddedParser : entry.parser;
    LQFrameInfo frame;
    for (;;) {
        std::memset(&frame, 0, sizeof frame);
        if (LQ_GetFrame(parser, &frame) != 0)
            break;
        RouteFrame(handle, entry, frame, embedded, result);
    }
}

void CStreamConvManager::RouteFrame(int handle, ConvHandleEntry& entry, LQFrameInfo& frame, bool embedded,
                                    RouteResult& result)
{
    if (LeavesOutProgram(entry, frame))
        return;
    if (!embedded && frame.tpcompanytype != 0) {
        RouteEmbedded(handle, entry, frame, result);
        return;
    }
    RestoreBytes(frame);
    if (TargetHas(entry.targetType, kRawFrames)) {
        DeliverRaw(entry, frame, result);
        return;
    }
    if (TargetHas(entry.targetType, kKeepsMvqFrames) &&
        (frame.streamType == Lindqual::STREAM_TYPE_QXAV || frame.streamType == Lindqual::STREAM_TYPE_SVC)) {
        PassThrough(entry, frame, embedded, result);
        return;
    }
    Convert(handle, entry, frame, embedded, result);
}

void CStreamConvManager::RouteEmbedded(int handle, ConvHandleEntry& entry, LQFrameInfo& frame, RouteResult& result)
{
    if (!entry.embeddedParser) {
        entry.embeddedParser = LQ_OpenStream(kParserBufferSize);
        if (!entry.embeddedParser) {
            result.Note(ConvErrorHandle);
            entry.tally.Damaged(&frame);
            return;
        }
    }
    const bool first = entry.embeddedFrameCount == 0;
    if (entry.embeddedFrameCount < INT32_MAX)
        ++entry.embeddedFrameCount;
    if (!frame.body || frame.bodyLength <= 0)
        return;
    const uint8_t* data = frame.body;
    int length = frame.bodyLength;
    // The first frame hands over the carried stream's header as well; later
    // frames repeat that header ahead of their payload.
    if (!first) {
        const int headerLength = frame.tpstreamheaderlen;
        if (headerLength > length) {
            entry.tally.Damaged(&frame);
            return;
        }
        data += headerLength;
        length -= headerLength;
    }
    if (length > 0)
        InputEmbeddedData(handle, entry, data, length);
}

void CStreamConvManager::InputEmbeddedData(int handle, ConvHandleEntry& entry, const uint8_t* data, int length)
{
    if (!entry.embeddedParser)
        return;
    LQ_InputData(entry.embeddedParser, data, length);
    // What the carried stream's frames run into stays out of the call's answer.
    RouteResult embedded;
    DrainFrames(handle, entry, true, embedded);
}

void CStreamConvManager::RestoreBytes(LQFrameInfo& frame)
{
    if (frame.customchangetype != 1 || frame.frameType != Media::kFrameVideo || !IsKeyFrameSubType(frame.subType) ||
        !frame.body || frame.bodyLength <= 0)
        return;
    // The recorder raised the first bytes of the key frame; the count comes
    // from the stream and is kept within the body.
    const int count = std::min<int>(frame.custonchangelen, frame.bodyLength);
    const uint8_t value = frame.custonchangevalue;
    for (int i = 0; i < count; ++i)
        frame.body[i] = static_cast<uint8_t>(frame.body[i] - value);
}

void CStreamConvManager::DeliverRaw(ConvHandleEntry& entry, const LQFrameInfo& frame, RouteResult& result)
{
    ConvFrameRecord record;
    std::memset(&record, 0, sizeof record);
    record.frameType = frame.frameType;
    record.subType = frame.subType;
    record.valid = frame.validity == 0 ? 1 : 0;
    record.year = frame.year;
    record.month = frame.month;
    record.day = frame.day;
    record.hour = frame.hour;
    record.minute = frame.minute;
    record.second = frame.second;
    record.millisecond = frame.millisecond;
    record.pts = frame.timestamp;
    record.dts = 0;
    record.encodeType = frame.encodeType;
    if (frame.frameType == Media::kFrameVideo) {
        record.u.video.width = frame.width;
        record.u.video.height = frame.height;
        record.u.video.frameRate = frame.rate;
    } else if (frame.frameType == Media::kFrameAudio) {
        record.u.audio.channels = frame.channels;
        record.u.audio.samplesPerSec = frame.samplespersec;
        record.u.audio.bitsPerSample = frame.bitspersample;
    }
    if (entry.frameDataCallback) {
        entry.frameDataCallback(&record, frame.body, frame.bodyLength, entry.user);
    } else if (entry.outputFile.isOpen() && frame.body && frame.bodyLength > 0) {
        if (entry.outputFile.write(frame.body, frame.bodyLength) != frame.bodyLength) {
            result.Note(ConvErrorShortWrite);
            entry.tally.Damaged(&frame);
            return;
        }
    }
    entry.tally.Converted(frame);
}

void CStreamConvManager::PassThrough(ConvHandleEntry& entry, const LQFrameInfo& frame, bool embedded,
                                     RouteResult& result)
{
    if (LeavesOutVideo(entry, frame))
        return;
    if (!frame.frame || frame.frameLength <= 0 || (embedded && (!frame.body || frame.bodyLength <= 0))) {
        entry.tally.Damaged(&frame);
        return;
    }
    // A frame that failed its checks (header sum, body check, trailer) is
    // lost and counted as on the converting road: copied, it would fail them
    // again in the output. As there, a key picture that failed only its body
    // check but whose parameter sets are whole starts the pictures after it:
    // it is copied as it is (its check value still tells the damage) and
    // counted as written damaged. One that could not be deciphered keeps its
    // enciphered bytes, which are whole.
    const bool keptDamaged = IsKeptDamagedKeyPicture(frame);
    if (frame.validity != kValidityUndecryptable && !IsValid(frame.validity) && !keptDamaged) {
        entry.tally.Damaged(&frame);
        return;
    }
    if (entry.dataCallback) {
        entry.dataCallback(frame.frame, frame.frameLength, entry.user);
    } else if (entry.offsetDataCallback) {
        entry.offsetDataCallback(frame.frame, frame.frameLength, 0, 1, entry.user);
    } else if (entry.outputFile.isOpen()) {
        if (!entry.outputFile.seek(0, 1) || entry.outputFile.write(frame.frame, frame.frameLength) != frame.frameLength) {
            result.Note(ConvErrorShortWrite);
            entry.tally.Damaged(&frame);
            return;
        }
    } else {
        entry.tally.Damaged(&frame);
        return;
    }
    if (keptDamaged)
        entry.tally.ConvertedDamaged(frame);
    else
        entry.tally.Converted(frame);
}

void CStreamConvManager::Convert(int handle, ConvHandleEntry& entry, LQFrameInfo& frame, bool embedded,
                                 RouteResult& result)
{
    if (LeavesOutVideo(entry, frame))
        return;
    int error = 0;
    if (!PassesValidity(entry, frame, &error)) {
        if (error != 0 && !embedded)
            result.Note(error);
        return;
    }
    const int key = CheckFrameKey(handle, &frame);
    if (key != 0) {
        if (!embedded)
            result.Note(key);
        entry.tally.Damaged(&frame);
        entry.decodeTimes.NoteLoss(frame);
        return;
    }
    if (!entry.converter) {
        entry.tally.Damaged(&frame);
        return;
    }
    // Pictures whose decoding times are not known yet wait there, and the
    // frames after them with them.
    entry.Take(frame, [&](LQFrameInfo& timed) { ConvertTimed(entry, timed, embedded, result); });
}

bool LeavesOutVideo(ConvHandleEntry& entry, const LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameVideo || frame.validity == Lindqual::FRAME_LOST_MARK ||
        entry.videoChoice.Accept(frame, ListsVideoStreams(frame.streamType)))
        return false;
    entry.tally.OtherTrack(frame);
    return true;
}

bool LeavesOutProgram(ConvHandleEntry& entry, const LQFrameInfo& frame)
{
    if (frame.validity != Lindqual::FRAME_LEFT_OUT_MARK)
        return false;
    entry.tally.OtherProgram(frame);
    return true;
}

bool PassesValidity(ConvHandleEntry& entry, const LQFrameInfo& frame, int* error)
{
    *error = 0;
    if (frame.validity == Lindqual::FRAME_UNREAD_MARK) {
        entry.tally.NotRead(frame);
        return false;
    }
    if (frame.validity == kValidityUndecryptable) {
        *error = ConvErrorKeyMismatch;
        entry.tally.Damaged(&frame);
    } else if (frame.validity == kValidityCutShort) {
        // Only the bytes the source holds reach a frame: one that lost its
        // end is left out, the frames before it stand.
        entry.tally.Cut();
    } else if (!IsValid(frame.validity) && !IsKeptDamagedKeyPicture(frame)) {
        entry.tally.Damaged(&frame);
    } else {
        return true;
    }
    // The pictures timed around it keep their places.
    entry.decodeTimes.NoteLoss(frame);
    return false;
}

void NoteConverterAnswer(ConvHandleEntry& entry, const LQFrameInfo& frame, int32_t sourceCodec, int result)
{
    const ConvFormatTail tail = entry.converter ? entry.converter->TakeAudioFormatTail() : ConvFormatTail();
    if (result == 0) {
        // Data frames and frames of no known kind go nowhere: neither
        // counted as converted nor as lost.
        if (Media::IsMediaFrame(frame.frameType)) {
            if (IsValid(frame.validity))
                entry.tally.Converted(frame, sourceCodec);
            else
                entry.tally.ConvertedDamaged(frame, sourceCodec);
        }
    } else {
        LQFrameInfo asSource = frame;
        asSource.encodeType = sourceCodec;
        // A frame whose bytes could not be written is lost, not refused.
        if (result == ConvErrorShortWrite)
            entry.tally.Damaged(&asSource);
        else
            entry.tally.NotTaken(asSource, result);
    }
    entry.tally.FormatChangedInside(frame, tail);
}

void CStreamConvManager::ConvertTimed(ConvHandleEntry& entry, LQFrameInfo& frame, bool embedded, RouteResult& result)
{
    // The converter states how many bytes it put in the buffer; one that
    // delivers through its own sinks leaves 0, so no unfilled bytes go out.
    int length = 0;
    entry.writeFailed = false;
    const int32_t sourceCodec = frame.encodeType;
    int r = entry.converter->StreamConv(entry.outputBuffer.get(), &length, &frame);
    if (entry.writeFailed && r == 0)
        r = ConvErrorShortWrite;
    if (r != 0 && !embedded &&
        (r == ConvErrorShortWrite || (r == ConvErrorTarget && frame.frameType == Media::kFrameVideo)))
        result.Note(r);
    NoteConverterAnswer(entry, frame, sourceCodec, r);
    if (r != 0)
        return;
    const int32_t type = entry.converter->GetType();
    if (!TargetHas(type, kManagerDelivers) || !entry.outputBuffer || length <= 0)
        return;
    if (length > kOutputBufferSize)
        length = kOutputBufferSize;
    if (entry.outputMode == 2 && entry.dataCallback) {
        entry.dataCallback(entry.outputBuffer.get(), length, entry.user);
    } else if (entry.outputMode == 1 && entry.outputFile.isOpen()) {
        if (entry.outputFile.write(entry.outputBuffer.get(), length) != length)
            result.Note(ConvErrorShortWrite);
    }
}

int CStreamConvManager::CheckFrameKey(int handle, const LQFrameInfo* frame)
{
    if (handle == 0 || !frame)
        return ConvErrorParam;
    if (frame->extValue == 0)
        return 0;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (!entry.key || entry.keyLength <= 0)
            return 0;
        // CRC-32 of the key's MD5 in upper-case hexadecimal, the MVQ frame
        // magic and the frame's two check bytes.
        uint8_t work[64];
        std::memset(work, 0, sizeof work);
        Utils::CMd5 md5;
        md5.feed(entry.key.get(), static_cast<size_t>(entry.keyLength));
        md5.hex(reinterpret_cast<char*>(work));
        ToUpperAscii(work, 32);
        std::memcpy(work + 32, Utils::MvqLayout::kHeadMagic, 4);
        work[36] = frame->extByteA;
        work[37] = frame->extByteB;
        if (Crc32(work, 38) == static_cast<uint32_t>(frame->extValue))
            return 0;
        if (entry.statusCallback)
            entry.statusCallback(ConvStatusKeyMismatch, entry.statusUser);
        return ConvErrorKeyMismatch;
    });
}

uint32_t CStreamConvManager::Crc32(const uint8_t* data, size_t length)
{
    return Utils::Crc32(data, length);
}

void CStreamConvManager::ToUpperAscii(uint8_t* buffer, size_t length)
{
    if (!buffer)
        return;
    for (size_t i = 0; i < length; ++i)
        if (buffer[i] >= 'a' && buffer[i] <= 'z')
            buffer[i] = static_cast<uint8_t>(buffer[i] - 32);
}

}  // namespace Veltrane
}  // namespace Tavemo
