#include "ConvHandleEntry.h"

namespace Tavemo {
namespace Veltrane {

ConvHandleEntry::~ConvHandleEntry()
{
    if (parser)
        LQ_Close(parser);
    if (embeddedParser)
        LQ_Close(embeddedParser);
    // The converter, the buffers, the key copy and the output file go with
    // their members.
}

}  // namespace Veltrane
}  // namespace Tavemo
