// The onMetaData script tag of an FLV file: twelve values in an AMF0 ECMA
// array. Its size never changes with the values, so the file writer can lay
// it out at the start and overwrite it in place with the final values.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

class CFlvMetaData {
public:
    double duration = 0;  // seconds
    double width = 0;
    double height = 0;
    double videodatarate = 0;
    double framerate = 0;
    double videocodecid = 0;
    double audiodatarate = 0;
    double audiosamplerate = 0;
    double audiosamplesize = 0;
    bool stereo = false;
    double audiocodecid = 0;
    double filesize = 0;

    // Bytes of the whole script tag: tag header, AMF0 body, PreviousTagSize.
    static uint32_t TagSize();
    // Writes the tag (timestamp 0) at `out`, which holds TagSize() bytes; answers TagSize().
    uint32_t WriteTag(uint8_t* out) const;
};

}  // namespace Sorvane
}  // namespace Tavemo
