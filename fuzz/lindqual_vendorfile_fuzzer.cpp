// The vendor file front ends (STAR, KAER, the maker's program-stream variant
// and the plain vendor ones) over any bytes as a whole file: the stream
// parser behind the file road, the index and the frames read back. Byte 0
// chooses the front end; the rest is the file.
#include "FrontEndFuzzSupport.h"

using namespace Tavemo::Lindqual;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t kCodes[] = {STREAM_TYPE_STAR,  STREAM_TYPE_KAER, STREAM_TYPE_QXPS,   STREAM_TYPE_HIKPRIV,
                                     STREAM_TYPE_DALI,  STREAM_TYPE_DVR,  STREAM_TYPE_MDVRX,  STREAM_TYPE_TDWY,
                                     STREAM_TYPE_HENGYI};
    if (size >= 1) {
        frontend_fuzz::IndexAndReadBack(kCodes[data[0] % (sizeof(kCodes) / sizeof(kCodes[0]))], data + 1, size - 1,
                                        -1);
    }
    return 0;
}
