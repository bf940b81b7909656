/*
 * Turns ffprobe's JSON into parallel vectors of packet times and offers small measures over such
 * vectors. ProbeTracks builds them, leaning on UsualStep where gaps are to be filled, and
 * SourceProbe keeps its results for the life of the process. NaN stands for a missing time while
 * the vectors are built; entries still NaN at the end are dropped.
 */
#include "TrackProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "TestSupport.h"

namespace veltrane_test {

TrackProbe ProbeTracks(const std::string& path, Untimed untimed)
{
    TrackProbe p;
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-show_entries",
         "stream=index,codec_type,codec_name,sample_rate:format=duration:packet=stream_index,pts_time,dts_time,duration_time",
         "-show_format", "-show_packets", path});
    // Points into `p`, so a packet's stream index leads straight to its track; streams not entered
    // here have their packets skipped below.
    std::map<int, ProbedTrack*> byIndex;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const std::string type = s.value("codec_type", "");
        ProbedTrack* t = type == "video" ? &p.video : type == "audio" ? &p.audio : nullptr;
        // A track whose codec is already set is taken, so the first stream of each kind wins.
        if (t && t->codec.empty()) {
            t->codec = s.value("codec_name", "");
            t->rate = std::atoi(s.value("sample_rate", "0").c_str());
            byIndex[s.value("index", -1)] = t;
        }
    }
    auto number = [](const nlohmann::json& k, const char* key) {
        const std::string v = k.value(key, "N/A");
        // An absent key and ffprobe's "N/A" both become NaN, which keeps a missing time apart from
        // a real 0.
        return v == "N/A" ? NAN : std::stod(v);
    };
    for (const auto& k : j.value("packets", nlohmann::json::array())) {
        auto found = byIndex.find(k.value("stream_index", -1));
        if (found == byIndex.end())
            continue;
        ProbedTrack& t = *found->second;
        const double pts = number(k, "pts_time");
        const double dts = number(k, "dts_time");
        const double at = std::isnan(pts) ? dts : pts;
        const double d = number(k, "duration_time");
        t.presented = t.presented || !std::isnan(pts);
        t.times.push_back(at);
        t.decoding.push_back(std::isnan(dts) ? pts : dts);
        t.ends.push_back(at + (std::isnan(d) ? 0 : d));
        // One packet with a missing or zero duration clears this for good; a track without packets
        // keeps it true.
        t.durations = t.durations && !std::isnan(d) && d > 0;
        ++t.packets;
    }
    const std::string duration = j.value("format", nlohmann::json::object()).value("duration", "N/A");
    if (duration != "N/A")
        p.duration = std::stod(duration);
    for (ProbedTrack* t : {&p.video, &p.audio}) {
        if (untimed == Untimed::kFollowsTheOneBefore) {
            // Taken before filling, so that only stated times shape the step.
            const double step = UsualStep(t->times, 40);
            // Runs forward so that a filled time carries the next: 0.00, NaN, NaN with a step of
            // 0.04 becomes 0.00, 0.04, 0.08. Untimed packets at the very start have nothing to
            // follow and stay NaN.
            for (size_t i = 1; i < t->times.size(); ++i) {
                if (std::isnan(t->times[i]) && !std::isnan(t->times[i - 1])) {
                    t->times[i] = t->times[i - 1] + step;
                    t->ends[i] = t->times[i] + step;
                }
                if (std::isnan(t->decoding[i]) && !std::isnan(t->decoding[i - 1]))
                    t->decoding[i] = t->decoding[i - 1] + step;
            }
        }
        // Backward, so an erase moves only entries already visited. All three vectors lose the
        // same index and stay aligned, while `packets` still counts the dropped one.
        for (size_t i = t->times.size(); i-- > 0;) {
            if (std::isnan(t->times[i])) {
                t->times.erase(t->times.begin() + static_cast<long>(i));
                t->ends.erase(t->ends.begin() + static_cast<long>(i));
                t->decoding.erase(t->decoding.begin() + static_cast<long>(i));
            }
        }
    }
    return p;
}

const TrackProbe& SourceProbe(const std::string& path, Untimed untimed)
{
    static std::mutex lock;
    // The key holds `untimed` too, as it changes the times. Map entries stay in place on later
    // inserts, so returned references remain valid.
    static std::map<std::pair<std::string, Untimed>, TrackProbe> probes;
    // Held during the probe itself, so a second caller waits for the result instead of running
    // ffprobe again.
    std::lock_guard<std::mutex> guard(lock);
    const auto key = std::make_pair(path, untimed);
    auto found = probes.find(key);
    if (found == probes.end())
        found = probes.emplace(key, ProbeTracks(path, untimed)).first;
    return found->second;
}

void ExpectSameTimes(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    constexpr double kRounding = 0.0015;
    // Equal, non-zero sizes are needed before indexing; a failed ASSERT leaves only this function,
    // and the caller goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    ASSERT_FALSE(got.empty()) << what;
    size_t off = 0, wrong = 0;
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = std::fabs((got[i] - got[0]) - (want[i] - want[0]));
        // Negated so that a NaN difference counts as wrong, which `d > kRounding` would let pass.
        if (!(d <= kRounding))
            ++wrong;
        if (!(d <= worst)) {
            worst = d;
            off = i;
        }
    }
    EXPECT_EQ(wrong, 0u) << what << ": worst " << worst * 1000 << " ms at picture " << off << " of " << got.size()
                         << " (" << got[off] - got[0] << " s, the source's " << want[off] - want[0] << " s)";
}

double Earliest(const std::vector<double>& times)
{
    return times.empty() ? NAN : *std::min_element(times.begin(), times.end());
}

double FirstShownPicture(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson({"-select_streams", "v:0", "-read_intervals", "%+#8",
                                                        "-show_frames", "-show_entries",
                                                        "frame=best_effort_timestamp_time", path});
    for (const auto& f : j.value("frames", nlohmann::json::array())) {
        const std::string t = f.value("best_effort_timestamp_time", "");
        if (!t.empty() && t != "N/A")
            return std::stod(t);
    }
    return NAN;
}

double Nearest(const std::vector<double>& times, double at)
{
    // Stays infinite for an empty list, so a check against an upper bound fails; NaN entries never
    // replace `best`.
    double best = INFINITY;
    for (double t : times)
        best = std::min(best, std::fabs(t - at));
    return best;
}

double UsualStep(const std::vector<double>& times, size_t first)
{
    std::vector<double> d;
    // `first` counts times, not steps: 40 gives at most 39 steps.
    for (size_t i = 1; i < times.size() && i < first; ++i)
        if (!std::isnan(times[i]) && !std::isnan(times[i - 1]))
            d.push_back(times[i] - times[i - 1]);
    if (d.empty())
        return 0;
    // Only the middle element needs its sorted place. An even count takes the upper middle: 0.04,
    // 0.04, 0.08, 0.08 gives 0.08.
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

}  // namespace veltrane_test
