// The output formats the program's list and remux-file offer, taken from the
// conversion library's one table of target names.
#pragma once

#include <cstddef>

namespace Tavemo {
namespace Veltrane {

struct OfferedTarget {
    const char* name;        // lower case, as the user picks it: "mp4"
    const char* targetName;  // given to the converter factories: "MP464"
    bool streamRoad;         // written through StreamToStream; the others through StreamToFile
};

// The offered formats, in the order remux-file names them.
size_t offeredTargetCount();
const OfferedTarget& offeredTarget(size_t index);
// The offered format of that name (any case); null for any other name.
const OfferedTarget* findOfferedTarget(const char* name);
// Whether the offered format holds a recording without pictures (audio alone), as
// its converter's row says; the others need a video stream.
bool holdsAudioAlone(const OfferedTarget& target);

}  // namespace Veltrane
}  // namespace Tavemo
