// Parser of RIFF/AVI streams (stream type 14), fed in blocks of any size.
// Every video chunk ("NNdc", "NNdb") and audio chunk ("NNwb") of the movie
// data becomes a frame record; codec, picture and sound parameters come from
// the stream headers of the "hdrl" list, timestamps from the video rate and
// the audio frame durations.
//
// The parser never seeks: chunks are recognised by a four-byte window slid
// over the input, so data that starts anywhere is accepted; the legacy and
// OpenDML index chunks and "JUNK" are skipped by their sizes (once a chunk
// code where they end shows the size right), pad bytes and list headers are
// scanned over.
//
// Validity of its frames: 0, or 2 when the chunk size was not believed (not
// followed by a chunk code, negative, or larger than any frame); such a frame
// runs up to the next chunk code.
//
// Damaged data: a size is believed only when a chunk code follows it, and a
// size that reaches beyond the input is given up as soon as a whole chunk
// (a frame code whose own size leads to another chunk code) shows up inside
// it, so the parser never waits for bytes a damaged size made up. A chunk
// whose code was damaged but whose size leads to the next chunk is taken as
// the frame of the code it nearly matches; a chunk that cannot be told is
// passed over with a mark of validity 7 in its place. The chunk after one
// settled so is checked the same way, and the legacy index ends a size that
// reaches into it. A picture whose header damage took keeps the kind its
// chunk code tells. Chunks carry no times, so a stretch cut out whole shows
// only in the count: at the end of the data, the frames declared beyond those
// seen are marked lost. Two counts declare them: the stream header's length
// (chunks, or for audio with a sample size, blocks of that size: the bytes
// missing are counted in chunks of the size seen), and the legacy index,
// read entry by entry after the movie data where it is whole and its entries
// hold together. Where both are there the smaller is taken. More seen than
// declared (a header never finished, or an OpenDML header counting its first
// RIFF only) is no loss, nor is a count the movie list could not hold, nor
// the counts of a header its writer never came back to (one that wrote into
// a pipe leaves the movie list's size unknown and a stand-in for each count).
//
// Where the legacy index was read ahead (a file front end that can seek),
// the chunks are followed through it: a chunk that is not the next one it
// lists shows lost bytes, and the run of chunks from there on, found once in
// the index, places them: the pictures and audio frames before them in the
// index are marked lost right there and the clocks move past them, so the
// frames after a lost stretch keep their times. A run found nowhere or more
// than once leaves the parser counting as without the index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CFrameHelper.h"
#include "StreamAnalzyer/AVIStream/AviIndexPlan.h"
#include "StreamAnalzyer/AVIStream/AviLegacyIndex.h"
#include "CStreamParseBase.h"
#include "ESParse/ESParser.h"
#include "FrameCopyList.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

class RiffSpan;

// The fields of the video stream's bitmap information header.
struct AviBitmapInfo {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;  // FOURCC as a code: first character most significant
    uint32_t imageSize;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};

// The first fields of the audio stream's wave format.
struct AviWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;  // codec bytes that follow, as far as the chunk holds them
};

class CAVIStream : public CStreamParseBase {
public:
    CAVIStream();
    ~CAVIStream() override;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_AVI; }
    // End of input: the last chunk, which no chunk code follows, is delivered
    // when it lies whole in the input; what cannot begin a frame is dropped,
    // a chunk cut by the end stays in the input.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

    // Encode type of a compression FOURCC (a code, first character most
    // significant; letter case ignored): 52 for 0, 0 with a warning for a
    // FOURCC no table row names.
    static int32_t GetVideoEncodeType(uint32_t fourcc);
    // Encode type of a wave-format tag; 0 for an unknown tag.
    static int32_t GetAudioEncodeType(uint16_t formatTag);
    // Brings a rate fraction into 16 bits by dividing both terms by 10 while
    // either exceeds 0xFFFF. False, with both unchanged, when a term would
    // fall below 10 first.
    static bool DealRate(uint32_t* rateValue, uint32_t* rateDenominator);
    // The bytes hold a "LIST" with 12 bytes from its start, or a "JUNK" code.
    static bool HasListOrJunkAfterHeader(const uint8_t* data, unsigned len);

    // The legacy index read ahead of the movie data, followed once parsing
    // starts; empty (inactive) where none was read.
    AviIndexPlan& IndexPlan() { return m_plan; }
    bool ReadsAhead() const override { return true; }
    void ReadAhead(IFileManipulate& file) override { m_plan.ReadFrom(file); }
    // The header list's first video stream and first audio stream, with the
    // encode types their frames carry; false until a header list named one
    // (data that starts inside the movie has none). Every stream of a kind
    // hands its frames on with the format read last, so where a later
    // stream's format differs, the kind's codec (and sound format) is 0.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    bool IsFrameEnd(uint32_t code) override;
    // The base's search, resumed where the search for the same chunk stopped
    // in the previous input, so that a long wait does not scan again and again.
    bool FindFrameEnd(CLogicData* input, int pos, FrameRecord* frame) override;

private:
    bool FindHeader(CLogicData* input);
    bool HeaderFoundAt(int pos);
    int ParseHeaderList(const uint8_t* list, int len);
    void ParseInfoLists(const uint8_t* data, unsigned len);
    // Reads one stream list whose "strh" lies at `at`; false ends the walk.
    bool ParseStreamList(const RiffSpan& data, size_t at, size_t listEnd);
    // `handler`: the stream header's handler FOURCC.
    bool ReadVideoFormat(const RiffSpan& data, size_t strf, uint32_t handler);
    // The video code a format's compression and the stream header's handler name.
    static int32_t VideoCodeOf(uint32_t compression, uint32_t handler);
    // The number among the video streams (from 0, in the order the header
    // lists them) of the stream a chunk's two digits name; 0 for a stream
    // the header does not list as video.
    int32_t VideoStreamOfChunk() const;
    // The parameter sets of an avcC or hvcC record after the bitmap header.
    void ReadVideoConfig(const RiffSpan& data, size_t strf);
    bool ReadAudioFormat(const RiffSpan& data, size_t strf, size_t* formatEnd);

    int ParseFrames(CLogicData* input, int from);
    // Where the scan of the movie data stands within one ParseFrames.
    struct MovieScan {
        int size = 0;
        int keep = -1;       // the bytes to keep from, once decided
        int indexAt = -1;    // where the legacy index that ended the movie data stands
        int delivered = 0;   // the bytes before it are parsed
        uint32_t window = 0xFFFFFFFFu;  // the last four bytes scanned
        int filled = 0;      // bytes in the window
        int i = 0;           // the byte scanned last
        // The scan goes on at `at` with a fresh window.
        void ResumeAt(int at)
        {
            delivered = at;
            i = at - 1;
            window = 0xFFFFFFFFu;
            filled = 0;
        }
    };
    // The head of the first movie list; false: the scan stops there.
    bool ScanMovieList(CLogicData* input, int pos, MovieScan& scan);
    // A chunk the scan steps over (a list, junk); false: the scan stops.
    bool ScanSkippedChunk(CLogicData* input, int pos, MovieScan& scan);
    // A frame chunk whose code stands at pos; false: the scan stops.
    bool ScanFrameChunk(CLogicData* input, int pos, uint32_t code, MovieScan& scan);
    // The scan goes on after a frame that ends at `end`. The code there may
    // be a damaged one that still passed as a chunk code, or one that did
    // not (after a frame whose own chunk was damaged as well): that chunk is
    // taken or marked here, not scanned over. False when the scan stops.
    bool TakeChunkAfter(CLogicData* input, int end, MovieScan& scan);
    // What stands at `end`, where a chunk whose size is believed ends.
    enum class Follow { Chunk, Other, Wait };
    // `zerosEnd`: zeros after it (padding) or the end of the data count as
    // the end of a chunk.
    Follow FollowAt(CLogicData* input, int64_t end, bool zerosEnd = true) const;
    // A frame code at `at` whose size leads to another chunk code, all in
    // the input: a chunk no damaged byte made up.
    bool WholeChunkAt(CLogicData* input, int64_t at) const;
    // The first such chunk in [from, to); -1 when none. `undecided` gets the
    // first candidate whose end is not in the input yet (or `to`).
    int64_t FindWholeChunk(CLogicData* input, int64_t from, int64_t to, int64_t* undecided) const;
    // A chunk whose declared end lies beyond the input: where a whole chunk
    // inside it shows its size is wrong, or -1 (wait for more input).
    int64_t SpanBrokenAt(CLogicData* input, int pos, uint32_t declared);
    // A frame of validity 2 whose next chunk code stands at pos + its length:
    // the declared size or the distance decides its payload, and what lies
    // between the declared end and the next code is recovered or marked.
    // Answers where the scan goes on.
    int SettleDamagedChunk(CLogicData* input, int pos, uint32_t declared, FrameRecord* frame);
    void DeliverChunk(CLogicData* input, int pos, FrameRecord* frame);
    // A chunk at `at` whose code was damaged: no code the scan takes, but
    // one that differs from a known frame code in at most two bytes (or from
    // the legacy index's in one). Taken: the frame it holds was delivered
    // (its size led to another chunk) or marked lost, `resume` tells where
    // the scan goes on. Wait: its bytes are not all in the input yet.
    enum class Damaged { None, Taken, Wait };
    Damaged TakeDamagedChunk(CLogicData* input, int at, int* resume);
    // The same for the chunk after a frame that ends at `end` (right there
    // or after a pad byte).
    Damaged TakeDamagedChunkAtEnd(CLogicData* input, int end, int* resume);
    void RecoverChunk(CLogicData* input, int at, uint32_t code, uint32_t size, int end);
    bool IsIndexNear(uint32_t code) const;
    static int32_t KindOfCode(uint32_t code);
    // `count` frames of the kind lost where the mark stands. `chunkSeen`:
    // the mark stands for a damaged chunk of the movie data (not for frames
    // the index places before a chunk).
    void DeliverLostMark(int32_t frameType, int64_t count = 1, bool chunkSeen = true);
    // A chunk at `pos` whose size held, before it is delivered: where it is
    // not the next one the index lists, the frames before it in the index
    // are marked lost. Wait: the chunks after it, which place it, are not
    // all in the input yet.
    enum class Placed { Go, Wait };
    Placed PlaceByIndex(CLogicData* input, int pos, uint32_t code, uint32_t size);
    // The chunks from `pos` on whose sizes lead from one to the next, as
    // many as place a chunk; false while more input may complete them.
    bool PeekRun(CLogicData* input, int pos, std::vector<AviIndexPlan::Entry>* run) const;
    // Milliseconds of an audio chunk of `size` bytes the index lists but the
    // data lost.
    double SkippedAudioMs(uint32_t size) const;
    // A frame of the kind delivered, marked lost or passed over empty, with
    // the payload bytes it held.
    void CountSeen(int32_t frameType, int64_t bytes = 0);
    // The end of the data cuts the chunk with `code` and the size it states:
    // the conversion names it as the frame the end cut short, so it is
    // counted seen here and not again among the frames missing.
    void CountCutChunk(uint32_t code, uint32_t declared);
    // End of the movie data: the frames the stream headers and the legacy
    // index declare beyond those seen were lost (damage cut them out whole).
    void MarkUndeliveredFrames();
    // The stream headers' lengths count the frames of the whole data: the
    // writer came back to fill them in once the data was written.
    bool HeaderCountsFinal() const;
    // Audio chunks the stream header declares; -1 where it tells none.
    int64_t AudioChunksDeclared() const;
    // The legacy index from `at` on, as far as the input holds whole
    // entries; answers what the input keeps.
    int ReadLegacyIndex(CLogicData* input, int at);
    // Keeps the input from `pos` on, counting the bytes let go.
    int KeepFrom(CLogicData* input, int pos);
    // The frame code seen before that `code` matches in at least `atLeast`
    // of its four bytes; 0 when none.
    uint32_t NearKnownCode(uint32_t code, int atLeast) const;
    void LearnCode(uint32_t code);
    int64_t ChunkSizeWithHeader(CLogicData* input, int pos);
    // Chunks skipped whole by their size: padding and index chunks.
    bool IsSkippedChunk(uint32_t code) const;
    // A code that may stand right after a chunk whose size is right.
    bool IsChunkAfterFrame(uint32_t code);
    // Frame and body of a chunk whose end FindFrameEnd found.
    void RecutFrame(CLogicData* input, int pos, uint32_t declaredSize, FrameRecord* frame);
    void FillVideo(FrameRecord* frame);
    void FillAudio(FrameRecord* frame);
    // A picture in the form its stream's record states, as start codes.
    void LengthsToStartCodes(FrameRecord* frame);
    // The record's parameter sets ahead of a key picture without its own.
    void AddParameterSets(FrameRecord* frame);
    // m_videoSample as the frame's body.
    void TakeVideoSample(FrameRecord* frame);
    void AddAdtsHeader(FrameRecord* frame);
    double VideoFrameDurationMs(int32_t esRate) const;
    double AudioDurationMs(const FrameRecord& frame) const;
    void CreateEsParser();
    void ApplyKeyFrameInfo(FrameRecord* frame);

    bool m_headerFound = false;
    bool m_stopped = false;  // "idx1" met without an OpenDML index: the movie data has ended
    int32_t m_openDml = 0;
    int32_t m_chunkKind = 0;      // of the chunk IsFrameHead recognised last: 1 video, 2 audio
    int32_t m_chunkSubType = -1;  // 0 "db", 1 "dc"
    int32_t m_chunkStream = -1;   // its two digits
    // Of every video stream the header lists, in order: its stream number
    // (its chunks' digits) and its codec. The frames of the first are the
    // video, read with its format and rate; those of the others go out as
    // they are, as video stream 1, 2, ... (macurchannel), for the caller to
    // leave out.
    int32_t m_streamsListed = 0;
    std::vector<int32_t> m_videoStreamNumbers;
    std::vector<int32_t> m_videoCodes;
    AviBitmapInfo m_videoFormat{};
    AviWaveFormat m_audioFormat{};
    int32_t m_videoEncodeType = 0;
    int32_t m_audioEncodeType = 0;
    // What the header list says of its first video and first audio stream.
    LQAnnouncedStreams m_announced{};
    int32_t m_frameRate = 0;  // rounded
    uint32_t m_rateValue = 0;
    uint32_t m_rateDenominator = 0;
    uint32_t m_streamRate = 0;   // the video stream header's rate and scale as read, for the clock
    uint32_t m_streamScale = 0;
    int32_t m_videoCounter = 1;
    int32_t m_audioCounter = 1;
    double m_videoClock = 0.0;  // milliseconds
    // Frames the stream headers declare (0 where unknown: a header left at 0
    // by a recorder that never finished, several streams of the kind, audio
    // counted in samples), and the frames seen of each kind.
    int64_t m_videoDeclared = 0;
    int64_t m_audioDeclared = 0;
    int32_t m_videoStreams = 0;
    int32_t m_audioStreams = 0;
    int64_t m_videoSeen = 0;
    int64_t m_audioSeen = 0;
    bool m_undeliveredMarked = false;
    bool m_cutCounted = false;
    // Audio whose stream header counts blocks of a sample size: its length
    // in those blocks, and the payload bytes, the chunks holding some and
    // the frames marked lost seen so far.
    uint32_t m_audioLength = 0;
    uint32_t m_audioSampleSize = 0;
    uint32_t m_audioBufferSize = 0;  // the header's suggested buffer
    int64_t m_audioBytesSeen = 0;
    int64_t m_audioChunksWithBytes = 0;
    int64_t m_audioMarked = 0;
    // Bytes of the stream let go before the input's first byte, where the
    // first movie list's "movi" code stands and the list's declared size.
    int64_t m_streamDropped = 0;
    int64_t m_moviAt = -1;
    uint32_t m_moviSize = 0;
    AviLegacyIndex m_index;
    AviIndexPlan m_plan;
    int32_t m_placements = 0;  // times the index placed chunks after lost bytes
    double m_audioClock = 0.0;
    double m_lastAudioMs = 0.0;  // the last audio chunk's duration
    // The last video key frame, whose picture fields the frames after it take.
    class KeyFrameRecord : public CFrameHelper {
    public:
        void Keep(const FrameRecord& frame) { m_keyFrame = frame; }
    };
    KeyFrameRecord m_keyFrame;
    std::unique_ptr<CESParser> m_esParser;
    std::vector<uint8_t> m_codecData;
    // The video stream format's parameter sets, each behind a start code;
    // key pictures without their own get them.
    std::vector<uint8_t> m_videoConfig;
    // Bytes of each NAL length of the pictures, as the stream format's
    // avcC or hvcC record states; 0 without a record: start codes.
    int m_videoNalLengthSize = 0;
    std::vector<uint8_t> m_videoSample;  // a picture being rewritten
    FrameCopyList m_copies;        // rewritten frames (AAC with an ADTS header), until the next call
    std::vector<uint8_t> m_adtsFrame;
    bool m_aacWarned = false;

    bool m_final = false;       // Flush is scanning: nothing follows the input
    int m_frameScanStart = 0;   // where the header search left the frames
    int m_headerResume = 0;     // where the next header search starts
    // A chunk whose end is being searched across inputs: its head code and
    // declared size, and how far from its start the search got.
    uint32_t m_searchHead = 0;
    uint32_t m_searchSize = 0;
    int64_t m_searched = 0;
    // A chunk reaching beyond the input whose span is searched for a whole
    // chunk: its head code, declared size, and where the search goes on.
    uint32_t m_spanHead = 0;
    uint32_t m_spanSize = 0;
    int64_t m_spanSearched = 0;
    // Frame codes of chunks whose sizes held, for telling damaged codes.
    std::vector<uint32_t> m_knownCodes;
    // The chunk after the last frame delivered is looked at first.
    bool m_checkAtStart = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
