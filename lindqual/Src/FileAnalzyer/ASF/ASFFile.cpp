#include "FileAnalzyer/ASF/ASFFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "BitWriter.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "LQErrorCode.h"
#include "MediaVocabulary.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamAnalzyer/VendorStream/CStarStream.h"
#include "StreamTypeCode.h"
#include "Utils/StartCode.h"
#include "codec/AdtsHeader.h"
#include "codec/FrameRate.h"
#include "codec/NalSample.h"
#include "codec/NalUnitTypes.h"
#include "codec/ParameterSets.h"

namespace Tavemo {
namespace Lindqual {

namespace {

int RoundToInt(double v)
{
    const int whole = static_cast<int>(v);
    return v - whole >= 0.5 ? whole + 1 : whole;
}

bool StartsWith(const std::vector<uint8_t>& b, std::initializer_list<uint8_t> prefix)
{
    if (b.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), b.begin());
}

// The ADTS frames that make up `bytes` (zero padding after the last one
// aside), as {offset, length}; none when the bytes are anything else. Bytes
// that the end of the file cut (`cut`) may end inside a frame, or inside its
// header: the whole frames before it are the answer.
std::vector<std::pair<size_t, size_t>> AdtsFrames(const std::vector<uint8_t>& bytes, bool cut = false)
{
    std::vector<std::pair<size_t, size_t>> frames;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t left = bytes.size() - at;
        if (cut && left < Codec::kAdtsHeaderLength && bytes[at] == 0xFF)
            break;
        if (left < Codec::kAdtsHeaderLength || !Codec::IsAdtsSync(&bytes[at])) {
            const bool padding = !frames.empty() && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                                bytes.end(), [](uint8_t b) { return b == 0; });
            if (!padding)
                frames.clear();
            break;
        }
        const size_t length = Codec::AdtsFrameLengthAt(&bytes[at]);
        if (length < Codec::kAdtsHeaderLength || (length > left && !cut)) {
            frames.clear();
            break;
        }
        if (length > left)
            break;
        frames.emplace_back(at, length);
        at += length;
    }
    return frames;
}

// Whether the end of the file cut the media object whose payloads, in order,
// are `payloads`: a payload of it was cut (`flagged`), or it holds fewer
// bytes than its replicated data states (its last payloads are gone).
bool ObjectCut(const std::vector<ASFPayloadInfo>& payloads, bool flagged)
{
    if (flagged)
        return true;
    if (payloads.empty() || payloads.back().objectSize == 0)
        return false;
    int64_t held = 0;
    for (const ASFPayloadInfo& p : payloads)
        held += p.payloadLength;
    // A part of an object delivered in parts ends where its last payload does.
    const ASFPayloadInfo& last = payloads.back();
    const int64_t reached = static_cast<int64_t>(last.offsetIntoMediaObject) + last.payloadLength;
    return std::max(held, reached) < static_cast<int64_t>(last.objectSize);
}

// The streams the header declares, for the packets found after a loss.
std::bitset<128> DeclaredStreams(const ASFHeaderInfo& header)
{
    std::bitset<128> streams;
    for (const int n : {header.videoStream, header.audioStream})
        if (n > 0 && n < 128)
            streams.set(static_cast<size_t>(n));
    for (const ASFHeaderInfo::OtherVideoStream& other : header.otherVideo)
        if (other.stream > 0 && other.stream < 128)
            streams.set(static_cast<size_t>(other.stream));
    return streams;
}

// The play duration of the File Properties Object (which counts the
// preroll), in milliseconds: no packet is sent later. 0 where the file does
// not state it (a broadcast one).
uint64_t LastSendTimeMs(const ASFHeaderInfo& header)
{
    if (!header.hasFileProperties || (header.fileProperties[88] & 1) != 0)
        return 0;
    return AsfLe64(header.fileProperties + 64) / 10000;
}

// The file pieces of bytes [from, from + length) of a media object laid out
// over `payloads`.
std::vector<ASFPayloadInfo> PiecesOf(const std::vector<ASFPayloadInfo>& payloads, size_t from, size_t length)
{
    std::vector<ASFPayloadInfo> pieces;
    size_t start = 0;
    for (const ASFPayloadInfo& p : payloads) {
        const size_t end = start + p.payloadLength;
        const size_t a = std::max(start, from);
        const size_t b = std::min(end, from + length);
        if (a < b) {
            ASFPayloadInfo piece = p;
            piece.position = p.position + static_cast<int64_t>(a - start);
            piece.payloadLength = static_cast<uint32_t>(b - a);
            pieces.push_back(piece);
        }
        start = end;
    }
    return pieces;
}

}  // namespace

CASFFile::CASFFile()
{
    m_nestedInput.Init(0);
}

CASFFile::~CASFFile()
{
    if (m_ownFile && m_ownFile->IsOpen())
        m_ownFile->Close();
}

int CASFFile::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    if (!file)
        return LQ_BAD_PARAMETER;
    m_parseFinished = 0;
    m_sink = sink;
    m_fileLength = file->GetSize();
    m_ownFile = LQFileHolder::FromPath(file->GetPath(), 0);
    if (!m_ownFile->IsOpen())
        return LQ_OPEN_ERROR;
    m_packets = file;
    if (!m_packets->Seek(0, 0))
        return LQ_OUT_OF_MEMORY;
    // Any failure of the header, a failed allocation included, ends the parse.
    if (ReadHeaderObject(&m_header, m_packets.Get()) != 0)
        return LQ_OUT_OF_MEMORY;
    m_announced.Publish(AnnouncedStreams(m_header));
    try {
        m_otherVideoObjects.assign(m_header.otherVideo.size(), -1);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_reader.SetListener(this);
    m_reader.SetExpectations(DeclaredStreams(m_header), LastSendTimeMs(m_header));
    if (m_reader.ParseDataObject(m_packets.Get(), static_cast<int64_t>(m_header.headerSize), m_header.MinPacketSize(),
                                 m_fileLength) != 0)
        return LQ_BAD_FORMAT;
    // The objects still open at the end of the file: where its end cut one,
    // that frame is indexed marked cut, with the bytes the file holds of it;
    // where it cut a payload that could not be told, one frame is cut too.
    bool audioCut = ObjectCut(m_audioPending, m_audioPendingCut);
    const auto open = m_payloads.find(m_currentKey);
    bool videoCut = open != m_payloads.end() && ObjectCut(open->second, m_currentCut);
    // An object short of its size that a loss, not the end, cut is lost.
    if (audioCut && m_audioLoss && !m_audioPendingCut) {
        DropAudioObject();
        audioCut = false;
    }
    if (videoCut && m_videoLoss && !m_currentCut) {
        DropVideoObject();
        videoCut = false;
    }
    DeliverAudioFrame(audioCut);
    DeliverVideoFrame(videoCut);
    if (m_reader.EndsInUnreadPayload() && !audioCut && !videoCut)
        DeliverCutMark();
    m_parseFinished = 100;
    LQFileStatistics stats{};
    stats.fileLength = static_cast<uint32_t>(m_fileLength);
    stats.videoFrameCount = static_cast<uint32_t>(m_videoCounter - 1);
    stats.audioFrameCount = static_cast<uint32_t>(m_audioCounter - 1);
    stats.frameCount = stats.videoFrameCount + stats.audioFrameCount;
    // Without a rate estimate (fewer than two video objects) no duration is known.
    stats.duration = m_rateEstimate > 0 ? stats.videoFrameCount / static_cast<uint32_t>(m_rateEstimate) : 0;
    stats.keyFrameCount = m_keyFrames;
    stats.maxFrameLength = m_largest;
    if (m_sink != nullptr)
        m_sink->OnParseEnd(&stats);
    return 0;
}

bool CASFFile::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    return m_announced.Get(out);
}

int CASFFile::GetProgress(int* percent)
{
    if (percent == nullptr)
        return LQ_BAD_PARAMETER;
    if (m_fileLength == 0)
        return 0;
    if (m_parseFinished == 100) {
        *percent = 100;
        return 0;
    }
    const int value = static_cast<int>(m_lastPosition.load() * 100 / m_fileLength);
    *percent = value >= 100 ? 99 : value;
    return 0;
}

int64_t CASFFile::ReadAt(int64_t position, uint8_t* buffer, int64_t length)
{
    CLQAutoMutexLock guard(m_lock);
    if (position < 0 || length <= 0 || position >= m_fileLength || !m_ownFile->Seek(position, 0))
        return 0;
    length = std::min<int64_t>(length, m_fileLength - position);
    int64_t got = 0;
    while (got < length) {
        const int64_t r = m_ownFile->Read(buffer + got, length - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

bool CASFFile::AudioHasAdts() const
{
    return WaveFormatToEncodeType(m_header.audio.formatTag) == Media::Audio::kAac && m_header.audioPrivate.size() >= 2;
}

int CASFFile::OnPayload(const ASFPayloadInfo* p)
{
    m_lastPosition = p->position;
    if (m_header.audioStream >= 0 && p->streamNumber == m_header.audioStream)
        return OnAudioPayload(p);
    for (size_t k = 0; k < m_header.otherVideo.size(); ++k) {
        if (p->streamNumber == m_header.otherVideo[k].stream) {
            OnOtherVideoPayload(p, k);
            return 0;
        }
    }
    // Streams that are neither video nor the audio stream (script commands)
    // would be mixed into the video frames.
    if (m_header.videoStream >= 0 && p->streamNumber != m_header.videoStream)
        return 0;
    return OnVideoPayload(p);
}

void CASFFile::OnOtherVideoPayload(const ASFPayloadInfo* p, size_t index)
{
    int64_t& last = m_otherVideoObjects[index];
    if (m_sink == nullptr || static_cast<int64_t>(p->mediaObjectNumber) == last)
        return;
    last = p->mediaObjectNumber;
    FrameRecord picture{};
    picture.frameType = FRAME_TYPE_VIDEO;
    picture.subType = p->keyFrame ? Media::kSubI : Media::kSubP;
    picture.encodeType = m_header.otherVideo[index].encodeType;
    picture.streamType = STREAM_TYPE_ASF;
    picture.timestamp = static_cast<int32_t>(p->presentationTime);
    picture.macurchannel = static_cast<uint8_t>(std::min<size_t>(index + 1, 0xFF));
    picture.matotalchannels = static_cast<uint8_t>(std::min<size_t>(m_header.otherVideo.size() + 1, 0xFF));
    LQIndexEntry entry{};
    entry.bodyFilePos = p->position;
    entry.frameFilePos = entry.bodyFilePos;
    m_sink->OnIndex(&entry, &picture, nullptr);
}

void CASFFile::OnLoss()
{
    m_videoLoss = true;
    m_audioLoss = true;
}

int CASFFile::OnAudioPayload(const ASFPayloadInfo* p)
{
    const uint8_t object = static_cast<uint8_t>(p->mediaObjectNumber & 0xFF);
    if (m_audioSkip == object)
        return 0;
    m_audioSkip = -1;
    if (!m_audioPending.empty()) {
        const bool same = (m_audioPending.front().mediaObjectNumber & 0xFF) == object;
        if (!same || p->offsetIntoMediaObject != static_cast<uint64_t>(m_audioPendingBytes)) {
            // The pending object ends here; short of its size, it lost bytes.
            const int r = ObjectCut(m_audioPending, false) ? DropAudioObject() : DeliverAudioFrame();
            if (r != 0)
                return r;
            if (same && p->offsetIntoMediaObject != 0) {
                m_audioSkip = object;
                return 0;
            }
        }
    }
    if (m_audioPending.empty()) {
        const bool loss = m_audioLoss;
        m_audioLoss = false;
        ReportLost(FRAME_TYPE_AUDIO, m_audioObjects.Missing(object, p->presentationTime, loss) * m_audioFramesPerObject,
                   m_audioObjects.NextTime());
        m_audioObjects.Begin(object, p->presentationTime, loss);
        if (p->offsetIntoMediaObject != 0) {
            // Its beginning was lost.
            ReportLost(FRAME_TYPE_AUDIO, m_audioFramesPerObject, p->presentationTime);
            m_audioSkip = object;
            return 0;
        }
    }
    try {
        m_audioPending.push_back(*p);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_audioPendingBytes += p->payloadLength;
    // A payload the end of the file cut is the last: its object is
    // delivered at the end, as cut.
    if (p->cut) {
        m_audioPendingCut = true;
        return 0;
    }
    // The object is complete once its bytes are in (a frame cannot grow
    // without end whatever the object size says).
    if (m_audioPendingBytes >= m_audioPending.front().objectSize || m_audioPendingBytes >= kMaxVideoFrame)
        return DeliverAudioFrame();
    return 0;
}

int CASFFile::OnVideoPayload(const ASFPayloadInfo* p)
{
    const uint8_t object = static_cast<uint8_t>(p->mediaObjectNumber & 0xFF);
    if (m_videoSkip == object)
        return 0;
    m_videoSkip = -1;
    const bool continues = m_videoOpen && object == m_currentObject &&
                           p->offsetIntoMediaObject == static_cast<uint64_t>(m_objectHeld);
    if (m_videoOpen && object == m_currentObject && !continues && p->offsetIntoMediaObject != 0) {
        // Bytes of the object were lost between its payloads.
        m_videoSkip = object;
        return DropVideoObject();
    }
    if (continues) {
        if (m_currentBytes + static_cast<int64_t>(p->payloadLength) > kMaxVideoFrame) {
            // An object larger than a frame can be goes out in parts.
            const int r = DeliverVideoFrame();
            if (r == LQ_OUT_OF_MEMORY)
                return r;
            m_currentTime = p->presentationTime;
        }
    } else {
        if (m_videoOpen) {
            // The open object ends; short of its size, it lost bytes.
            const auto it = m_payloads.find(m_currentKey);
            const bool whole = it != m_payloads.end() && !ObjectCut(it->second, false);
            if (!whole) {
                const int r = DropVideoObject();
                if (r != 0)
                    return r;
            } else {
                // Objects that follow each other tell the rate.
                const uint32_t d = p->presentationTime - it->second.front().presentationTime;
                if (d != 0 && !m_videoLoss)
                    m_rateEstimate = RoundToInt(1000.0 / d);
                const int r = DeliverVideoFrame();
                if (r == LQ_OUT_OF_MEMORY)
                    return r;
            }
            m_videoOpen = false;
        }
        // A new object begins.
        const bool loss = m_videoLoss;
        m_videoLoss = false;
        ReportLost(FRAME_TYPE_VIDEO, m_videoObjects.Missing(object, p->presentationTime, loss),
                   m_videoObjects.NextTime());
        m_videoObjects.Begin(object, p->presentationTime, loss);
        if (p->offsetIntoMediaObject != 0) {
            // Its beginning was lost.
            ReportLost(FRAME_TYPE_VIDEO, 1, p->presentationTime);
            m_videoSkip = object;
            return 0;
        }
        m_videoOpen = true;
        m_currentObject = object;
        m_currentTime = p->presentationTime;
        m_objectHeld = 0;
    }
    try {
        // Reads by index on other threads look at the payload lists.
        CLQAutoMutexLock guard(m_lock);
        m_payloads[m_currentKey].push_back(*p);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_currentBytes += p->payloadLength;
    m_objectHeld += p->payloadLength;
    if (p->cut)
        m_currentCut = true;
    return 0;
}

int CASFFile::DropVideoObject()
{
    {
        CLQAutoMutexLock guard(m_lock);
        m_payloads.erase(m_currentKey);
    }
    m_videoOpen = false;
    m_currentBytes = 0;
    m_objectHeld = 0;
    m_currentCut = false;
    ReportLost(FRAME_TYPE_VIDEO, 1, m_currentTime);
    return 0;
}

int CASFFile::DropAudioObject()
{
    const uint32_t time = m_audioPending.empty() ? 0 : m_audioPending.front().presentationTime;
    m_audioPending.clear();
    m_audioPendingBytes = 0;
    m_audioPendingCut = false;
    ReportLost(FRAME_TYPE_AUDIO, m_audioFramesPerObject, time);
    return 0;
}

void CASFFile::ReportLost(int32_t frameType, int64_t count, uint32_t time)
{
    if (count <= 0 || m_sink == nullptr)
        return;
    FrameRecord mark{};
    mark.frameType = frameType;
    mark.subType = -1;
    if (frameType == FRAME_TYPE_VIDEO)
        FillVideoFormat(m_header, &mark);
    else
        FillAudioFormat(m_header, &mark);
    mark.validity = FRAME_LOST_MARK;
    mark.lostFrames = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    mark.streamType = STREAM_TYPE_ASF;
    mark.timestamp = static_cast<int32_t>(time);
    mark.deinterlace = 2;
    LQIndexEntry entry{};
    entry.bodyFilePos = m_lastPosition;
    entry.frameFilePos = entry.bodyFilePos;
    m_sink->OnIndex(&entry, &mark, nullptr);
}

int CASFFile::DeliverAudioFrame(bool cut)
{
    if (m_audioPending.empty())
        return 0;
    std::vector<ASFPayloadInfo> payloads;
    payloads.swap(m_audioPending);
    m_audioPendingBytes = 0;
    m_audioPendingCut = false;
    const uint32_t time = payloads.front().presentationTime;
    m_audioFramesPerObject = 1;
    if (WaveFormatToEncodeType(m_header.audio.formatTag) != Media::Audio::kAac)
        return IndexAudioFrame(payloads, time, false, cut);
    // An AAC object may hold ADTS frames, several of them: each is a frame of
    // its own, 1024 samples after the one before.
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> frames;
    try {
        if (!ReadPayloads(payloads, &bytes))
            return LQ_OUT_OF_MEMORY;
        frames = AdtsFrames(bytes, cut);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (frames.empty())
        return IndexAudioFrame(payloads, time, false, cut);
    m_audioFramesPerObject = static_cast<int64_t>(frames.size());
    uint64_t samples = 0;
    for (const auto& f : frames) {
        const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(&bytes[f.first]));
        const uint32_t offset = static_cast<uint32_t>(Codec::SampleTimeMs(samples, rate));
        std::vector<ASFPayloadInfo> pieces;
        try {
            pieces = PiecesOf(payloads, f.first, f.second);
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
        const int r = IndexAudioFrame(pieces, time + offset, true);
        if (r != 0)
            return r;
        samples += Codec::kAacSamplesPerFrame;
    }
    if (!cut)
        return 0;
    // The whole ADTS frames of a cut object are kept; the frame the end cut
    // follows them (with the bytes there are of it, maybe none).
    const size_t end = frames.back().first + frames.back().second;
    const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(&bytes[frames.back().first]));
    const uint32_t offset = static_cast<uint32_t>(Codec::SampleTimeMs(samples, rate));
    std::vector<ASFPayloadInfo> rest;
    try {
        rest = PiecesOf(payloads, end, bytes.size() - end);
        if (rest.empty()) {
            ASFPayloadInfo none = payloads.back();
            none.position += none.payloadLength;
            none.payloadLength = 0;
            rest.push_back(none);
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return IndexAudioFrame(rest, time + offset, true, true);
}

int CASFFile::DeliverCutMark()
{
    // A frame of no known kind: the conversion counts it as cut, whatever
    // it was.
    LQIndexEntry entry{};
    entry.bodyFilePos = m_fileLength;
    entry.frameFilePos = m_fileLength;
    FrameRecord record{};
    record.validity = FRAME_LENGTH_UNKNOWN;
    record.streamType = STREAM_TYPE_ASF;
    record.timestamp = static_cast<int32_t>(m_currentTime);
    const int r = m_index.AddFrameOrCut(&entry, &record, nullptr);
    if (r != 0)
        return r;
    if (m_sink != nullptr)
        m_sink->OnIndex(&entry, &record, nullptr);
    return 0;
}

bool CASFFile::ReadPayloads(const std::vector<ASFPayloadInfo>& payloads, std::vector<uint8_t>* out)
{
    int64_t total = 0;
    for (const ASFPayloadInfo& p : payloads)
        total += p.payloadLength;
    out->resize(static_cast<size_t>(std::min<int64_t>(total, kMaxVideoFrame)));
    size_t got = 0;
    for (const ASFPayloadInfo& p : payloads) {
        const int64_t want = std::min<int64_t>(p.payloadLength, static_cast<int64_t>(out->size() - got));
        if (want <= 0)
            break;
        got += static_cast<size_t>(ReadAt(p.position, out->data() + got, want));
    }
    out->resize(got);
    return true;
}

int CASFFile::IndexAudioFrame(const std::vector<ASFPayloadInfo>& pieces, uint32_t time, bool ownHeader, bool cut)
{
    LQIndexEntry entry{};
    FrameRecord record{};
    entry.bodyFilePos = pieces.front().position;
    entry.frameFilePos = entry.bodyFilePos;
    int64_t total = 0;
    for (const ASFPayloadInfo& p : pieces)
        total += p.payloadLength;
    record.frameType = FRAME_TYPE_AUDIO;
    record.bodyLength = static_cast<int32_t>(total);
    record.frameLength = record.bodyLength;
    record.sequence = m_audioCounter++;
    record.timestamp = static_cast<int32_t>(time);
    record.streamType = STREAM_TYPE_ASF;
    if (cut)
        record.validity = FRAME_LENGTH_UNKNOWN;
    FillAudioFormat(m_header, &record);
    const bool addHeader = !ownHeader && record.encodeType == Media::Audio::kAac && AudioHasAdts();
    if (ReadAudioFrame(&record, pieces, &m_indexCopies, m_readFrameData, addHeader) != 0)
        return LQ_OUT_OF_MEMORY;
    m_largest = std::max(m_largest, static_cast<uint32_t>(record.frameLength));
    try {
        CLQAutoMutexLock guard(m_lock);
        if (pieces.size() > 1)
            m_audioPayloads[record.sequence] = pieces;
        if (ownHeader)
            m_audioOwnHeader.insert(record.sequence);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return IndexAndReport(&entry, &record, true);
}

FrameRecord CASFFile::BuildVideoRecord(int key)
{
    FrameRecord record{};
    const auto it = m_payloads.find(key);
    if (it == m_payloads.end() || it->second.empty() ||
        (m_header.videoStream >= 0 && it->second.front().streamNumber != m_header.videoStream))
        return record;
    record.frameType = FRAME_TYPE_VIDEO;
    record.subType = it->second.front().keyFrame ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
    if (record.subType == FRAME_SUBTYPE_I)
        ++m_keyFrames;
    FillVideoFormat(m_header, &record);
    if (!m_esParser && (record.encodeType == Media::Video::kH264 || record.encodeType == Media::Video::kMpeg4)) {
        if (record.encodeType == Media::Video::kH264)
            m_esParser.reset(new (std::nothrow) CH264ESParser());
        else
            m_esParser.reset(new (std::nothrow) CMPEG4ESParser());
    }
    int64_t total = 0;
    for (const ASFPayloadInfo& p : it->second)
        total += p.payloadLength;
    record.bodyLength = static_cast<int32_t>(std::min<int64_t>(total, kMaxVideoFrame));
    record.frameLength = record.bodyLength;
    record.streamType = STREAM_TYPE_ASF;
    record.sequence = m_videoCounter++;
    record.deinterlace = 2;
    return record;
}

int CASFFile::DeliverVideoFrame(bool cut)
{
    const int key = m_currentKey;
    const auto it = m_payloads.find(key);
    if (it == m_payloads.end() || it->second.empty())
        return LQ_BAD_PARAMETER;
    ++m_currentKey;
    m_currentBytes = 0;
    m_currentCut = false;
    LQIndexEntry entry{};
    entry.bodyFilePos = it->second.front().position;
    entry.frameFilePos = entry.bodyFilePos;
    FrameRecord record = BuildVideoRecord(key);
    if (record.frameType == FRAME_TYPE_UNKNOWN)
        return 0;
    record.timestamp = static_cast<int32_t>(m_currentTime);
    if (AssembleVideoFrame(key, &record, &m_indexCopies, m_readFrameData) != 0)
        return LQ_OUT_OF_MEMORY;
    m_largest = std::max(m_largest, static_cast<uint32_t>(record.frameLength));
    if (record.subType == FRAME_SUBTYPE_P) {
        record.rate = m_rateEstimate > 0 ? m_rateEstimate : 25;
    } else if (m_rateEstimate > 0) {
        record.rate = m_rateEstimate;
    } else if (m_esParser && record.frame != nullptr) {
        FrameRecord probe{};
        m_esParser->ParseFrame(record.frame, static_cast<uint32_t>(record.frameLength), &probe);
        record.rate = probe.rate != 0 ? probe.rate : 25;
    }
    try {
        CLQAutoMutexLock guard(m_lock);
        m_keyOfSequence[record.sequence] = key;
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (cut) {
        // Only whole frames are converted: the part the file holds is
        // indexed as it is, marked cut, and no vendor parser reads it.
        record.validity = FRAME_LENGTH_UNKNOWN;
        return IndexAndReport(&entry, &record, true);
    }
    if (m_embedded == 0)
        m_embedded = DecideEmbedded(record);
    if (m_embedded == STREAM_TYPE_HIKPS) {
        // The HIK parser reports the frames it finds inside to the sink itself.
        const int r = m_index.AddFrame(&entry, &record, nullptr);
        if (r != 0)
            return r;
        if (!m_hikPs)
            m_hikPs.reset(new (std::nothrow) CHikPsStream());
        if (!m_hikPs)
            return LQ_OUT_OF_MEMORY;
        if (m_sink != nullptr && record.frame != nullptr)
            m_hikPs->ParseFrame(&entry, &record, m_sink);
        return 0;
    }
    if (!UnpackEmbedded(&record, &m_indexCopies))
        return LQ_OUT_OF_MEMORY;
    return IndexAndReport(&entry, &record, false);
}

int CASFFile::IndexAndReport(LQIndexEntry* entry, FrameRecord* record, bool mayBeCut)
{
    const int r = mayBeCut ? m_index.AddFrameOrCut(entry, record, nullptr) : m_index.AddFrame(entry, record, nullptr);
    if (r != 0)
        return r;
    // A sink that answers below 0 wants no more frame bytes read.
    if (m_sink != nullptr && m_sink->OnIndex(entry, record, nullptr) < 0)
        m_readFrameData = false;
    return 0;
}

int32_t CASFFile::DecideEmbedded(const FrameRecord& record) const
{
    if (record.encodeType == Media::Video::kN264)
        return STREAM_TYPE_LIYUAN;
    if (record.encodeType != Media::Video::kHikH4)
        return STREAM_TYPE_ASF;
    // Decided by the first bytes of the frame; anything else is passed on
    // plain and the next frame is looked at again.
    const uint8_t* f = record.frame;
    if (f == nullptr || record.frameLength < 4)
        return 0;
    if (Utils::StartCodeIdAt(f, static_cast<size_t>(record.frameLength), 0) == 0xBA)
        return STREAM_TYPE_HIKPS;
    if (f[0] == 1 && f[1] == 0 && f[2] == 0 && f[3] == 0)
        return STREAM_TYPE_HIKPRIV;
    return 0;
}

bool CASFFile::UnpackEmbedded(FrameRecord* record, FrameCopyList* copies)
{
    if (record->frame == nullptr)
        return true;
    if (m_embedded == STREAM_TYPE_HIKPRIV) {
        if (!m_hikPrivate)
            m_hikPrivate.reset(new (std::nothrow) CHikPrivateStream());
        if (!m_hikPrivate)
            return false;
        m_hikPrivate->ParseWholeFrame(&m_nestedInput, record);
        return true;
    }
    if (m_embedded != STREAM_TYPE_LIYUAN)
        return true;
    // The frame as read, then the H.264 units rebuilt from it: the frame
    // pointer keeps the bytes of the file, the body is the rebuilt part.
    std::vector<uint8_t> unpacked;
    try {
        unpacked.assign(record->frame, record->frame + record->frameLength);
        RebuildStarNals(record->frame, record->frameLength, &unpacked);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int extracted = static_cast<int>(unpacked.size()) - record->frameLength;
    uint8_t* copy = copies->Copy(unpacked.data(), static_cast<int>(unpacked.size()));
    if (copy == nullptr)
        return false;
    record->frame = copy;
    record->body = extracted > 0 ? copy + record->frameLength : nullptr;
    record->bodyLength = std::max(extracted, 0);
    record->streamType = STREAM_TYPE_ASF;
    record->encodeType = Media::Video::kH264;
    return true;
}

int CASFFile::OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*)
{
    if (entry != nullptr)
        m_byIndexEntry = *entry;
    if (frame != nullptr)
        m_byIndexFrame = *frame;
    m_byIndexSeen = true;
    return 0;
}

// True when the Annex B bytes hold an H.264 sequence parameter set.
bool HasSps(const std::vector<uint8_t>& b)
{
    return Utils::FindStartCodeWhere(b.data(), b.size(), 0, [](uint8_t header) {
               return Codec::H264Nal::TypeOf(header) == Codec::H264Nal::kSps;
           }) < b.size();
}

void CASFFile::FixFrame(FrameRecord* record, std::vector<uint8_t>& bytes)
{
    const std::vector<uint8_t>& priv = m_header.videoPrivate;
    const bool h265 = record->encodeType == Media::Video::kH265;
    if (m_header.videoNalLengthSize != 0 && (h265 || record->encodeType == Media::Video::kH264) && !bytes.empty()) {
        // Pictures copied from an MP4 keep its NAL lengths, of the size the
        // stream's record states, which become start codes; a key picture
        // without parameter sets of its own gets those of the record.
        Codec::LengthPrefixedSampleToStartCodes(&bytes, h265, m_header.videoNalLengthSize);
        if (record->subType == FRAME_SUBTYPE_I)
            Codec::PutParameterSetsAhead(&bytes, m_header.videoConfig, h265);
        return;
    }
    if (record->encodeType == Media::Video::kH264 && record->subType == FRAME_SUBTYPE_I && !priv.empty() &&
        (StartsWith(priv, {0, 0, 0, 1}) || StartsWith(priv, {0, 0, 1})) && !HasSps(bytes)) {
        // Parameter sets kept in the stream header (in start-code form) go in
        // front of a key frame that does not carry its own.
        bytes.insert(bytes.begin(), priv.begin(), priv.end());
        return;
    }
    if (record->encodeType != Media::Video::kMpeg4) {
        if (record->encodeType == Media::Video::kH264 && record->subType == FRAME_SUBTYPE_I && bytes.size() <= 99) {
            // A short key frame holds the parameter sets: kept, passed on as it is.
            if (m_fixerHeader.empty())
                m_fixerHeader = bytes;
            return;
        }
        if (m_fixerHeader.empty())
            return;
        if (record->subType == FRAME_SUBTYPE_I) {
            bytes.insert(bytes.begin(), m_fixerHeader.begin(), m_fixerHeader.end());
        } else if (record->subType == FRAME_SUBTYPE_P && bytes.size() > 3 &&
                   !StartsWith(bytes, {0, 0, 0, 1})) {
            // Slices behind a 3-byte start code whose NAL header the recorder
            // left out; a frame with a full start code is left alone.
            bytes[3] = 0x61;
        }
        return;
    }
    if (!priv.empty() && record->subType == FRAME_SUBTYPE_I && !StartsWith(bytes, {0, 0, 1, 0xB0}) &&
        !StartsWith(bytes, {0, 0, 1, 0x00}))
        bytes.insert(bytes.begin(), priv.begin(), priv.end());
}

int CASFFile::AssembleVideoFrame(int key, FrameRecord* record, FrameCopyList* copies, bool readData)
{
    if (record->frameType != FRAME_TYPE_VIDEO || !readData)
        return 0;
    CLQAutoMutexLock guard(m_lock);
    const auto it = m_payloads.find(key);
    if (it == m_payloads.end())
        return LQ_BAD_PARAMETER;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(std::max(record->frameLength, 0)));
        size_t filled = 0;
        for (const ASFPayloadInfo& p : it->second) {
            const int64_t room = static_cast<int64_t>(bytes.size() - filled);
            const int64_t want = std::min<int64_t>(p.payloadLength, room);
            if (want <= 0)
                break;
            filled += static_cast<size_t>(ReadAt(p.position, bytes.data() + filled, want));
        }
        bytes.resize(filled);
        copies->Clear();
        FixFrame(record, bytes);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    record->bodyLength = static_cast<int32_t>(bytes.size());
    record->frameLength = record->bodyLength;
    uint8_t* copy = bytes.empty() ? nullptr : copies->Copy(bytes.data(), static_cast<int>(bytes.size()));
    if (!bytes.empty() && copy == nullptr)
        return LQ_OUT_OF_MEMORY;
    record->frame = copy;
    record->body = copy;
    return 0;
}

int CASFFile::ReadAudioFrame(FrameRecord* record, const std::vector<ASFPayloadInfo>& payloads, FrameCopyList* copies,
                             bool readData, bool addHeader)
{
    const bool adts = addHeader;
    const int payload = record->frameLength;
    if (!readData) {
        // The index keeps the length of the frame as it is read back.
        if (adts) {
            record->frameLength += 7;
            record->bodyLength += 7;
        }
        return 0;
    }
    CLQAutoMutexLock guard(m_lock);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(std::max(payload, 0)) + (adts ? 7 : 0));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    const size_t header = adts ? 7 : 0;
    size_t got = 0;
    for (const ASFPayloadInfo& p : payloads) {
        const int64_t want = std::min<int64_t>(p.payloadLength, static_cast<int64_t>(bytes.size() - header - got));
        if (want <= 0)
            break;
        got += static_cast<size_t>(ReadAt(p.position, bytes.data() + header + got, want));
    }
    if (adts) {
        if (WriteAdtsHeader(m_header.audioPrivate.data(), static_cast<int>(m_header.audioPrivate.size()),
                            static_cast<int>(got), m_adts) != 0)
            return LQ_OUT_OF_MEMORY;
        std::memcpy(bytes.data(), m_adts, 7);
    }
    bytes.resize(got + header);
    copies->Clear();
    uint8_t* copy = bytes.empty() ? nullptr : copies->Copy(bytes.data(), static_cast<int>(bytes.size()));
    if (!bytes.empty() && copy == nullptr)
        return LQ_OUT_OF_MEMORY;
    record->frame = copy;
    record->body = copy;
    record->frameLength = static_cast<int32_t>(bytes.size());
    record->bodyLength = record->frameLength;
    return 0;
}

int CASFFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (entry == nullptr || frame == nullptr)
        return LQ_BAD_PARAMETER;
    LQIndexEntry stored{};
    const int r = m_index.GetEntry(entry->indexNumber, &stored, frame, nullptr);
    if (r != 0)
        return r;
    CLQAutoMutexLock guard(m_lock);
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        const auto it = m_keyOfSequence.find(frame->sequence);
        if (it == m_keyOfSequence.end())
            return LQ_BAD_PARAMETER;
        // The stored length may include a header the fixer put in front: the
        // frame is assembled afresh from its payloads.
        const auto payloads = m_payloads.find(it->second);
        int64_t total = 0;
        if (payloads != m_payloads.end())
            for (const ASFPayloadInfo& p : payloads->second)
                total += p.payloadLength;
        frame->frameLength = static_cast<int32_t>(std::min<int64_t>(total, kMaxVideoFrame));
        frame->bodyLength = frame->frameLength;
        const int assembled = AssembleVideoFrame(it->second, frame, &m_readCopies, true);
        if (assembled != 0)
            return assembled;
        if (m_embedded == STREAM_TYPE_HIKPS && m_hikPs) {
            // The frame found inside replaces the record; its number stays.
            const int32_t sequence = frame->sequence;
            m_byIndexSeen = false;
            m_hikPs->ParseFrame(&stored, frame, this);
            if (m_byIndexSeen)
                *frame = m_byIndexFrame;
            frame->sequence = sequence;
            return 0;
        }
        return UnpackEmbedded(frame, &m_readCopies) ? 0 : LQ_OUT_OF_MEMORY;
    }
    if (frame->frameType == FRAME_TYPE_AUDIO) {
        const bool addHeader = frame->encodeType == Media::Audio::kAac && AudioHasAdts() &&
                               m_audioOwnHeader.count(frame->sequence) == 0;
        if (addHeader) {
            frame->frameLength -= 7;
            frame->bodyLength -= 7;
        }
        const auto several = m_audioPayloads.find(frame->sequence);
        if (several != m_audioPayloads.end())
            return ReadAudioFrame(frame, several->second, &m_readCopies, true, addHeader);
        ASFPayloadInfo one{};
        one.position = stored.frameFilePos;
        one.payloadLength = static_cast<uint32_t>(std::max(frame->frameLength, 0));
        return ReadAudioFrame(frame, {one}, &m_readCopies, true, addHeader);
    }
    return 0;
}

int CASFFile::GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    return m_index.GetEntry(number, entry, frame, ext);
}

}  // namespace Lindqual
}  // namespace Tavemo
