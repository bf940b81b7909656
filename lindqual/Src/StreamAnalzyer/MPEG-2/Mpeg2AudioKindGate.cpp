#include "StreamAnalzyer/MPEG-2/Mpeg2AudioKindGate.h"

#include <new>

#include "MediaVocabulary.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

Mpeg2AudioKindGate::Like Mpeg2AudioKindGate::LikeOf(const FrameRecord& r)
{
    return Like{r.encodeType, r.samplespersec, r.channels, r.bitspersample, r.bitspersec};
}

void Mpeg2AudioKindGate::Stamp(FrameRecord* r, const Like& like)
{
    r->encodeType = like.encodeType;
    r->samplespersec = like.samplespersec;
    r->channels = like.channels;
    r->bitspersample = like.bitspersample;
    r->bitspersec = like.bitspersec;
}

void Mpeg2AudioKindGate::Take(FrameRecord* r, int announced, const Send& send)
{
    const int code = r->encodeType;
    if (code != Media::Audio::kAac && code != Media::Audio::kMpegAudio) {
        // A codec whose frames state nothing of the stream (a map changed
        // it): what waited is judged by the kind before it.
        Release(m_held.size(), send);
        m_known = false;
        send(r);
        return;
    }
    const bool marked = r->validity != 0;
    const Mpeg2AudioKindReading reading =
        marked ? Mpeg2AudioKindReading{} : Mpeg2ReadAudioKind(r->body, r->bodyLength, code);
    const bool neutral = reading.start == Mpeg2AudioKindReading::kNoHeader;
    if (m_held.empty() && neutral && (m_known || marked)) {
        if (m_known) {
            Stamp(r, m_like);
        }
        send(r);
        return;
    }
    const bool stated = reading.start == Mpeg2AudioKindReading::kHeader;
    if (!m_known && stated && reading.cleanFrames > 0 && code == announced) {
        // The first frames of the stream, whole and of the codec its map
        // names: they tell its kind without waiting for more.
        m_known = true;
        m_kind = reading.kind;
    }
    if (m_known && stated && reading.kind == m_kind) {
        m_like = LikeOf(*r);
        Release(m_held.size(), send);
        send(r);
        return;
    }
    try {
        Held h{*r, std::vector<uint8_t>(), reading, neutral};
        if (r->body != nullptr && r->bodyLength > 0) {
            h.body.assign(r->body, r->body + r->bodyLength);
        }
        h.record.body = nullptr;
        h.record.frame = nullptr;
        h.record.frameLength = h.record.bodyLength;
        m_held.push_back(std::move(h));
    } catch (const std::bad_alloc&) {
        // Without room to wait it is judged at once.
        Release(m_held.size(), send);
        if (m_known && (neutral || !stated || reading.kind != m_kind)) {
            if (!neutral) {
                r->validity = kOtherKindAudioValidity;
            }
            Stamp(r, m_like);
        }
        send(r);
        return;
    }
    if (neutral) {
        Release(m_held.size() > kMostHeld ? m_held.size() - kMostHeld : 0, send);
        return;
    }
    // The frames in a row at the end that state this one's kind, each PES
    // of them whole frames only.
    int64_t frames = 0;
    size_t run = 0;
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
        if (it->neutral || it->reading.start != Mpeg2AudioKindReading::kHeader || it->reading.kind != reading.kind ||
            it->reading.cleanFrames <= 0) {
            break;
        }
        frames += it->reading.cleanFrames;
        ++run;
    }
    if (frames < kFramesThatChange) {
        Release(m_held.size() > kMostHeld ? m_held.size() - kMostHeld : 0, send);
        return;
    }
    // The new kind goes on: the frames before the run are judged by the kind
    // before it (or by this one, where the stream had none yet), the run is
    // the stream's from now on.
    const Like like = LikeOf(m_held.back().record);
    if (!m_known) {
        m_known = true;
        m_kind = reading.kind;
        m_like = like;
    }
    Release(m_held.size() - run, send);
    m_kind = reading.kind;
    m_like = like;
    Release(m_held.size(), send);
}

void Mpeg2AudioKindGate::End(const Send& send) { Release(m_held.size(), send); }

void Mpeg2AudioKindGate::Release(size_t count, const Send& send)
{
    for (size_t i = 0; i < count && !m_held.empty(); ++i) {
        Held h = std::move(m_held.front());
        m_held.pop_front();
        SendHeld(h, send);
    }
}

void Mpeg2AudioKindGate::SendHeld(Held& h, const Send& send)
{
    FrameRecord& r = h.record;
    if (!h.body.empty()) {
        r.body = h.body.data();
        r.frame = h.body.data();
    }
    if (m_known) {
        const bool ofKind = h.reading.start == Mpeg2AudioKindReading::kHeader && h.reading.kind == m_kind;
        if (!h.neutral && !ofKind) {
            r.validity = kOtherKindAudioValidity;
        }
        if (!ofKind) {
            Stamp(&r, m_like);
        }
    }
    send(&r);
}

}  // namespace Lindqual
}  // namespace Tavemo
