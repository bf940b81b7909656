// The engine behind a stream handle: blocks of stream bytes go in, the stream
// type is judged from the first blocks, the matching parser is created and
// run over the buffered input, and the frames it reports wait in a list from
// which the caller takes them one by one.
//
// Frames point into the engine's input and stay valid until the next input,
// Flush or Reset; each input call drops the frames of the previous one. Calls
// on one engine must be serialised by the caller; only the key calls may
// come from another thread (keys are staged under a lock and handed to the
// parser before its next scan).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CError.h"
#include "CLQMutex.h"
#include "CLogicData.h"
#include "FrameRecord.h"
#include "GrowBuffer.h"
#include "IFrameCallBack.h"
#include "IGetError.h"
#include "IStreamAnalzyer.h"
#include "LQKeyBlock.h"
#include "ParserMethod/CParserCreator.h"
#include "SizedBlock.h"

namespace Tavemo {
namespace Memory {
class CPacket;
}

namespace Lindqual {

class CStreamAnalyzer : public IFrameCallBack, public IGetError {
public:
    explicit CStreamAnalyzer(int bufferSize);
    ~CStreamAnalyzer() override;
    CStreamAnalyzer(const CStreamAnalyzer&) = delete;
    CStreamAnalyzer& operator=(const CStreamAnalyzer&) = delete;

    // 0, or 13 when memory fails.
    int Init();
    // Fixes the stream type (0 still means: detect it), then Init.
    int InitWithType(int streamType);

    // Drops the frames of the previous call, appends the block and parses:
    // 0; 6 for a bad block; 15 while the type is not recognised; 3 when the
    // type has no parser; 13; or the parser's answer.
    int InputData(const uint8_t* data, int length);
    // The next block read straight into the engine's input: InputSpace drops
    // the frames of the previous call and lends `length` writable bytes
    // (null for a length <= 0, for packet input or when memory fails);
    // CommitInput takes the first `length` of them and parses, answering as
    // InputData (6 as well for a length beyond what was lent).
    uint8_t* InputSpace(int length);
    int CommitInput(int length);
    // As InputData. A parser that reads packets shares the packet's memory;
    // one that reads bytes gets a copy. Until the type is judged the packets
    // wait in the order they came.
    int InputPacket(const Memory::CPacket& packet);

    // 0 and the oldest frame, 14 when there is none. `ext` (may be null) is
    // written only for video frames of MVQ-style streams; clear it first.
    int GetFrame(FrameRecord* out, FrameExtRecord* ext);
    // Empties the frame list and drops the buffered input; the parser and the
    // stream type stay. 0.
    int Reset();
    // End of input: the parser's answer; 15 without a parser.
    int Flush();
    // The bytes the input keeps for the next call.
    int GetRemainData(uint8_t** data, int* length);

    // Named parser options; the parser is created first when needed (false
    // when that fails).
    bool SetParam(const char* name, int64_t value);
    bool GetParam(const char* name, int64_t* value);

    // Key of type 1 (the library's AES) or 8 (49-byte key records, several
    // calls add up): 0, or 6 for anything else.
    virtual int SetKey(int keyType, const void* data, int length);
    // Key of a parameter block (2..8): 0, 6, 13, or -1 when the key pair
    // cannot be copied.
    int SetKeyBlock(int blockType, const LQKeyBlock* block, int size);

    // The path of the file the input comes from. A parser that reads ahead
    // in it gets it opened once it is created (at once when it already is);
    // no regular file there, or one that cannot be opened: nothing changes.
    void SetSourcePath(std::string path);

    int GetStreamType() const { return m_streamType; }
    // The parser's announcement; false without a parser or announcement.
    bool GetAnnouncedStreams(LQAnnouncedStreams* out) const
    {
        return m_parser && m_parser->GetAnnouncedStreams(out);
    }
    // An owner that keeps the bytes of a frame handed out past the next
    // input, where the parser holds them in a block of their own; else null.
    std::shared_ptr<const uint8_t> ShareFrameBytes(const uint8_t* data, size_t length) const
    {
        return m_parser ? m_parser->ShareFrameBytes(data, length) : nullptr;
    }
    int GetLastError() override { return m_lastError.Get(); }

    // The parser's frame sink.
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override;

protected:
    // The parser for a judged type (the creation table's); null when there
    // is none.
    virtual std::unique_ptr<IStreamAnalzyer> CreateParserFor(int32_t streamType);

private:
    // A staged key of types 9..13 with its own copies of the caller's bytes.
    struct KeyRingEntry {
        bool used = false;
        LQKeyBlock block{};
        std::vector<uint8_t> key;
        std::vector<uint8_t> second;
        std::vector<uint8_t> pair;
        void Free();
    };
    static constexpr int kKeyRingSize = 10;

    int Parse();
    // Parses a block that is already in m_input (at `data`), after handing
    // detection its own copy while the type is not judged.
    int ParseInput(const uint8_t* data, int length);
    int CreateParser();
    // Hands one packet to the parser's input in the form the parser reads.
    int FeedPacket(const Memory::CPacket& packet);
    void HandKeysToParser();
    void ReadAheadInSource();
    int StageRingKey(int keyType, const LQKeyBlock* block, bool copySecond);
    // Empties the frame list and the extension map (packet arrays of frames
    // nobody took are freed).
    void ClearFrames();
    int Remember(int result);

    int32_t m_bufferSize;
    uint8_t m_parserReady = 0;
    CError m_lastError;
    CLogicData m_input;
    CLogicData m_detectionInput;
    uint8_t* m_lentSpace = nullptr;  // InputSpace's answer until CommitInput
    // Packets that came before the parser was chosen, and their byte count.
    std::deque<Memory::CPacket> m_waitingPackets;
    int64_t m_waitingBytes = 0;
    std::unique_ptr<IStreamAnalzyer> m_parser;
    std::deque<FrameRecord> m_frames;
    std::map<int32_t, FrameExtRecord> m_extensions;
    FrameExtRecord m_keyFrameExt{};
    int32_t m_streamType = 0;
    std::string m_sourcePath;
    int32_t m_pendingKeyType = 0;
    SizedBlock m_aesKey;
    GrowBuffer m_keyRecords;
    CParserCreator m_creator;
    KeyRingEntry m_keyRing[kKeyRingSize];
    int32_t m_ringIndex = 0;
    CLQMutex m_keyLock;
    uint8_t m_keysPending = 0;
    uint8_t m_keyFrameExtValid = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
