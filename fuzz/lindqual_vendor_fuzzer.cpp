// The recorder vendors' frame parsers (HIK private and the start-code
// family) over any bytes, fed in blocks: alone over their input buffer, or
// behind a stream handle that judges the type first. Every frame handed out
// is read whole, so that a record pointing outside its bytes is caught.
//
// Input: byte 0 chooses the parser (its value modulo the table) and, with
// bit 7, the stream handle road; byte 1 the block size; the rest is the
// stream.
#include "VendorFamilyFuzz.h"

using namespace Tavemo::Lindqual;

namespace {

const int32_t kTypes[] = {
    STREAM_TYPE_HIKPRIV, STREAM_TYPE_DALI,  STREAM_TYPE_DVR,    STREAM_TYPE_HENGYI, STREAM_TYPE_HUANGHE,
    STREAM_TYPE_LANGCHI, STREAM_TYPE_LVFF,  STREAM_TYPE_MDVRX,  STREAM_TYPE_PU8000, STREAM_TYPE_SANLI,
    STREAM_TYPE_TDWY,    STREAM_TYPE_ZWSJ,  STREAM_TYPE_H3C,    STREAM_TYPE_HB_V30, STREAM_TYPE_RWVK,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vendor_family_fuzz::Run(kTypes, data, size);
}
