#include "FileAnalzyer/MP4/MP4File.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BitWriter.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "FileAnalzyer/CIndexList.h"
#include "FileAnalzyer/FrontEndLog.h"
#include "LQErrorCode.h"
#include "Utils/StartCode.h"
#include "CodecTable.h"
#include "codec/AacRawBlock.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"
#include "codec/NalSample.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Top-level box types the walk looks for.
const uint32_t kTopLevelTypes[] = {
    Mp4Tag("free"), Mp4Tag("ftyp"), Mp4Tag("mdat"), Mp4Tag("meta"), Mp4Tag("mfra"),
    Mp4Tag("moof"), Mp4Tag("moov"), Mp4Tag("pdin"), Mp4Tag("skip"),
};

bool IsTopLevelType(uint32_t type)
{
    for (uint32_t t : kTopLevelTypes)
        if (t == type)
            return true;
    return false;
}

// Reads exactly `length` bytes at `position`; the bytes read.
int64_t ReadAt(IFileManipulate* file, int64_t position, void* buffer, int64_t length)
{
    if (file == nullptr || position < 0 || !file->Seek(position, 0))
        return 0;
    int64_t got = 0;
    while (got < length) {
        const int64_t r = file->Read(static_cast<uint8_t*>(buffer) + got, length - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

bool IsH264(int encodeType)
{
    return Media::IsH264(encodeType);
}

// MPEG audio of any layer, also before its frame header has told the layer.
bool IsMpegAudio(int encodeType)
{
    return encodeType == Media::Audio::kMpegAudio || encodeType == Media::Audio::kMp3 ||
           encodeType == Media::Audio::kMp3Alt || encodeType == kMpegAudioLayerPending;
}

}  // namespace

CMP4File::CMP4File() = default;

CMP4File::~CMP4File()
{
    m_esParser.reset();
    m_indexCopies.Clear();
    m_readCopies.Clear();
    if (m_frReadFrameData && m_frReadFrameData->IsOpen())
        m_frReadFrameData->Close();
}

int CMP4File::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    m_sink = sink;
    m_nProcess = 0;
    const char* path = file ? file->GetPath() : nullptr;
    m_frReadFrameData = LQFileHolder::FromPath(path, 0);
    m_fileLength = m_frReadFrameData->GetSize();
    if (!m_frReadFrameData->IsOpen())
        return LQ_OPEN_ERROR;
    if (!m_walk)
        m_walk = file;
    m_walkPos = 0;
    int r = FindMoov();
    if (r != 0) {
        FRONT_WARN("No Moov Found ");
        m_nProcess = 100;
        return r;
    }
    r = ParseMoov();
    if (r != 0) {
        FRONT_WARN("ParseMoov Failed ");
        m_nProcess = 100;
        return r;
    }
    CountFragments();
    if (CallBackFrameList() != 0)
        return LQ_OUT_OF_MEMORY;
    CallBackFragments();
    m_nProcess = 100;
    return 0;
}

void CMP4File::CountFragments()
{
    m_fragments.clear();
    IFileManipulate* f = m_walk.Get();
    // The boxes inside a box, walked by their sizes: calls visit(type, start,
    // size) for each; false where a size does not fit.
    auto children = [](const uint8_t* p, int64_t length, auto&& visit) {
        for (int64_t pos = 0; length - pos >= 8;) {
            int64_t size = Mp4Be32(p + pos);
            if (size == 0)
                size = length - pos;
            if (size < 8 || size > length - pos)
                return;
            visit(Mp4Be32(p + pos + 4), p + pos, size);
            pos += size;
        }
    };
    // A movie fragment larger than this is counted, its runs not read.
    constexpr int64_t kMostFragmentBox = 16 << 20;
    for (int64_t pos = 0; !m_stop && m_fileLength - pos >= 8;) {
        uint8_t header[16];
        if (ReadAt(f, pos, header, 8) != 8)
            return;
        int64_t size = Mp4Be32(header);
        int64_t headerLength = 8;
        if (size == 1) {
            if (ReadAt(f, pos + 8, header + 8, 8) != 8)
                return;
            size = static_cast<int64_t>(Mp4Be64(header + 8) & 0x7FFFFFFFFFFFFFFFull);
            headerLength = 16;
        } else if (size == 0) {
            size = m_fileLength - pos;
        }
        if (size < headerLength)
            return;
        if (Mp4Be32(header + 4) == Mp4Tag("moof")) {
            std::vector<std::pair<uint32_t, int64_t>> tracks;
            std::vector<uint8_t> box;
            const int64_t held = std::min(size, m_fileLength - pos) - headerLength;
            try {
                if (held > 0 && held <= kMostFragmentBox)
                    box.resize(static_cast<size_t>(held));
                if (!box.empty() && ReadAt(f, pos + headerLength, box.data(), held) != held)
                    box.clear();
                children(box.data(), static_cast<int64_t>(box.size()),
                         [&](uint32_t type, const uint8_t* traf, int64_t trafSize) {
                             if (type != Mp4Tag("traf"))
                                 return;
                             uint32_t trackId = 0;
                             int64_t samples = 0;
                             children(traf + 8, trafSize - 8, [&](uint32_t inner, const uint8_t* p, int64_t n) {
                                 // Both headers put their field after version and flags.
                                 if (n >= 16 && inner == Mp4Tag("tfhd"))
                                     trackId = Mp4Be32(p + 12);
                                 else if (n >= 16 && inner == Mp4Tag("trun"))
                                     samples += Mp4Be32(p + 12);
                             });
                             auto same = std::find_if(tracks.begin(), tracks.end(),
                                                      [&](const auto& t) { return t.first == trackId; });
                             if (same != tracks.end())
                                 same->second += samples;
                             else
                                 tracks.emplace_back(trackId, samples);
                         });
                m_fragments.push_back(std::move(tracks));
            } catch (const std::bad_alloc&) {
                return;
            }
        }
        if (size > INT64_MAX - pos)
            return;
        pos += size;
    }
    if (!m_fragments.empty())
        FRONT_WARN("%d movie fragment(s) not read", static_cast<int>(m_fragments.size()));
}

void CMP4File::CallBackFragments()
{
    for (size_t i = 0; i < m_fragments.size() && !m_stop; ++i) {
        // The samples of a track the movie box does not keep go on in a
        // mark of no kind.
        auto mark = [&](uint32_t trackId, int64_t samples) {
            Mp4FrameSlot slot;
            std::memset(&slot, 0, sizeof slot);
            FrameRecord& frame = slot.frame;
            if (!m_moov.DescribeTrack(trackId, &frame))
                std::memset(&slot, 0, sizeof slot);
            frame.streamType = STREAM_TYPE_MP4;
            frame.validity = FRAME_UNREAD_MARK;
            frame.lostFrames = static_cast<int32_t>(std::min<int64_t>(samples, INT32_MAX));
            frame.sequence = static_cast<int32_t>(std::min<size_t>(i, INT32_MAX));
            slot.entry.indexNumber = -1;
            if (m_sink != nullptr)
                m_sink->OnIndex(&slot.entry, &frame, nullptr);
        };
        for (const auto& track : m_fragments[i])
            mark(track.first, track.second);
        if (m_fragments[i].empty())
            mark(0, 0);
    }
}

bool CMP4File::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    return m_announced.Get(out);
}

int CMP4File::FindMoov()
{
    std::vector<uint8_t> look;
    try {
        look.resize(kLookSize);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    IFileManipulate* f = m_walk.Get();
    int64_t pos = 0;
    while (!m_stop) {
        if (pos >= m_fileLength)
            return LQ_BAD_FORMAT;
        const int64_t got = ReadAt(f, pos, look.data(), std::min<int64_t>(kLookSize, m_fileLength - pos));
        if (got <= 0)
            return LQ_BAD_FORMAT;
        int found = -1;
        for (int i = 4; i + 4 <= got; ++i) {
            if (IsTopLevelType(Mp4Be32(&look[i]))) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            if (got < 8)
                return LQ_BAD_FORMAT;
            // The looks overlap by 7 bytes, so that a type split between two
            // of them is still seen.
            pos += got - 7;
            continue;
        }
        const int64_t start = pos + found - 4;
        const uint32_t type = Mp4Be32(&look[found]);
        if (type == Mp4Tag("moov")) {
            m_walkPos = start;
            return 0;
        }
        const uint32_t size = Mp4Be32(&look[found - 4]);
        int64_t next = 0;
        if (size == 1) {
            uint8_t large[8];
            if (ReadAt(f, start + 8, large, 8) != 8)
                return LQ_BAD_FORMAT;
            const uint64_t largesize = Mp4Be64(large);
            if (largesize < 16 || largesize > static_cast<uint64_t>(INT64_MAX - start))
                return LQ_BAD_FORMAT;
            next = start + static_cast<int64_t>(largesize);
        } else if (size == 0) {
            // The box reaches to the end of the file: nothing follows it.
            return LQ_BAD_FORMAT;
        } else if (size < 8) {
            // A box smaller than its own header cannot be stepped over.
            return LQ_BAD_FORMAT;
        } else {
            next = start + size;
        }
        pos = next;
    }
    return LQ_BAD_FORMAT;
}

int CMP4File::ParseMoov()
{
    IFileManipulate* f = m_walk.Get();
    uint8_t header[16];
    if (ReadAt(f, m_walkPos, header, 8) != 8)
        return LQ_BAD_FORMAT;
    int64_t size = Mp4Be32(header);
    int64_t skip = 0;
    if (size == 1) {
        if (ReadAt(f, m_walkPos + 8, header + 8, 8) != 8)
            return LQ_BAD_FORMAT;
        size = static_cast<int64_t>(Mp4Be64(header + 8) & 0x7FFFFFFFFFFFFFFFull);
        skip = 8;
    } else if (size == 0) {
        size = m_fileLength - m_walkPos;
    }
    // The movie box is read whole: it must be a box and lie inside the file.
    if (size < 8 + skip || size > m_fileLength - m_walkPos || size - skip > INT32_MAX)
        return LQ_BAD_FORMAT;
    std::vector<uint8_t> box;
    try {
        box.resize(static_cast<size_t>(size - skip));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (ReadAt(f, m_walkPos + skip, box.data(), size - skip) != size - skip)
        return LQ_BAD_FORMAT;
    if (skip != 0) {
        // The box seen without its largesize field: a 32-bit size of what follows.
        const uint32_t inner = static_cast<uint32_t>(size - skip);
        box[0] = static_cast<uint8_t>(inner >> 24);
        box[1] = static_cast<uint8_t>(inner >> 16);
        box[2] = static_cast<uint8_t>(inner >> 8);
        box[3] = static_cast<uint8_t>(inner);
        std::memcpy(&box[4], "moov", 4);
    }
    m_moov.SetFileLength(m_fileLength);
    if (m_moov.Init(box.data(), static_cast<int>(box.size())) != 0)
        return LQ_BAD_FORMAT;
    // Known before the parse-end report and the first frame.
    m_announced.Publish(m_moov.Announced());
    LQFileStatistics stats;
    if (m_moov.GetFileInfo(&stats) != 0) {
        m_frameCount = 0;
        return 0;
    }
    if (stats.maxFrameLength == 0)
        return LQ_BAD_FORMAT;
    stats.fileLength = static_cast<uint32_t>(m_fileLength);
    if (m_fileLength <= static_cast<int64_t>(stats.maxFrameLength))
        return LQ_BAD_FORMAT;
    m_frameCount = static_cast<int>(stats.frameCount);
    try {
        m_frameBuffer.reserve(std::min<size_t>(stats.maxFrameLength, kMaxFrame + 65536));
    } catch (const std::bad_alloc&) {
        return LQ_BAD_FORMAT;
    }
    if (m_sink != nullptr)
        m_sink->OnParseEnd(&stats);
    return 0;
}

int CMP4File::CallBackFrameList()
{
    for (int i = 0; i < m_frameCount && !m_stop; ++i) {
        Mp4FrameSlot slot;
        std::memset(&slot, 0, sizeof slot);
        int next = 0;
        {
            // Reads by index on other threads look at the lists this grows.
            CLQAutoMutexLock guard(m_lock);
            next = m_moov.GetNextFrame(&slot);
        }
        if (next != 0) {
            FRONT_WARN("FrameCount not correctly! expect %d, actually %d", m_frameCount, i + 1);
            break;
        }
        const int64_t position = slot.entry.frameFilePos;
        // (Compared without a sum, which an offset near the top of the
        // 64-bit range would overflow.)
        if (position < 0 || position > m_fileLength - slot.frame.frameLength)
            slot.frame.validity = kOutsideFile;
        if (GetFramePointer(&slot, m_readFrameData, &m_indexCopies) != 0)
            return LQ_OUT_OF_MEMORY;
        slot.entry.indexNumber = i;
        if (m_sink != nullptr && m_sink->OnIndex(&slot.entry, &slot.frame, nullptr) < 0)
            m_readFrameData = false;
        m_nProcess = static_cast<int>(static_cast<int64_t>(i) * 100 / m_frameCount);
        FRONT_DEBUG("m_nProcess:%d", m_nProcess.load());
    }
    m_nProcess = 100;
    return 0;
}

int64_t CMP4File::ReadSampleBytes(int64_t position, uint8_t* buffer, int64_t length)
{
    CLQAutoMutexLock guard(m_lock);
    // Only what the file holds is asked for.
    const int64_t available = position < 0 ? 0 : std::min<int64_t>(length, m_fileLength - position);
    if (available <= 0)
        return 0;
    return ReadAt(m_frReadFrameData.Get(), position, buffer, available);
}

bool CMP4File::HasH264CodecInfo(const uint8_t* data, int length, int lengthSize)
{
    if (lengthSize < 1 || lengthSize > 4)
        return false;
    int64_t offset = 0;
    while (offset + lengthSize + 1 < length) {
        const uint32_t nalLength = Codec::NalLengthAt(data + offset, lengthSize);
        if (nalLength < 1) {
            FRONT_WARN("AVC NAL has error length! %d", static_cast<int>(nalLength));
            return false;
        }
        if (Codec::H264Nal::TypeOf(data[offset + lengthSize]) == Codec::H264Nal::kSps)
            return true;
        offset += lengthSize + static_cast<int64_t>(nalLength);
    }
    return false;
}

bool CMP4File::SampleOfItsCodec(const FrameRecord& frame, const uint8_t* prefix, int prefixLength,
                                const uint8_t* sample, int length, int lengthSize)
{
    const size_t n = static_cast<size_t>(length);
    // Zeros where a sample should be: the bytes were wiped or never written.
    if (std::all_of(sample, sample + n, [](uint8_t b) { return b == 0; }))
        return false;
    const int type = frame.encodeType;
    if (frame.frameType == FRAME_TYPE_VIDEO && (IsH264(type) || type == Media::Video::kH265)) {
        if (Codec::LengthPrefixedNalsHold(sample, n, type == Media::Video::kH265, lengthSize))
            return true;
        // Some recorders store start codes in place of the lengths; such a
        // sample goes out as it stands.
        return n >= 4 && Utils::StartCodeLengthAt(sample, n, 0) != 0;
    }
    if (frame.frameType == FRAME_TYPE_VIDEO && type == Media::Video::kMpeg4) {
        // Headers (visual object sequence, VOL, GOV, user data) may come
        // first; a picture is a VOP.
        static const uint8_t kVop[4] = {0x00, 0x00, 0x01, 0xB6};
        return n > sizeof kVop && sample[0] == 0 && sample[1] == 0 && sample[2] == 1 &&
               std::search(sample, sample + n - 1, kVop, kVop + sizeof kVop) != sample + n - 1;
    }
    if (frame.frameType == FRAME_TYPE_AUDIO && IsMpegAudio(type))
        return Codec::IsMpegAudioHeader(sample, n);
    if (frame.frameType == FRAME_TYPE_AUDIO && type == Media::Audio::kAac) {
        Codec::AacStreamFormat format;
        if (prefixLength < static_cast<int>(Codec::kAdtsHeaderLength) ||
            !Codec::AacFormatOfAdts(prefix, static_cast<size_t>(prefixLength), &format))
            return true;
        return Codec::AacRawBlockPlausible(sample, n, format);
    }
    return true;
}

void CMP4File::LengthPrefixToStartCode(std::vector<uint8_t>* buffer, size_t from, int lengthSize)
{
    Codec::LengthPrefixedToStartCodes(buffer, from, lengthSize);
}

int CMP4File::ProcessVideoHeader(Mp4FrameSlot* slot, const uint8_t** prefix, int* length)
{
    *prefix = nullptr;
    *length = 0;
    if (slot->frame.subType != FRAME_SUBTYPE_I)
        return 0;
    const uint8_t* data = nullptr;
    int n = 0;
    if (m_moov.GetCodecInfo(0, &data, &n) != 0 || data == nullptr || n <= 0)
        return 0;
    const int encodeType = slot->frame.encodeType;
    if (encodeType == Media::Video::kH264 || encodeType == Media::Video::kMpeg4) {
        if (!m_frReadFrameData || !m_frReadFrameData->IsOpen()) {
            FRONT_INFO("m_frReadFrameData is NULL");
            return 16;
        }
        uint8_t look[256];
        const int64_t want = std::min<int64_t>(sizeof look, slot->frame.frameLength);
        const int64_t got = ReadSampleBytes(slot->entry.frameFilePos, look, want);
        if (encodeType == Media::Video::kH264) {
            if (HasH264CodecInfo(look, static_cast<int>(got), m_moov.VideoNalLengthSize()))
                n = 0;
        } else {
            const int64_t compare = std::min<int64_t>(n, sizeof look);
            if (got >= compare && std::memcmp(look, data, static_cast<size_t>(compare)) == 0)
                n = 0;
        }
    }
    *prefix = n > 0 ? data : nullptr;
    *length = n;
    return 0;
}

int CMP4File::ProcessAudioHeader(Mp4FrameSlot* slot, const uint8_t** prefix, int* length)
{
    *prefix = nullptr;
    *length = 0;
    const uint8_t* data = nullptr;
    int n = 0;
    if (m_moov.GetAudioCodecInfo(slot->frame.macurchannel, &data, &n) != 0 || data == nullptr || n < 2)
        return 0;
    if (WriteAdtsHeader(data, n, slot->frame.frameLength, m_adts) != 0)
        return -1;
    *prefix = m_adts;
    *length = 7;
    return 0;
}

void CMP4File::UpdatePictureSize(FrameRecord* frame)
{
    const uint8_t* data = frame->frame;
    const uint32_t length = static_cast<uint32_t>(frame->frameLength);
    const int type = frame->encodeType;
    int width = 0;
    int height = 0;
    if (IsH264(type)) {
        H264PicSize size{};
        if (static_cast<CH264ESParser*>(m_esParser.get())->GetPicSize(data, length, &size)) {
            width = size.width;
            height = size.height;
        }
    } else if (type == 1) {
        ESPicSize size{};
        if (static_cast<CMPEG4ESParser*>(m_esParser.get())->GetPicSize(data, length, &size)) {
            width = size.width;
            height = size.height;
        }
    } else if (type == 12) {
        H265SpsInfo info{};
        if (static_cast<CH265ESParser*>(m_esParser.get())->GetSPSInfo(data, length, &info)) {
            width = info.width;
            height = info.height;
        }
    } else if (type == 3) {
        ESPicSize size{};
        if (CJPEGESParser::GetPicSize(data, length, &size)) {
            width = size.width;
            height = size.height;
        }
    }
    if (width > 0 && height > 0) {
        m_width = width;
        m_height = height;
    }
}

int CMP4File::GetFramePointer(Mp4FrameSlot* slot, bool readData, FrameCopyList* copies)
{
    CLQAutoMutexLock guard(m_lock);
    FrameRecord* frame = &slot->frame;
    // The samples of a video track beside the first go out as they are,
    // unread, for the caller to leave out: the first track's codec data,
    // lengths and picture size are no concern of theirs.
    if (frame->frameType == FRAME_TYPE_VIDEO && frame->macurchannel != 0)
        return 0;
    const bool video = frame->frameType == FRAME_TYPE_VIDEO;
    const uint8_t* prefix = nullptr;
    int prefixLength = 0;
    int r = 0;
    if (video)
        r = ProcessVideoHeader(slot, &prefix, &prefixLength);
    else if (frame->frameType == FRAME_TYPE_AUDIO)
        r = ProcessAudioHeader(slot, &prefix, &prefixLength);
    if (r != 0)
        return LQ_OUT_OF_MEMORY;
    const int length = frame->frameLength;
    if (length < 1)
        return LQ_OUT_OF_MEMORY;
    if (length >= kMaxFrame) {
        // A sample larger than any read is lost, and marked so that the
        // conversion counts it; the samples after it are read on.
        FRONT_WARN("Sample of %d bytes, above the largest read, left out", length);
        frame->validity = FRAME_LOST_MARK;
        frame->lostFrames = 1;
        frame->frame = nullptr;
        frame->body = nullptr;
        frame->frameLength = 0;
        frame->bodyLength = 0;
        return 0;
    }
    if (video) {
        const int type = frame->encodeType;
        const int wanted = type == 1 ? 1 : IsH264(type) ? 4 : type == 3 ? 3 : type == 12 ? 12 : -1;
        if (m_esEncodeType != wanted) {
            m_esParser.reset();
            m_esEncodeType = -1;
            CESParser* parser = nullptr;
            if (wanted == 1)
                parser = new (std::nothrow) CMPEG4ESParser();
            else if (wanted == 4)
                parser = new (std::nothrow) CH264ESParser();
            else if (wanted == 3)
                parser = new (std::nothrow) CJPEGESParser();
            else if (wanted == 12)
                parser = new (std::nothrow) CH265ESParser();
            m_esParser.reset(parser);
            if (parser != nullptr)
                m_esEncodeType = wanted;
        }
    } else if (!readData) {
        frame->frameLength += prefixLength;
        frame->bodyLength += prefixLength;
        return 0;
    }
    if (copies != nullptr)
        copies->Clear();
    if (!m_frReadFrameData || !m_frReadFrameData->IsOpen()) {
        FRONT_INFO("m_frReadFrameData is NULL");
        return 16;
    }
    // Prefix and sample together must fit before anything is written.
    const size_t total = static_cast<size_t>(prefixLength) + static_cast<size_t>(length);
    try {
        m_frameBuffer.resize(total);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (prefixLength > 0)
        std::memcpy(m_frameBuffer.data(), prefix, static_cast<size_t>(prefixLength));
    m_frameBufferUsed = true;
    uint8_t* sample = m_frameBuffer.data() + prefixLength;
    const int64_t got = ReadSampleBytes(slot->entry.frameFilePos, sample, length);
    if (got < length) {
        // The sample reaches past the end of the file.
        std::memset(sample + std::max<int64_t>(got, 0), 0, static_cast<size_t>(length - std::max<int64_t>(got, 0)));
        frame->validity = kOutsideFile;
    } else if (!SampleOfItsCodec(*frame, prefix, prefixLength, sample, length, m_moov.VideoNalLengthSize())) {
        frame->validity = kNotOfItsCodec;
    }
    frame->frameLength += prefixLength;
    frame->bodyLength += prefixLength;
    if (frame->encodeType == Media::Video::kH264 || frame->encodeType == Media::Video::kH265) {
        // NAL lengths shorter than a start code make the frame longer.
        try {
            LengthPrefixToStartCode(&m_frameBuffer, static_cast<size_t>(prefixLength), m_moov.VideoNalLengthSize());
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
        const int grown = static_cast<int>(m_frameBuffer.size() - total);
        frame->frameLength += grown;
        frame->bodyLength += grown;
        sample = m_frameBuffer.data() + prefixLength;
    }
    uint8_t* bytes = m_frameBuffer.data();
    if (copies != nullptr) {
        bytes = copies->Copy(m_frameBuffer.data(), static_cast<int>(m_frameBuffer.size()));
        if (bytes == nullptr)
            return LQ_OUT_OF_MEMORY;
    }
    frame->frame = bytes;
    frame->body = bytes;
    if (frame->encodeType == kMpegAudioLayerPending) {
        // Both object types (MPEG-1 and the lower rates of MPEG-2) carry any
        // layer: the frame header tells Layer III from Layers I and II.
        const int layer = (sample[length > 1 ? 1 : 0] >> 1) & 3;
        frame->encodeType = layer == 1 ? Media::Audio::kMp3Alt : layer != 0 ? Media::Audio::kMpegAudio : 0;
    }
    if (video && m_esParser) {
        if (frame->subType == Media::kSubI || frame->subType == Media::kSubMvqKey)
            UpdatePictureSize(frame);
        if (m_width > 0 && m_height > 0) {
            frame->width = m_width;
            frame->height = m_height;
        }
    }
    return 0;
}

int CMP4File::GetProgress(int* percent)
{
    if (percent == nullptr)
        return LQ_BAD_PARAMETER;
    *percent = m_nProcess;
    return 0;
}

int CMP4File::SlotOf(int index, Mp4FrameSlot* slot)
{
    std::memset(slot, 0, sizeof *slot);
    return m_moov.GetFrameByIndex(index, slot);
}

int CMP4File::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (entry == nullptr || frame == nullptr)
        return LQ_BAD_PARAMETER;
    LQIndexEntry out{};
    const int r = GetFrameByNumber(static_cast<int>(entry->indexNumber), &out, frame, nullptr);
    if (r != 0) {
        FRONT_INFO("GetFrameByindex Failed");
        return LQ_BAD_PARAMETER;
    }
    return 0;
}

int CMP4File::GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (entry == nullptr || frame == nullptr)
        return LQ_BAD_PARAMETER;
    CLQAutoMutexLock guard(m_lock);
    Mp4FrameSlot slot;
    if (SlotOf(number, &slot) != 0)
        return LQ_LIST_EMPTY;
    if (GetFramePointer(&slot, true, &m_readCopies) != 0) {
        FRONT_INFO("GetFramePointer Failed");
        return LQ_LIST_EMPTY;
    }
    slot.entry.indexNumber = number;
    *entry = slot.entry;
    *frame = slot.frame;
    return 0;
}

int CMP4File::GetIndexCount(int filterMask, int* count)
{
    if (count == nullptr)
        return LQ_BAD_PARAMETER;
    CLQAutoMutexLock guard(m_lock);
    int n = 0;
    Mp4FrameSlot slot;
    for (int i = 0; i < m_frameCount; ++i) {
        if (SlotOf(i, &slot) == 0 && CIndexList::Passes(slot.frame, filterMask))
            ++n;
    }
    *count = n;
    return 0;
}

int CMP4File::GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count)
{
    if (count == nullptr)
        return LQ_BAD_PARAMETER;
    CLQAutoMutexLock guard(m_lock);
    int n = 0;
    Mp4FrameSlot slot;
    for (int i = 0; i < m_frameCount && n < maxCount; ++i) {
        if (SlotOf(i, &slot) != 0 || !CIndexList::Passes(slot.frame, filterMask))
            continue;
        slot.entry.indexNumber = i;
        if (entries != nullptr)
            entries[n] = slot.entry;
        if (frames != nullptr)
            frames[n] = slot.frame;
        ++n;
    }
    *count = n;
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
