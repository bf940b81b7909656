// What the vendor formats that wrap another stream in frames of their own
// share (SSAV around HIK private or HIK program stream, CREARO around raw
// H.264): the payloads of their frames are fed into an input of their own,
// a nested parser runs over it, and the nested parser's frames are handed on
// as copies of their bodies.
//
// The own input is bounded: past kMaxNestedInput bytes (the nested parser
// found nothing to cut in all of them) it is dropped with the nested
// parser's state.
#pragma once

#include <cstdint>
#include <memory>

#include "CLogicData.h"
#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "IFrameCallBack.h"

namespace Tavemo {
namespace Lindqual {

class CWrappingVendorStream : public CStreamParseBase, public IFrameCallBack {
public:
    CWrappingVendorStream();
    ~CWrappingVendorStream() override;
    CWrappingVendorStream(const CWrappingVendorStream&) = delete;
    CWrappingVendorStream& operator=(const CWrappingVendorStream&) = delete;

    // Ends the nested parser too, which hands out what it still holds.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;
    // Frames of the nested parser: a copy of the body becomes frame and body
    // (the frame length is the body length: the copy holds nothing else).
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

    static constexpr int kMaxNestedInput = 8 * 1024 * 1024;
    // Largest frame of the wrapping formats; a longer declared length is
    // damage and the head is passed over.
    static constexpr int64_t kMaxWrapFrame = 4 * 1024 * 1024;

protected:
    void BeginParse() override { m_copies.Clear(); }
    // Feeds `length` bytes to the nested parser and runs it; the parser is
    // made by `make` when there is none.
    int FeedNested(const uint8_t* data, int length, IStreamAnalzyer* (*make)(int32_t), int32_t kind);
    // The stream type nested frames get; 0 keeps the nested parser's.
    virtual int32_t NestedStreamType() const { return 0; }
    bool HasNested() const { return m_nested != nullptr; }

private:
    CLogicData m_own;
    FrameCopyList m_copies;
    std::unique_ptr<IStreamAnalzyer> m_nested;
    IStreamAnalzyer* (*m_make)(int32_t) = nullptr;
    int32_t m_kind = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
