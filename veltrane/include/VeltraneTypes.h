// Types shared by the conversion library's components, its manager and its
// converters, and seen by its callers: target and source numbering, status and
// result codes, the per-frame record and the callbacks between the parts.
#pragma once

#include <cstdint>

#include "Baskel3/TFunction.h"
#include "Component/PropertyMap.h"
#include "SVPacketFrameInfo.h"

namespace Tavemo {
namespace Memory {
class CPacket;
}

namespace Veltrane {

class IVeltraneData;

// Output kinds, chosen by the target name given to a component factory.
enum ConvTargetType : int32_t {
    ConvTargetNone = -1,
    ConvTargetTS = 0,
    ConvTargetPS = 1,
    ConvTargetRTP = 2,
    ConvTargetMP4 = 3,
    ConvTargetGDPS = 4,
    ConvTargetGaysPS = 5,
    ConvTargetFLVFile = 6,
    ConvTargetASFFile = 7,
    ConvTargetASFStream = 8,
    ConvTargetFLVStream = 9,
    ConvTargetMP4NoSeek = 10,
    ConvTargetMVQFile = 11,
    ConvTargetMVQStream = 12,
    ConvTargetAVI = 13,
    ConvTargetAVI2 = 14,
    ConvTargetTSObject = 15,
    ConvTargetPSObject = 16,
    ConvTargetMOV = 17,
    ConvTargetMP464 = 18,
    ConvTargetMOV64 = 19,
    ConvTargetWAV = 20,
    ConvTargetQXPSFile = 21,
    ConvTargetQXPSStream = 22,
    ConvTargetCdjfPS = 23,
    ConvTargetCdjfTS = 24,
    ConvTargetRaw = 25,
    ConvTargetTzdzTS = 26,
    ConvTargetMVQPacket = 27,
    ConvTargetQXTS = 28,
};

// Codes handed to StatusCallback and StatusProc.
enum ConvStatus : int32_t {
    ConvStatusVideoUnsupported = 2,
    ConvStatusWriteFailed = 7,
    ConvStatusKeyMismatch = 14,
};

// Results of the manager's operations; the components store a failing one as
// the calling thread's last error.
enum ConvError : int32_t {
    ConvErrorNone = 0,
    ConvErrorHandle = 1,       // no entry, table full, or a part of a pipeline missing
    ConvErrorTarget = 2,       // no converter or parser for the target or source
    ConvErrorInput = 4,        // the parser refused the data, or nothing usable came out of it
    ConvErrorOpenFile = 5,
    ConvErrorShortWrite = 7,   // an output write or seek failed
    ConvErrorNoMemory = 9,
    ConvErrorKeyMemory = 10,
    ConvErrorGetPacket = 12,
    ConvErrorMode = 13,
    ConvErrorKeyMismatch = 14, // key check failed, or a frame cannot be decrypted
    ConvErrorParam = 15,
};

// One frame whose bytes accompany it in a FrameDataCallback; zero where not
// filled. Video and audio share the three parameter words, in different
// orders: video width, height, frame rate; audio channels, sample rate, bits.
struct ConvFrameRecord {
    int32_t frameType;  // 1 video, 2 audio
    int32_t subType;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int64_t pts;
    int64_t dts;
    int32_t encodeType;
    union {
        struct {
            int32_t width;
            int32_t height;
            int32_t frameRate;
        } video;
        struct {
            int32_t channels;
            int32_t samplesPerSec;
            int32_t bitsPerSample;
        } audio;
    } u;
    int32_t reserved[6];
    int32_t valid;  // 1: the frame is valid
    uint8_t rest[156];
};
static_assert(sizeof(ConvFrameRecord) == 256, "ConvFrameRecord keeps its 256-byte layout");

// Plain callbacks between the manager and its converters.
typedef int (*DataCallback)(const uint8_t* data, int length, void* user);
typedef void (*OffsetDataCallback)(const uint8_t* data, int length, int64_t fileOffset, int64_t offsetType,
                                   void* user);
typedef void (*FrameDataCallback)(const ConvFrameRecord* frame, const uint8_t* data, int length, void* user);
typedef void (*StatusCallback)(int status, void* user);
// Memory of at least `length` bytes that the data or frame data callback's
// receiver lends for the next block: a block written there and handed back
// through the callback is taken where it lies. Null: none to lend.
typedef uint8_t* (*OutputAreaCallback)(uint32_t length, void* user);

// Callback objects of the component interfaces.
typedef Baskel::TFunction2<void, Component::PropertyMap&, IVeltraneData&> DataProc;
typedef Baskel::TFunction1<void, int> StatusProc;
typedef Baskel::TFunction2<void, const SVPacketFrameInfo&, Memory::CPacket&> PacketProc;

// Option names of the components beyond the named options of the manager.
// setParam(kOptionFlush, 1) on a StreamToStream component at the end of the
// source hands the frames still held by the parser and the packager to the
// output, finishes the container and answers false (last error 4) when the
// whole source yielded nothing usable (the verdict of ConvOutcome.h is
// ConvVerdictFailed). The output of a long flush is handed on in pieces of
// about a megabyte (or one picture): getOutput goes on with the flush each
// time the output taken so far is gone, so call it until it answers false;
// the outcome is final then. On "mvq_packet" it hands the last
// frame the parser holds to the packet proc (false, last error 4, when the
// stream type was never recognised).
constexpr const char* kOptionFlush = "flush";
// setParamData: the path of the source file the blocks come from (its bytes,
// no terminator needed). A parser that finds its way by what lies ahead in
// the file reads it there: an AVI reader follows the file's index, so the
// frames after a stretch of lost movie data keep their times. Set it only
// for a regular file, before the first block; StreamToFile keeps it until
// it is opened.
constexpr const char* kOptionSourcePath = "source_path";
// getParam: frames converted (or passed through) and frames that could not be
// used (damaged, undecryptable, failing the key check or refused by the
// converter), counted over the handle's life. StreamToFile answers them after
// close.
constexpr const char* kOptionFramesConverted = "frames_converted";
constexpr const char* kOptionFramesSkipped = "frames_skipped";
// getParam, per kind: the fields of the conversion's outcome (ConvOutcome.h):
// video and audio frames converted, frames of a stream the target does not
// carry and cannot re-encode to, and the encode type of the first such stream
// (-1 when none).
constexpr const char* kOptionVideoFramesConverted = "video_frames_converted";
constexpr const char* kOptionAudioFramesConverted = "audio_frames_converted";
constexpr const char* kOptionVideoFramesRefused = "video_frames_refused";
constexpr const char* kOptionAudioFramesRefused = "audio_frames_refused";
constexpr const char* kOptionVideoCodecRefused = "video_codec_refused";
constexpr const char* kOptionAudioCodecRefused = "audio_codec_refused";
// getParam: frames that the end of the source cut short (a recording that
// stopped mid-frame, as on a power loss), left out and counted apart from
// the lost ones; StreamToFile answers them after close.
constexpr const char* kOptionFramesCut = "frames_cut";
// setParam(kOptionReadingStopped, 1) before the flush (StreamToStream) or
// close (StreamToFile): the source goes on past the bytes given, whose
// reading was stopped (a paused task deleted or closed, a stop signal). The
// bytes the parser still holds unparsed then are a frame the stop cut short:
// left out and counted with frames_cut, not as a damaged frame.
constexpr const char* kOptionReadingStopped = "reading_stopped";
// getParam: the system's error number (errno) of the first write, seek, flush
// or close of the output that failed (EIO when the system named none); 0 when
// every one succeeded. StreamToFile answers it after close, FileToFile after
// stop; an output with a failed write is not a finished file.
constexpr const char* kOptionWriteErrno = "write_errno";
// getParam: audio frames of the tracks a target leaves out (it carries one
// audio track: the first that comes keeps its place), how many such tracks
// there were and the encode type of the first of them (-1 when none).
// StreamToFile and FileToFile answer them after close.
constexpr const char* kOptionOtherTrackFrames = "other_audio_track_frames";
constexpr const char* kOptionOtherTracks = "other_audio_tracks";
constexpr const char* kOptionOtherTrackCodec = "other_audio_track_codec";
// getParam: the same for the video streams a target leaves out (every target
// carries one video stream: the first the source lists).
constexpr const char* kOptionOtherVideoStreamFrames = "other_video_stream_frames";
constexpr const char* kOptionOtherVideoStreams = "other_video_streams";
constexpr const char* kOptionOtherVideoStreamCodec = "other_video_stream_codec";
// getParam: the programs a target leaves out (a transport stream that
// multiplexes several: one is converted, the first of its table with video),
// and their video and audio frames.
constexpr const char* kOptionOtherPrograms = "other_programs";
constexpr const char* kOptionOtherProgramVideoFrames = "other_program_video_frames";
constexpr const char* kOptionOtherProgramAudioFrames = "other_program_audio_frames";

}  // namespace Veltrane
}  // namespace Tavemo
