// GStreamer's muxers as fixture makers: a source remultiplexed by gst-launch-1.0 gets the PES
// layout, clock and stamps of another muxer than ffmpeg's (PES with a PTS and no DTS wherever the
// two are equal, a program stream whose first DTS lies just below the clock's wrap), the same bytes
// on any machine: read from a file and written to one (no live source, so that the muxer waits for
// data on every input and never decides by the clock what goes out together), each branch through
// its parser in one streaming thread, a queue between the demuxer's branches, and the one date
// flvmux stamps set to a fixed one. No dependency beyond
// the standard library (bin/fixture-derive runs it for the scripts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace remuxel_test {

// gst-launch-1.0's arguments (the program first) that read the transport stream `input` with
// tsdemux, pass its video through `videoParser` and its sound through `audioParser` (h264parse,
// h265parse, mpegvideoparse; aacparse, mpegaudioparse) and write them with `muxer` (mpegtsmux,
// mpegpsmux, flvmux) to `output`. Empty when a path holds a character the pipeline's own quoting
// cannot carry (a double quote or a backslash).
std::vector<std::string> gstRemuxArgs(const std::string& muxer, const std::string& videoParser,
                                      const std::string& audioParser, const std::string& input,
                                      const std::string& output);

// The same reading of `input`, written by splitmuxsink with `muxer` into segments of `seconds`
// each (cut at the first key picture after that), named by the printf pattern `outputPattern`
// ("seg%02d.ts"): the segments of one recording as a recorder that starts a file every so often
// writes them. Empty as gstRemuxArgs.
std::vector<std::string> gstSplitArgs(const std::string& muxer, unsigned seconds, const std::string& videoParser,
                                      const std::string& audioParser, const std::string& input,
                                      const std::string& outputPattern);

// flvmux writes the wall clock's date into the FLV's onMetaData ("creationdate"): the one thing
// that differs from run to run. Sets it to a fixed date of the same length (2020-01-01); the
// number of dates set.
size_t pinFlvCreationDate(std::vector<uint8_t>* flv);

}  // namespace remuxel_test
