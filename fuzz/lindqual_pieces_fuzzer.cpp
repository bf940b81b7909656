// The piece-collecting parsers (XGZT, DONGYANG) over any bytes, fed in blocks, alone or behind a
// stream handle (see VendorFamilyFuzz.h for the input layout).
#include "VendorFamilyFuzz.h"

using namespace Tavemo::Lindqual;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t kTypes[] = {STREAM_TYPE_XGZT, STREAM_TYPE_DONGYANG};
    return vendor_family_fuzz::Run(kTypes, data, size);
}
