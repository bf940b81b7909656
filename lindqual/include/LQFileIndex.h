// Records of the file road: where an indexed frame lies in its file, and the
// totals a file front end reports when its parse ends.
#pragma once

#include <stdint.h>

namespace Tavemo {
namespace Lindqual {

struct LQIndexEntry {
    int64_t bodyFilePos;   // first payload byte of the frame in the file
    int64_t frameFilePos;  // first byte of the frame (header included)
    int64_t indexNumber;   // 0, 1, 2 ... in file order
    uint8_t reserved[56];
};

struct LQFileStatistics {
    uint32_t fileLength;     // low 32 bits
    uint32_t createTime;     // 0 unless the front end knows it
    uint32_t duration;       // milliseconds while parsing, seconds in the report
    uint32_t frameCount;
    uint32_t videoFrameCount;
    uint32_t audioFrameCount;
    uint32_t keyFrameCount;
    uint32_t maxFrameLength;
};

// Filter masks of the index count and list: -1 passes every entry; else an
// entry passes when one of its bits matches.
enum LQIndexFilter : int32_t {
    LQ_INDEX_ALL = -1,
    LQ_INDEX_VIDEO_SUB0 = 1 << 0,
    LQ_INDEX_VIDEO_SUB1 = 1 << 1,
    LQ_INDEX_VIDEO_SUB2 = 1 << 2,
    LQ_INDEX_AUDIO = 1 << 3,
    LQ_INDEX_DATA = 1 << 4,
};

}  // namespace Lindqual
}  // namespace Tavemo
