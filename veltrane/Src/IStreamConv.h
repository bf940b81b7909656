// A target converter: turns the parser's frame descriptions, one at a time,
// into the packaging library's frame records, feeds them to the one packager
// it owns and passes the container bytes on to its sink (callbacks of the
// conversion handle, or an output file of its own). All output leaves through
// the sinks while the call runs; the output buffer and length handed to
// StreamConv are left untouched.
#pragma once

#include <cstdint>
#include <deque>

#include "FrameInterleaver.h"
#include "ILindqual.h"
#include "LQAnnouncedStreams.h"
#include "ConvTally.h"
#include "KeptRateWatch.h"
#include "LQFrameInfo.h"
#include "Memory/CPacket.h"
#include "SorvaneAPI.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

struct ConvHandleEntry;
struct ConvObjectPipeline;

// StreamConv's answer for an audio frame of a track the converter leaves
// out: it carries one audio track, and the first that came holds it.
constexpr int kConvOtherAudioTrack = 20;
// StreamConv's answer for an audio frame whose sample rate or channel count
// differs from the first its track carried, in a target whose track states
// one configuration for all its frames: played by that one, it would sound
// at a wrong speed and pitch, so it is left out.
constexpr int kConvAudioFormatChanged = 21;
// StreamConv's answer for a frame of another codec than the one its stream
// began with in the output: the writer describes a stream once, in its
// header, so a stream that changed codec keeps only its first codec.
constexpr int kConvCodecChanged = 22;
// The converters' answer when memory fails: the manager's own code for it
// (10 means only that the key copy could not be had).
constexpr int kConvNoMemory = ConvErrorNoMemory;

// Sink of the object mode: one packaged frame as a packet, with the
// packager's description of it.
typedef void (*PacketCallback)(Memory::CPacket& packet, const SVPacketFrameInfo& info, void* user);
struct ConvPacketOutput {
    PacketCallback callback = nullptr;
    void* user = nullptr;
};

class IStreamConv {
public:
    virtual ~IStreamConv() {}

    // Object mode: packs one frame given as its run of packets through the
    // pipeline's packaging component. Only the MVQ converter packs this way;
    // the others answer 0 and do nothing.
    virtual int StreamConvPacket(ConvObjectPipeline* pipeline, const std::deque<Memory::CPacket>& packets,
                                 const Lindqual::LQPacketFrameInfo* frame)
    {
        (void)pipeline;
        (void)packets;
        (void)frame;
        return 0;
    }

    // 0 done or nothing to do; -1 (TS and PS video) the packager refused the
    // frame; 2 the encode type cannot be carried; 4 bad audio parameters; 7 an
    // output write or seek failed during the call; kConvOtherAudioTrack audio
    // of a track the target leaves out; kConvAudioFormatChanged audio whose
    // configuration the track cannot take; kConvCodecChanged a frame of another
    // codec than its stream's first; otherwise the packaging interface's
    // own code. The object-mode targets "ts_new" and "ps_new"
    // have no packager: they take audio frames only, re-encode them and write
    // the encoded frames into outBuffer (room: *outLength bytes in, bytes
    // written out).
    virtual int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) = 0;
    // The ConvTargetType given at construction.
    virtual int GetType() const = 0;

    // Names the sink: a path of an output file of the converter's own, or the
    // callbacks of a conversion handle's entry. The meaning of value is the
    // class's.
    virtual int SetOutput(const char* path, int value) = 0;
    virtual int SetOutput(const ConvHandleEntry* entry, int value) = 0;
    // The object mode's packet sink; converters without an object mode ignore it.
    virtual int SetOutput(const ConvPacketOutput* output, int value)
    {
        (void)output;
        (void)value;
        return 0;
    }
    // Stores an offset callback and its user value when the callback is set; 0.
    virtual int SetOutputCallback(OffsetDataCallback callback, void* user) = 0;

    // Closing structures of the container, through the sinks.
    virtual int Finish() = 0;
    // The packager's index block; only MP4 packagers fill it.
    virtual int GetHeader(SVOutputData* index) = 0;
    // Named options; a name the class does not know changes nothing.
    virtual void SetParam(const char* name, int64_t value) = 0;
    // Named queries; -1 for a name the class does not answer.
    virtual int64_t GetParam(const char* name) { (void)name; return -1; }
    // The system's error number of the first write, seek or close of the
    // converter's own output files that failed; 0 while none did.
    virtual int OutputErrno() const { return 0; }
    // Frames of a kind (0 video, 1 audio) that the converter took and its
    // writer then dropped without putting them out, over the converter's life.
    virtual int64_t WriterDropped(int kind) const { (void)kind; return 0; }
    // Pictures the converter's writer shows later than their time, over the
    // converter's life: writers that keep one picture rate for the whole file.
    virtual ConvLatePictures LatePictures() const { return ConvLatePictures(); }
    // Audio frames left out of the payload of the frame just converted,
    // which was carried in part: their sample rate or channels differ from
    // the track's (kConvAudioFormatChanged tells payloads left out whole).
    // Asked once after each frame; the next answer is about a later one.
    virtual ConvFormatTail TakeAudioFormatTail() { return ConvFormatTail(); }

    // The order the conversion handle hands this converter a source's frames
    // in (FrameInterleaver); the source's own unless the class says otherwise.
    virtual ConvFrameOrder FrameOrder() const { return ConvFrameOrder::Source; }
    // The time of the source's clock (ms) from which the tracks' times are
    // counted; given once, before the first frame that follows it.
    virtual void SetTimeOrigin(int64_t ms) { (void)ms; }
    // The streams the source announced ahead of their frames; given once,
    // before the first frame, where the source announces any. Answers which
    // of them (kDeclares* bits) the converter declares ahead of their
    // frames: its first frames of the others then wait for theirs.
    enum : unsigned { kDeclaresVideo = 1, kDeclaresAudio = 2 };
    virtual unsigned AnnounceStreams(const Lindqual::LQAnnouncedStreams& streams)
    {
        (void)streams;
        return 0;
    }
};

}  // namespace Veltrane
}  // namespace Tavemo
