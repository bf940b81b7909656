// The RWVK frame parser and its file front end over any bytes: the stream
// parser fed in blocks as the stream road feeds them, with or without a key,
// so that deciphering in place runs too; every frame handed out is read
// whole (frame, body, the block table and the copies its extension record
// points to) and read again as a frame cut out by another reader. The file
// front end indexes the bytes as a file and reads frames back by index.
//
// Input: byte 0 chooses the road (bit 0 a key, bit 1 the file front end),
// byte 1 the block size; the rest is the stream. The key is fixed, so seeds
// enciphered with it decipher.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CLogicData.h"
#include "FileAnalzyer/CRWVKFile.h"
#include "FileRoadFuzz.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/VendorStream/CRWVKStream.h"
#include "StreamRoadFuzz.h"

using namespace Tavemo::Lindqual;

namespace {

const uint8_t kKey[16] = {'r', 'e', 'm', 'u', 'x', 'e', 'l', '-', 'r', 'w', 'v', 'k', 'f', 'u', 'z', 'z'};

void Touch(const uint8_t* p, int n)
{
    for (int i = 0; p != nullptr && i < n; ++i)
        stream_road_fuzz::Sum() += p[i];
}

class TouchingSink : public IFrameCallBack {
public:
    explicit TouchingSink(CRWVKStream* parser) : m_parser(parser) {}

    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        Touch(frame->body, frame->bodyLength);
        Touch(frame->frame, frame->frameLength);
        if (ext != nullptr) {
            Touch(ext->customData, ext->customData != nullptr ? ext->customKind : 0);
            Touch(ext->userData, ext->userDataLength);
            Touch(ext->digtalsignatureencdecptr, ext->digtalsignatureencdeclen);
            if (frame->frame != nullptr && ext->blockTableLength != 0 &&
                ext->blockTableOffset + ext->blockTableLength <= frame->frameLength)
                Touch(frame->frame + ext->blockTableOffset, ext->blockTableLength);
        }
        if (frame->frame != nullptr && frame->frameLength > 0) {
            // A private copy sized exactly, read again as a cut-out frame.
            std::vector<uint8_t> copy(frame->frame, frame->frame + frame->frameLength);
            FrameRecord again{};
            FrameExtRecord againExt{};
            again.frame = copy.data();
            again.frameLength = frame->frameLength;
            CLogicData none;
            if (m_parser->ParseWholeFrame(&none, &again, &againExt) == 0) {
                Touch(again.body, again.bodyLength);
                m_parser->DecryptBody(&again);
            }
        }
        return 0;
    }

private:
    CRWVKStream* m_parser;
};

// The front end with the key set, as the file road's caller sets it.
class KeyedRwvkFile : public CRWVKFile {
public:
    KeyedRwvkFile() { SetKey(1, kKey, sizeof kKey); }
};

const size_t kBlockSizes[] = {1, 3, 7, 24, 48, 100, 997, 4096, 102400};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stream_road_fuzz::Quiet();
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t block = kBlockSizes[data[1] % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
    data += 2;
    size -= 2;
    if (mode & 2) {
        if (mode & 1)
            return file_road_fuzz::RunFileFrontEnd<KeyedRwvkFile>("rwvk", data, size);
        return file_road_fuzz::RunFileFrontEnd<CRWVKFile>("rwvk", data, size);
    }
    CRWVKStream parser;
    if (mode & 1)
        parser.SetKey(1, kKey, sizeof kKey);
    CLogicData input;
    input.Init(0);
    TouchingSink sink(&parser);
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        input.InputData(data + pos, static_cast<int>(n));
        parser.ParseData(&input, &sink);
    }
    parser.Flush(&input, &sink);
    return 0;
}
