// Common part of the front ends that walk an audio file frame by frame
// (ADTS AAC, MP3): the file handling, the ID3 tags before and after the
// frames, the index, the reports to the index sink and the frames read back.
// A subclass finds the first frame and walks the frames from there.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "FileAnalzyer/CIndexList.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "FrameCopyList.h"
#include "codec/FrameRate.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

// Frame times of an audio file counted in samples: the end of the frames so
// far is the exact fraction samples / rate, rounded to the millisecond only
// where a time is written, so that frames of a duration that is no whole
// number of milliseconds (1024 samples at 44.1 kHz: 23.22 ms) do not drift.
class AudioSampleClock {
public:
    // The frames' start, in milliseconds.
    void Start(uint64_t ms)
    {
        m_originMs = ms;
        m_samples = 0;
    }
    // Counts a frame of `samples` at `rate` (> 0): the end of it in rounded
    // milliseconds. A change of rate starts a new count where the old one
    // ended.
    uint64_t Advance(uint32_t samples, uint32_t rate)
    {
        if (rate != m_rate) {
            m_originMs = EndMs();
            m_samples = 0;
            m_rate = rate;
        }
        m_samples += samples;
        return EndMs();
    }
    // The end of the frames counted, in rounded milliseconds.
    uint64_t EndMs() const { return m_originMs + Codec::SampleTimeMs(m_samples, m_rate); }

private:
    uint64_t m_originMs = 0;
    uint64_t m_samples = 0;  // since the origin, at m_rate
    uint32_t m_rate = 0;
};

class CAudioFileBase : public IFileAnalzyer {
public:
    CAudioFileBase() = default;
    ~CAudioFileBase() override;
    CAudioFileBase(const CAudioFileBase&) = delete;
    CAudioFileBase& operator=(const CAudioFileBase&) = delete;

    // 6 without a file; 11 when the path cannot be opened again; 9 when no
    // frame is found; 13 when memory fails; else the walk's answer.
    int ParseFile(LQFileHolder& file, IIndexCallBack* sink) override;
    int ParseSlice(LQFileHolder&, IIndexCallBack*, int64_t, int64_t) override { return 0; }
    int GetProgress(int* percent) override;
    // The indexed frame's bytes, read again from the file.
    int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    void Stop() override { m_stop = true; }
    // The indexed entry and record, no data read.
    int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override;
    int GetIndexCount(int filterMask, int* count) override { return m_index.GetCount(filterMask, count); }
    int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count) override
    {
        return m_index.GetList(filterMask, entries, frames, maxCount, count);
    }

protected:
    // Bytes searched per read while looking for a frame header.
    static constexpr int kSearchStep = 1024;

    // Moves the walk position to the first frame at or after it: 0, or 9
    // when the file ends (or the walk is stopped) first.
    virtual int FindFirstFrame() = 0;
    // Indexes the frames from the walk position on: 0 or an error.
    virtual int WalkFrames() = 0;
    // Log lines when no first frame is found and when the walk fails.
    virtual void LogNotFound() const = 0;
    virtual void LogWalkFailed() const = 0;
    // Play time of the file in seconds, for the statistics.
    virtual uint32_t DurationSeconds() const = 0;

    // Up to `length` bytes at `pos` of the walked file, before a trailing
    // ID3v1 tag; the count read.
    int64_t ReadAt(int64_t pos, uint8_t* buffer, int64_t length);
    // Searches from the walk position, kSearchStep bytes at a time (the reads
    // overlap so that a header across two reads is found), for a position
    // where `test` holds on `need` bytes. The walk position goes there: 0; 9
    // when the file ends or the walk is stopped first.
    template <class Test>
    int Search(int need, Test test);
    // Indexes a frame that lies at the walk position and reports it; the
    // record's body points at `bytes`.
    int Report(FrameRecord* frame, uint8_t* bytes);
    void UpdateProgress();

    int64_t m_pos = 0;  // walk position in the file
    int64_t m_fileLength = 0;
    int64_t m_end = 0;  // where the frames end: the file length, less a trailing ID3v1 tag
    std::atomic<bool> m_stop{false};
    int32_t m_counter = 1;  // sequence of the next frame
    // The time (90 kHz) an ID3v2 tag in front of the frames gives the first
    // one, as packed audio of live streams carries it. The tags of later
    // segments are not read for it: the segments follow one another, so the
    // frames counted on from the first keep their times.
    bool m_haveStreamTime = false;
    uint64_t m_streamTime = 0;
    uint32_t m_frames = 0;  // frames indexed

    // Moves the walk position past the ID3v2 tags that stand there: those
    // before the frames, and those between them where packed audio of live
    // streams begins a segment. Whether it moved.
    bool SkipId3v2();

private:
    // The end of the frames: before an ID3v1 tag that ends the file.
    int64_t FramesEnd();

    IIndexCallBack* m_sink = nullptr;
    LQFileHolder m_reader;
    LQFileHolder m_readBack;
    std::atomic<int> m_progress{0};
    CIndexList m_index;
    FrameCopyList m_copies;
};

template <class Test>
int CAudioFileBase::Search(int need, Test test)
{
    std::vector<uint8_t> window(kSearchStep);
    while (!m_stop) {
        const int64_t got = ReadAt(m_pos, window.data(), kSearchStep);
        if (got < need) {
            return LQ_BAD_FORMAT;
        }
        for (int64_t k = 0; k + need <= got; ++k) {
            if (test(window.data() + k, static_cast<int>(got - k))) {
                m_pos += k;
                return 0;
            }
        }
        // The next read starts where a header could still begin.
        m_pos += got - need + 1;
    }
    return LQ_BAD_FORMAT;
}

}  // namespace Lindqual
}  // namespace Tavemo
