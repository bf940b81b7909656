#include "CFileAnalyzer.h"

#include <cstring>
#include <new>
#include <vector>

#include "FileParserTable.h"
#include "LQErrorCode.h"
#include "LQFrameInfo.h"
#include "ParserMethod/CParserCreator.h"

namespace Tavemo {
namespace Lindqual {

namespace {
thread_local CFileAnalyzer* t_indexingEngine = nullptr;
}  // namespace

CFileAnalyzer::CFileAnalyzer() = default;

CFileAnalyzer* CFileAnalyzer::IndexingEngine()
{
    return t_indexingEngine;
}

CFileAnalyzer::~CFileAnalyzer()
{
    Close();
}

void CFileAnalyzer::Close()
{
    if (m_frontEnd) {
        m_frontEnd->Stop();
    }
    // The thread uses the front end, the file and the callbacks: nothing of
    // them goes before it ended.
    Join();
    if (m_file && m_file->IsOpen()) {
        m_file->Close();
    }
    m_file = LQFileHolder();
    for (RingEntry& entry : m_ring) {
        entry = RingEntry();
    }
    m_ringIndex = 0;
    m_key.Free();
    m_keyType = -1;
    m_frameCallback = nullptr;
    m_endCallback = nullptr;
    m_user = nullptr;
    m_frontEnd.reset();
}

bool CFileAnalyzer::OpenFile(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    m_file = LQFileHolder::FromPath(path, 0);
    return m_file && m_file->IsOpen();
}

int CFileAnalyzer::Open(int streamType, const char* path, LQFrameCallback cb, LQParseEndCallback endCb, void* user)
{
    m_user = user;
    m_frameCallback = cb;
    m_endCallback = endCb;
    m_streamType = streamType;
    if (!OpenFile(path)) {
        m_lastError.Set(LQ_OPEN_ERROR);
        return LQ_OPEN_ERROR;
    }
    if (!CreateFrontEnd()) {
        m_lastError.Set(LQ_FILE_TYPE_UNSUPPORTED);
        return LQ_FILE_TYPE_UNSUPPORTED;
    }
    return StartThread();
}

int CFileAnalyzer::OpenOnly(int streamType, const char* path)
{
    m_streamType = streamType;
    if (!OpenFile(path)) {
        m_lastError.Set(LQ_OPEN_ERROR);
        return LQ_OPEN_ERROR;
    }
    return LQ_SUCCESS;
}

int CFileAnalyzer::SetCallbacks(LQFrameCallback cb, LQParseEndCallback endCb, void* user)
{
    if (IsRunning()) {
        // One indexing per open.
        return LQ_THREAD_CREATE_FAILED;
    }
    m_frameCallback = cb;
    m_endCallback = endCb;
    m_user = user;
    if (!CreateFrontEnd()) {
        m_lastError.Set(LQ_FILE_TYPE_UNSUPPORTED);
        return LQ_FILE_TYPE_UNSUPPORTED;
    }
    return StartThread();
}

int CFileAnalyzer::StartThread()
{
    if (!Start()) {
        m_lastError.Set(LQ_THREAD_CREATE_FAILED);
        return LQ_THREAD_CREATE_FAILED;
    }
    return LQ_SUCCESS;
}

int CFileAnalyzer::SetParseRange(int64_t offset, int64_t length)
{
    if (offset >= 0 && length >= 0) {
        m_rangeOffset = offset;
        m_rangeLength = length;
    }
    return LQ_SUCCESS;
}

bool CFileAnalyzer::CreateFrontEnd()
{
    m_frontEnd.reset();
    if (!m_file || !m_file->IsOpen()) {
        m_lastError.Set(LQ_OPEN_ERROR);
        return false;
    }
    if (m_streamType == 0 && !m_judged) {
        JudgeStreamType();
    }
    if (m_streamType != 0) {
        m_frontEnd = MakeFrontEnd(m_streamType);
    }
    if (!m_frontEnd) {
        m_lastError.Set(LQ_FILE_TYPE_UNSUPPORTED);
        return false;
    }
    HandKeysTo(m_frontEnd.get());
    return true;
}

// Keys of the ring (types 9 to 13) go over whether the type was given or
// judged; a single key of another type goes over as it was set.
void CFileAnalyzer::HandKeysTo(IFileAnalzyer* frontEnd)
{
    if (m_keyType >= 9 && m_keyType <= 13) {
        for (RingEntry& entry : m_ring) {
            LQKeyBlock block{};
            block.key = entry.key.Data();
            block.keyLength = entry.key.Length();
            block.second = entry.second.Data();
            block.secondLength = entry.second.Length();
            block.pairPresent = entry.pairPresent ? 1 : 0;
            block.pair = entry.pairPresent ? entry.pair.data() : nullptr;
            frontEnd->SetKey(m_keyType, &block, static_cast<int>(sizeof block));
            entry = RingEntry();
        }
        m_ringIndex = 0;
    } else if (m_keyType >= 0) {
        frontEnd->SetKey(m_keyType, m_key.Data(), m_key.Length());
    }
}

std::unique_ptr<IFileAnalzyer> CFileAnalyzer::MakeFrontEnd(int32_t streamType)
{
    return CreateFileObject(streamType);
}

int CFileAnalyzer::JudgeStreamType()
{
    if (!m_file || !m_file->IsOpen()) {
        return LQ_OPEN_ERROR;
    }
    std::vector<uint8_t> chunk;
    try {
        chunk.assign(static_cast<size_t>(kJudgeChunk), 0);
    } catch (const std::bad_alloc&) {
        return LQ_TYPE_NOT_RECOGNISED;
    }
    m_judged = true;
    m_input.Clear();
    CParserCreator creator;
    for (;;) {
        const int64_t n = m_file->Read(chunk.data(), kJudgeChunk);
        if (n <= 0) {
            break;
        }
        if (m_input.InputData(chunk.data(), static_cast<int>(n)) != 0) {
            break;
        }
        const int32_t type = creator.JudgeStreamType(&m_input);
        if (type != 0) {
            m_streamType = type;
            m_input.Clear();
            m_file->Seek(0, 0);
            return LQ_SUCCESS;
        }
    }
    m_input.Clear();
    m_file->Seek(0, 0);
    m_lastError.Set(LQ_TYPE_NOT_RECOGNISED);
    return LQ_TYPE_NOT_RECOGNISED;
}

int CFileAnalyzer::GetStreamType()
{
    if (m_streamType == 0 && !m_judged && !IsRunning()) {
        JudgeStreamType();
    }
    return m_streamType;
}

bool CFileAnalyzer::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    return m_frontEnd && m_frontEnd->GetAnnouncedStreams(out);
}

int CFileAnalyzer::GetProgress(int* percent)
{
    if (percent == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (!m_frontEnd || m_lastError.Get() == LQ_FILE_TYPE_UNSUPPORTED) {
        *percent = 100;
        return LQ_SUCCESS;
    }
    return m_frontEnd->GetProgress(percent);
}

int CFileAnalyzer::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    if (!m_frontEnd) {
        return LQ_BAD_PARAMETER;
    }
    return m_frontEnd->GetFrameByIndex(entry, frame, ext);
}

int CFileAnalyzer::GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    if (!m_frontEnd) {
        m_lastError.Set(LQ_BAD_PARAMETER);
        return LQ_BAD_PARAMETER;
    }
    return m_frontEnd->GetFrameByNumber(number, entry, frame, ext);
}

int CFileAnalyzer::GetIndexCount(int filterMask, int* count)
{
    if (!m_frontEnd) {
        m_lastError.Set(LQ_BAD_PARAMETER);
        return LQ_BAD_PARAMETER;
    }
    return m_frontEnd->GetIndexCount(filterMask, count);
}

int CFileAnalyzer::GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count)
{
    if (!m_frontEnd) {
        m_lastError.Set(LQ_BAD_PARAMETER);
        return LQ_BAD_PARAMETER;
    }
    return m_frontEnd->GetIndexList(filterMask, entries, frames, maxCount, count);
}

int CFileAnalyzer::SetKey(int keyType, const void* data, int length)
{
    m_keyType = keyType;
    if (keyType == 1 || keyType == 8) {
        if (length < 0 || (length > 0 && data == nullptr)) {
            return LQ_BAD_PARAMETER;
        }
        if (length == 0) {
            m_key.Free();
            return LQ_SUCCESS;
        }
        const int r = m_key.Allocate(length);
        if (r != 0) {
            return r;
        }
        return m_key.Assign(static_cast<const uint8_t*>(data), length);
    }
    if (keyType >= 9 && keyType <= 13) {
        if (data == nullptr || length < static_cast<int>(sizeof(LQKeyBlock))) {
            return LQ_BAD_PARAMETER;
        }
        LQKeyBlock block;
        std::memcpy(&block, data, sizeof block);
        RingEntry entry;
        if (block.keyLength > 0 && block.key != nullptr &&
            entry.key.Assign(block.key, block.keyLength) != 0) {
            return LQ_OUT_OF_MEMORY;
        }
        if (block.secondLength > 0 && block.second != nullptr &&
            entry.second.Assign(block.second, block.secondLength) != 0) {
            return LQ_OUT_OF_MEMORY;
        }
        if (block.pairPresent != 0 && block.pair != nullptr) {
            std::memcpy(entry.pair.data(), block.pair, entry.pair.size());
            entry.pairPresent = true;
        }
        m_ring[static_cast<size_t>(m_ringIndex)] = std::move(entry);
        m_ringIndex = (m_ringIndex + 1) % kRingSize;
        return LQ_SUCCESS;
    }
    return LQ_BAD_PARAMETER;
}

void CFileAnalyzer::ThreadProc()
{
    t_indexingEngine = this;
    int result = LQ_FILE_TYPE_UNSUPPORTED;
    if (m_frontEnd) {
        if (m_rangeOffset < 0) {
            result = m_frontEnd->ParseFile(m_file, this);
        } else if (m_rangeLength > 0) {
            result = m_frontEnd->ParseSlice(m_file, this, m_rangeOffset, m_rangeLength);
        } else {
            result = LQ_SUCCESS;
        }
    }
    if (m_frameCallback != nullptr) {
        m_frameCallback(this, nullptr, nullptr, 100, m_user);
    }
    if (m_file && m_file->IsOpen()) {
        m_file->Close();
    }
    m_lastError.Set(result);
    t_indexingEngine = nullptr;
}

int CFileAnalyzer::OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    int progress = 0;
    if (m_frontEnd) {
        m_frontEnd->GetProgress(&progress);
    }
    if (m_frameCallback == nullptr || frame == nullptr) {
        return 0;
    }
    LQFrameInfo info;
    std::memset(&info, 0, sizeof info);
    FillLQFrameInfo(info, *frame, ext, LQ_FILL_FILE);
    return m_frameCallback(this, &info, entry, progress, m_user);
}

int CFileAnalyzer::OnParseEnd(LQFileStatistics* statistics)
{
    if (m_endCallback == nullptr) {
        return 1;
    }
    return m_endCallback(this, statistics, m_user);
}

}  // namespace Lindqual
}  // namespace Tavemo
