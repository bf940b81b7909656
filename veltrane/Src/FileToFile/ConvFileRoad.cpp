// Handles on source files: the probe that decides who reads the file, the
// two create operations, and the road on which the parsing library parses a
// whole file on its own thread and hands every frame to the converter.
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "CStreamConvManager.h"
#include "CVTFile.h"
#include "FrameValidity.h"
#include "LQFileAPI.h"
#include "LindqualAPI.h"

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr int kProbeLength = 1048576;
constexpr int kCapabilityStream = ConvHandleEntry::kParseByStream;
constexpr int kCapabilityFileOnly = ConvHandleEntry::kParseFileOnly;

// A pipe, a device or a socket gives its bytes once: what a probe read would
// be lost to the conversion, and reopening a pipe waits for a writer that
// may never come.
bool ReadableOnce(const char* path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

// State of one handle's whole-file parse, shared with the library's thread.
// It lives beside the handle table (not in the entry) so that the thread
// never reads an entry that a Close has freed.
struct FileParseState {
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};      // the last callback (no frame) arrived
    std::atomic<bool> cancelled{false};  // EndFileParse: deliver nothing more
};

FileParseState& ParseState(int handle)
{
    static FileParseState states[CStreamConvManager::kMaxHandles];
    return states[handle];
}

}  // namespace

int CStreamConvManager::ProbeSourceFile(const char* sourcePath)
{
    // Such a source is read on the stream road, whose parser detects its type
    // from the bytes as they come.
    if (ReadableOnce(sourcePath))
        return kCapabilityStream;
    std::vector<uint8_t> buffer;
    int streamType = 0;
    CVTFile file;
    const LQHandle parser = LQ_OpenStream(kProbeLength);
    if (sourcePath && parser && file.open(sourcePath, CVTFile::ModeRead)) {
        // The head is read straight into the parser's input where it lends
        // room for it, else through a block of our own.
        if (uint8_t* const space = LQ_GetInputSpace(parser, kProbeLength)) {
            const int64_t got = file.read(space, kProbeLength);
            if (got > 0)
                LQ_CommitInput(parser, static_cast<int>(got));
        } else {
            buffer.resize(kProbeLength);
            const int64_t got = file.read(buffer.data(), kProbeLength);
            if (got > 0)
                LQ_InputData(parser, buffer.data(), static_cast<int>(got));
        }
        LQ_GetStreamType(parser, &streamType);
    }
    if (parser)
        LQ_Close(parser);
    int capability = 0;
    LQ_GetTypeCapability(streamType, &capability);
    return capability;
}

int CStreamConvManager::CreateFileHandle(int32_t sourceType, int32_t targetType, const char* targetPath,
                                         const char* sourcePath, OffsetDataCallback callback, void* user,
                                         int* handle, int32_t preheaderlen)
{
    const bool toFile = targetPath != nullptr;
    std::unique_ptr<ConvHandleEntry> entry(new (std::nothrow) ConvHandleEntry);
    if (!entry)
        return ConvErrorNoMemory;
    entry->parseMode = ProbeSourceFile(sourcePath);
    if (entry->parseMode == kCapabilityFileOnly) {
        entry->parser = LQ_OpenFileDeferred(sourceType, sourcePath);
        if (entry->parser == 0)
            return ConvErrorInput;
    } else if (entry->parseMode == 0) {
        return ConvErrorTarget;
    } else {
        const int r = OpenParser(*entry, sourceType);
        if (r != 0)
            return r;
    }
    int r = MakeConverter(*entry, targetType, toFile);
    if (r == 0)
        r = toFile ? WireStreamToFile(*entry, targetPath, preheaderlen)
                   : WireStreamToProc(*entry, callback, user, preheaderlen);
    if (r != 0)
        return r;
    entry->outputMode = 1;
    const int published = PublishEntry(entry, handle);
    if (published != 0)
        return published;
    FileParseState& state = ParseState(*handle);
    state.running = false;
    state.ended = false;
    state.cancelled = false;
    return 0;
}

int CStreamConvManager::CreateFileToProc(int32_t sourceType, int32_t targetType, const char* sourcePath,
                                         OffsetDataCallback callback, void* user, int* handle, int32_t preheaderlen)
{
    if (!handle || !callback || !sourcePath)
        return ConvErrorParam;
    return CreateFileHandle(sourceType, targetType, nullptr, sourcePath, callback, user, handle, preheaderlen);
}

int CStreamConvManager::CreateFileToFile(int32_t sourceType, int32_t targetType, const char* targetPath,
                                         const char* sourcePath, int* handle, int32_t preheaderlen)
{
    if (!handle || !sourcePath || !targetPath || targetType >= ConvTargetMVQPacket)
        return ConvErrorParam;
    // Creating the target would empty the source before it is read.
    if (CVTFile::SameFile(sourcePath, targetPath))
        return ConvErrorOpenFile;
    return CreateFileHandle(sourceType, targetType, targetPath, sourcePath, nullptr, nullptr, handle, preheaderlen);
}

int CStreamConvManager::GetParseMode(int handle, int* parseMode)
{
    if (handle == 0 || !parseMode)
        return ConvErrorParam;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        *parseMode = entry.parseMode;
        return 0;
    });
}

int CStreamConvManager::StartFileParse(int handle)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (entry.outputMode == 0)
            return ConvErrorMode;
        FileParseState& state = ParseState(handle);
        if (entry.parseMode != kCapabilityFileOnly || state.running)
            return ConvErrorTarget;
        state.ended = false;
        state.cancelled = false;
        // The handle number is the user value: the thread finds the entry
        // again under the handle's lock for every frame.
        const int r = LQ_SetFileCallbacks(entry.parser, &CStreamConvManager::FileParseFrameProc, nullptr,
                                          reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
        if (r == 0)
            state.running = true;
        return r;
    });
}

int CStreamConvManager::FileParseFrameProc(void*, Lindqual::LQFrameInfo* frame, Lindqual::LQIndexEntry*, int,
                                           void* user)
{
    const int handle = static_cast<int>(reinterpret_cast<intptr_t>(user));
    if (!InRange(handle))
        return 1;
    FileParseState& state = ParseState(handle);
    if (!frame && !state.cancelled) {
        // The end of the file: frames still waiting for their decoding times
        // go out before the end is told.
        CStreamConvManager& manager = instance();
        CVTAutoMutexLock lock(manager.m_slots[handle].lock);
        ConvHandleEntry* entry = manager.GetEntry(handle);
        if (entry && entry->converter)
            entry->Drain([&](Lindqual::LQFrameInfo& timed) { ConvertFileFrame(*entry, timed); });
    }
    if (!frame) {
        state.ended = true;
        return 0;
    }
    if (state.cancelled)
        return 0;
    // The converter is shared with Stop and the option calls of other
    // threads: it is driven under the handle's lock like on every road.
    CStreamConvManager& manager = instance();
    CVTAutoMutexLock lock(manager.m_slots[handle].lock);
    ConvHandleEntry* entry = manager.GetEntry(handle);
    if (state.cancelled || !entry || !entry->converter)
        return 0;
    if (frame->validity == Lindqual::FRAME_UNREAD_MARK) {
        // A part of the file its front end does not read: named, not timed.
        entry->tally.NotRead(*frame);
        return 0;
    }
    if (LeavesOutProgram(*entry, *frame) || LeavesOutVideo(*entry, *frame))
        return 0;
    if (frame->validity == Lindqual::FRAME_LENGTH_UNKNOWN) {
        // The file front ends index no frame of unknown length but the one
        // the end of the file cuts short (an ADTS frame whose header gives
        // more bytes than are left): only whole frames are written.
        entry->tally.Cut();
        return 0;
    }
    // A file's index can place a frame where the file does not hold it, or
    // where other bytes stand: such a frame is lost here as on the stream
    // road, whatever the target.
    int error = 0;
    if (!PassesValidity(*entry, *frame, &error)) {
        entry->tally.NoteError(error);
        return 0;
    }
    if ((frame->body == nullptr && frame->bodyLength > 0) || (frame->frame == nullptr && frame->frameLength > 0)) {
        // A record whose bytes the front end did not read carries none to convert.
        entry->tally.Damaged(frame);
        entry->decodeTimes.NoteLoss(*frame);
        return 0;
    }
    // A frame that waits for its decoding time is converted later; its
    // answer then is its converter's, counted there. The front end hears no
    // refusal: a negative answer would make it stop reading the bytes of
    // every frame after this one.
    entry->Take(*frame, [&](Lindqual::LQFrameInfo& timed) { ConvertFileFrame(*entry, timed); });
    return 0;
}

int CStreamConvManager::ConvertFileFrame(ConvHandleEntry& entry, Lindqual::LQFrameInfo& frame)
{
    int length = 0;
    const int32_t sourceCodec = frame.encodeType;
    const int r = entry.converter->StreamConv(entry.outputBuffer.get(), &length, &frame);
    NoteConverterAnswer(entry, frame, sourceCodec, r);
    if (r == ConvErrorShortWrite) {
        entry.tally.NoteError(r);
        entry.outputFailed = true;
    }
    return r;
}

int CStreamConvManager::GetFileParseProgress(int handle, int* percent)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (entry.parseMode != kCapabilityFileOnly)
            return ConvErrorTarget;
        LQ_GetFileProgress(entry.parser, percent);
        return 0;
    });
}

bool CStreamConvManager::FileParseEnded(int handle)
{
    return InRange(handle) && ParseState(handle).ended.load();
}

int CStreamConvManager::EndFileParse(int handle)
{
    if (handle == 0)
        return ConvErrorParam;
    if (!InRange(handle))
        return ConvErrorHandle;
    FileParseState& state = ParseState(handle);
    state.cancelled = true;
    LQHandle parser = 0;
    {
        CVTAutoMutexLock lock(m_slots[handle].lock);
        ConvHandleEntry* entry = GetEntry(handle);
        if (!entry)
            return ConvErrorHandle;
        if (entry->parseMode != kCapabilityFileOnly || !state.running)
            return 0;
        parser = entry->parser;
        entry->parser = 0;
    }
    // Closing waits for the library's thread, which may be waiting for the
    // handle's lock: it must not be held here.
    LQ_Close(parser);
    state.running = false;
    return 0;
}

}  // namespace Veltrane
}  // namespace Tavemo
