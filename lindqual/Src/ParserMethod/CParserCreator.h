// Stream type detection from the content, and creation of the parser for a
// type.
//
// Detection slides a 32-bit window over the bytes buffered so far and runs the
// probes of the source format table at each position, in the table's order
// (format magics, frame chains, packet walks); the first probe that
// recognises its format gives the type. Without
// any magic, the start codes met on the way are collected and, once enough
// data has arrived, a statistic over them tells the raw elementary-stream
// types apart. Counters of the counting probes last for the whole detection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IStreamAnalzyer.h"
#include "SourceFormatTable.h"

namespace Tavemo {
namespace Lindqual {

class CLogicData;

class CParserCreator {
public:
    CParserCreator() = default;
    ~CParserCreator() = default;
    CParserCreator(const CParserCreator&) = delete;
    CParserCreator& operator=(const CParserCreator&) = delete;

    // The StreamTypeCode the buffered data shows; 0 while it is not known
    // (feed more data). Tells the data which bytes to keep (SetIndex): all of
    // them while fewer than 32768 are buffered, else only the last three;
    // a recognised type leaves the position alone.
    int32_t JudgeStreamType(CLogicData* data);
    // One window step: `window` holds the four bytes that start at `pos`
    // (the first calls have pos -3, -2, -1, whose window is padded with FF).
    int32_t JudeType(CLogicData* data, uint32_t window, int pos);

    // The stream parser for the code; null for a code without one or when
    // memory fails.
    std::unique_ptr<IStreamAnalzyer> CreateStreamObject(int32_t streamType);

    // Sizes at which the raw elementary-stream statistic decides.
    static constexpr int kStatisticFrom = 4096;
    static constexpr int kDropFrom = 32768;
    // ID3v2 tags (cover pictures) can be long: their frames are waited for
    // up to this many bytes of data.
    static constexpr int kMaxId3Wait = 4194304;
    // ADTS frames in a row that make a stream ADTS.
    static constexpr int kAdtsFramesToDecide = 5;

private:
    // The source format table names the probes.
    friend struct SourceFormatTable;

    // Results of a probe beyond a type code: where the decision goes on.
    static constexpr int32_t GO_NEXT_ROW = -1;   // try the rows below
    static constexpr int32_t GO_MIDDLE = -2;     // continue with the middle section
    static constexpr int32_t GO_TAIL = -3;       // continue with the tail (ID3 first)
    static constexpr int32_t GO_TAIL_ADTS = -4;  // continue with the tail after the ID3 test
    typedef std::vector<const SourceProbe*> ProbeList;

    int32_t MagicDecision();
    // False when no head or middle row applies to the window.
    static bool MayMatchRow(uint32_t window);
    int32_t RunRows(const ProbeList& rows, int32_t noMatch);
    int32_t Tail(bool fromAdts);

    // Bounded reads relative to the window position.
    const uint8_t* At(int64_t offset, int64_t length) const;
    bool BE32(int64_t offset, uint32_t* out) const;
    bool LE32(int64_t offset, uint32_t* out) const;
    bool IsBE32(int64_t offset, uint32_t value) const;

    // Probes, one per format.
    int32_t ProbeRiff();
    int32_t ProbeQxii();
    int32_t ProbeQxav();
    int32_t ProbeOldFormats();
    int32_t ProbeHbHead();
    int32_t ProbeOldAudio();
    int32_t ProbeSsav();
    int32_t ProbeStarEx();
    int32_t ProbeProgramStream();
    int32_t ProbeAsf();
    int32_t ProbeMp4Box();
    int32_t ProbeHikFile();
    int32_t ProbeFlv();
    int32_t ProbeLiyuan();
    int32_t ProbeTransportStream();
    int32_t ProbeRwvk();
    int32_t ProbeCrearo();
    int32_t ProbeH3c();
    int32_t ProbeHengyi();
    int32_t ProbeHuangheFile();
    int32_t ProbeHuangheCode();
    int32_t ProbeDali();
    int32_t ProbeDaliSync();
    int32_t ProbeLvff();
    int32_t ProbePu8000Tag();
    int32_t ProbePu8000Frame();
    int32_t ProbeStar();
    int32_t ProbeStarFggf();
    int32_t ProbeJvs();
    int32_t ProbeMdvr();
    int32_t ProbeSanli();
    int32_t ProbeLaunch();
    int32_t ProbeIfv();
    int32_t ProbeDvr();
    int32_t ProbeTdwy();
    int32_t ProbeImkh();
    int32_t ProbeHikPrivate();
    int32_t ProbeKaer();
    int32_t ProbeId3();
    int32_t ProbeAdts();
    int32_t ProbeXgzt();
    int32_t ProbeHbV30();

    bool FrameChainProbe(int firstHeader, int secondHeader);
    bool StartsWithOldFrame() const;
    bool QxptProbe();
    bool OldAudioProbe() const;
    bool ProgramStreamWalk();
    bool TransportStreamProbe();
    // ADTS frames from `from` on, ID3v2 tags between them stepped over:
    // true once five follow one another; *ranOut (when given) tells whether
    // the data ended before they were counted, rather than a header failing.
    bool AdtsWalk(int64_t from = 0, bool* ranOut = nullptr);
    // The audio file whose ID3v2 tags begin at the window (offset 0): AAC
    // when five ADTS frames follow the tags, else MP3. While the tags or
    // those frames have not all arrived it waits for more data (answers 0
    // and ends the scan), up to kMaxId3Wait bytes.
    int32_t AudioBehindId3();
    // `answer` once kMaxId3Wait bytes are buffered; before that 0, and the
    // scan of this call ends with the data kept whole.
    int32_t WaitForMoreOr(int32_t answer);

    // Raw elementary-stream statistic.
    int32_t RawStreamDecision();
    bool IsMpeg4Stream() const;
    bool IsMpeg2Stream();
    bool IsH264Stream() const;
    bool IsH265Stream() const;
    bool IsSvacStream() const;

    // Id bytes of the start codes met while no probe matched.
    std::vector<uint8_t> m_startCodeIds;

    int32_t m_dvrCount = 0;
    int32_t m_jvsCount = 0;
    int32_t m_h3cCount = 0;
    int32_t m_hbHeadCount = 0;
    int32_t m_hengyiCount = 0;
    int32_t m_daliSyncCount = 0;
    int32_t m_lvffCount = 0;
    int32_t m_pu8000Count = 0;
    int32_t m_starCount = 0;
    int32_t m_mp4BoxCount = 0;
    int32_t m_qxptCount = 0;
    int32_t m_psCount = 0;
    int32_t m_tsCount = 0;
    int32_t m_oldAudioCount = 0;
    int32_t m_starExCount = 0;
    int32_t m_adtsCount = 0;
    uint8_t m_seenMoreThan4095 = 0;
    uint8_t m_seenMoreThan32767 = 0;
    int32_t m_sliceRun = 0;

    // Whether the data of the scan in progress starts with a frame of the
    // older formats.
    bool m_scanning = false;
    bool m_startIsOldFrame = false;
    // The tail in progress was entered past its ID3 test.
    bool m_tailAfterId3 = false;
    // A probe asked for more data before it can decide.
    bool m_needMore = false;

    // The window step being judged.
    CLogicData* m_data = nullptr;
    int m_size = 0;
    uint32_t m_window = 0;
    int m_pos = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
