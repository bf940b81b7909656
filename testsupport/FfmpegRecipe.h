// The one place that makes an ffmpeg recipe give the same bytes on any machine, whatever its
// processor or number of cores. The tests' fixture maker (remuxel_test::ffmpeg and
// cachedFixture) and scripts/compare-outputs.sh (through the fixture-ffmpeg tool) both run
// their recipes through it, so a source made for a test and one made for the outputs listing
// follow the same rules. No dependency beyond the standard library: the tool is built without
// the test framework.
#pragma once

#include <string>
#include <vector>

namespace remuxel_test {

// `args` are ffmpeg's arguments after its own logging options, ending with the one output
// (a path, or "-"). Answers them with:
// - `-cpuflags 0` first: ffmpeg's own encoders, filters and scaler on their C code, whose SIMD
//   versions round differently; `-cpucount 1` beside it, so that nothing ffmpeg runs cuts its
//   work by the number of cores (a lavfi input's filters run in slices, one a core, and geq's
//   random() draws its numbers slice by slice);
// - `-threads 1` for the output's encoders (slice and frame threads cut and decide differently
//   with the number of cores);
// - x264's `cpu-independent=1` merged into `-x264-params` (where x264 encodes, or may as the
//   format's default encoder where the recipe names none), x265's
//   `pools=1:frame-threads=1:asm=0` into `-x265-params` (where x265 encodes);
// - bit-exact muxing and encoding (`-fflags`, `-flags:v`, `-flags:a` gain `+bitexact`, merged
//   into flags the recipe sets itself; MPEG-4 part 2 video keeps its encoder's version, by
//   which ffmpeg's decoder picks its transform) and `-map_metadata -1`, so that no version
//   string or date lands in the bytes.
// Options the recipe already states the same way are not repeated; a thread count it names for
// its output becomes 1.
std::vector<std::string> deterministicFfmpegArgs(const std::vector<std::string>& args);

// A name for a recipe that is the same on every machine and in every build tree: 16 hex digits
// of the FNV-1a digest of its arguments, where `folder` (the fixture folder, whose path differs
// from tree to tree) stands as "@FIXTURES@".
std::string recipeTag(const std::vector<std::string>& args, const std::string& folder);

// The recipe's arguments one a line, `folder` written as "@FIXTURES@": what stands beside a
// fixture as "<fixture>.recipe", so that scripts/fixture-digests.sh can make it again.
std::string recipeText(const std::vector<std::string>& args, const std::string& folder);

}  // namespace remuxel_test
