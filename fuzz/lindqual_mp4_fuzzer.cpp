// The MP4/MOV/3GP file front end over any bytes as a whole file: the
// top-level box walk, the movie and track boxes, the sample tables and the
// reading of every sample with its prefix.
#include <cstddef>
#include <cstdint>

#include "FileAnalzyer/MP4/MP4File.h"
#include "FileRoadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return file_road_fuzz::RunFileFrontEnd<Tavemo::Lindqual::CMP4File>("mp4", data, size);
}
