// The members of the start-code vendor family, one class per recorder
// format (see CStartCodeVendorStream for what they share).
#pragma once

#include <cstdint>

#include "StreamAnalzyer/VendorStream/CStartCodeVendorStream.h"

namespace Tavemo {
namespace Lindqual {

// 55 AA AA 55 frames; "DALI264" / "DALIMP4" tags switch between the
// H.264 layout (24-byte header) and the MPEG-4 layout (16-byte header).
class CDaliStream : public CStartCodeVendorStream {
public:
    CDaliStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame) override;

private:
    int m_mode = 2;         // 2 H.264, 1 MPEG-4
    bool m_tagOnly = false; // the "frame" just built is a mode tag
};

class CDvrStream : public CStartCodeVendorStream {
public:
    CDvrStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame) override;
};

// 00 00 01 C7 frames behind an optional 00 00 01 C6 file header.
class CHengYiStream : public CStartCodeVendorStream {
public:
    CHengYiStream();
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    bool m_headerFound = false;
    int32_t m_fileRate = 0;
    int32_t m_sampleRate = 0;
};

class CHuangHeStream : public CStartCodeVendorStream {
public:
    CHuangHeStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
};

class CLangChiStream : public CStartCodeVendorStream {
public:
    CLangChiStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
};

class CLvffStream : public CStartCodeVendorStream {
public:
    CLvffStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
};

class CMdvrxStream : public CStartCodeVendorStream {
public:
    CMdvrxStream();
    // A frame ends only at the next code: the last one is closed by an audio
    // code, which opens nothing.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}

private:
    bool m_iMode = true;
};

class CPu8000Stream : public CStartCodeVendorStream {
public:
    CPu8000Stream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool FindFrameEnd(CLogicData*, int, FrameRecord*) override { return true; }
};

class CSanliStream : public CStartCodeVendorStream {
public:
    CSanliStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
};

class CTdwyStream : public CStartCodeVendorStream {
public:
    CTdwyStream();

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;

private:
    uint32_t m_head = 0;
};

class CZwsjStream : public CStartCodeVendorStream {
public:
    CZwsjStream();
    // A frame ends only at the next frame code: the last one is closed by one.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
};

}  // namespace Lindqual
}  // namespace Tavemo
