// The parsing library's stream road over any bytes, through its flat
// interface: a stream handle judges the stream type (or takes one from the
// input), creates the parser, parses block by block and hands out frames.
// Every frame is read whole (frame, body and what its extension fields point
// to), keys are staged before and after the parser exists, and the stream is
// flushed, reset and closed, so that the engine's buffers, the detection
// probes and every parser the table creates run.
//
// Input: byte 0 chooses the handle and the calls (bit 7 a fixed stream type
// from the low three bits, bit 6 the AES key before the first block, bit 5
// the key after it, bit 4 flush at the end, bit 3 reset halfway), byte 1 the
// block size; the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "Baskel3/Log.h"
#include "LindqualAPI.h"
#include "StreamTypeCode.h"

using namespace Tavemo::Lindqual;

namespace {

// The key the MVQ seeds are enciphered with.
const uint8_t kAesKey[16] = {'r', 'e', 'm', 'u', 'x', 'e', 'l', '-', 'm', 'v', 'q', '-', 'f', 'u', 'z', 'z'};

const int kFixedTypes[8] = {STREAM_TYPE_PS,    STREAM_TYPE_QXAV,  STREAM_TYPE_TS,   STREAM_TYPE_MPEG4,
                            STREAM_TYPE_MPEG2, STREAM_TYPE_QXPS,  STREAM_TYPE_HIKPS, STREAM_TYPE_OLD_FAMILY};

const size_t kBlockSizes[] = {17, 64, 100, 188, 1000, 1040, 4096, 8192, 32768, 102400};
// Detection rescans everything buffered on each call: with blocks of a few
// bytes every run would be slow, so they are only used with a fixed type.
constexpr size_t kMinDetectBlock = 188;

uint32_t g_sum = 0;

void Touch(const uint8_t* p, int n)
{
    if (p == nullptr) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        g_sum += p[i];
    }
}

void DrainFrames(LQHandle handle)
{
    LQFrameInfo info{};
    while (LQ_GetFrame(handle, &info) == LQ_SUCCESS) {
        Touch(info.frame, info.frameLength);
        Touch(info.body, info.bodyLength);
        Touch(info.userData, info.userDataLength);
        Touch(info.customData, info.customLength);
        Touch(info.digtalsignatureencdecptr, info.digtalsignatureencdeclen);
        info = LQFrameInfo{};
    }
}

void SetKey(LQHandle handle)
{
    LQ_SetStreamKey(handle, KEY_TYPE_LQ_AES, kAesKey, sizeof(kAesKey));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // Damaged input is what the parsers warn about: the lines would only
    // slow the run down.
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    const uint8_t mode = data[0];
    size_t block = kBlockSizes[data[1] % (sizeof(kBlockSizes) / sizeof(kBlockSizes[0]))];
    if ((mode & 0x80) == 0 && block < kMinDetectBlock) {
        block = kMinDetectBlock;
    }
    data += 2;
    size -= 2;

    const LQHandle handle =
        (mode & 0x80) != 0 ? LQ_OpenStreamWithType(kFixedTypes[mode & 7], 1048576) : LQ_OpenStream(1048576);
    if (handle == 0) {
        return 0;
    }
    if ((mode & 0x40) != 0) {
        SetKey(handle);
    }
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        LQ_InputData(handle, data + pos, static_cast<int>(n));
        DrainFrames(handle);
        if (pos == 0 && (mode & 0x20) != 0) {
            SetKey(handle);
        }
        if ((mode & 0x08) != 0 && pos < size / 2 && pos + block >= size / 2) {
            LQ_ResetStream(handle);
        }
    }
    uint8_t* remain = nullptr;
    int length = 0;
    if (LQ_GetRemainData(handle, &remain, &length) == LQ_SUCCESS) {
        Touch(remain, length);
    }
    if ((mode & 0x10) != 0 && LQ_FlushStream(handle) == LQ_SUCCESS) {
        DrainFrames(handle);
    }
    int type = 0;
    LQ_GetStreamType(handle, &type);
    if (type != 0) {
        // Undetected, each option would judge the whole input again.
        LQRtpParams rtp{};
        unsigned rtpSize = sizeof(rtp);
        LQ_GetParamBlock(handle, LQ_PARAMBLOCK_RTP, &rtp, &rtpSize);
    }
    LQ_Close(handle);
    return 0;
}
