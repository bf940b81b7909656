// The AVI, FLV and WAV file front ends over any bytes as a whole file: the
// stream parsers behind the file road, the index and the frames read back.
// Byte 0 chooses the front end (0 AVI, 1 FLV, 2 WAV); the rest is the file.
#include "FrontEndFuzzSupport.h"

using namespace Tavemo::Lindqual;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t kCodes[3] = {STREAM_TYPE_AVI, STREAM_TYPE_FLV, STREAM_TYPE_WAV};
    if (size >= 1) {
        frontend_fuzz::IndexAndReadBack(kCodes[data[0] % 3], data + 1, size - 1, -1);
    }
    return 0;
}
