// The MVQ frame parser over any bytes, fed in blocks as the stream road feeds
// them, with or without keys, so that decryption in place and the key blocks
// carried in the stream run too. Every frame handed out is read whole (frame,
// body and the copies its extension record points to) and read again through
// the re-parse of a given frame.
//
// Input: byte 0 chooses the keys (bit 0 the own AES key, bit 1 an AES-256 key
// record, bit 2 a wrapping key), byte 1 the block size; the rest is the
// stream. The keys are fixed, so seeds enciphered with them decrypt.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/CQXAVStream.h"

using namespace Tavemo::Lindqual;

namespace {

const uint8_t kAesKey[16] = {'r', 'e', 'm', 'u', 'x', 'e', 'l', '-', 'm', 'v', 'q', '-', 'f', 'u', 'z', 'z'};

class TouchingSink : public IFrameCallBack {
public:
    explicit TouchingSink(CQXAVStream* parser) : m_parser(parser) {}

    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        Touch(frame->body, frame->bodyLength);
        Touch(frame->frame, frame->frameLength);
        Touch(ext->customData, ext->customKind);
        Touch(ext->userData, ext->userDataLength);
        Touch(ext->digtalsignatureencdecptr, ext->digtalsignatureencdeclen);
        if (frame->frame != nullptr && frame->frameLength > 0) {
            if (ext->blockTableLength && ext->blockTableOffset + ext->blockTableLength <= frame->frameLength)
                Touch(frame->frame + ext->blockTableOffset, ext->blockTableLength);
            if (ext->gridLength && ext->gridOffset + ext->gridLength <= frame->frameLength)
                Touch(frame->frame + ext->gridOffset, ext->gridLength);
            // A private copy sized exactly, read again.
            std::vector<uint8_t> copy(frame->frame, frame->frame + frame->frameLength);
            FrameRecord again{};
            FrameExtRecord againExt{};
            again.frame = copy.data();
            again.frameLength = frame->frameLength;
            if (m_parser->ReparseFrame(&again, &againExt) == 0)
                Touch(again.body, again.bodyLength);
        }
        return 0;
    }
    uint32_t sum = 0;

private:
    void Touch(const uint8_t* p, int n)
    {
        if (p == nullptr)
            return;
        for (int i = 0; i < n; ++i)
            sum += p[i];
    }

    CQXAVStream* m_parser;
};

const size_t kBlockSizes[] = {1, 3, 7, 24, 48, 100, 997, 4096, 102400};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t keys = data[0];
    const size_t block = kBlockSizes[data[1] % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
    data += 2;
    size -= 2;

    CQXAVStream parser;
    if (keys & 1)
        parser.SetKey(KEY_TYPE_LQ_AES, kAesKey, sizeof kAesKey);
    if (keys & 2) {
        uint8_t record[49] = {1};
        std::memcpy(record + 1, kAesKey, 16);  // key id
        for (int i = 0; i < 32; ++i)
            record[17 + i] = static_cast<uint8_t>(i * 7);
        parser.SetKey(KEY_TYPE_AES256_KEYID, record, sizeof record);
    }
    if (keys & 4) {
        struct {
            const uint8_t* key;
            int32_t keyLength;
            const uint8_t* companion;
            int32_t companionLength;
            uint8_t rest[40];
        } wrapping{kAesKey, 16, kAesKey, 8, {}};
        parser.SetKey(KEY_TYPE_AES256_WRAPPED, &wrapping, sizeof wrapping);
    }

    CLogicData input;
    TouchingSink sink(&parser);
    for (size_t at = 0; at < size; at += block) {
        const size_t n = size - at < block ? size - at : block;
        if (input.InputData(data + at, static_cast<int>(n)) != 0)
            break;
        parser.ParseData(&input, &sink);
    }
    return 0;
}
