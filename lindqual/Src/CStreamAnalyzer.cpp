#include "CStreamAnalyzer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <sys/stat.h>

#include "CLQSmartPtr.h"
#include "IFileManipulate.h"
#include "LQErrorCode.h"
#include "FramePackets.h"
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Unrecognised input beyond this size is not kept: only its last bytes stay,
// in case a format magic starts there.
constexpr int kMaxUndetectedInput = 4194304;
constexpr int kUndetectedTail = 4;

constexpr int kKeyRecordReserve = 1024;
// Key record of key type 8: {1, 16-byte key id, 32-byte key}.
constexpr int kKeyRecordLength = 49;
constexpr int kKeyIdLength = 16;
constexpr int kAes256KeyLength = 32;

bool IsMvqVideoFrame(const FrameRecord& frame)
{
    return frame.frameType == FRAME_TYPE_VIDEO && IsMvqStyleStreamType(frame.streamType);
}

// Video kinds that carry their own extension record.
bool IsKeyKind(int32_t subType)
{
    return Media::IsKeyPictureOrMvqKey(subType);
}

int KeyTypeOfBlock(int blockType)
{
    switch (blockType) {
    case LQ_KEYBLOCK_AES:
        return KEY_TYPE_LQ_AES;
    case LQ_KEYBLOCK_AES256_ID:
        return KEY_TYPE_AES256_KEYID;
    case LQ_KEYBLOCK_AES256_WRAP:
        return KEY_TYPE_AES256_WRAPPED;
    case LQ_KEYBLOCK_SM1_ECB:
        return KEY_TYPE_SM1_ECB;
    case LQ_KEYBLOCK_SM1_OFB:
        return KEY_TYPE_SM1_OFB;
    case LQ_KEYBLOCK_SM4_ECB:
        return KEY_TYPE_SM4_ECB;
    case LQ_KEYBLOCK_SM4_OFB:
        return KEY_TYPE_SM4_OFB;
    default:
        return 0;
    }
}

}  // namespace

void CStreamAnalyzer::KeyRingEntry::Free()
{
    used = false;
    block = LQKeyBlock{};
    std::vector<uint8_t>().swap(key);
    std::vector<uint8_t>().swap(second);
    std::vector<uint8_t>().swap(pair);
}

CStreamAnalyzer::CStreamAnalyzer(int bufferSize) : m_bufferSize(bufferSize) {}

CStreamAnalyzer::~CStreamAnalyzer()
{
    Reset();
    for (KeyRingEntry& entry : m_keyRing) {
        entry.Free();
    }
    m_parser.reset();
}

int CStreamAnalyzer::Init()
{
    m_input.Init(m_bufferSize);
    m_detectionInput.Init(m_bufferSize);
    return m_keyRecords.Reserve(kKeyRecordReserve) == 0 ? LQ_SUCCESS : LQ_OUT_OF_MEMORY;
}

int CStreamAnalyzer::InitWithType(int streamType)
{
    m_streamType = streamType;
    return Init();
}

int CStreamAnalyzer::Remember(int result)
{
    if (result != LQ_SUCCESS) {
        m_lastError.Set(result);
    }
    return result;
}

void CStreamAnalyzer::ClearFrames()
{
    for (FrameRecord& frame : m_frames) {
        ReleasePackets(frame);
    }
    m_frames.clear();
    m_extensions.clear();
}

int CStreamAnalyzer::InputData(const uint8_t* data, int length)
{
    ClearFrames();
    if (data == nullptr || length <= 0) {
        return Remember(LQ_BAD_PARAMETER);
    }
    const int result = m_input.InputData(data, length);
    if (result != LQ_SUCCESS) {
        return Remember(result);
    }
    return ParseInput(data, length);
}

uint8_t* CStreamAnalyzer::InputSpace(int length)
{
    ClearFrames();
    m_lentSpace = m_input.InputSpace(length);
    return m_lentSpace;
}

int CStreamAnalyzer::CommitInput(int length)
{
    uint8_t* const data = m_lentSpace;
    m_lentSpace = nullptr;
    if (data == nullptr || length <= 0) {
        m_input.CommitInput(0);
        return Remember(LQ_BAD_PARAMETER);
    }
    const int result = m_input.CommitInput(length);
    if (result != LQ_SUCCESS) {
        return Remember(result);
    }
    return ParseInput(data, length);
}

int CStreamAnalyzer::ParseInput(const uint8_t* data, int length)
{
    // Detection reads its own copy of the first blocks, and none once the
    // type is known.
    if (m_streamType == 0) {
        const int result = m_detectionInput.InputData(data, length);
        if (result != LQ_SUCCESS) {
            return Remember(result);
        }
    }
    return Remember(Parse());
}

int CStreamAnalyzer::InputPacket(const Memory::CPacket& packet)
{
    ClearFrames();
    if (!packet.valid() || packet.size() == 0) {
        return Remember(LQ_BAD_PARAMETER);
    }
    if (packet.getBuffer() == nullptr || packet.size() > 0x7FFFFFFFu) {
        return Remember(LQ_BAD_PARAMETER);
    }
    if (m_parserReady) {
        const int result = FeedPacket(packet);
        return Remember(result != LQ_SUCCESS ? result : Parse());
    }
    // Whether the parser reads packets or bytes is known once it is chosen.
    if (m_streamType == 0) {
        const int result = m_detectionInput.InputData(packet.getBuffer(), static_cast<int>(packet.size()));
        if (result != LQ_SUCCESS) {
            return Remember(result);
        }
    }
    try {
        m_waitingPackets.push_back(packet);
    } catch (const std::bad_alloc&) {
        return Remember(LQ_OUT_OF_MEMORY);
    }
    m_waitingBytes += static_cast<int64_t>(packet.size());
    const int created = CreateParser();
    if (created != LQ_SUCCESS) {
        // Unrecognised input beyond the limit is dropped, as on the byte road.
        if (m_waitingBytes > kMaxUndetectedInput) {
            m_waitingPackets.clear();
            m_waitingBytes = 0;
            m_detectionInput.Clear();
        }
        return Remember(created);
    }
    int result = LQ_SUCCESS;
    for (const Memory::CPacket& waiting : m_waitingPackets) {
        result = FeedPacket(waiting);
        if (result != LQ_SUCCESS) {
            break;
        }
    }
    m_waitingPackets.clear();
    m_waitingBytes = 0;
    return Remember(result != LQ_SUCCESS ? result : Parse());
}

int CStreamAnalyzer::FeedPacket(const Memory::CPacket& packet)
{
    if (m_parser->TakesPackets()) {
        return m_input.InputPacket(packet);
    }
    return m_input.InputData(packet.getBuffer(), static_cast<int>(packet.size()));
}

int CStreamAnalyzer::CreateParser()
{
    if (m_streamType == 0) {
        m_streamType = m_creator.JudgeStreamType(&m_detectionInput);
        if (m_streamType == 0) {
            return LQ_TYPE_NOT_RECOGNISED;
        }
        // Detection is over for this stream: its copy of the first blocks
        // (some hundred kilobytes) is not kept for the whole conversion.
        m_detectionInput.Release();
    }
    std::unique_ptr<IStreamAnalzyer> parser = CreateParserFor(m_streamType);
    if (!parser) {
        return LQ_STREAM_TYPE_UNSUPPORTED;
    }
    if (parser->Init() != 0) {
        return LQ_OUT_OF_MEMORY;
    }
    m_parser = std::move(parser);
    m_parserReady = 1;
    ReadAheadInSource();
    return LQ_SUCCESS;
}

void CStreamAnalyzer::SetSourcePath(std::string path)
{
    m_sourcePath = std::move(path);
    if (m_parserReady) {
        ReadAheadInSource();
    }
}

void CStreamAnalyzer::ReadAheadInSource()
{
    if (m_sourcePath.empty() || !m_parser || !m_parser->ReadsAhead()) {
        return;
    }
    // Only a regular file: opening a pipe or a device to read would wait for
    // a writer or take bytes the input should get.
    struct stat st {};
    if (::stat(m_sourcePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    CLQSmartPtr<IFileManipulate> file = CLQSmartPtr<IFileManipulate>::FromPath(m_sourcePath.c_str(), 0);
    if (file && file->IsOpen()) {
        m_parser->ReadAhead(*file);
        file->Close();
    }
}

std::unique_ptr<IStreamAnalzyer> CStreamAnalyzer::CreateParserFor(int32_t streamType)
{
    return m_creator.CreateStreamObject(streamType);
}

int CStreamAnalyzer::Parse()
{
    if (!m_parserReady) {
        const int result = CreateParser();
        if (result != LQ_SUCCESS) {
            const int size = m_input.GetSize();
            if (size > kMaxUndetectedInput) {
                m_input.SetIndex(size - kUndetectedTail);
                m_detectionInput.Clear();
            } else {
                m_input.SetIndex(0);
            }
            return result;
        }
    }
    if (m_keysPending) {
        HandKeysToParser();
    }
    return m_parser->ParseData(&m_input, this);
}

void CStreamAnalyzer::HandKeysToParser()
{
    CLQAutoMutexLock lock(m_keyLock);
    if (!m_keysPending) {
        return;
    }
    switch (m_pendingKeyType) {
    case KEY_TYPE_LQ_AES:
        m_parser->SetKey(KEY_TYPE_LQ_AES, m_aesKey.Data(), m_aesKey.Length());
        break;
    case KEY_TYPE_AES256_KEYID:
        m_parser->SetKey(KEY_TYPE_AES256_KEYID, m_keyRecords.Data(), static_cast<int>(m_keyRecords.Size()));
        m_keyRecords.Clear();
        break;
    default:
        for (KeyRingEntry& entry : m_keyRing) {
            if (entry.used) {
                m_parser->SetKey(m_pendingKeyType, &entry.block, static_cast<int>(sizeof(LQKeyBlock)));
            }
            entry.Free();
        }
        m_ringIndex = 0;
        break;
    }
    m_keysPending = 0;
}

int CStreamAnalyzer::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    try {
        m_frames.push_back(*frame);
        if (!IsMvqVideoFrame(*frame)) {
            return LQ_SUCCESS;
        }
        const FrameExtRecord record = ext != nullptr ? *ext : FrameExtRecord{};
        if (IsKeyKind(frame->subType)) {
            m_keyFrameExt = record;
            m_keyFrameExtValid = 1;
            m_extensions[frame->sequence] = record;
            return LQ_SUCCESS;
        }
        if (m_extensions.empty() && m_keyFrameExtValid) {
            // The key frame came in an earlier block: its record goes on,
            // without the parts that pointed into that block's memory.
            m_keyFrameExt.digtalsignaturesamplelen = 0;
            m_keyFrameExt.digtalsignatureencdeclen = 0;
            m_keyFrameExt.digtalsignatureencdecptr = nullptr;
            m_keyFrameExt.customKind = 0;
            m_keyFrameExt.customLength = 0;
            m_keyFrameExt.customData = nullptr;
            m_keyFrameExt.userDataLength = 0;
            m_keyFrameExt.userData = nullptr;
            m_extensions[m_keyFrameExt.ownerSequence] = m_keyFrameExt;
        }
        if (frame->subType == FRAME_SUBTYPE_P_VARIANT_19) {
            m_extensions[frame->sequence] = record;
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

int CStreamAnalyzer::GetFrame(FrameRecord* out, FrameExtRecord* ext)
{
    if (m_frames.empty()) {
        return LQ_LIST_EMPTY;
    }
    if (out == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    *out = m_frames.front();
    m_frames.pop_front();
    ClearDecryptedMarks(*out);
    if (ext == nullptr || !IsMvqVideoFrame(*out) || m_extensions.empty()) {
        return LQ_SUCCESS;
    }
    if (IsKeyKind(out->subType) || out->subType == FRAME_SUBTYPE_P_VARIANT_19) {
        const auto it = m_extensions.find(out->sequence);
        *ext = it != m_extensions.end() ? it->second : FrameExtRecord{};
        return LQ_SUCCESS;
    }
    // The record of the nearest key frame at or before this frame.
    auto it = m_extensions.upper_bound(out->sequence);
    if (it == m_extensions.begin()) {
        return LQ_SUCCESS;
    }
    --it;
    *ext = it->second;
    if (ext->ownerSubType == FRAME_SUBTYPE_P_VARIANT_19) {
        ext->referenceDelta = 0;
    }
    return LQ_SUCCESS;
}

int CStreamAnalyzer::Reset()
{
    ClearFrames();
    m_input.Clear();
    m_waitingPackets.clear();
    m_waitingBytes = 0;
    return LQ_SUCCESS;
}

int CStreamAnalyzer::Flush()
{
    if (!m_parser) {
        return LQ_TYPE_NOT_RECOGNISED;
    }
    // Flushing may add to the input and move it: frames of the last input
    // call would point into memory that is gone.
    ClearFrames();
    return m_parser->Flush(&m_input, this);
}

int CStreamAnalyzer::GetRemainData(uint8_t** data, int* length)
{
    return Remember(m_input.GetRemainData(data, length));
}

bool CStreamAnalyzer::SetParam(const char* name, int64_t value)
{
    if (!m_parserReady) {
        const int result = CreateParser();
        if (result != LQ_SUCCESS) {
            m_lastError.Set(result);
            return false;
        }
    }
    return m_parser->SetParam(name, value);
}

bool CStreamAnalyzer::GetParam(const char* name, int64_t* value)
{
    if (!m_parserReady) {
        const int result = CreateParser();
        if (result != LQ_SUCCESS) {
            m_lastError.Set(result);
            return false;
        }
    }
    return m_parser->GetParam(name, value);
}

int CStreamAnalyzer::SetKey(int keyType, const void* data, int length)
{
    CLQAutoMutexLock lock(m_keyLock);
    if (data == nullptr || length <= 0) {
        return LQ_BAD_PARAMETER;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (keyType == KEY_TYPE_LQ_AES) {
        m_aesKey.Free();
        if (m_aesKey.Assign(bytes, length) != 0) {
            return LQ_OUT_OF_MEMORY;
        }
    } else if (keyType == KEY_TYPE_AES256_KEYID) {
        if (m_keyRecords.Append(bytes, length, false) != 0) {
            return LQ_OUT_OF_MEMORY;
        }
    } else {
        return LQ_BAD_PARAMETER;
    }
    m_pendingKeyType = keyType;
    m_keysPending = 1;
    return LQ_SUCCESS;
}

int CStreamAnalyzer::SetKeyBlock(int blockType, const LQKeyBlock* block, int size)
{
    CLQAutoMutexLock lock(m_keyLock);
    if (block == nullptr || size <= 0) {
        return LQ_BAD_PARAMETER;
    }
    const int keyType = KeyTypeOfBlock(blockType);
    switch (keyType) {
    case KEY_TYPE_LQ_AES:
        if (block->key == nullptr || block->keyLength <= 0) {
            return LQ_BAD_PARAMETER;
        }
        m_aesKey.Free();
        if (m_aesKey.Assign(block->key, block->keyLength) != 0) {
            return LQ_OUT_OF_MEMORY;
        }
        break;
    case KEY_TYPE_AES256_KEYID: {
        if (block->key == nullptr || block->second == nullptr || block->keyLength <= 0 ||
            block->secondLength <= 0) {
            return LQ_BAD_PARAMETER;
        }
        uint8_t record[kKeyRecordLength] = {1};
        std::memcpy(record + 1, block->second, std::min(block->secondLength, kKeyIdLength));
        std::memcpy(record + 1 + kKeyIdLength, block->key, std::min(block->keyLength, kAes256KeyLength));
        if (m_keyRecords.Append(record, sizeof(record), false) != 0) {
            return LQ_OUT_OF_MEMORY;
        }
        break;
    }
    case KEY_TYPE_AES256_WRAPPED: {
        if (block->key == nullptr || block->keyLength < 0 || block->keyLength > 64) {
            return LQ_BAD_PARAMETER;
        }
        const int result = StageRingKey(keyType, block, false);
        if (result != LQ_SUCCESS) {
            return result;
        }
        break;
    }
    case KEY_TYPE_SM1_ECB:
    case KEY_TYPE_SM1_OFB:
    case KEY_TYPE_SM4_ECB:
    case KEY_TYPE_SM4_OFB: {
        if (block->key == nullptr || block->second == nullptr || block->secondLength < 1 ||
            block->secondLength > 20 || block->keyLength < 1 || block->keyLength > 16) {
            return LQ_BAD_PARAMETER;
        }
        const int result = StageRingKey(keyType, block, true);
        if (result != LQ_SUCCESS) {
            return result;
        }
        break;
    }
    default:
        return LQ_BAD_PARAMETER;
    }
    m_pendingKeyType = keyType;
    m_keysPending = 1;
    return LQ_SUCCESS;
}

int CStreamAnalyzer::StageRingKey(int keyType, const LQKeyBlock* block, bool copySecond)
{
    if (m_parserReady) {
        m_parser->SetKey(keyType, block, static_cast<int>(sizeof(LQKeyBlock)));
        return LQ_SUCCESS;
    }
    KeyRingEntry& entry = m_keyRing[m_ringIndex];
    entry.Free();
    try {
        if (block->keyLength > 0) {
            entry.key.assign(block->key, block->key + block->keyLength);
        }
        if ((copySecond || block->secondLength > 0) && block->second != nullptr && block->secondLength > 0) {
            entry.second.assign(block->second, block->second + block->secondLength);
        }
    } catch (const std::bad_alloc&) {
        entry.Free();
        return LQ_OUT_OF_MEMORY;
    }
    if (block->pair != nullptr && block->pairPresent != 0) {
        try {
            entry.pair.assign(block->pair, block->pair + kLQKeyPairLength);
        } catch (const std::bad_alloc&) {
            entry.Free();
            return -1;
        }
    }
    entry.block.key = entry.key.empty() ? nullptr : entry.key.data();
    entry.block.keyLength = static_cast<int32_t>(entry.key.size());
    entry.block.second = entry.second.empty() ? nullptr : entry.second.data();
    entry.block.secondLength = static_cast<int32_t>(entry.second.size());
    entry.block.pairPresent = entry.pair.empty() ? 0 : 1;
    entry.block.pair = entry.pair.empty() ? nullptr : entry.pair.data();
    entry.used = true;
    m_ringIndex = (m_ringIndex + 1) % kKeyRingSize;
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
