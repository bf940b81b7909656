#include "GstRecipe.h"

#include <algorithm>
#include <cstring>

namespace remuxel_test {

std::vector<std::string> gstRemuxArgs(const std::string& muxer, const std::string& videoParser,
                                      const std::string& audioParser, const std::string& input,
                                      const std::string& output)
{
    for (const std::string* path : {&input, &output})
        if (path->find_first_of("\"\\") != std::string::npos)
            return {};
    // gst-launch-1.0 joins its arguments into one pipeline description: a path stands quoted so
    // that spaces in it are its own.
    const std::string in = "location=\"" + input + "\"";
    const std::string out = "location=\"" + output + "\"";
    return {"gst-launch-1.0", "-q", "filesrc", in, "!", "tsdemux", "name=d",
            "d.", "!", "queue", "!", videoParser, "!", muxer, "name=m", "!", "filesink", out,
            "d.", "!", "queue", "!", audioParser, "!", "m."};
}

std::vector<std::string> gstSplitArgs(const std::string& muxer, unsigned seconds, const std::string& videoParser,
                                      const std::string& audioParser, const std::string& input,
                                      const std::string& outputPattern)
{
    for (const std::string* path : {&input, &outputPattern})
        if (path->find_first_of("\"\\") != std::string::npos)
            return {};
    const std::string in = "location=\"" + input + "\"";
    const std::string out = "location=\"" + outputPattern + "\"";
    // The queues unbounded: splitmuxsink holds one stream back until the other reaches the cut.
    const std::vector<std::string> queue = {"queue", "max-size-buffers=0", "max-size-bytes=0", "max-size-time=0"};
    std::vector<std::string> all = {"gst-launch-1.0", "-q", "filesrc", in, "!", "tsdemux", "name=d", "d.", "!"};
    all.insert(all.end(), queue.begin(), queue.end());
    all.insert(all.end(), {"!", videoParser, "!", "splitmuxsink", "name=s", "muxer=" + muxer,
                           "max-size-time=" + std::to_string(uint64_t(seconds) * 1000000000u), out, "d.", "!"});
    all.insert(all.end(), queue.begin(), queue.end());
    all.insert(all.end(), {"!", audioParser, "!", "s.audio_0"});
    return all;
}

size_t pinFlvCreationDate(std::vector<uint8_t>* flv)
{
    // In the AMF of onMetaData: the key (a 16-bit length and its bytes), then a string value
    // (type 2, a 16-bit length and its bytes): "Wed Jan 1 00:00:00 2020" as flvmux writes it.
    static const char kKey[] = "\x00\x0c" "creationdate";
    const size_t keyLength = sizeof kKey - 1;
    const std::string fixed = "Wed Jan 01 00:00:00 2020";
    if (flv->size() < 3 || std::memcmp(flv->data(), "FLV", 3) != 0)
        return 0;
    size_t pinned = 0;
    for (auto at = flv->begin();
         (at = std::search(at, flv->end(), kKey, kKey + keyLength)) != flv->end(); at += keyLength) {
        const size_t value = static_cast<size_t>(at - flv->begin()) + keyLength;
        if (value + 3 > flv->size() || (*flv)[value] != 2)
            continue;
        const size_t length = (size_t((*flv)[value + 1]) << 8) | (*flv)[value + 2];
        if (value + 3 + length > flv->size())
            continue;
        for (size_t i = 0; i < length; ++i)
            (*flv)[value + 3 + i] = static_cast<uint8_t>(i < fixed.size() ? fixed[i] : ' ');
        ++pinned;
    }
    return pinned;
}

}  // namespace remuxel_test
