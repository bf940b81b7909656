// The ASF file front end over any bytes as a whole file: the header
// objects, the packet walk with its payloads, the media objects joined and
// every frame read with its headers.
#include <cstddef>
#include <cstdint>

#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileRoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return file_road_fuzz::RunFileFrontEnd<Tavemo::Lindqual::CASFFile>("asf", data, size);
}
