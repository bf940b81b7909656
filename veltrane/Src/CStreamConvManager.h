// The process-wide engine behind the conversion components. It owns the
// conversion handles 1..4095; a handle binds one stream parser of the parsing
// library, one target converter (which drives one packager) and an output
// side. Every operation on a handle runs under that handle's re-entrant lock,
// converter calls and callbacks included. Results are ConvError codes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Baskel3/flex_string.h"
#include "CVTMutex.h"
#include "ConvHandleEntry.h"
#include "IStreamConv.h"
#include "LQFileIndex.h"
#include "LQFrameInfo.h"
#include "SorvaneAPI.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Memory {
class CPacket;
}

namespace Veltrane {

struct ConvObjectPipeline;

// Base of the library's one-per-process objects.
template <class T>
class CSingleTon {
public:
    virtual ~CSingleTon() {}
};

class CStreamConvManager : public CSingleTon<CStreamConvManager> {
public:
    static constexpr int kMaxHandles = 4096;            // slot 0 is never handed out
    static constexpr int kParserBufferSize = 1048576;
    static constexpr int kOutputBufferSize = 1048576;

    static CStreamConvManager& instance();

    bool Init() { return true; }
    bool Uninit() { return true; }

    // A handle for pushed data whose output goes to the two callbacks; the
    // program and transport stream writers write their blocks straight into
    // what `outputArea` (may be null) lends.
    int CreateStreamToStream(int32_t sourceType, int32_t targetType, DataCallback dataCallback,
                             FrameDataCallback frameCallback, void* user, int* handle,
                             OutputAreaCallback outputArea = nullptr);
    // A handle for pushed data whose output goes to the offset data callback.
    int CreateStreamToProc(int32_t sourceType, int32_t targetType, OffsetDataCallback callback, void* user,
                           int* handle, int32_t preheaderlen);
    // A handle for pushed data written to the file at targetPath.
    int CreateStreamToFile(int32_t sourceType, int32_t targetType, const char* targetPath, int* handle,
                           int32_t preheaderlen);
    // As CreateStreamToProc and CreateStreamToFile, with the source type
    // always detected from the data. The MVQ file target of the first keeps
    // its output in a buffer rather than handing it to the callback.
    int CreateStreamToProcDetect(int32_t targetType, OffsetDataCallback callback, void* user, int* handle,
                                 int32_t preheaderlen);
    int CreateStreamToFileDetect(int32_t targetType, const char* targetPath, int* handle, int32_t preheaderlen);
    // A handle for pushed data whose output goes to whichever of the two
    // callbacks its target writes through: 15 without either, 2 when the one
    // the target needs is missing.
    int CreateStreamToCallbacks(int32_t sourceType, int32_t targetType, OffsetDataCallback offsetCallback,
                                FrameDataCallback frameCallback, void* user, int* handle, int32_t preheaderlen);
    // The converter of a target type; null when there is none.
    std::unique_ptr<IStreamConv> CreateStreamConv(int32_t targetType);

    // File sources. A type the parsing library reads only as a whole file is
    // parsed by the library's own thread (parse mode 2); others are pushed
    // through InputData by the caller.
    int CreateFileToProc(int32_t sourceType, int32_t targetType, const char* sourcePath,
                         OffsetDataCallback callback, void* user, int* handle, int32_t preheaderlen);
    int CreateFileToFile(int32_t sourceType, int32_t targetType, const char* targetPath, const char* sourcePath,
                         int* handle, int32_t preheaderlen);
    // Capability bits of the file's stream type (bit 0 stream parser, bit 1
    // file parser); a file that cannot be read answers those of type 0. A
    // pipe, device or socket is not read (its bytes would be lost to the
    // conversion) and answers 1: it is parsed as a stream.
    int ProbeSourceFile(const char* sourcePath);
    int GetParseMode(int handle, int* parseMode);
    int StartFileParse(int handle);
    int GetFileParseProgress(int handle, int* percent);
    // True once the library's parse thread has delivered its last frame.
    bool FileParseEnded(int handle);
    // Ends the library's parse of a file-road handle and waits for its
    // thread; no frame reaches the converter afterwards. Call before Close.
    int EndFileParse(int handle);

    int Close(int handle);
    // Hands the frames the parsers still hold to the output, then finishes the
    // container. May be called any number of times before Close.
    //
    // With `pause`, asked after each frame that leaves the interleaving: when
    // it answers true while frames still wait, Stop returns at once with
    // *pending set, so that the caller can take the output so far, and the
    // next Stop goes on from there (its answer then covers the whole stop).
    // A long flush of held frames so never piles all their output up.
    int Stop(int handle, const FrameInterleaver::Pause& pause = nullptr, bool* pending = nullptr);
    int GetHeader(int handle, SVOutputData* header);
    int SetKey(int handle, int keyType, const void* key, int length);
    int SetStatusCallback(StatusCallback callback, void* user, int handle);
    int SetConvertMode(int handle, int64_t value);
    int SetConvertRateReset(int handle, int64_t value);
    // A count and a code in one: the MP4 file count, 0 otherwise, 1 or 15.
    int GetFileCount(int handle, const Baskel::flex_string& name);

    // Pushes one block and routes every frame it completes.
    int InputData(int handle, const uint8_t* data, int length);
    // The next block read straight into the handle's parser: InputSpace
    // lends `length` writable bytes until the next call on the handle (null
    // when the parser cannot lend them or the handle takes no input);
    // CommitInput pushes the first `length` bytes written there and routes
    // every frame they complete, answering as InputData.
    uint8_t* InputSpace(int handle, int length);
    int CommitInput(int handle, int length);
    // 0 when the frame carries no check value or the handle has no key; 14
    // (after the status callback) when the check fails; 1 or 15.
    int CheckFrameKey(int handle, const Lindqual::LQFrameInfo* frame);

    // Output of the handle that its caller could not keep: the conversion
    // ends in `error` (the first error of a conversion is the one it keeps).
    int NoteOutputLost(int handle, int error);

    int SetIntParam(int handle, const char* name, int64_t value);
    int GetIntParam(int handle, const char* name, int64_t* value);
    int SetDataParam(int handle, const char* name, const void* data, int length);
    int GetDataParam(int handle, const char* name, void* buffer, unsigned* length);

    // Object mode (targets 15, 16 and 27): the pipeline itself is the handle
    // and is not in the handle table. 4 when a part is missing, 9 when the
    // pipeline cannot be allocated, 15 without an out pointer.
    int CreateObjectPipeline(int32_t targetType, ConvObjectPipeline** pipeline);
    // 1 for a null pipeline, else 0 once it is gone.
    int DestroyObjectPipeline(ConvObjectPipeline* pipeline);
    // Target 27: the packet goes to the parsing component and every usable
    // frame it completes is packed and handed to the converter's packet sink.
    int InputPacket(ConvObjectPipeline* pipeline, const Memory::CPacket& packet);
    // Target 27 at the end of the input: the frame the parsing component still
    // holds is packed and handed out like the others.
    int FlushObjectPipeline(ConvObjectPipeline* pipeline);
    // Targets 15 and 16: bytes are collected, then parsed and packed into
    // `packet` by ConvertObjectFrames, which re-encodes audio other than AAC
    // and MPEG audio layer II to layer II first (a failed re-encoding empties
    // the packet). Nothing in the library calls them.
    int InputObjectData(ConvObjectPipeline* pipeline, const uint8_t* data, int length);
    int ConvertObjectFrames(ConvObjectPipeline* pipeline, Memory::CPacket* packet);

    // CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial and final all ones).
    static uint32_t Crc32(const uint8_t* data, size_t length);
    // a..z to A..Z in place; a null buffer does nothing.
    static void ToUpperAscii(uint8_t* buffer, size_t length);

    CStreamConvManager(const CStreamConvManager&) = delete;
    CStreamConvManager& operator=(const CStreamConvManager&) = delete;

private:
    struct Slot {
        CVTMutex lock;
        std::atomic<ConvHandleEntry*> entry{nullptr};
    };
    // The verdict on the handle's conversion so far, from its tally and the
    // frames its writer dropped.
    static ConvOutcome Outcome(const ConvHandleEntry& entry);

    // The first code met while routing the frames of one call.
    struct RouteResult {
        int answer = 0;
        bool shortWrite = false;  // some output write failed, whatever came first
        void Note(int code)
        {
            if (answer == 0)
                answer = code;
            if (code == ConvErrorShortWrite)
                shortWrite = true;
        }
    };

    CStreamConvManager();
    ~CStreamConvManager() override;

    int AllocHandle(ConvHandleEntry* entry);
    // Puts a finished entry into a free slot: the table owns it from then on
    // and *handle names it. ConvErrorHandle (the entry stays the caller's)
    // when the table is full.
    int PublishEntry(std::unique_ptr<ConvHandleEntry>& entry, int* handle);
    ConvHandleEntry* GetEntry(int handle) const;
    // Runs call(entry) on the handle's entry and answers its result. The
    // handle's lock is held for the whole call, so that no other thread's
    // operation or frame delivery sees the entry half changed. Handle 0 is a
    // caller's mistake (ConvErrorParam); a handle out of range or with no
    // entry answers ConvErrorHandle.
    template <class Call>
    int WithEntry(int handle, Call call);
    // The common part of InputData and CommitInput: feed(parser) hands the
    // block to the parser, then every frame is routed.
    template <class Feed>
    int FeedParser(int handle, const Feed& feed);
    // WithEntry on the handle's MP4 converter; a handle without converter
    // answers ConvErrorHandle, other converters take these settings as a no-op.
    template <class Call>
    int WithMp4Converter(int handle, Call call);
    bool FreeHandle(int handle);
    static bool InRange(int handle) { return handle >= 1 && handle < kMaxHandles; }

    // The start of a stream handle: a new entry with its parser open and the
    // target's converter made (see MakeConverter).
    int StartEntry(std::unique_ptr<ConvHandleEntry>& entry, int32_t sourceType, int32_t targetType, bool rawAllowed);
    // Sets the entry's target and makes its converter; the raw target has none
    // when `rawAllowed`, any other target without one answers ConvErrorTarget.
    int MakeConverter(ConvHandleEntry& entry, int32_t targetType, bool rawAllowed);
    // How the output leaves: through the data callback, through the offset
    // callback, or into the target file (created here). An entry without
    // converter gets the output buffer raw frames are copied through.
    int WireStreamToStream(ConvHandleEntry& entry);
    int WireStreamToProc(ConvHandleEntry& entry, OffsetDataCallback callback, void* user, int32_t preheaderlen);
    int WireStreamToFile(ConvHandleEntry& entry, const char* targetPath, int32_t preheaderlen);
    int OpenParser(ConvHandleEntry& entry, int32_t sourceType);
    int AllocateOutputBuffer(ConvHandleEntry& entry);

    void DrainFrames(int handle, ConvHandleEntry& entry, bool embedded, RouteResult& result);
    void RouteFrame(int handle, ConvHandleEntry& entry, Lindqual::LQFrameInfo& frame, bool embedded,
                    RouteResult& result);
    void RouteEmbedded(int handle, ConvHandleEntry& entry, Lindqual::LQFrameInfo& frame, RouteResult& result);
    void InputEmbeddedData(int handle, ConvHandleEntry& entry, const uint8_t* data, int length);
    void DeliverRaw(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame, RouteResult& result);
    void PassThrough(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame, bool embedded,
                     RouteResult& result);
    void Convert(int handle, ConvHandleEntry& entry, Lindqual::LQFrameInfo& frame, bool embedded,
                 RouteResult& result);
    // A frame whose decoding time is set, into the converter and out.
    void ConvertTimed(ConvHandleEntry& entry, Lindqual::LQFrameInfo& frame, bool embedded, RouteResult& result);
    static void RestoreBytes(Lindqual::LQFrameInfo& frame);
    static int CheckObjectPipeline(const ConvObjectPipeline* pipeline);
    static int PackObjectFrames(ConvObjectPipeline* pipeline);
    // One audio frame of targets 15 and 16 re-encoded by the pipeline's
    // converter and packed into `packet`; 0 also while the encoder collects.
    static int ReencodeObjectFrame(ConvObjectPipeline* pipeline, Component::PropertyMap& properties,
                                   Lindqual::ILindqualData& data, Memory::CPacket& packet);
    // The manager's own output file as an offset sink, for converters that
    // must share the path with it.
    static void FileSink(const uint8_t* data, int length, int64_t offset, int64_t offsetType, void* user);
    // Frames of the library's whole-file parse, on its thread.
    // A frame of the file road whose decoding time is set, into the converter.
    static int ConvertFileFrame(ConvHandleEntry& entry, Lindqual::LQFrameInfo& frame);
    static int FileParseFrameProc(void* engine, Lindqual::LQFrameInfo* frame, Lindqual::LQIndexEntry* index,
                                  int progress, void* user);
    int CreateFileHandle(int32_t sourceType, int32_t targetType, const char* targetPath, const char* sourcePath,
                         OffsetDataCallback callback, void* user, int* handle, int32_t preheaderlen);

    std::array<Slot, kMaxHandles> m_slots;
};

// Creates every missing folder of `path` (a trailing "/" is implied): 0 when
// the path exists or every folder was made, -1 at the first that cannot be
// (or for a path of 256 bytes or more).
int CreateDirectoryPath(const char* path);
// The same walk, without stopping or answering on failures.
void CreateDirectoryTree(const char* path);

template <class Call>
int CStreamConvManager::WithEntry(int handle, Call call)
{
    if (handle == 0)
        return ConvErrorParam;
    if (!InRange(handle))
        return ConvErrorHandle;
    CVTAutoMutexLock lock(m_slots[handle].lock);
    ConvHandleEntry* entry = GetEntry(handle);
    if (!entry)
        return ConvErrorHandle;
    return call(*entry);
}

}  // namespace Veltrane
}  // namespace Tavemo
