#include "StreamAnalzyer/MPEG-2/CTsChnStream.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "LQErrorCode.h"
#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "StreamAnalzyer/MPEG-2/SplitPictureTimes.h"
#include "MediaVocabulary.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"
#include "codec/NalUnitTypes.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kPacketSize = 188;
constexpr int64_t kPayloadReserve = 512000;
constexpr int32_t kChannelStreamType = STREAM_TYPE_TS;
// Bytes of a PES payload the frame-start test reads: a whole packet's.
constexpr int kStartProbeBytes = 184;

// Video encode types a channel has an elementary-stream parser for.
bool HasChannelParser(int encodeType)
{
    return encodeType == ES_ENCODE_MPEG4 || encodeType == ES_ENCODE_H264 || encodeType == ES_ENCODE_H265 ||
           encodeType == ES_ENCODE_MPEG2;
}

// Whether a packet's payload fills it: no adaptation field, or one that holds
// only what its flags call for (a PCR, an OPCR, a splice countdown). A muxer
// that ends its PES with stuffing puts the stuffing there; a field that
// carries a clock alone is no sign of a PES's end. A field with private data
// or an extension is taken for stuffing, as any field was before.
bool PayloadFillsPacket(const uint8_t* packet, int length)
{
    const int control = (packet[3] >> 4) & 3;
    if (control == 1)
        return true;
    if (control != 3 || length < 6 || packet[4] == 0)
        return false;
    const uint8_t flags = packet[5];
    if ((flags & 0x03) != 0)
        return false;
    const int needed = 1 + ((flags & 0x10) ? 6 : 0) + ((flags & 0x08) ? 6 : 0) + ((flags & 0x04) ? 1 : 0);
    return packet[4] == needed;
}

// H.264 (`h265` false) and H.265: the payload holds only units that open an
// access unit before its slices (a delimiter, SEI, parameter sets, fillers),
// from its start. A delimiter carries one byte (two in H.265) after its
// header: one that runs on (damage spoiled the start code after it) hides a
// picture.
bool OnlyOpeningUnits(bool h265, const uint8_t* data, size_t length)
{
    const size_t header = h265 ? 2 : 1;
    size_t at = Utils::FindStartCode(data, length, 0, header);
    if (at > 1 || at >= length) {
        return false;
    }
    while (at < length) {
        const size_t next = Utils::FindStartCode(data, length, at + 3, header);
        const uint8_t h = data[at + 3];
        bool opening = false;
        bool delimiter = false;
        if (h265) {
            using namespace Codec::H265Nal;
            const int type = TypeOf(h);
            delimiter = type == kAccessUnitDelimiter;
            opening = (type >= kVps && type <= kSuffixSei) && (h & 0x80) == 0;
        } else {
            using namespace Codec::H264Nal;
            const int type = TypeOf(h);
            delimiter = type == kAccessUnitDelimiter;
            opening = (type >= kSei && type <= kSpsExtension) && (h & 0x80) == 0;
        }
        if (!opening) {
            return false;
        }
        if (delimiter) {
            // Its end: the zeros before the next code belong to that code
            // (or trail the unit).
            size_t end = next;
            while (end > at + 3 && data[end - 1] == 0) {
                --end;
            }
            if (end - (at + 3) > header + 1) {
                return false;
            }
        }
        at = next;
    }
    return true;
}

}  // namespace

CTsChnStream::CTsChnStream(int programNumber, int pid, int streamIndex)
    : m_pid(pid), m_streamIndex(streamIndex), m_programNumber(programNumber)
{
    // The block starts without a zero fill: a frame only reads the bytes
    // appended to it, and the blocks it is swapped for later are not filled
    // either. Without it the payload grows when the first bytes come.
    m_payload.SwapBlock(std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kPayloadReserve]), kPayloadReserve);
}

CTsChnStream::~CTsChnStream() = default;

void CTsChnStream::EnsureParser()
{
    if (m_frameType == FRAME_TYPE_VIDEO && !m_parser && HasChannelParser(m_encodeType)) {
        m_parser = CreateESParserForType(m_encodeType);
    }
}

void CTsChnStream::Setup(int frameType, int encodeType, IFrameCallBack* sink)
{
    m_sink = sink;
    m_frameType = frameType;
    m_encodeType = encodeType;
    EnsureParser();
}

void CTsChnStream::ClearFrame()
{
    m_payload.Clear();
    m_fieldBits = 0;
    m_cut = false;
    m_brokenPes = false;
    m_holeInside = false;
    m_probeFrom = -1;
    m_carriedTicks = 0;
    m_overSize = false;
    m_pictureClosed = false;
    m_openingPes = false;
}

void CTsChnStream::NoteLoss(bool join, bool sure)
{
    m_lossClock.Lost(join);
    if (join && sure) {
        m_lossClock.ConfirmJoin();
    }
    // Sound timed by its arrival starts its line again after the break.
    m_soundArrival.Lost();
    // A join starts a new recording whose PES carry their own times; only a
    // real loss leaves the pictures before the next stamp without a known place.
    if (!join)
        m_lossSinceStamp = true;
    // The picture being gathered goes on after the stretch with bytes of
    // whatever followed it: it is no longer the picture it began as. One
    // whose PES had ended before the stretch is whole: the bytes after the
    // stretch up to the next PES are the rest of one begun in it, and are
    // passed over.
    if (m_frameType == FRAME_TYPE_VIDEO && m_started && m_payload.Size() > 0 && !join) {
        if (PictureEnded()) {
            m_pictureClosed = true;
            m_skippingPes = true;
        } else {
            m_holeInside = true;
        }
    }
    if (m_frameType == FRAME_TYPE_AUDIO && m_started && m_payload.Size() > 0) {
        m_skippingPes = true;
        m_brokenPes = true;
    }
    m_headless.clear();
    m_gatherHeadless = m_frameType == FRAME_TYPE_AUDIO && m_skippingPes;
    m_carry.clear();
}

void CTsChnStream::Update(int frameType, int encodeType, const Mpeg2DateTime& date)
{
    if (frameType != m_frameType) {
        MPEG2_WARN("[%s:%d] tid:%d, Video FrameType %d changed to %d\n", m_frameType, frameType);
        ClearFrame();
        m_parser.reset();
        if (frameType != FRAME_TYPE_VIDEO && frameType != FRAME_TYPE_AUDIO) {
            return;
        }
        m_frameType = frameType;
        m_encodeType = encodeType;
    } else if (frameType == FRAME_TYPE_VIDEO && encodeType != m_encodeType) {
        MPEG2_WARN("[%s:%d] tid:%d, Video EncodeType %d changed to %d\n", m_encodeType, encodeType);
        // The picture being gathered is the last of the codec before: it
        // is whole, since the map that changes the codec comes between
        // pictures.
        if (m_payload.Size() > 0 && m_parser) {
            Emit(m_ptsRate, FullPts(m_current), date);
        }
        ClearFrame();
        m_parser.reset();
        m_encodeType = encodeType;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        m_encodeType = encodeType;
    }
    EnsureParser();
}

int CTsChnStream::Append(const uint8_t* data, int length)
{
    if (length <= 0) {
        return LQ_SUCCESS;
    }
    if (m_frameType == FRAME_TYPE_VIDEO && !m_parser) {
        // No parser reads this video: gathering it would only hold memory.
        return LQ_SUCCESS;
    }
    if (m_overSize) {
        return LQ_SUCCESS;
    }
    if (m_payload.Size() + length > kMpeg2MaxPictureBytes) {
        MPEG2_WARN("[%s:%d] tid:%d, PID %d: frame above %d bytes without an end, %d bytes dropped.\n", m_pid,
                   kMpeg2MaxPictureBytes, static_cast<int>(m_payload.Size()));
        ClearFrame();
        if (m_frameType == FRAME_TYPE_VIDEO) {
            // The picture is lost, and counted so; the rest of its bytes are
            // passed over up to the next picture rather than taken for one.
            m_overSize = true;
            MarkLost(1);
            return LQ_SUCCESS;
        }
    }
    // Most packets fit the block as it is; only the others make it grow.
    if (m_payload.TryAppend(data, length) == LQ_SUCCESS) {
        return LQ_SUCCESS;
    }
    return m_payload.Append(data, length, false) == LQ_SUCCESS ? LQ_SUCCESS : LQ_OUT_OF_MEMORY;
}

int CTsChnStream::InputFilePacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date,
                                  int64_t first, int64_t last)
{
    m_emitted = false;
    const int result = InputPacket(pid, packet, length, date);
    if (result == LQ_BAD_PARAMETER) {
        return result;
    }
    if (m_emitted) {
        m_positions.clear();
    }
    try {
        if (!m_positions.empty() && m_positions.back().last + 1 == first) {
            m_positions.back().last = last;
        } else {
            m_positions.push_back(FileRange{first, last});
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return result;
}

int CTsChnStream::InputPacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    if (packet == nullptr || length != kPacketSize || pid != m_pid) {
        return LQ_BAD_PARAMETER;
    }
    return TakePacket(packet, length, date);
}

int CTsChnStream::InputCutPacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    if (packet == nullptr || length < 4 || length >= kPacketSize || pid != m_pid) {
        return LQ_BAD_PARAMETER;
    }
    return TakePacket(packet, length, date);
}

int CTsChnStream::TakePacket(const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    if (m_pesStarts != nullptr) {
        m_pesStartsAtLast = *m_pesStarts;
    }
    // Most packets are all payload and go on with a PES begun before.
    if (length == kPacketSize && (packet[1] & 0x40) == 0 && ((packet[3] >> 4) & 3) == 1 && m_started &&
        !m_skippingPes) {
        if (IsPadding(packet + 4, kPacketSize - 4)) {
            return LQ_SUCCESS;
        }
        m_lastPacketFull = true;
        return TakePesBytes(packet + 4, kPacketSize - 4, false, date);
    }
    return TakeAnyPacket(packet, length, date);
}

int CTsChnStream::TakePesBytes(const uint8_t* payload, int length, bool cut, const Mpeg2DateTime& date)
{
    if (m_pesLeft > 0) {
        m_pesLeft -= length;
    }
    const int appended = Append(payload, length);
    m_cut = m_cut || cut;
    if (m_probeFrom >= 0) {
        ProbeFrameStart(date);
    }
    return appended;
}

bool CTsChnStream::EndsStuffed() const
{
    return m_pesEndsStuffed > 0 && m_pesEndsFull * kStuffedEndsPerChanceFullEnd < m_pesEndsStuffed;
}

bool CTsChnStream::PesEnded() const
{
    return m_started && !m_skippingPes &&
           (m_pesLeft == 0 || (m_pesLeft < 0 && !m_lastPacketFull && EndsStuffed()));
}

bool CTsChnStream::IsPadding(const uint8_t* payload, int length) const
{
    return length > 0 && PesEnded() &&
           std::all_of(payload, payload + length, [](uint8_t b) { return b == 0; });
}

int CTsChnStream::TakeAnyPacket(const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    const bool cut = length < kPacketSize;
    const int control = (packet[3] >> 4) & 3;
    const bool unitStart = (packet[1] & 0x40) != 0;
    // A packet of zeros after a PES that ended is padding (a recorder's
    // filled end): it cuts nothing and adds nothing.
    if (!unitStart && (control == 1 || (control == 3 && length > 4 && packet[4] < 183))) {
        const int from = control == 1 ? 4 : 5 + packet[4];
        if (from < length && IsPadding(packet + from, length - from)) {
            return LQ_SUCCESS;
        }
    }
    const bool lastPacketFull = m_lastPacketFull;
    // Whether the picture being gathered had all its bytes before this
    // packet, judged before the packet's own fill changes what tells it.
    const bool pictureEnded = unitStart && PictureEnded();
    if (control == 1 || control == 3) {
        m_lastPacketFull = PayloadFillsPacket(packet, length);
    }
    // The payload's place in a whole packet; a cut packet holds only what
    // lies before its end.
    int payloadStart = 0;
    if (control == 1) {
        payloadStart = 4;
    } else if (control == 3 && length > 4 && packet[4] < 183) {
        payloadStart = 5 + packet[4];
    } else if (control == 3 && length <= 4) {
        // Cut before the adaptation field's length: the payload is lost
        // whatever its size.
        payloadStart = kPacketSize;
    }
    if (payloadStart == 0) {
        return LQ_SUCCESS;
    }
    const uint8_t* payload = packet + std::min(payloadStart, length);
    const int payloadLength = std::max(0, length - payloadStart);
    PESHeaderSummary summary{};
    uint8_t mended[kPacketSize];
    if (unitStart && MendPesStart(payload, payloadLength, mended)) {
        payload = mended;
    }
    if (unitStart && CPESParser::GetHeaderSummary(payload, payloadLength, &summary) == LQ_SUCCESS) {
        m_skippingPes = false;
        // How this muxer ends a PES: with stuffing in its last packet, or
        // with a packet all payload.
        if (m_started) {
            ++(lastPacketFull ? m_pesEndsFull : m_pesEndsStuffed);
        }
        m_started = true;
        // A PES before this one whose start was still being judged has
        // shown all it holds.
        m_probeFrom = -1;
        // The payload of this PES within the packet; a header that does not
        // end here leaves nothing of this packet to the frame.
        const int offset = static_cast<int>(std::min<uint32_t>(summary.payloadOffset, payloadLength));
        const uint8_t* pesPayload = payload + offset;
        const int pesPayloadLength = payloadLength - offset;
        // The PES before held only units that open a picture: this one goes
        // on with that picture. Where those units brought its stamp, this
        // PES's own adds nothing to its times nor to the stream's clock.
        bool joinsOpening = m_frameType == FRAME_TYPE_VIDEO && SettleOpeningPes();
        if (joinsOpening && (m_pictureClosed || OpensAccessUnit(pesPayload, pesPayloadLength))) {
            // The picture they opened never came: the stream begins the next
            // one here, or a loss took its slices. One whose stamp came with
            // them is lost: the stream's clock counts it among the frames of
            // a stretch lost after them, else it is counted here.
            m_payload.Truncate(std::min(m_openingFrom, m_payload.Size()));
            if (m_openingTimed && m_lossSinceStamp) {
                m_lossClock.NoUnits();
            } else if (m_openingTimed) {
                MarkLost(1);
            }
            joinsOpening = false;
        }
        const bool openingTimed = joinsOpening && m_openingTimed;
        const bool arrived = m_frameType == FRAME_TYPE_AUDIO && TimeByArrival(&summary);
        // The stamp goes on the program's clock line at once: all the timing
        // of the stream counts on across the wraps of the clock.
        if (summary.hasPts) {
            Mpeg2ClockLine& line = m_clockLine != nullptr ? *m_clockLine : m_ownLine;
            m_stampFar = m_frameType == FRAME_TYPE_AUDIO && !arrived && FarFromProgram(FullPts(summary), line);
            SetFullPts(&summary, line.Unwrap(FullPts(summary)));
        }
        m_new = summary;
        if (openingTimed) {
            // A second stamp of one picture is none.
            m_new = PESHeaderSummary{};
        }
        if (summary.hasPts && m_frameType == FRAME_TYPE_VIDEO && !openingTimed &&
            m_lossClock.ResolveJoin(FullPts(summary) - static_cast<uint64_t>(static_cast<int64_t>(
                                                           summary.ptsMinusDts))) == Mpeg2LossClock::JoinVerdict::kLoss) {
            // What looked like a join was a loss: the picture being gathered
            // lost its end with the stretch.
            m_lossSinceStamp = true;
            if (m_payload.Size() > 0 && !pictureEnded) {
                m_holeInside = true;
            }
        }
        if (m_frameType == FRAME_TYPE_AUDIO && m_payload.Size() > 0) {
            // The next stamp is expected where these frames end.
            const uint8_t* data = m_payload.Data();
            const int64_t size = m_payload.Size();
            const double frameTicks = Mpeg2AudioFrameTicks(data, size, m_encodeType);
            // A loss took bytes of the PES, or it ended before the length
            // its header states.
            const bool whole = !m_brokenPes && !m_cut && m_pesLeft <= 0;
            m_times.Spans(
                static_cast<uint64_t>(std::llround(static_cast<double>(Mpeg2AudioFramesIn(data, size, m_encodeType)) *
                                                   frameTicks)),
                static_cast<uint64_t>(std::llround(frameTicks)), whole);
        }
        if (m_times.DoubtfulFirst() && !m_new.hasPts) {
            // The sound's first stamp lay far from the clock where it
            // arrived, and no stamp after it tells where its frames go: they
            // are left out, counted lost, and the next stamp starts the line.
            m_times.Abandon();
            m_untimed = true;
        }
        if (m_times.Doubtful() && (m_new.pts != 0 || m_new.ptsHigh != 0)) {
            // The frame finished next owns the stamp before this one, far
            // from those believed before it: this one tells whether damage
            // changed it.
            m_times.Judge(&m_current, FullPts(m_new));
        }
        const uint64_t c = FullPts(m_current);
        const uint64_t d = FullPts(m_new);
        if (c < d) {
            // 90000 / (d - c), rounded to the nearest integer.
            m_ptsRate = static_cast<int>((900000u / (d - c) + 5) / 10);
        }
        // An unbounded PES (video) ends where the next one starts; a bounded
        // one says how much of it is still to come.
        m_pesLeft = (summary.totalLength != 0 && summary.payloadLength < summary.totalLength)
                        ? static_cast<int64_t>(summary.payloadLength) - pesPayloadLength
                        : -1;
        m_frameStart = false;
        if (m_frameType == FRAME_TYPE_AUDIO) {
            if (m_payload.Size() > 0) {
                Emit(m_ptsRate, FullPts(m_current), date);
            }
            EmitHeadless(m_new, pesPayload, pesPayloadLength, date);
            TakeNewTimes();
        } else if (m_frameType == FRAME_TYPE_VIDEO) {
            const FrameStartResult start = TestFrameStart(m_parser.get(), m_encodeType, pesPayload, pesPayloadLength,
                                                          H264DelimiterRule::ParameterSet);
            const bool opensOnly = start.start && OpensPictureOnly(pesPayload, pesPayloadLength);
            if (joinsOpening) {
                JoinOpening(start, opensOnly, openingTimed);
            } else if (start.start) {
                StartFrame(start, pesPayload, pesPayloadLength, m_payload.Size(), date, opensOnly);
            } else if (m_pictureClosed) {
                // The rest of a picture begun in the lost stretch: the
                // picture before it ended whole, and goes on as it is.
                Emit(m_ptsRate, FullPts(m_current), date);
                TakeNewTimes();
                m_holeInside = true;
            }
        }
        // The stream's clock tells how many frames a loss before this header
        // took with it. After a loss that took all of the stream before it,
        // the program's start and the length of the frames of this PES tell.
        const Mpeg2ClockLine& line = m_clockLine != nullptr ? *m_clockLine : m_ownLine;
        if (line.Started()) {
            m_lossClock.ProgramBegan(line.First());
        }
        if (m_frameType == FRAME_TYPE_AUDIO) {
            m_lossClock.StateFrameTicks(Mpeg2AudioFrameTicks(pesPayload, pesPayloadLength, m_encodeType));
        }
        // A PES that only opens a picture whose stamp is still to come
        // holds no frame of its own, nor does one that goes on with a picture
        // whose stamp came before it.
        const bool ownsFrame = !openingTimed && !(m_openingPes && !m_openingTimed);
        // A time taken from the arrival clock tells the stream's clock no gap.
        const int64_t lost =
            ownsFrame ? m_lossClock.Header(summary.hasPts && !arrived,
                                           FullPts(summary) - static_cast<uint64_t>(static_cast<int64_t>(
                                                                  summary.ptsMinusDts)))
                      : 0;
        m_currentArrived = arrived;
        if (lost > 0) {
            MarkLost(lost);
        }
        if (!m_carry.empty()) {
            // The frame the PES before left unfinished begins this payload.
            if (m_payload.Size() == 0 && Append(m_carry.data(), static_cast<int>(m_carry.size())) == LQ_SUCCESS) {
                m_carriedTicks = m_carryTicks;
            }
            m_carry.clear();
        }
        const int64_t before = m_payload.Size();
        const int appended = Append(pesPayload, pesPayloadLength);
        // A muxer that fills the last packet of each PES puts its stuffing
        // in the first one, which may then hold too little of the payload
        // to judge: the next packets of the PES are read for it.
        if (m_frameType == FRAME_TYPE_VIDEO && !m_frameStart && m_parser && appended == LQ_SUCCESS &&
            pesPayloadLength < kStartProbeBytes && m_payload.Size() == before + pesPayloadLength) {
            m_probeFrom = before;
        } else if (m_frameType == FRAME_TYPE_VIDEO && !m_frameStart && before > 0) {
            m_pesInsidePicture = true;
        }
        // The PES begun here lost its end, and so did the frame it is in.
        m_cut = m_cut || cut;
        return appended;
    }
    if (unitStart && m_started && !cut) {
        // A PES whose header cannot be read even so: its bytes would only
        // spoil the frame before it. It is passed over up to the next PES
        // and marked lost.
        m_skippingPes = true;
        m_gatherHeadless = false;
        m_headless.clear();
        m_carry.clear();
        m_lossClock.Lost();
        m_lossSinceStamp = true;
        return LQ_SUCCESS;
    }
    if (m_skippingPes) {
        bool kept = false;
        if (m_gatherHeadless && !cut && m_headless.size() + static_cast<size_t>(payloadLength) <= kMaxHeadlessBytes) {
            try {
                m_headless.insert(m_headless.end(), payload, payload + payloadLength);
                kept = true;
            } catch (const std::bad_alloc&) {
                kept = false;
            }
        }
        if (!kept) {
            m_gatherHeadless = false;
            m_headless.clear();
        }
        return LQ_SUCCESS;
    }
    if (!m_started || (unitStart && cut)) {
        // A cut packet whose PES header cannot be read starts a PES of which
        // nothing is known: none of it joins the frame before.
        return LQ_SUCCESS;
    }
    return TakePesBytes(payload, payloadLength, cut, date);
}

bool CTsChnStream::FarFromProgram(uint64_t pts, const Mpeg2ClockLine& line) const
{
    // A muxer sends a PES somewhat ahead of its time; further than this from
    // the clock at its arrival, and from the stamps of the program's other
    // streams, a stamp needs the one after it to be believed.
    constexpr int64_t kFar = 90000;
    uint64_t clock = 0;
    if (m_arrival == nullptr || !m_arrival->Now(&clock)) {
        return false;
    }
    const int64_t fromClock = Mpeg2ClockDifference(pts, clock);
    if (fromClock <= kFar && fromClock >= -kFar) {
        return false;
    }
    if (!line.Started()) {
        return true;
    }
    const int64_t fromLine = Mpeg2ClockDifference(pts, line.Last());
    return fromLine > kFar || fromLine < -kFar;
}

bool CTsChnStream::TimeByArrival(PESHeaderSummary* summary)
{
    uint64_t clock = 0;
    bool exact = false;
    if (summary->hasPts) {
        m_soundStamped = true;
        return false;
    }
    if (m_soundStamped || m_arrival == nullptr || !m_arrival->Now(&clock, &exact)) {
        return false;
    }
    const bool before = m_currentArrived && m_payload.Size() > 0;
    if (before) {
        // The sound of the PES before ends where this one begins.
        m_soundArrival.Spans(m_payload.Data(), m_payload.Size(), m_encodeType);
    }
    int64_t move = 0;
    SetFullPts(summary, m_soundArrival.Time(clock, exact, &move));
    if (before && move != 0 && (move > 0 || static_cast<uint64_t>(-move) < FullPts(m_current))) {
        // The PES before, still to go out, was timed by the clock before its
        // rate was known.
        SetFullPts(&m_current, static_cast<uint64_t>(static_cast<int64_t>(FullPts(m_current)) + move));
    }
    summary->hasPts = true;
    summary->hasDts = false;
    summary->ptsMinusDts = 0;
    return true;
}

bool CTsChnStream::MendPesStart(const uint8_t* payload, int length, uint8_t* mended) const
{
    constexpr int kFixedHeader = 9;
    const uint32_t expected = m_current.startCode != 0 ? m_current.startCode : m_new.startCode;
    if (expected == 0 || length < kFixedHeader || length > kPacketSize) {
        return false;
    }
    int wrong = 0;
    for (int k = 0; k < 4; ++k) {
        wrong += payload[k] != static_cast<uint8_t>(expected >> (24 - 8 * k)) ? 1 : 0;
    }
    // One damaged byte of the start code; the rest of the header must hold
    // up: the MPEG-2 marker bits and a header that ends inside the packet.
    if (wrong != 1 || (payload[6] & 0xC0) != 0x80 || kFixedHeader + payload[8] > length) {
        return false;
    }
    std::copy(payload, payload + length, mended);
    for (int k = 0; k < 4; ++k) {
        mended[k] = static_cast<uint8_t>(expected >> (24 - 8 * k));
    }
    return true;
}

void CTsChnStream::EmitHeadless(const PESHeaderSummary& next, const uint8_t* payload, int length,
                                const Mpeg2DateTime& date)
{
    std::vector<uint8_t> bytes;
    bytes.swap(m_headless);
    const bool gather = m_gatherHeadless;
    m_gatherHeadless = false;
    if (!gather || bytes.empty() || !next.hasPts) {
        return;
    }
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t from = Mpeg2WholeAudioTail(bytes.data(), size, m_encodeType, payload, length);
    const double ticks = Mpeg2AudioFrameTicks(payload, length, m_encodeType);
    int64_t frames = 0;
    Mpeg2WholeAudioFrames(bytes.data() + from, size - from, m_encodeType, &frames);
    const uint64_t nextTicks = FullPts(next);
    const auto before = static_cast<uint64_t>(std::llround(static_cast<double>(frames) * ticks));
    if (frames <= 0 || ticks <= 0 || before > nextTicks) {
        return;
    }
    m_payload.Clear();
    if (Append(bytes.data() + from, static_cast<int>(size - from)) != LQ_SUCCESS) {
        ClearFrame();
        return;
    }
    const PESHeaderSummary current = m_current;
    m_current = next;
    SetFullPts(&m_current, nextTicks - before);
    m_brokenPes = false;
    m_untimed = false;
    FrameRecord r = PayloadFrame(FullPts(m_current), date);
    if (FillAudio(&r)) {
        m_lossClock.MoreUnits(frames);
        DeliverAudio(&r);
    }
    ClearFrame();
    m_current = current;
}

int CTsChnStream::AudioTail(const FrameRecord& r) const
{
    const int code = r.encodeType;
    if (code != Media::Audio::kMpegAudio && code != Media::Audio::kAac && code != Media::Audio::kAc3 &&
        code != Media::Audio::kEac3) {
        return 0;
    }
    const int64_t size = r.bodyLength;
    // A payload that begins inside a frame (the first of a capture, the
    // first after a loss) has its frames from the first header on whose
    // frames follow one another up to the end or to another header.
    constexpr int64_t kLeadReach = 8192;
    for (int64_t lead = 0; lead < std::min(size, kLeadReach); ++lead) {
        const uint8_t first = r.body[lead];
        if (first != 0xFF && first != 0x0B) {
            continue;
        }
        const int64_t end = lead + Mpeg2WholeAudioFrames(r.body + lead, size - lead, code);
        if (end == lead) {
            continue;
        }
        if (end == size || std::all_of(r.body + end, r.body + size, [](uint8_t b) { return b == 0; })) {
            return 0;
        }
        // The bytes after the whole frames begin the next one: its header
        // is there, or as much of it as the PES holds.
        const uint8_t* t = r.body + end;
        const bool startsFrame =
            (code == Media::Audio::kAc3 || code == Media::Audio::kEac3)
                ? (t[0] == 0x0B && (size - end < 2 || t[1] == 0x77))
                : (t[0] == 0xFF && (size - end < 2 || (t[1] & 0xE0) == 0xE0));
        if (startsFrame || lead == 0) {
            return startsFrame && size - end < kLeadReach ? static_cast<int>(size - end) : 0;
        }
    }
    return 0;
}

void CTsChnStream::HoldAudioTail(FrameRecord* r)
{
    m_carry.clear();
    const int tail = m_brokenPes || m_cut ? 0 : AudioTail(*r);
    if (tail <= 0) {
        return;
    }
    try {
        m_carry.assign(r->body + r->bodyLength - tail, r->body + r->bodyLength);
    } catch (const std::bad_alloc&) {
        // The frame is lost with its start: the stream's clock counts it.
        m_carry.clear();
    }
    // The frame's own header tells its length in time where the PES holds
    // it, else the frames before it do.
    const uint8_t* start = r->body + r->bodyLength - tail;
    double ticks = Mpeg2AudioFrameTicks(start, tail, r->encodeType);
    if (ticks <= 0) {
        ticks = Mpeg2AudioFrameTicks(r->body, r->bodyLength - tail, r->encodeType);
    }
    if (ticks > 0) {
        m_carryTicks = ticks;
    }
    r->frameLength -= tail;
    r->bodyLength -= tail;
}

void CTsChnStream::MarkLost(int64_t count)
{
    FrameRecord mark{};
    mark.lostFrames = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, 1), INT32_MAX));
    mark.macurchannel = static_cast<uint8_t>(m_streamIndex);
    mark.frameType = m_frameType;
    mark.encodeType = m_encodeType;
    mark.streamType = kChannelStreamType;
    mark.programnumber = static_cast<uint16_t>(m_programNumber);
    mark.subType = -1;
    mark.validity = FRAME_LOST_MARK;
    if (m_sink != nullptr) {
        m_sink->OnFrame(&mark, nullptr);
    }
}

void CTsChnStream::ProbeFrameStart(const Mpeg2DateTime& date)
{
    const int64_t from = m_probeFrom;
    const int64_t held = m_payload.Size() - from;
    if (from < 0 || held <= 0) {
        m_probeFrom = -1;
        return;
    }
    const int probe = static_cast<int>(std::min<int64_t>(held, kStartProbeBytes));
    const uint8_t* data = m_payload.Data() + from;
    const FrameStartResult start =
        TestFrameStart(m_parser.get(), m_encodeType, data, probe, H264DelimiterRule::ParameterSet);
    if (start.start) {
        m_probeFrom = -1;
        StartFrame(start, data, probe, from, date);
    } else if (held >= kStartProbeBytes) {
        m_probeFrom = -1;
        m_pesInsidePicture = m_pesInsidePicture || from > 0;
    }
}

void CTsChnStream::StartFrame(const FrameStartResult& start, const uint8_t* probe, int probeLength, int64_t at,
                              const Mpeg2DateTime& date, bool opensOnly)
{
    m_frameStart = true;
    m_overSize = false;
    m_parameterSets = start.parameterSets;
    const uint64_t c = FullPts(m_current);
    const uint64_t d = FullPts(m_new);
    bool emit = at > 0;
    if (m_encodeType == ES_ENCODE_MPEG2) {
        // The PES packets of one picture may each repeat its PTS. A PES
        // without one begins a picture when its payload opens with the
        // picture's headers rather than with its slices.
        if (m_new.hasPts) {
            emit = emit && c != d;
        } else {
            const Mpeg2PictureTimer::Head head = Mpeg2PictureTimer::ReadHead(probe, probeLength);
            emit = emit && (head.found || head.gop || head.rateCode != 0);
        }
    }
    if (at == 0) {
        // Nothing comes before this frame: a loss before it took none of it.
        m_holeInside = false;
    } else if (!emit) {
        m_pesInsidePicture = true;
    }
    if (emit) {
        // The bytes from `at` on belong to the frame that starts now.
        const int64_t size = m_payload.Size();
        std::vector<uint8_t> next;
        m_next = probe;
        m_nextLength = probeLength;
        if (at < size) {
            try {
                next.assign(m_payload.Data() + at, m_payload.Data() + size);
            } catch (const std::bad_alloc&) {
                next.clear();
            }
            m_payload.Truncate(at);
            m_next = next.data();
            m_nextLength = static_cast<int>(std::min<size_t>(next.size(), static_cast<size_t>(probeLength)));
        }
        Emit(m_ptsRate, FullPts(m_current), date);
        m_next = nullptr;
        m_nextLength = 0;
        if (!next.empty()) {
            Append(next.data(), static_cast<int>(next.size()));
        }
    }
    if (opensOnly) {
        // Its payload follows what the buffer holds now.
        m_openingPes = true;
        m_openingFrom = m_payload.Size();
        m_openingTimed = m_new.hasPts;
        if (!m_new.hasPts) {
            // The picture's times come with the PES of its slices.
            m_openingHeader = m_new;
            m_new = PESHeaderSummary{};
            return;
        }
    }
    // A PES without a PTS that goes on with the picture before leaves that
    // picture its own times.
    if (emit || m_encodeType != ES_ENCODE_MPEG2 || m_new.hasPts) {
        TakeNewTimes();
    } else {
        m_new = PESHeaderSummary{};
    }
}

bool CTsChnStream::OpensPictureOnly(const uint8_t* payload, int length) const
{
    return (m_encodeType == ES_ENCODE_H264 || m_encodeType == ES_ENCODE_H265) && m_parser && length > 0 &&
           OnlyOpeningUnits(m_encodeType == ES_ENCODE_H265, payload, static_cast<size_t>(length));
}

bool CTsChnStream::OpensAccessUnit(const uint8_t* payload, int length) const
{
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t at = Utils::FindStartCode(payload, n, 0, 1);
    if (at >= n) {
        return false;
    }
    const uint8_t header = payload[at + 3];
    return m_encodeType == ES_ENCODE_H264 ? Codec::H264Nal::TypeOf(header) == Codec::H264Nal::kAccessUnitDelimiter
                                          : Codec::H265Nal::TypeOf(header) == Codec::H265Nal::kAccessUnitDelimiter;
}

bool CTsChnStream::SettleOpeningPes()
{
    if (!m_openingPes) {
        return false;
    }
    m_openingPes = false;
    const int64_t size = m_payload.Size();
    const int64_t from = std::min(m_openingFrom, size);
    if (!m_parser || !m_parser->IsValidFrame(m_payload.Data() + from, static_cast<uint32_t>(size - from))) {
        return true;
    }
    // Its slices followed in its later packets: it began a picture of its
    // own, which takes its times as any PES does.
    if (!m_openingTimed) {
        m_new = m_openingHeader;
        TakeNewTimes();
        m_lossClock.Header(false, 0);
    }
    return false;
}

void CTsChnStream::JoinOpening(const FrameStartResult& start, bool opensOnly, bool openingTimed)
{
    // No frame starts here: the bytes join those that opened the picture.
    m_frameStart = true;
    m_parameterSets = m_parameterSets || start.parameterSets;
    const bool timed = openingTimed || m_new.hasPts;
    if (openingTimed) {
        // The picture's stamp came with the units that opened it.
    } else if (opensOnly && !m_new.hasPts) {
        // Still no slice and no stamp: the next PES brings them.
        m_new = PESHeaderSummary{};
    } else {
        TakeNewTimes();
    }
    m_openingPes = opensOnly;
    m_openingTimed = timed;
}

void CTsChnStream::TakeNewTimes()
{
    if (m_times.Doubtful() && !m_new.hasPts) {
        // No stamp after the far one judges it, and its frame went out at
        // it: the clock moved there (a muxer that stamps only key pictures
        // stamps nothing between), and the frames after it follow it.
        m_times.Judge(&m_current, FullPts(m_current));
    }
    m_current = m_new;
    m_new = PESHeaderSummary{};
    // MPEG-2 pictures without a PTS are placed by their temporal_reference;
    // other frames without one follow the frame before, or are dropped.
    const bool video = m_frameType == FRAME_TYPE_VIDEO;
    const bool mpeg2Video = m_encodeType == ES_ENCODE_MPEG2 && video;
    if (m_current.hasPts) {
        m_lossSinceStamp = false;
    }
    const double frameTicks = video && !m_lossSinceStamp ? m_frameTicks : 0;
    if (m_current.hasPts && m_stampFar) {
        m_times.DoubtFirstStamp();
    }
    m_stampFar = false;
    m_untimed = !m_times.Open(&m_current, !mpeg2Video, frameTicks);
    m_currentPlaced = m_times.Placed();
}

bool CTsChnStream::DropUntimed()
{
    if (!m_untimed || m_payload.Size() <= 0) {
        return false;
    }
    // Pictures before the first key picture are passed over anyway. An
    // audio PES loses every codec frame it holds; the stream's clock counts
    // them among those handed on, so that a loss around them does not count
    // them again.
    if (m_frameType == FRAME_TYPE_AUDIO) {
        m_lossClock.AudioPes(m_payload.Data(), m_payload.Size(), m_encodeType);
        MarkLost(Mpeg2AudioFramesIn(m_payload.Data(), m_payload.Size(), m_encodeType));
    } else if (m_frameType != FRAME_TYPE_VIDEO || m_keyFrameSeen) {
        MarkLost(1);
    }
    ClearFrame();
    return true;
}

bool CTsChnStream::FillAudio(FrameRecord* r)
{
    // The track's place among the program's audio streams: tracks are kept
    // apart, never joined into one.
    r->macurchannel = static_cast<uint8_t>(m_streamIndex);
    r->channels = 1;
    r->bitspersample = 16;
    r->samplespersec = 16000;
    r->bitspersec = 16000;
    const uint8_t* data = m_payload.Data();
    const int size = static_cast<int>(m_payload.Size());
    // The stream type of MPEG audio (0x03, 0x04) and AAC (0x0F) is often
    // wrong: the payload's sync word and layer decide, as a player does.
    // ADTS has layer 00, MPEG audio layers I-III have 01..11.
    int code = m_encodeType;
    if ((code == Media::Audio::kMpegAudio || code == Media::Audio::kAac) && size >= 4 && Codec::IsMpegAudioSync(data)) {
        if (Codec::IsAdtsSync(data)) {
            code = Media::Audio::kAac;
        } else if (Codec::MpegAudioLayerAt(data) != Codec::kMpegAudioLayerReserved) {
            code = Media::Audio::kMpegAudio;
        }
    }
    code = m_rawAac.CodeOf(code, data, size);
    r->encodeType = code;
    // A payload of stuffing alone, or a broken one without a whole frame,
    // holds no frame at all.
    const int end = static_cast<int>(Mpeg2KeptAudioBytes(data, size, code, m_brokenPes));
    if (end < size) {
        if (end == 0) {
            return false;
        }
        r->frameLength = end;
        r->bodyLength = end;
    }
    if (Media::IsG711(code)) {
        r->samplespersec = 8000;
    } else if (code == Media::Audio::kAac && size >= 4) {
        r->channels = static_cast<int32_t>(Codec::AdtsChannelConfigAt(data));
        const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(data));
        if (rate != 0) {
            r->samplespersec = static_cast<int32_t>(rate);
        }
    } else if (code == Media::Audio::kMpegAudio) {
        AudioFrameInfo found{};
        ParseMpegAudioFrame(data, static_cast<uint32_t>(size), &found);
        if (found.sampleRate > 0) {
            m_audioInfo = found;
        }
        if (m_audioInfo.sampleRate > 0) {
            r->samplespersec = m_audioInfo.sampleRate;
            r->bitspersec = m_audioInfo.bitRate;
            r->bitspersample = m_audioInfo.bitsPerSample;
            r->channels = m_audioInfo.channels;
        }
    }
    return true;
}

void CTsChnStream::StampMpeg2Picture(FrameRecord* r)
{
    uint64_t pts = 0;
    uint64_t dts = 0;
    if (!m_mpegTimer.Place(m_payload.Data(), static_cast<int>(m_payload.Size()), m_current.hasPts, FullPts(m_current),
                           m_current.ptsMinusDts, &pts, &dts)) {
        return;
    }
    // A picture without a stamp is decoded one frame after the picture
    // before: the stream's own decoding time only where it is counted on
    // from one a PES stated; else the conversion's decoding time line
    // derives it.
    m_mpegDecodingStated = m_current.hasPts ? m_current.hasDts : m_mpegDecodingStated;
    r->timestamp = static_cast<int32_t>(pts / 90);
    const uint64_t offset = pts > dts && m_mpegDecodingStated ? std::min<uint64_t>(pts - dts, INT32_MAX) : 0;
    r->compositionOffset = Mpeg2CompositionOffsetMs(pts, static_cast<int32_t>(offset));
}

bool CTsChnStream::StampReorderedPicture(FrameRecord* r)
{
    // Every picture goes through the timer, those with a stamp of their own
    // too: they are the references the others are counted from.
    const bool timed = !m_currentPlaced;
    const uint64_t ownPts = FullPts(m_current);
    uint64_t pts = 0;
    uint64_t dts = 0;
    bool placed = false;
    bool reordered = false;
    if (m_encodeType == ES_ENCODE_MPEG4) {
        placed = m_vopTimer.Place(r->body, r->bodyLength, timed, ownPts, m_current.ptsMinusDts, &pts, &dts,
                                  std::llround(m_frameTicks));
        reordered = m_vopTimer.Reordered();
    } else if (m_encodeType == ES_ENCODE_H264 || m_encodeType == ES_ENCODE_H265) {
        PocPictureTimer::Picture picture;
        if (ReadPictureOrder(*r, &picture)) {
            picture.timed = timed;
            picture.pts = ownPts;
            picture.dts = PesDts(ownPts, m_current.ptsMinusDts);
            picture.dtsStated = m_current.hasDts;
            placed = m_pocTimer->Place(picture, &pts, &dts);
            reordered = m_pocTimer->Reordered();
        }
    }
    // A picture with a stamp keeps the times the stream's time line gave
    // it; without reordering, one frame after the picture before is where
    // the picture is shown. In a stream that reorders, a picture without a
    // stamp whose place cannot be read has none: it is lost.
    if (timed || !reordered) {
        return true;
    }
    if (!placed) {
        return false;
    }
    r->timestamp = static_cast<int32_t>(pts / 90);
    const uint64_t offset = pts > dts ? std::min<uint64_t>(pts - dts, INT32_MAX) : 0;
    r->compositionOffset = Mpeg2CompositionOffsetMs(pts, static_cast<int32_t>(offset));
    return true;
}

bool CTsChnStream::ReadPictureOrder(const FrameRecord& r, PocPictureTimer::Picture* picture)
{
    if (!m_pocTimer || m_pocEncodeType != m_encodeType) {
        // H.264 counts fields: two per frame.
        const bool h265 = m_encodeType == ES_ENCODE_H265;
        m_pocTimer.reset(new (std::nothrow) PocPictureTimer(h265 ? 1 : 2));
        m_h264Order.reset(h265 ? nullptr : new (std::nothrow) Codec::H264PictureOrderReader());
        m_h265Order.reset(h265 ? new (std::nothrow) Codec::H265PictureOrderReader() : nullptr);
        m_pocEncodeType = m_encodeType;
    }
    if (!m_pocTimer || (!m_h264Order && !m_h265Order) || r.body == nullptr || r.bodyLength <= 0) {
        return false;
    }
    Codec::PictureOrder order;
    const size_t size = static_cast<size_t>(r.bodyLength);
    if (!(m_h265Order ? m_h265Order->Take(r.body, size, &order) : m_h264Order->Take(r.body, size, &order))) {
        return false;
    }
    const Codec::FrameRate stated = Codec::FrameRateOfRecord(r.rate, r.ratevalue, r.ratedenominator);
    if (stated.Known()) {
        m_pocTimer->SetStatedFrame(90000 * int64_t(stated.den), stated.num);
    }
    picture->poc = order.poc;
    picture->restart = order.newPeriod;
    return true;
}

void CTsChnStream::StampClockRate(FrameRecord* r)
{
    // A PES without a PTS gives its picture no time of its own.
    auto timed = [](const PESHeaderSummary& s) { return s.pts != 0 || s.ptsHigh != 0; };
    auto decoding = [](const PESHeaderSummary& s) { return static_cast<int64_t>(FullPts(s)) - s.ptsMinusDts; };
    if (timed(m_current) && !m_currentPlaced) {
        m_clockRate.Observe(m_pictureCount, decoding(m_current));
    }
    ++m_pictureCount;
    // The PES begun after the picture tells the step to the next one before
    // two pictures have been seen, when this picture's own time was the
    // last the clock saw (after pictures placed without one, or MPEG-2
    // pictures whose PES had none, that step spans them all).
    const int64_t ahead = timed(m_new) && timed(m_current) && !m_currentPlaced ? decoding(m_new) : -1;
    const Codec::FrameRate rate =
        m_clockRate.Rate(Codec::MakeFrameRate(r->ratevalue, r->ratedenominator), ahead);
    if (rate.Known()) {
        r->rate = Codec::RoundedFrameRate(rate);
        r->ratevalue = static_cast<uint16_t>(rate.num);
        r->ratedenominator = static_cast<uint16_t>(rate.den);
        m_frameTicks = 90000.0 * rate.den / rate.num;
    } else {
        m_frameTicks = 90000.0 / (r->rate > 0 ? r->rate : 25);
    }
}

void CTsChnStream::DeliverAudio(FrameRecord* r)
{
    m_kindGate.Take(r, m_encodeType, [this](FrameRecord* f) { Deliver(f); });
}

void CTsChnStream::Deliver(FrameRecord* r)
{
    m_emitted = true;
    if (m_holeInside && r->frameType == FRAME_TYPE_VIDEO && r->validity == 0) {
        r->validity = kHoleInsideValidity;
    }
    if (r->frameType == FRAME_TYPE_VIDEO && r->ratevalue > 0 && r->ratedenominator > 0) {
        m_lossClock.StateFrameTicks(90000.0 * r->ratedenominator / r->ratevalue);
    }
    // A frame that is the whole buffer goes on in the buffer's own block; the
    // buffer takes another one for the next frame.
    if (m_store != nullptr && r->body != nullptr && r->body == m_payload.Data() && r->frame == r->body &&
        r->bodyLength > 0 && r->bodyLength == m_payload.Size() && r->frameLength == r->bodyLength) {
        if (uint8_t* kept = m_store->Adopt(m_payload)) {
            if (r->startCodes.data == r->body) {
                r->startCodes.data = kept;
            }
            r->body = kept;
            r->frame = kept;
        }
    }
    if (m_sink != nullptr) {
        m_sink->OnFrame(r, nullptr);
    }
}

FrameRecord CTsChnStream::PayloadFrame(uint64_t ticks, const Mpeg2DateTime& date)
{
    FrameRecord r{};
    r.frameType = m_frameType;
    r.encodeType = m_encodeType;
    r.streamType = kChannelStreamType;
    r.programnumber = static_cast<uint16_t>(m_programNumber);
    r.frame = m_payload.Data();
    r.body = m_payload.Data();
    r.frameLength = static_cast<int32_t>(m_payload.Size());
    r.bodyLength = static_cast<int32_t>(m_payload.Size());
    if (m_frameType == FRAME_TYPE_AUDIO && m_carriedTicks > 0) {
        const auto back = static_cast<uint64_t>(std::llround(m_carriedTicks));
        ticks = ticks > back ? ticks - back : 0;
    }
    r.timestamp = static_cast<int32_t>(ticks / 90);
    r.compositionOffset = Mpeg2CompositionOffsetMs(ticks, m_current.ptsMinusDts);
    Mpeg2StampDate(&r, date);
    return r;
}

void CTsChnStream::Emit(int /*ptsRate*/, uint64_t ticks, const Mpeg2DateTime& date)
{
    if (DropUntimed()) {
        return;
    }
    FrameRecord r = PayloadFrame(ticks, date);
    const uint8_t* data = m_payload.Data();
    const uint32_t size = static_cast<uint32_t>(m_payload.Size());
    if (m_frameType == FRAME_TYPE_AUDIO) {
        if (FillAudio(&r)) {
            HoldAudioTail(&r);
            m_lossClock.AudioPes(r.body, r.bodyLength, r.encodeType);
            DeliverAudio(&r);
        }
        ClearFrame();
        return;
    }
    if (m_frameType != FRAME_TYPE_VIDEO || !m_parser) {
        return;
    }
    if (m_encodeType == ES_ENCODE_MPEG2) {
        StampMpeg2Picture(&r);
        m_parser->ParseFrame(data, size, &r);
        if (r.rate == 0) {
            r.rate = 25;
        }
        r.deinterlace = 2;
        r.subType = m_parser->GetFrameType(data, size);
        r.encodeType = m_parser->GetEncodeType();
        if (r.subType == FRAME_SUBTYPE_I) {
            m_keyFrameSeen = true;
        }
        if (m_keyFrameSeen) {
            ApplyKeyFrameInfo(&r);
            StampClockRate(&r);
            r.macurchannel = static_cast<uint8_t>(m_streamIndex);
            Deliver(&r);
        } else {
            ++m_beforeKey;
        }
        ClearFrame();
        return;
    }
    if (m_encodeType == ES_ENCODE_H264) {
        // A picture whose slices a spoiled code would hide in its delimiter.
        MendH264DelimiterEnd(m_payload.Data(), size);
    }
    // The frame's start codes, found once for the parser's walks and handed
    // on for the packagers'.
    StartCodeList codes{};
    if (ListsStartCodes(m_encodeType)) {
        ListStartCodes(data, size, &codes);
        r.startCodes = codes;
    }
    const ScopedStartCodes lent(m_parser.get(), &codes);
    if (!m_parser->IsValidFrame(data, size)) {
        return;
    }
    r.subType = -1;
    m_parser->ParseFrame(data, size, &r);
    if (r.rate == 0) {
        r.rate = 25;
    }
    bool secondFieldFollows = false;
    if (m_encodeType == ES_ENCODE_H264) {
        // Fields pair by what their own slices say. Broadcasters send each
        // field of an interlaced picture as an access unit of its own, with
        // its own delimiter and PES: the field after a lone one is its
        // partner when it has the other parity and the same frame_num.
        m_fieldBits = H264FieldsOf(&secondFieldFollows);
    } else {
        m_fieldBits |= r.sliceFlags;
        secondFieldFollows = !m_parameterSets;
    }
    if (m_fieldBits == 3 || m_fieldBits == 0) {
        r.subType = m_parser->GetFrameType(data, size);
        r.encodeType = m_parser->GetEncodeType();
        r.deinterlace = 2;
        if (r.subType == FRAME_SUBTYPE_I) {
            m_keyFrameSeen = true;
        }
        if (m_keyFrameSeen) {
            ApplyKeyFrameInfo(&r);
            if (StampReorderedPicture(&r)) {
                StampClockRate(&r);
                r.macurchannel = static_cast<uint8_t>(m_streamIndex);
                Deliver(&r);
            } else {
                MarkLost(1);
            }
        } else {
            ++m_beforeKey;
        }
    } else if (secondFieldFollows) {
        // One field so far: the second one joins it.
        return;
    } else if (m_keyFrameSeen) {
        // The lone field will get no partner.
        r.deinterlace = 2;
        r.validity = kLoneFieldValidity;
        r.markFlag = 1;
        ApplyKeyFrameInfo(&r);
        if (!StampReorderedPicture(&r)) {
            MarkLost(1);
            ClearFrame();
            return;
        }
        StampClockRate(&r);
        r.macurchannel = static_cast<uint8_t>(m_streamIndex);
        Deliver(&r);
    }
    ClearFrame();
}

int CTsChnStream::H264FieldsOf(bool* secondFieldFollows)
{
    auto* parser = static_cast<CH264ESParser*>(m_parser.get());
    uint32_t frameNum = 0;
    // ParseFrame has just walked the frame's units: their fields are known.
    const int fields = parser->LastFrameFields(&frameNum);
    *secondFieldFollows = false;
    if ((fields != 1 && fields != 2) || m_next == nullptr) {
        return fields;
    }
    uint32_t nextFrameNum = 0;
    const int nextFields = parser->SliceFields(m_next, static_cast<uint32_t>(m_nextLength), &nextFrameNum);
    if (nextFields != 0) {
        *secondFieldFollows = nextFields == 3 - fields && nextFrameNum == frameNum;
    } else {
        // The next slice lies beyond what was read of its PES: only new
        // parameter sets say that a new picture begins.
        *secondFieldFollows =
            !TestFrameStart(parser, m_encodeType, m_next, m_nextLength, H264DelimiterRule::Starts).parameterSets;
    }
    return fields;
}

void CTsChnStream::Flush(const Mpeg2DateTime& date, bool listed)
{
    FlushFrame(date, listed);
    // Frames whose kind was still being judged are judged by the stream's.
    m_kindGate.End([this](FrameRecord* r) { Deliver(r); });
}

void CTsChnStream::FlushFrame(const Mpeg2DateTime& date, bool listed)
{
    // A loss with no time of this stream after it: the program's last time
    // tells how many frames it took. A stream the map still lists that
    // stopped after bytes were passed over lost its frames up to there too
    // (a cut took every packet of it after the stretch).
    const Mpeg2ClockLine& line = m_clockLine != nullptr ? *m_clockLine : m_ownLine;
    if (m_frameType == FRAME_TYPE_VIDEO && SettleOpeningPes()) {
        // Units that open a picture whose slices never came: no picture.
        m_payload.Truncate(std::min(m_openingFrom, m_payload.Size()));
    }
    if (const int64_t lost = m_lossClock.End(line.Started(), line.Last(), listed); lost > 0) {
        MarkLost(lost);
    }
    if (m_payload.Size() <= 0) {
        MarkPicturesWithoutKey();
        return;
    }
    if (DropUntimed()) {
        return;
    }
    FrameRecord r = PayloadFrame(FullPts(m_current), date);
    // The stream ended inside a packet of this frame, or before its PES
    // had all the bytes it announced. A PES of unstated length closes with
    // the next one; when the stream ends after a packet all payload, that
    // says a cut only where this muxer ends its PES with stuffing (others
    // fill the last packet of every PES), and only where the data
    // ended with this stream's PES: a PES of another stream begun after it
    // shows that the muxer finished this one (its payload ended exactly at
    // the packet's end).
    const bool othersWentOn = m_pesStarts != nullptr && *m_pesStarts != m_pesStartsAtLast;
    const bool cutAfterWholePacket = m_frameType == FRAME_TYPE_VIDEO && m_pesLeft < 0 && m_lastPacketFull &&
                                     EndsStuffed() && !othersWentOn && !m_pictureClosed;
    if (m_cut || m_pesLeft > 0 || cutAfterWholePacket) {
        r.validity = kTruncatedFrameValidity;
    }
    if (m_frameType == FRAME_TYPE_AUDIO) {
        if (!FillAudio(&r)) {
            ClearFrame();
            return;
        }
        // The end of the stream cut the frame after the whole ones, if any:
        // the whole ones go on as they are, the cut one marked after them.
        if (const int tail = AudioTail(r); tail > 0) {
            FrameRecord rest = r;
            r.validity = 0;
            r.frameLength -= tail;
            r.bodyLength -= tail;
            const double ticks = static_cast<double>(Mpeg2AudioFramesIn(r.body, r.bodyLength, r.encodeType)) *
                                 Mpeg2AudioFrameTicks(r.body, r.bodyLength, r.encodeType);
            DeliverAudio(&r);
            rest.frame += r.frameLength;
            rest.body += r.bodyLength;
            rest.frameLength = tail;
            rest.bodyLength = tail;
            rest.timestamp += static_cast<int32_t>(std::llround(ticks / 90));
            rest.validity = kTruncatedFrameValidity;
            DeliverAudio(&rest);
            ClearFrame();
            return;
        }
        if (Mpeg2WholeAudioFrames(r.body, r.bodyLength, r.encodeType) == r.bodyLength) {
            // Whole frames up to the end: the cut took none of them.
            r.validity = 0;
        }
        DeliverAudio(&r);
        ClearFrame();
        return;
    } else {
        if (m_encodeType == ES_ENCODE_MPEG2) {
            StampMpeg2Picture(&r);
        }
        r.deinterlace = 2;
        r.subType = -1;
        r.macurchannel = static_cast<uint8_t>(m_streamIndex);
        if (m_parser) {
            const uint32_t size = static_cast<uint32_t>(m_payload.Size());
            m_parser->ParseFrame(m_payload.Data(), size, &r);
            if (r.rate == 0) {
                r.rate = 25;
            }
            r.subType = m_parser->GetFrameType(m_payload.Data(), size);
            r.encodeType = m_parser->GetEncodeType();
            if (m_ptsRate > 0) {
                r.rate = m_ptsRate;
            }
        }
        if (!m_keyFrameSeen && m_parser && r.subType != FRAME_SUBTYPE_I) {
            // Without any key picture before it, this one cannot be shown
            // either: it is lost with the others (unless the end cut it).
            if (r.validity != kTruncatedFrameValidity) {
                ++m_beforeKey;
            }
            ClearFrame();
            MarkPicturesWithoutKey();
            return;
        }
        ApplyKeyFrameInfo(&r);
        if (m_parser && m_encodeType != ES_ENCODE_MPEG2 && !StampReorderedPicture(&r)) {
            MarkLost(1);
            ClearFrame();
            return;
        }
        StampClockRate(&r);
    }
    Deliver(&r);
    ClearFrame();
}

void CTsChnStream::MarkPicturesWithoutKey()
{
    if (!m_keyFrameSeen && m_beforeKey > 0) {
        MarkLost(m_beforeKey);
        m_beforeKey = 0;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
