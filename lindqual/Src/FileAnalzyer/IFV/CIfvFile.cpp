#include "FileAnalzyer/IFV/CIfvFile.h"

#include <cstring>
#include <new>

#include "ESParse/H264ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// The GUIDs in their stored form: Data1, Data2, Data3 little-endian, then
// the eight bytes of Data4.
struct HeaderObject {
    uint8_t guid[16];
    int bytes;  // read of the object
};

const HeaderObject kHeaderObjects[4] = {
    // {ABD3D211-A9BA-11CF-8EE6-00C00C205365}: the file object
    {{0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}, 68},
    // {86D15241-311D-11D0-A3A4-00A0C90348F6}: the video object
    {{0x41, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11, 0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}, 56},
    // {4B1ACBE3-100B-11D0-A39B-00A0C90348F6}: the audio object
    {{0xE3, 0xCB, 0x1A, 0x4B, 0x0B, 0x10, 0xD0, 0x11, 0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}, 48},
    // {4CFEDB20-75F6-11CF-9C0F-00A0C90349CB}: the fourth header object
    {{0x20, 0xDB, 0xFE, 0x4C, 0xF6, 0x75, 0xCF, 0x11, 0x9C, 0x0F, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}, 28},
};

// {1806D474-CADF-4509-A4BA-9AABCB96AAE8}: an index object
const uint8_t kIndexGuid[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr int64_t k4GiB = int64_t(1) << 32;

}  // namespace

CIfvFile::CIfvFile() = default;

CIfvFile::~CIfvFile()
{
    if (m_readBack && m_readBack->IsOpen()) {
        m_readBack->Close();
    }
    m_walkCopies.Clear();
}

void CIfvFile::UpdateProgress()
{
    if (m_position <= m_fileLength && m_fileLength > 0) {
        m_progress = static_cast<int>(static_cast<uint64_t>(m_position) * 100 / static_cast<uint64_t>(m_fileLength));
    }
}

int CIfvFile::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    if (sink == nullptr || !file) {
        return LQ_OUT_OF_MEMORY;
    }
    try {
        m_sink = sink;
        m_progress = 0;
        m_position = 0;
        m_readBack = LQFileHolder::FromPath(file->GetPath(), 0);
        if (!m_readBack || !m_readBack->IsOpen()) {
            return LQ_OPEN_ERROR;
        }
        m_fileLength = m_readBack->GetSize();
        m_realLength = m_fileLength;
        m_statistics.fileLength = static_cast<uint32_t>(m_fileLength);
        if (!m_reader) {
            m_reader = file;
        }
        if (ParseHeaderObjects() != 0) {
            m_progress = 100;
            return LQ_BAD_FORMAT;
        }
        const int r = WalkIndexObjects();
        m_sink->OnParseEnd(&m_statistics);
        m_progress = 100;
        return r;
    } catch (const std::bad_alloc&) {
        m_progress = 100;
        return LQ_OUT_OF_MEMORY;
    }
}

int CIfvFile::ParseHeaderObjects()
{
    for (int which = 0; which < 4; ++which) {
        if (!ReadIfvHeaderObject(which)) {
            return LQ_BAD_FORMAT;
        }
    }
    UpdateProgress();
    return 0;
}

bool CIfvFile::ReadIfvHeaderObject(int which)
{
    const HeaderObject& object = kHeaderObjects[which];
    std::vector<uint8_t> bytes(static_cast<size_t>(object.bytes));
    if (!m_reader || !m_reader->Seek(m_position, 0) ||
        m_reader->Read(bytes.data(), object.bytes) != object.bytes) {
        return false;
    }
    if (std::memcmp(bytes.data(), object.guid, 16) != 0) {
        return false;
    }
    const uint32_t size = LE32(bytes.data() + 16);
    // An object smaller than its GUID and size would not move the walk on.
    if (size < 24) {
        return false;
    }
    m_headers[which] = bytes;
    switch (which) {
    case 0:
        m_recordedLength = LE32(bytes.data() + 60);
        if (m_fileLength == 0) {
            m_fileLength = m_recordedLength;
        }
        break;
    case 1:
        m_unitsPerMs = LE32(bytes.data() + 20);
        SetVideoCodec();
        break;
    default:
        break;
    }
    m_position += size;
    return true;
}

void CIfvFile::SetVideoCodec()
{
    const uint8_t* fourcc = m_headers[1].data() + 36;
    auto is = [fourcc](const char* code) { return std::memcmp(fourcc, code, 4) == 0; };
    if (is("X264") || is("H264")) {
        m_videoEncodeType = Media::Video::kH264;
        if (!m_esParser) {
            m_esParser.reset(new CH264ESParser());
        }
    } else if (is("MP4S") || is("m4s2") || is("M4S2")) {
        m_videoEncodeType = Media::Video::kMpeg4;
        if (!m_esParser) {
            m_esParser.reset(new CMPEG4ESParser());
        }
    }
}

int CIfvFile::WalkIndexObjects()
{
    uint8_t header[kIndexHeaderLength];
    std::vector<uint8_t> table;
    for (;;) {
        if (m_stop) {
            return 0;
        }
        // The walk ends at 4 GiB (frame positions are 32-bit), past the
        // recorded length, and at the end of the file.
        if (m_position >= k4GiB || m_position > static_cast<int64_t>(m_recordedLength) ||
            m_position >= m_fileLength) {
            return 0;
        }
        if (!m_reader || !m_reader->Seek(m_position, 0) || m_reader->Read(header, kIndexHeaderLength) <= 0) {
            return LQ_READ_ERROR;
        }
        if (std::memcmp(header, kIndexGuid, 16) != 0) {
            return LQ_BAD_FORMAT;
        }
        const uint32_t size = LE32(header + 16);
        if (size < static_cast<uint32_t>(kIndexHeaderLength)) {
            return LQ_BAD_FORMAT;  // would not move the walk on
        }
        // No more entries than the object holds; the table is read in
        // pieces, so that a count the file cannot back costs no memory.
        uint32_t count = LE32(header + 28);
        const uint32_t room = (size - kIndexHeaderLength) / kEntryLength;
        if (count > room) {
            count = room;
        }
        constexpr uint32_t kPiece = 4096;
        bool tableEnded = false;
        for (uint32_t done = 0; done < count && !tableEnded && !m_stop; done += kPiece) {
            const uint32_t want = count - done < kPiece ? count - done : kPiece;
            table.resize(static_cast<size_t>(want) * kEntryLength);
            const int64_t got = m_reader->Read(table.data(), static_cast<int64_t>(table.size()));
            if (got <= 0) {
                if (done == 0) {
                    return LQ_READ_ERROR;
                }
                break;
            }
            // Only entries read whole.
            const uint32_t whole = static_cast<uint32_t>(got / kEntryLength);
            tableEnded = whole < want;
            for (uint32_t i = 0; i < whole && !m_stop; ++i) {
                const uint8_t* e = table.data() + static_cast<size_t>(i) * kEntryLength;
                AddIndexEntry(IndexItem{LE32(e), LE32(e + 4), LE32(e + 8), LE32(e + 20)});
            }
        }
        m_position += size;
        UpdateProgress();
        m_statistics.videoFrameCount = static_cast<uint32_t>(m_videoCounter - 1);
        m_statistics.frameCount = static_cast<uint32_t>(m_videoCounter + m_audioCounter - 2);
        m_statistics.duration = m_frameRate > 0 ? static_cast<uint32_t>((m_videoCounter - 1) / m_frameRate) : 0;
    }
}

int CIfvFile::AddIndexEntry(const IndexItem& item)
{
    if (m_sink == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    // A frame outside the file, or of a length no record can carry, is
    // not indexed.
    if (item.length == 0 || item.length > 0x7FFFFFFFu ||
        static_cast<int64_t>(item.position) + item.length > m_realLength) {
        return LQ_BAD_PARAMETER;
    }
    LQIndexEntry entry{};
    entry.bodyFilePos = item.position;
    entry.frameFilePos = item.position;
    FrameRecord frame{};
    frame.frameType = FRAME_TYPE_VIDEO;
    frame.subType = item.kind == 3 ? 0 : 1;
    frame.encodeType = m_videoEncodeType;
    frame.streamType = STREAM_TYPE_IFV;
    frame.bodyLength = static_cast<int32_t>(item.length);
    frame.frameLength = frame.bodyLength;
    const int read = ReadFrameData(entry, &frame, m_readData, &m_walkCopies);
    if (read != 0) {
        return read == LQ_OUT_OF_MEMORY ? read : LQ_READ_ERROR;
    }
    frame.timestamp = m_unitsPerMs != 0 ? static_cast<int32_t>(item.time / m_unitsPerMs) : 0;
    frame.sequence = m_videoCounter++;
    if (m_esParser) {
        if (frame.frame != nullptr) {
            m_esParser->ParseFrame(frame.frame, static_cast<uint32_t>(frame.frameLength), &frame);
        }
        if (frame.rate == 0) {
            frame.rate = 25;
        }
    }
    frame.deinterlace = 2;
    m_frameRate = frame.rate;
    if (static_cast<uint32_t>(frame.frameLength) > m_statistics.maxFrameLength) {
        m_statistics.maxFrameLength = static_cast<uint32_t>(frame.frameLength);
    }
    if (frame.subType == FRAME_SUBTYPE_I) {
        ++m_statistics.keyFrameCount;
    }
    FrameExtRecord ext{};
    // The index keeps no pointer to bytes that the next frame replaces.
    FrameRecord kept = frame;
    kept.body = nullptr;
    kept.frame = nullptr;
    const int added = m_index.AddFrame(&entry, &kept, &ext);
    if (added != 0) {
        return added;
    }
    if (m_sink->OnIndex(&entry, &frame, nullptr) < 0) {
        m_readData = false;
    }
    return 0;
}

int CIfvFile::ReadFrameData(const LQIndexEntry& entry, FrameRecord* frame, bool read, FrameCopyList* copies)
{
    CLQAutoMutexLock guard(m_readLock);
    if (!read) {
        return 0;
    }
    copies->Clear();
    if (!m_readBack || !m_readBack->IsOpen()) {
        return -1;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(frame->frameLength));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (!m_readBack->Seek(entry.frameFilePos, 0) ||
        m_readBack->Read(buffer.data(), frame->frameLength) != frame->frameLength) {
        return -1;
    }
    uint8_t* copy = copies->Copy(buffer.data(), frame->frameLength);
    if (copy == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    frame->body = copy;
    frame->frame = copy;
    return 0;
}

int CIfvFile::GetProgress(int* percent)
{
    if (percent == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    *percent = m_progress;
    return 0;
}

int CIfvFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    LQIndexEntry found{};
    FrameRecord record{};
    const int got = m_index.GetEntry(entry->indexNumber, &found, &record, nullptr);
    if (got != 0) {
        return got;
    }
    if (ReadFrameData(found, &record, true, &m_readCopies) != 0) {
        frame->body = nullptr;
        frame->frame = nullptr;
        return LQ_OUT_OF_MEMORY;
    }
    *frame = record;
    return 0;
}

int CIfvFile::GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    return m_index.GetEntry(static_cast<int64_t>(number), entry, frame, nullptr);
}

}  // namespace Lindqual
}  // namespace Tavemo
