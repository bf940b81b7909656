/*
 * Adapts the file engine m_engine to the component interface: calls are forwarded and the engine's
 * result codes are turned into a bool by ComponentAnswer. Frames travel the other way: start
 * registers the static OnFrame and OnEnd with this object as user pointer, and OnFrame repacks
 * each record as a property map and a data object for m_proc. OnEnd stores the file statistics,
 * which the other methods read through Statistics under m_statisticsLock, because the callbacks
 * run on the indexing thread.
 */
#include "CFileParserImpl.h"

#include <cstring>

#include "Baskel3/Error.h"
#include "CLindqualDataImpl.h"
#include "CLindqualImpl.h"
#include "LQErrorCode.h"
#include "LQFrameProperties.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

// The second string is ignored. The type is fixed here, and open passes it to the engine.
CFileParserImpl::CFileParserImpl(const Baskel::flex_string& sourceType, const Baskel::flex_string&)
    : m_streamType(StreamTypeFromName(sourceType))
{
}

CFileParserImpl::~CFileParserImpl()
{
    // The indexing thread calls back into this object: it ends first.
    m_engine.Close();
}

Baskel::CLibraryVersion CFileParserImpl::getVersion() { return LindqualComponentVersion(); }

bool CFileParserImpl::open(const char* path)
{
    if (path == nullptr) {
        Baskel::setThreadError(1);
        return false;
    }
    m_path = path;
    return ComponentAnswer(m_engine.OpenOnly(m_streamType, path));
}

// The destructor closes the engine again after this, so m_engine.Close must bear a repeated call.
bool CFileParserImpl::close()
{
    m_engine.Close();
    return true;
}

bool CFileParserImpl::start(LQFileFrameProc proc)
{
    // Stored before the callbacks are registered, since OnFrame reads m_proc from another thread
    // without a lock.
    m_proc = proc;
    return ComponentAnswer(m_engine.SetCallbacks(&OnFrame, &OnEnd, this));
}

LQFileStatistics CFileParserImpl::Statistics()
{
    std::lock_guard<std::mutex> guard(m_statisticsLock);
    return m_statistics;
}

// A null info or entry is replaced by a zeroed record, so the map is filled either way. A true
// from m_proc becomes 0 and a false becomes -1; with no m_proc set the answer is 0.
int CFileParserImpl::OnFrame(void*, LQFrameInfo* info, LQIndexEntry* entry, int progress, void* user)
{
    CFileParserImpl* self = static_cast<CFileParserImpl*>(user);
    static const LQFrameInfo kNoFrame{};
    static const LQIndexEntry kNoEntry{};
    const LQFrameInfo& frame = info != nullptr ? *info : kNoFrame;
    Component::PropertyMap map;
    FillFrameProperties(map, frame);
    FillIndexProperties(map, entry != nullptr ? *entry : kNoEntry);
    // Statistics returns a copy and releases the lock before m_proc runs, so the callback can call
    // getFileInfo without deadlock.
    FillStatisticsProperties(map, self->Statistics());
    map["process"] = progress;
    CLindqualDataImpl data(frame.frame, frame.frameLength, frame.body, frame.bodyLength);
    if (self->m_proc.empty()) {
        return 0;
    }
    return self->m_proc(map, data) ? 0 : -1;
}

int CFileParserImpl::OnEnd(void*, LQFileStatistics* statistics, void* user)
{
    CFileParserImpl* self = static_cast<CFileParserImpl*>(user);
    // A null pointer leaves the statistics stored earlier in place.
    if (statistics != nullptr) {
        std::lock_guard<std::mutex> guard(self->m_statisticsLock);
        self->m_statistics = *statistics;
    }
    return 0;
}

bool CFileParserImpl::getProgress(int32_t* percent)
{
    return ComponentAnswer(m_engine.GetProgress(percent));
}

// `index` is both input and output: three keys locate the frame, then the map is refilled. When
// the engine fails, neither filling nor `data` assignment takes place.
bool CFileParserImpl::getFrame(Component::PropertyMap& index, Memory::TSharedPtr<ILindqualData>& data)
{
    LQIndexEntry entry{};
    entry.indexNumber = index["fileindex"];
    entry.frameFilePos = index["fileoffset"];
    // The body follows the header: fileoffset 1000 with headerlen 40 gives 1040.
    entry.bodyFilePos = entry.frameFilePos + index["headerlen"];
    FrameRecord frame{};
    FrameExtRecord ext{};
    const int result = m_engine.GetFrameByIndex(&entry, &frame, &ext);
    if (result != LQ_SUCCESS) {
        return ComponentAnswer(result);
    }
    LQFrameInfo info;
    std::memset(&info, 0, sizeof info);
    FillLQFrameInfo(info, frame, &ext, LQ_FILL_INDEX);
    FillFrameProperties(index, info);
    FillIndexProperties(index, entry);
    FillStatisticsProperties(index, Statistics());
    try {
        data = Memory::TSharedPtr<ILindqualData>(
            new CLindqualDataImpl(info.frame, info.frameLength, info.body, info.bodyLength));
    } catch (...) {
        // At this point `index` is already refilled, while `data` still holds its former value.
        return ComponentAnswer(LQ_OUT_OF_MEMORY);
    }
    return true;
}

bool CFileParserImpl::getFileInfo(Component::PropertyMap& properties)
{
    FillStatisticsProperties(properties, Statistics());
    return true;
}

bool CFileParserImpl::setParamData(const char* name, const void* data, int32_t length)
{
    if (name == nullptr || data == nullptr) {
        return false;
    }
    // Only key options reach the engine; a name that maps to 0 is accepted without effect.
    if (const int32_t keyType = ComponentKeyOption(name)) {
        return ComponentAnswer(m_engine.SetKey(keyType, data, length));
    }
    return true;
}

bool CFileParserImpl::getStreamType(int32_t* value)
{
    return ComponentStreamTypeAnswer(m_engine.GetStreamType(), value);
}

}  // namespace Lindqual
}  // namespace Tavemo

namespace {

// The texts of the component error codes 0 to 9 (code page 936 texts, kept
// as UTF-8), which the error lookup of the components' callers shows.
const char* const kComponentErrorTexts[10] = {
    "成功",
    "无效句柄",
    "码流类型不支持解析",
    "内部线程出错",
    "参数有误",
    "文件打开出错，可能已被互斥打开",
    "文件读取出错",
    "码流格式有误，无法继续解析",
    "内部缓冲溢出",
    "系统内存不足",
};

}  // namespace

// Repeated calls keep the same two factories but print the version and register the texts again.
// The catch-all keeps exceptions from crossing the C interface.
extern "C" void LQ_InitModule(void)
{
    try {
        // Both live from the first call to process exit, withdrawing
        // themselves then.
        static Tavemo::Lindqual::CFileParserImpl::CFactory fileParserFactory;
        static Tavemo::Lindqual::CLindqualImpl::CFactory lindqualFactory;
        Tavemo::Lindqual::LindqualComponentVersion().print();
        for (int code = 0; code < 10; ++code) {
            Tavemo::Baskel::registerErrorString(code, kComponentErrorTexts[code]);
        }
    } catch (...) {
        // Without memory for the registry there is nothing to publish; a
        // later call tries again.
    }
}
