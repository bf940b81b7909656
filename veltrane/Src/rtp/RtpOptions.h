// Named options of the RTP packetiser block, for handles whose converter is
// the RTP converter. The block is read, changed and written back whole on
// every call. Results are ConvError codes (4 when the packager refuses the
// block).
#pragma once

#include <cstdint>

#include "IStreamConv.h"

namespace Tavemo {
namespace Veltrane {

// True when the converter is the RTP converter.
bool IsRtpConverter(const IStreamConv* converter);

// Sets the named field (low 32 bits); a name outside the table still
// writes the block back unchanged.
int RtpSetIntOption(IStreamConv& converter, const char* name, int64_t value);
// Answers the named field zero-extended; a name outside the table leaves
// *value unchanged. The all-output flag answers under
// "packet_rtp_all_output_flag".
int RtpGetIntOption(IStreamConv& converter, const char* name, int64_t* value);
// The packager keeps the caller's pointer, not a copy: the bytes must stay
// valid while the handle packages.
int RtpSetDataOption(IStreamConv& converter, const char* name, const void* data, int length);
// Copies the stored bytes when the buffer is long enough, else length 0.
int RtpGetDataOption(IStreamConv& converter, const char* name, void* buffer, unsigned* length);

}  // namespace Veltrane
}  // namespace Tavemo
