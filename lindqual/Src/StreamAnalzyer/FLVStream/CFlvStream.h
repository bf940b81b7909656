// Parser of FLV byte streams (stream type 18): one frame record per video
// tag and per audio tag, fed in blocks of any size. Tags are found by
// testing byte positions for a plausible tag header, so a stream may start
// anywhere; the FLV file header, where the stream starts with one, is read
// only for the streams its flags announce.
//
// Payloads leave in the form the program's frames use: AVC from
// length-prefixed NAL units to start codes, with the parameter sets of the
// sequence headers in front of key frames that carry none; raw AAC behind a
// 7-byte ADTS header built from the last AudioSpecificConfig. Other payloads
// are handed out in place.
//
// Tag times are judged per stream as PES time stamps are: a time far from
// those before it is judged with the time of the stream's next tag, which
// the tag waits for. When the next lies near it, the clock did move (a
// recorder paused) and the tag keeps its time; otherwise damage threw it and
// the tag is placed one usual step after the one before.
// Tags passed over (bytes that are no tag, an AVC payload that cannot be
// read, a codec byte that names another codec than the stream's) are counted
// lost by the stream's clock: the frames the gap in its times shows missing,
// measured by the stream's usual step or the frame time its codec states.
//
// A tag is believed when its PreviousTagSize agrees with its DataSize. When
// it does not, the tag is delivered with validity 2 only if another tag
// header follows where the DataSize says (or, on flush, the data end there);
// otherwise the header was a chance match and the scan moves on one byte, so
// that a damaged length never swallows the tags behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "ESParse/ESParser.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2FrameTimes.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2LossClock.h"

namespace Tavemo {
namespace Lindqual {

class CFlvStream : public CStreamParseBase {
public:
    struct TagHeader {
        uint8_t tagType;
        int32_t dataSize;
        uint32_t timestamp;  // extension byte on top of the low 24 bits
    };

    CFlvStream();
    ~CFlvStream() override;

    // 6 for a null input or sink, 13 when memory fails; else the answer of
    // the final SetIndex (0). A tag not yet whole stays in the input.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_FLV; }
    // End of input: nothing more will complete a tag, so headers whose tags
    // cannot be whole are passed over to reach the tags behind them. A tag
    // the end cuts stays unconsumed.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

    // The frame of a tag read back from a file (`length` bytes from the tag
    // header on), rebuilt as ParseData handed it out, with the parameter sets
    // and AudioSpecificConfig kept so far. `frame` is the indexed record; its
    // pointers and lengths go to a copy in `copies`. False when the tag does
    // not hold the indexed frame.
    bool RebuildTagFrame(const uint8_t* tag, int length, FrameRecord* frame, FrameCopyList* copies) const;

    // The streams the file header's flags and the onMetaData codec ids
    // announce; a stream the flags announce without a codec id in the
    // metadata (or with PCM, whose width each tag states) has encode type 0.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const override;

protected:
    // First byte 8 or 9 and the other three not all zero (a tag type and a
    // non-empty size); the tag loop tests whole headers instead.
    bool IsFrameHead(uint32_t code) override;
    // Fills the records from the whole tag at `pos`; false when the tag and
    // its PreviousTagSize are not all in the input.
    bool BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    // Validity 2 when the PreviousTagSize differs from DataSize + 11.
    void FillFrameInfo(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    bool IsFrameEnd(uint32_t code) override { return IsFrameHead(code); }

private:
    enum class TagFit { Whole, Waiting, NotATag };

    int Scan(CLogicData* input, IFrameCallBack* sink, bool atEnd);
    // The flags of the file header at the stream's start, once its first
    // five bytes are in.
    void ReadFileHeader(CLogicData* input);
    // 11 header bytes at pos: tag type 8, 9 or 18, DataSize not 0, StreamID 0.
    bool IsTagHeader(CLogicData* input, int pos, TagHeader* out);
    TagFit FitTag(CLogicData* input, int pos, const TagHeader& header, bool atEnd);

    // Each fills the records from the tag data (`size` bytes, all present);
    // a tag that yields no frame leaves the body empty.
    bool ParseVideoTag(FrameRecord* frame, uint8_t* data, int size, const TagHeader* header);
    bool ParseAudioTag(FrameRecord* frame, uint8_t* data, int size, const TagHeader* header);
    bool ParseScriptTag(FrameRecord* frame, uint8_t* data, int size, const TagHeader* header);
    void ParseAvcVideo(FrameRecord* frame, const uint8_t* data, int size, const TagHeader* header);
    void ParseAacAudio(FrameRecord* frame, const uint8_t* data, int size);
    void KeepParameterSet(const uint8_t* nal, int length);
    // The parameter sets of an AVCDecoderConfigurationRecord join the kept
    // ones (a set replaces the kept set of its kind and id) and its NAL
    // length size becomes the stream's.
    void ParseAvcConfig(const uint8_t* record, int length);
    // Start-code form of one AVC payload into the frame; false when the
    // payload is neither length-prefixed NAL units nor start-code form.
    bool ConvertAvcPayload(FrameRecord* frame, const uint8_t* nalData, int length);
    // The start-code form of an AVC payload; false when it has none.
    bool AssembleAvc(const uint8_t* nalData, int length, bool keyFrame, std::vector<uint8_t>* out) const;
    // The ADTS header in front of a raw AAC frame of rawLength bytes, from the
    // last AudioSpecificConfig; 0, or -1 when there is none ADTS can carry.
    int SetAdtsHeader(int rawLength);
    // The rate and channels of an AAC sequence header's AudioSpecificConfig
    // (its first two bytes) join the announcement.
    void AnnounceAacConfig(uint8_t first, uint8_t second);
    void RebuildParameterSets();
    // The stream's elementary-stream parser of the codec table row, made on
    // first use.
    CESParser* EsParser(size_t row);
    // The codec's picture fields, then the frame rate rules and the key frame
    // carry-over.
    void ReadPicture(CESParser* parser, FrameRecord* frame);
    // Frame pointers into a copy of the assembly buffer; false when memory fails.
    bool HandOutAssembly(FrameRecord* frame);
    enum class NextTime { Found, Waiting, None };
    // A tag time of stream `kind` (0 video, 1 audio) to be judged with the
    // stream's next one: far from where the times before put it, or more
    // than two usual steps ahead of it.
    bool Doubtful(int kind, uint32_t tagTime) const;
    // The time of the first whole tag of `tagType` from `pos` on: Waiting
    // when the input ends before one and more may come, None when none
    // follows (the end of the stream, or none within kMaxLookAhead bytes).
    // `first`, when given, takes the first data byte of that tag.
    NextTime FindNextTime(CLogicData* input, int pos, uint8_t tagType, bool atEnd, uint32_t* time,
                          uint8_t* first = nullptr);
    enum class JudgedCodec { Taken, Damaged, Waiting };
    // The codec the audio or video tag at `pos` names, judged against its
    // stream's, which kCodecSettled tags in a row settle: one that differs
    // from a settled codec is Damaged unless the stream's next tag names it
    // too (the stream changed codec), and Waiting when that tag is not in
    // the input yet.
    JudgedCodec JudgeCodec(CLogicData* input, int pos, const TagHeader& header, bool atEnd);
    // The frame of a video or audio stream (`kind` 0 or 1) from a tag at
    // `tagTime` (ms) was read: its time judged with the time of the stream's
    // next tag (`next`, `nextTime`), and the frames lost before it marked.
    void TakeTagTime(int kind, uint32_t tagTime, NextTime next, uint32_t nextTime, FrameRecord* frame);
    // A mark of `count` frames of the stream `kind` lost.
    void MarkLost(int kind, int64_t count);

    struct ParameterSet {
        uint8_t nalType;  // 7 SPS, 8 PPS
        uint32_t id;
        std::vector<uint8_t> nal;
    };

    CFrameHelper m_keyInfo;
    std::vector<std::unique_ptr<CESParser>> m_esParsers;  // one per video codec row
    std::vector<uint8_t> m_assembly;                      // the payload being assembled
    FrameCopyList m_copies;                               // assembled frames of the current input
    std::vector<ParameterSet> m_parameterSets;            // in the order they last arrived
    std::vector<uint8_t> m_parameterBytes;                // the same, each behind 00 00 00 01
    int m_nalLengthSize = 4;
    std::vector<uint8_t> m_audioConfig;                   // AudioSpecificConfig of the last AAC sequence header
    uint8_t m_adtsHeader[7] = {};
    int32_t m_metadataRate = 25;
    int32_t m_videoCount = 0;
    int32_t m_audioCount = 0;
    // Per stream (video, audio): the tag times believed, the decoding times
    // handed on, the frames lost by its clock, and the encode type of its
    // frames.
    Mpeg2PtsGuard m_times[2];
    // How far on a far tag time's judge is looked for: the next tag of a
    // stream lies within a few tags of the other streams.
    static constexpr int kMaxLookAhead = 1 << 20;
    Mpeg2FrameTimes m_lines[2];
    Mpeg2LossClock m_losses[2];
    int32_t m_encodeType[2] = {0, 0};
    // The codec each stream's tags name (TagCodec), and how many tags in a
    // row named it, up to the number that settles it.
    static constexpr int kCodecSettled = 3;
    int m_codec[2] = {-1, -1};
    int m_codecRun[2] = {0, 0};
    // Bytes that begin no tag were passed over since the last tag.
    bool m_strayBytes = false;
    bool m_anyTag = false;
    // The tag being read named a frame whose payload cannot be read.
    bool m_tagLost = false;
    bool m_fileHeaderRead = false;
    LQAnnouncedStreams m_announced{};
};

}  // namespace Lindqual
}  // namespace Tavemo
