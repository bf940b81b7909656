// The "STAR" recording format: index tables ("FGGF", a 20-byte header and N
// 20-byte entries: size, time, codec FOURCC, picture size, kind) each
// followed by the frames they list, as raw bytes. By its FOURCC a frame is
// plain H.264 or MPEG-4, a HIK program-stream or HIK private packet, an MVQ
// frame, or an "SVH4" access unit whose NAL units carry their lengths in
// front of the start codes; the nested kinds go through their own parsers.
//
// Sizes come from the recording and are not trusted: an entry larger than
// kMaxStarFrame is delivered as an empty frame of validity 2, the rest of its
// table is given up and the scan looks for the next table.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "CLogicData.h"
#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/CQXAVStream.h"

namespace Tavemo {
namespace Lindqual {

class CHikPsStream;
class CHikPrivateStream;

// The MVQ parser as the STAR readers use it: one frame at a time, cut out by
// them; the copies of a frame's records are dropped before the next.
class CStarMvqParser : public CQXAVStream {
public:
    using CQXAVStream::BeginParse;
};

// Rebuilds the start-code H.264 units of an "SVH4" frame of n bytes behind
// `out`: SPS units are 16 bytes from their start code, PPS and slice units
// take their length from the two little-endian bytes four (slices whose
// first byte is 0x80 or less: three, plus one) bytes before their start code.
void RebuildStarNals(const uint8_t* data, int n, std::vector<uint8_t>* out);

class CStarStream : public CStreamParseBase, public IFrameCallBack {
public:
    CStarStream();
    ~CStarStream() override;
    CStarStream(const CStarStream&) = delete;
    CStarStream& operator=(const CStarStream&) = delete;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    // Frames of the nested HIK program-stream parser.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    static constexpr int64_t kMaxStarFrame = 8 * 1024 * 1024;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override;
    // Reads the table at *pos and moves *pos behind it; false while its
    // bytes are not all there.
    virtual bool ReadIndexTable(CLogicData* input, int* pos);

private:
    struct Entry {
        uint32_t size;
        uint32_t time;
        uint32_t fourcc;
        uint16_t width;
        uint16_t height;
        uint16_t kind;
    };

    int DeliverToSink(FrameRecord* frame);

    std::deque<Entry> m_pending;
    uint32_t m_timeBase = 0;
    int m_expected = 0;
    int32_t m_rate = 0;
    int32_t m_counter = 1;
    FrameRecord m_mvqKey{};
    FrameRecord m_last{};
    std::vector<uint8_t> m_buffer;
    FrameCopyList m_copies;
    CLogicData m_nestedInput;  // the HIK private parser wants one; it stays empty
    std::unique_ptr<CHikPsStream> m_hikPs;
    std::unique_ptr<CHikPrivateStream> m_hikPrivate;
    std::unique_ptr<CStarMvqParser> m_mvq;
};

}  // namespace Lindqual
}  // namespace Tavemo
