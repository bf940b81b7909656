// The ADTS AAC and MP3 file front ends over any bytes as a whole file.
// Byte 0 chooses the front end (bit 0: MP3) and whether the sink declines
// frames after the first few (bit 1); the rest is the file.
#include "FrontEndFuzzSupport.h"

using namespace Tavemo::Lindqual;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 1) {
        const int32_t code = (data[0] & 1) ? STREAM_TYPE_MP3 : STREAM_TYPE_AAC;
        frontend_fuzz::IndexAndReadBack(code, data + 1, size - 1, (data[0] & 2) ? 3 : -1);
    }
    return 0;
}
