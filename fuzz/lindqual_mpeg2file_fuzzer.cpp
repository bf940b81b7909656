// The program stream and transport stream file front ends over any bytes as
// a whole file: the container walk beside the stream parser, the index and
// the frames read back from their file ranges.
// Byte 0 chooses the front end (even: program stream, odd: transport
// stream); the rest is the file.
#include "FrontEndFuzzSupport.h"

using namespace Tavemo::Lindqual;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 1) {
        frontend_fuzz::IndexAndReadBack((data[0] & 1) ? STREAM_TYPE_TS : STREAM_TYPE_PS, data + 1, size - 1, -1);
    }
    return 0;
}
