// The members of the start-code vendor family, one class per recorder
// format (see CStartCodeVendorStream for what they share; their codes and
// frame ends are rows of its table).
#pragma once

#include <cstdint>

#include "StreamAnalzyer/VendorStream/CStartCodeVendorStream.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

// 55 AA AA 55 frames; "DALI264" / "DALIMP4" tags switch between the
// H.264 layout (24-byte header) and the MPEG-4 layout (16-byte header).
class CDaliStream : public CStartCodeVendorStream {
public:
    CDaliStream();

protected:
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame) override;

private:
    int m_mode = 2;         // 2 H.264, 1 MPEG-4
    bool m_tagOnly = false; // the "frame" just built is a mode tag
};

// 00 00 01 C7 frames behind an optional 00 00 01 C6 file header.
class CHengYiStream : public CStartCodeVendorStream {
public:
    CHengYiStream();
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    bool m_headerFound = false;
    int32_t m_fileRate = 0;
    int32_t m_sampleRate = 0;
};

// A member whose only own part is its header parse, BuildFrame, defined for
// its stream type in VendorStartCodeStreams.cpp.
template <int32_t StreamType>
class CStartCodeVendorMember : public CStartCodeVendorStream {
public:
    CStartCodeVendorMember() : CStartCodeVendorStream(StreamType) {}

protected:
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
};

class CDvrStream : public CStartCodeVendorMember<STREAM_TYPE_DVR> {};
class CHuangHeStream : public CStartCodeVendorMember<STREAM_TYPE_HUANGHE> {};
class CLangChiStream : public CStartCodeVendorMember<STREAM_TYPE_LANGCHI> {};
class CLvffStream : public CStartCodeVendorMember<STREAM_TYPE_LVFF> {};
class CMdvrxStream : public CStartCodeVendorMember<STREAM_TYPE_MDVRX> {};
class CPu8000Stream : public CStartCodeVendorMember<STREAM_TYPE_PU8000> {};
class CSanliStream : public CStartCodeVendorMember<STREAM_TYPE_SANLI> {};
class CTdwyStream : public CStartCodeVendorMember<STREAM_TYPE_TDWY> {};
class CZwsjStream : public CStartCodeVendorMember<STREAM_TYPE_ZWSJ> {};

template <> bool CStartCodeVendorMember<STREAM_TYPE_DVR>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_HUANGHE>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_LANGCHI>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_LVFF>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_MDVRX>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_PU8000>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_SANLI>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_TDWY>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);
template <> bool CStartCodeVendorMember<STREAM_TYPE_ZWSJ>::BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*);

}  // namespace Lindqual
}  // namespace Tavemo
