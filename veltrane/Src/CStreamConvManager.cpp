#include "CStreamConvManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "ConvTargets.h"
#include "LindqualAPI.h"
#include "mp4/CMP4StreamConv.h"
#include "rtp/CRtpStreamConv.h"
#include "VTLog.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// A file target that passes the source's MVQ frames through beside the frames
// its converter packages: both land in the manager's one output file.
bool SharesManagerFile(int32_t targetType)
{
    return TargetHas(targetType, kKeepsMvqFrames) && TargetHas(targetType, kPlainFile);
}

// The MP4 converter alone splits files, counts them and reports statuses.
CMP4StreamConv* Mp4Converter(ConvHandleEntry* entry)
{
    return entry && entry->converter ? dynamic_cast<CMP4StreamConv*>(entry->converter.get()) : nullptr;
}

}  // namespace

CStreamConvManager& CStreamConvManager::instance()
{
    static CStreamConvManager manager;
    return manager;
}

CStreamConvManager::CStreamConvManager()
{
    VT_LOG_OBJ(Baskel::LOG_INFO, this, "Quorrel Version:%s \n", LQ_GetVersion());
    VT_LOG_OBJ(Baskel::LOG_INFO, this, "Sorvane Version:%s \n", SV_GetVersion());
    for (Slot& slot : m_slots) {
        CVTAutoMutexLock lock(slot.lock);
        slot.entry.store(nullptr);
    }
}

// Entries still in the table at process exit are left to the system.
CStreamConvManager::~CStreamConvManager() = default;

int CStreamConvManager::AllocHandle(ConvHandleEntry* entry)
{
    if (!entry)
        return -1;
    for (int handle = 1; handle < kMaxHandles; ++handle) {
        Slot& slot = m_slots[handle];
        if (slot.entry.load() != nullptr)
            continue;
        CVTAutoMutexLock lock(slot.lock);
        if (slot.entry.load() == nullptr) {
            slot.entry.store(entry);
            return handle;
        }
    }
    return -1;
}

int CStreamConvManager::PublishEntry(std::unique_ptr<ConvHandleEntry>& entry, int* handle)
{
    const int allocated = AllocHandle(entry.get());
    if (allocated < 0)
        return ConvErrorHandle;
    entry.release();
    *handle = allocated;
    return 0;
}

ConvHandleEntry* CStreamConvManager::GetEntry(int handle) const
{
    if (!InRange(handle))
        return nullptr;
    return m_slots[handle].entry.load();
}

bool CStreamConvManager::FreeHandle(int handle)
{
    if (!InRange(handle))
        return false;
    ConvHandleEntry* entry = m_slots[handle].entry.exchange(nullptr);
    delete entry;
    return true;
}

std::unique_ptr<IStreamConv> CStreamConvManager::CreateStreamConv(int32_t targetType)
{
    return MakeTargetConverter(targetType);
}

int CStreamConvManager::OpenParser(ConvHandleEntry& entry, int32_t sourceType)
{
    entry.parser = sourceType != 0 ? LQ_OpenStreamWithType(sourceType, kParserBufferSize)
                                   : LQ_OpenStream(kParserBufferSize);
    return entry.parser != 0 ? 0 : ConvErrorInput;
}

int CStreamConvManager::AllocateOutputBuffer(ConvHandleEntry& entry)
{
    entry.outputBuffer.reset(new (std::nothrow) uint8_t[kOutputBufferSize]);
    return entry.outputBuffer ? 0 : ConvErrorNoMemory;
}

int CStreamConvManager::MakeConverter(ConvHandleEntry& entry, int32_t targetType, bool rawAllowed)
{
    entry.targetType = targetType;
    if (rawAllowed && TargetHas(targetType, kRawFrames))
        return 0;
    entry.converter = CreateStreamConv(targetType);
    if (!entry.converter)
        return ConvErrorTarget;
    entry.interleave.SetOrder(entry.converter->FrameOrder());
    return 0;
}

int CStreamConvManager::StartEntry(std::unique_ptr<ConvHandleEntry>& entry, int32_t sourceType, int32_t targetType,
                                   bool rawAllowed)
{
    entry.reset(new (std::nothrow) ConvHandleEntry);
    if (!entry)
        return ConvErrorNoMemory;
    const int r = OpenParser(*entry, sourceType);
    return r != 0 ? r : MakeConverter(*entry, targetType, rawAllowed);
}

int CStreamConvManager::WireStreamToStream(ConvHandleEntry& entry)
{
    if (!entry.converter)
        return AllocateOutputBuffer(entry);
    const int32_t t = entry.targetType;
    if (TargetHas(t, kTsStream | kEntrySink)) {
        entry.converter->SetOutput(static_cast<const ConvHandleEntry*>(&entry), 0);
        return 0;
    }
    if (TargetHas(t, kRtpPackets)) {
        // Each RTP packet is one block of the data callback.
        static_cast<CRtpStreamConv&>(*entry.converter).SetDataCallback(entry.dataCallback, entry.user);
        return 0;
    }
    return AllocateOutputBuffer(entry);
}

int CStreamConvManager::WireStreamToProc(ConvHandleEntry& entry, OffsetDataCallback callback, void* user,
                                         int32_t preheaderlen)
{
    entry.offsetDataCallback = callback;
    entry.user = user;
    const int32_t t = entry.targetType;
    IStreamConv& conv = *entry.converter;
    if (TargetHas(t, kTsOutput)) {
        conv.SetOutputCallback(entry.offsetDataCallback, entry.user);
    } else if (TargetHas(t, kPsOutput)) {
        conv.SetOutputCallback(entry.offsetDataCallback, entry.user);
        conv.SetOutput(static_cast<const char*>(nullptr), 1);
    } else if (TargetHas(t, kMp4Output)) {
        conv.SetOutputCallback(entry.offsetDataCallback, entry.user);
        conv.SetOutput(static_cast<const char*>(nullptr), preheaderlen);
    } else if (TargetHas(t, kPlainFile)) {
        conv.SetOutputCallback(entry.offsetDataCallback, entry.user);
        conv.SetOutput(static_cast<const char*>(nullptr), 0);
    } else {
        return AllocateOutputBuffer(entry);
    }
    return 0;
}

int CStreamConvManager::WireStreamToFile(ConvHandleEntry& entry, const char* targetPath, int32_t preheaderlen)
{
    if (!entry.outputFile.open(targetPath, CVTFile::ModeCreateReadWrite))
        return ConvErrorOpenFile;
    if (!entry.converter)
        return AllocateOutputBuffer(entry);
    const int32_t t = entry.targetType;
    IStreamConv& conv = *entry.converter;
    if (SharesManagerFile(t)) {
        // MVQ frames passed through and frames the converter packages land in
        // the same file: both go through the manager's one output file.
        conv.SetOutputCallback(&CStreamConvManager::FileSink, &entry);
        return 0;
    }
    bool converterOwnsFile = true;
    if (TargetHas(t, kTsOutput | kPsOutput))
        conv.SetOutput(targetPath, 1);
    else if (TargetHas(t, kMp4Output))
        conv.SetOutput(targetPath, preheaderlen);
    else if (TargetHas(t, kPlainFileToFile))
        conv.SetOutput(targetPath, 0);
    else
        converterOwnsFile = false;
    if (converterOwnsFile) {
        // The converter writes the file through its own; the manager keeps
        // no second writer on the same path.
        entry.outputFile.close();
        return 0;
    }
    const int r = AllocateOutputBuffer(entry);
    if (r != 0)
        return r;
    entry.outputFile.close();
    std::remove(targetPath);
    return entry.outputFile.open(targetPath, CVTFile::ModeCreateReadWrite) ? 0 : ConvErrorOpenFile;
}

void CStreamConvManager::FileSink(const uint8_t* data, int length, int64_t offset, int64_t offsetType, void* user)
{
    ConvHandleEntry* entry = static_cast<ConvHandleEntry*>(user);
    if (!entry || !data || length <= 0)
        return;
    if (!entry->outputFile.seek(offset, static_cast<int>(offsetType)) ||
        entry->outputFile.write(data, length) != length)
        entry->writeFailed = true;
}

int CStreamConvManager::CreateStreamToStream(int32_t sourceType, int32_t targetType, DataCallback dataCallback,
                                             FrameDataCallback frameCallback, void* user, int* handle,
                                             OutputAreaCallback outputArea)
{
    if (!handle)
        return ConvErrorParam;
    std::unique_ptr<ConvHandleEntry> entry;
    int r = StartEntry(entry, sourceType, targetType, true);
    if (r != 0)
        return r;
    entry->dataCallback = dataCallback;
    entry->frameDataCallback = frameCallback;
    entry->outputArea = outputArea;
    entry->user = user;
    r = WireStreamToStream(*entry);
    if (r != 0)
        return r;
    entry->outputMode = 2;
    return PublishEntry(entry, handle);
}

int CStreamConvManager::CreateStreamToProc(int32_t sourceType, int32_t targetType, OffsetDataCallback callback,
                                           void* user, int* handle, int32_t preheaderlen)
{
    if (!handle || !callback)
        return ConvErrorParam;
    std::unique_ptr<ConvHandleEntry> entry;
    int r = StartEntry(entry, sourceType, targetType, false);
    if (r == 0)
        r = WireStreamToProc(*entry, callback, user, preheaderlen);
    if (r != 0)
        return r;
    entry->outputMode = 1;
    return PublishEntry(entry, handle);
}

int CStreamConvManager::CreateStreamToFile(int32_t sourceType, int32_t targetType, const char* targetPath, int* handle,
                                           int32_t preheaderlen)
{
    if (!handle || !targetPath || targetType > ConvTargetTzdzTS)
        return ConvErrorParam;
    std::unique_ptr<ConvHandleEntry> entry;
    int r = StartEntry(entry, sourceType, targetType, true);
    if (r == 0)
        r = WireStreamToFile(*entry, targetPath, preheaderlen);
    if (r != 0)
        return r;
    entry->outputMode = 1;
    return PublishEntry(entry, handle);
}

int CStreamConvManager::CreateStreamToProcDetect(int32_t targetType, OffsetDataCallback callback, void* user,
                                                 int* handle, int32_t preheaderlen)
{
    if (!handle || !callback)
        return ConvErrorParam;
    std::unique_ptr<ConvHandleEntry> entry;
    int r = StartEntry(entry, 0, targetType, false);
    if (r == 0) {
        if (SharesManagerFile(targetType)) {
            entry->offsetDataCallback = callback;
            entry->user = user;
            r = AllocateOutputBuffer(*entry);
        } else {
            r = WireStreamToProc(*entry, callback, user, preheaderlen);
        }
    }
    if (r != 0)
        return r;
    entry->outputMode = 1;
    return PublishEntry(entry, handle);
}

int CStreamConvManager::CreateStreamToFileDetect(int32_t targetType, const char* targetPath, int* handle,
                                                 int32_t preheaderlen)
{
    return CreateStreamToFile(0, targetType, targetPath, handle, preheaderlen);
}

int CStreamConvManager::CreateStreamToCallbacks(int32_t sourceType, int32_t targetType,
                                                OffsetDataCallback offsetCallback, FrameDataCallback frameCallback,
                                                void* user, int* handle, int32_t preheaderlen)
{
    if (!handle || (!offsetCallback && !frameCallback))
        return ConvErrorParam;
    // Targets that write at offsets (containers with an index or a header
    // rewritten at the end) need the offset callback; raw frames need the
    // frame callback.
    if ((TargetHas(targetType, kWritesAtOffsets) && !offsetCallback) ||
        (TargetHas(targetType, kRawFrames) && !frameCallback))
        return ConvErrorTarget;
    std::unique_ptr<ConvHandleEntry> entry;
    int r = StartEntry(entry, sourceType, targetType, true);
    if (r != 0)
        return r;
    entry->offsetDataCallback = offsetCallback;
    entry->frameDataCallback = frameCallback;
    entry->user = user;
    entry->outputMode = 2;
    const int32_t t = targetType;
    if (!entry->converter) {
        r = AllocateOutputBuffer(*entry);
    } else if (TargetHas(t, kTsOutput | kPsOutput)) {
        entry->converter->SetOutputCallback(offsetCallback, user);
        entry->converter->SetOutput(static_cast<const ConvHandleEntry*>(entry.get()), 2);
    } else if (TargetHas(t, kMp4Output | kPlainFile)) {
        r = WireStreamToProc(*entry, offsetCallback, user, preheaderlen);
        entry->outputMode = 1;
    } else if (TargetHas(t, kStartsOnCreate | kKeepsMvqFrames)) {
        // The FLV stream and the MVQ stream (the MVQ file went above): blocks
        // and frame records go to the entry's sinks. Without them the FLV
        // stream's tags would go nowhere while every frame counted as written.
        entry->converter->SetOutput(static_cast<const ConvHandleEntry*>(entry.get()), 2);
    } else if (TargetHas(t, kRtpPackets)) {
        r = WireStreamToStream(*entry);
    } else {
        r = AllocateOutputBuffer(*entry);
    }
    if (r != 0)
        return r;
    return PublishEntry(entry, handle);
}

int CStreamConvManager::Close(int handle)
{
    if (handle == 0)
        return ConvErrorParam;
    if (!InRange(handle))
        return ConvErrorHandle;
    CVTAutoMutexLock lock(m_slots[handle].lock);
    FreeHandle(handle);
    return 0;
}

int CStreamConvManager::Stop(int handle, const FrameInterleaver::Pause& pause, bool* pending)
{
    if (pending)
        *pending = false;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        RouteResult result;
        const bool resuming = entry.stopPending;
        if (resuming) {
            // Going on with a stop that paused: the parsers gave all they
            // held then.
            result.answer = entry.stopAnswer;
            result.shortWrite = entry.stopShortWrite;
            entry.stopPending = false;
        } else if (entry.parser) {
            // The last frame of a stream stays inside the parser until it
            // learns that nothing follows; without this the output would
            // always lack it.
            LQ_FlushStream(entry.parser);
            DrainFrames(handle, entry, false, result);
            // Bytes still unparsed once the parser has delivered all it holds
            // are a frame cut off by the end of the source: where the reading
            // was stopped inside the source, the frame the stop cut short;
            // where the source itself ends, a frame it lacks the end of,
            // counted as damaged. Not so zeros (a recorder's preallocated
            // file ends in them), nor the bytes of a source that gave no
            // frame at all: that is no recording, and the verdict says so
            // without a frame to count. Frames that still wait for their
            // turn (the pictures of a source without sound, which wait for
            // their decoding times until the drain below) came all the same.
            uint8_t* tail = nullptr;
            int tailLength = 0;
            if (!entry.tailCounted && LQ_GetRemainData(entry.parser, &tail, &tailLength) == 0 && tailLength > 0) {
                entry.tailCounted = true;
                const bool zeros = tail && std::all_of(tail, tail + tailLength, [](uint8_t b) { return b == 0; });
                const bool framesCame =
                    entry.tally.FramesConverted() + entry.tally.FramesSkipped() + entry.framesTaken > 0;
                if (!zeros && framesCame && entry.readingStopped)
                    entry.tally.Cut();
                else if (!zeros && framesCame)
                    entry.tally.Damaged(nullptr);
            }
        }
        if (entry.embeddedParser && !resuming) {
            LQ_FlushStream(entry.embeddedParser);
            RouteResult embedded;
            DrainFrames(handle, entry, true, embedded);
        }
        if (!TargetHas(entry.targetType, kRawFrames)) {
            if (!entry.converter)
                return ConvErrorHandle;
            const bool drained =
                entry.Drain([&](Lindqual::LQFrameInfo& timed) { ConvertTimed(entry, timed, false, result); }, pause);
            if (!drained) {
                entry.stopPending = true;
                entry.stopAnswer = result.answer;
                entry.stopShortWrite = result.shortWrite;
                if (pending)
                    *pending = true;
                return 0;
            }
            if (TargetHas(entry.converter->GetType(), kFinishes)) {
                entry.writeFailed = false;
                const int finished = entry.converter->Finish();
                if (finished == ConvErrorShortWrite || entry.writeFailed)
                    result.Note(ConvErrorShortWrite);
            }
        }
        // The manager's own file stays open until Close; what it buffers
        // must be on the disk once the container counts as finished.
        if (entry.outputFile.isOpen() && !entry.outputFile.flush())
            result.Note(ConvErrorShortWrite);
        if (result.shortWrite)
            entry.outputFailed = true;
        entry.tally.NoteError(result.answer);
        return result.answer;
    });
}

int CStreamConvManager::NoteOutputLost(int handle, int error)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        entry.tally.NoteError(error);
        return 0;
    });
}

ConvOutcome CStreamConvManager::Outcome(const ConvHandleEntry& entry)
{
    ConvTally::WriterDrops drops;
    if (entry.converter) {
        for (int kind = 0; kind < 2; ++kind)
            drops.frames[kind] = entry.converter->WriterDropped(kind);
        drops.late = entry.converter->LatePictures();
    }
    return entry.tally.Judge(TargetHas(entry.targetType, kNeedsPictures), drops);
}

int CStreamConvManager::GetHeader(int handle, SVOutputData* header)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (!entry.converter)
            return ConvErrorHandle;
        if (!TargetHas(entry.converter->GetType(), kAnswersHeader))
            return 0;
        return entry.converter->GetHeader(header);
    });
}

int CStreamConvManager::SetKey(int handle, int keyType, const void* key, int length)
{
    if (handle == 0 || !key || length <= 0 || keyType == 0)
        return ConvErrorParam;
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        LQ_SetStreamKey(entry.parser, keyType, key, length);
        if (entry.converter) {
            entry.key.reset();
            entry.keyLength = 0;
            std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
            if (!copy)
                return ConvErrorKeyMemory;
            std::memcpy(copy.get(), key, static_cast<size_t>(length));
            entry.key = std::move(copy);
            entry.keyLength = length;
        }
        return 0;
    });
}

int CStreamConvManager::SetStatusCallback(StatusCallback callback, void* user, int handle)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        entry.statusCallback = callback;
        entry.statusUser = user;
        if (!entry.converter)
            return ConvErrorHandle;
        // Only the MP4 converter reports statuses of its own.
        if (CMP4StreamConv* mp4 = Mp4Converter(&entry))
            return mp4->SetStatusCallback(callback, user);
        return 0;
    });
}

template <class Call>
int CStreamConvManager::WithMp4Converter(int handle, Call call)
{
    return WithEntry(handle, [&](ConvHandleEntry& entry) -> int {
        if (!entry.converter)
            return ConvErrorHandle;
        CMP4StreamConv* mp4 = Mp4Converter(&entry);
        return mp4 ? call(mp4) : 0;
    });
}

int CStreamConvManager::SetConvertMode(int handle, int64_t value)
{
    return WithMp4Converter(handle, [&](CMP4StreamConv* mp4) { return mp4->SetConvertMode(value); });
}

int CStreamConvManager::SetConvertRateReset(int handle, int64_t value)
{
    return WithMp4Converter(handle, [&](CMP4StreamConv* mp4) { return mp4->SetConvertRateReset(value); });
}

int CStreamConvManager::GetFileCount(int handle, const Baskel::flex_string& name)
{
    // "filecount" is the one count an MP4 target keeps; any other name counts nothing.
    return WithMp4Converter(handle, [&](CMP4StreamConv* mp4) { return name == "filecount" ? mp4->GetFileCount() : 0; });
}

namespace {

constexpr size_t kDirectoryPathBuffer = 256;

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Makes each missing prefix folder of path, up to every "/" after the first
// character; false at the first failure when `stopAtFailure`.
bool MakePrefixFolders(const std::string& path, bool stopAtFailure)
{
    std::string walk = path;
    if (walk.empty() || walk.back() != '/')
        walk += '/';
    for (size_t slash = walk.find('/', 1); slash != std::string::npos; slash = walk.find('/', slash + 1)) {
        const std::string prefix = walk.substr(0, slash);
        if (Exists(prefix))
            continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && stopAtFailure)
            return false;
    }
    return true;
}

}  // namespace

int CreateDirectoryPath(const char* path)
{
    if (!path)
        return -1;
    if (Exists(path))
        return 0;
    if (std::strlen(path) >= kDirectoryPathBuffer)
        return -1;
    return MakePrefixFolders(path, true) ? 0 : -1;
}

void CreateDirectoryTree(const char* path)
{
    if (path && std::strlen(path) < kDirectoryPathBuffer)
        MakePrefixFolders(path, false);
}

}  // namespace Veltrane
}  // namespace Tavemo
