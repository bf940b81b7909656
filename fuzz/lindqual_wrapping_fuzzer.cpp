// The wrapping parsers (SSAV around HIK data, CREARO around raw H.264) over any bytes, fed in blocks, alone or behind a
// stream handle (see VendorFamilyFuzz.h for the input layout).
#include "VendorFamilyFuzz.h"

using namespace Tavemo::Lindqual;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t kTypes[] = {STREAM_TYPE_SSAV, STREAM_TYPE_CREARO};
    return vendor_family_fuzz::Run(kTypes, data, size);
}
