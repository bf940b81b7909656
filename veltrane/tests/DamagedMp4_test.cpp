// MP4 files damaged as files get damaged, with the index in front of the
// media data (-movflags +faststart) and behind it, converted through the
// whole-file road to every target. The sample table stays whole, so the test
// knows which samples lost their bytes: those beyond the end of a cut file
// or of the part kept before a stretch cut out of the middle, and those that
// zeros or flipped bytes touch. A sample whose bytes are gone or are no frame
// of its codec is lost and counted per stream; every frame written sits at
// its source time, and the conversion ends with 0 only when its output
// decodes without a complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Baskel3/CThread.h"
#include "ConvOutcome.h"
#include "IFileToFile.h"
#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

namespace {

using remuxel_test::TempDir;
using Tavemo::Veltrane::ConvOutcome;
using Tavemo::Veltrane::IFileToFile;
using namespace veltrane_test;

// Four seconds of H.264 (no B pictures, a key picture a second) and mono AAC;
// the pictures are coded finely so that the file (about 320 KB) is large
// against the 64 KB of zeros.
std::vector<std::string> SourceArgs(const std::string& videoCodec, const std::string& audioCodec, bool faststart)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=4", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", videoCodec};
    if (videoCodec == "libx265") {
        args.insert(args.end(), {"-x265-params", "log-level=error:pools=1:bframes=0:keyint=25", "-qp", "8"});
    } else if (videoCodec == "mpeg4") {
        args.insert(args.end(), {"-threads", "1", "-q:v", "2", "-bf", "0", "-g", "25"});
    } else {
        args.insert(args.end(), {"-threads", "1", "-qp", "8", "-bf", "0", "-g", "25"});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:a", audioCodec, "-b:a", "64k"});
    if (faststart) {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.push_back("-f");
    args.push_back("mp4");
    return args;
}

enum class Harm { kCut, kMiddleCut, kZeros, kFlips, kUnrelatedMedia };
struct Damage {
    const char* name;
    Harm harm;
};
const Damage kDamages[] = {
    {"cut_at_60pct", Harm::kCut},
    {"middle_30pct_cut_out", Harm::kMiddleCut},
    {"64k_zeros_in_the_middle", Harm::kZeros},
    {"1pct_flipped", Harm::kFlips},
};
// The sample table whole, the media data it points into replaced by other
// bytes (as a fuzzer leaves a file): all but the first samples are no
// frames of their codecs.
const Damage kUnrelated[] = {{"unrelated_media_data", Harm::kUnrelatedMedia}};

// Zeros over the middle alone.
const Damage kZeroed[] = {{"64k_zeros_in_the_middle", Harm::kZeros}};

struct Layout {
    const char* name;
    const char* videoCodec;
    bool faststart;
    std::vector<Damage> damages;
    // Targets that do not carry the video or the sound.
    std::vector<std::string> notCarriedBy = {};
    const char* audioCodec = "aac";
};
const std::vector<Layout>& Layouts()
{
    static const std::vector<Layout> layouts = {
        {"h264_index_in_front", "libx264", true, {std::begin(kDamages), std::end(kDamages)}},
        {"h264_index_behind", "libx264", false, {std::begin(kDamages), std::end(kDamages)}},
        {"h265_index_in_front", "libx265", true, {std::begin(kUnrelated), std::end(kUnrelated)}, {"flv"}},
        // MPEG-4 part 2 pictures and MPEG audio (layer II), whose samples are
        // no NAL units or raw AAC blocks.
        {"mpeg4_mp2_index_in_front", "mpeg4", true, {std::begin(kZeroed), std::end(kZeroed)}, {"flv", "avi", "asf"}, "mp2"},
    };
    return layouts;
}

constexpr size_t kZeroLength = 65536;
// Flips spare the head, as in the other damage tables.
constexpr size_t kUntouchedHead = 16384;

// The damaged bytes, and for every byte of the clean file whether the damaged
// file still holds it where the sample table says.
struct Damaged {
    std::vector<uint8_t> bytes;
    std::vector<bool> intact;
};

Damaged Harmed(const std::vector<uint8_t>& clean, Harm harm)
{
    Damaged d{clean, std::vector<bool>(clean.size(), true)};
    const size_t n = clean.size();
    switch (harm) {
    case Harm::kCut:
        d.bytes.resize(n * 6 / 10);
        std::fill(d.intact.begin() + static_cast<long>(d.bytes.size()), d.intact.end(), false);
        break;
    case Harm::kMiddleCut: {
        const size_t from = n * 35 / 100;
        const size_t to = n * 65 / 100;
        d.bytes.erase(d.bytes.begin() + static_cast<long>(from), d.bytes.begin() + static_cast<long>(to));
        // Everything after the cut stands elsewhere now.
        std::fill(d.intact.begin() + static_cast<long>(from), d.intact.end(), false);
        break;
    }
    case Harm::kZeros: {
        const size_t from = n / 2 - kZeroLength / 2;
        for (size_t i = from; i < from + kZeroLength; ++i) {
            // Bytes that were zero already are still what they were.
            d.intact[i] = clean[i] == 0;
            d.bytes[i] = 0;
        }
        break;
    }
    case Harm::kUnrelatedMedia: {
        remuxel_test::Rng rng(63);
        for (size_t i = n / 10; i < n; ++i) {
            d.bytes[i] = static_cast<uint8_t>(rng.below(256));
            d.intact[i] = d.bytes[i] == clean[i];
        }
        break;
    }
    case Harm::kFlips: {
        remuxel_test::Rng rng(12);
        for (size_t i = 0; i < n / 100; ++i) {
            const size_t at = kUntouchedHead + static_cast<size_t>(rng.below(n - kUntouchedHead));
            d.bytes[at] ^= static_cast<uint8_t>(1 + rng.below(255));
            d.intact[at] = false;
        }
        break;
    }
    }
    return d;
}

// A sample of the clean file as ffprobe lists it.
struct Sample {
    double time = 0;
    int64_t pos = 0;
    int64_t size = 0;
};

struct SourceSamples {
    std::vector<Sample> video;
    std::vector<Sample> audio;
};

SourceSamples SamplesOf(const std::string& path)
{
    SourceSamples s;
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-show_entries", "stream=index,codec_type:packet=stream_index,pts_time,pos,size", "-show_packets", path});
    std::map<int, std::vector<Sample>*> byIndex;
    for (const auto& st : j.value("streams", nlohmann::json::array())) {
        const std::string type = st.value("codec_type", "");
        byIndex[st.value("index", -1)] = type == "video" ? &s.video : type == "audio" ? &s.audio : nullptr;
    }
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        std::vector<Sample>* track = byIndex[p.value("stream_index", -1)];
        if (track == nullptr)
            continue;
        track->push_back({std::stod(p.value("pts_time", "0")), std::stoll(p.value("pos", "-1")),
                          std::stoll(p.value("size", "0"))});
    }
    return s;
}

bool Intact(const Sample& s, const Damaged& d)
{
    if (s.pos < 0 || s.size <= 0 || static_cast<size_t>(s.pos + s.size) > d.intact.size())
        return false;
    for (int64_t i = s.pos; i < s.pos + s.size; ++i)
        if (!d.intact[static_cast<size_t>(i)])
            return false;
    return true;
}

// The whole-file road as remux-file takes it; the conversion library's
// verdict (remux-file's exit status) and counts. A source that cannot be
// opened fails.
ConvOutcome Convert(const std::string& source, const std::string& out, const char* target)
{
    TComPtr<IFileToFile> conv = MakeComponent<IFileToFile>("FileToFile", "UNKNOWN", target);
    if (!conv || !conv->openToFile(source.c_str(), out.c_str()))
        return ConvOutcome();
    EXPECT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
    int percent = 0;
    for (int i = 0; i < 120000 && conv->getProgress(&percent) && percent < 100; ++i)
        Tavemo::Baskel::CThread::sleepMs(1);
    EXPECT_EQ(percent, 100) << "the conversion does not end";
    conv->stop();
    return Tavemo::Veltrane::readConvOutcome(conv);
}

struct Target {
    const char* name;
    const char* component;  // the component's target name
};
const Target kTargets[] = {{"ts", "ts"},   {"ps", "ps"},   {"mp4", "MP464"}, {"flv", "flv"},
                           {"avi", "avi"}, {"asf", "asf"}, {"mvq", "mvq"}};

// ffprobe and ffmpeg read no MVQ: such an output is judged through our own
// reader, converted back to a transport stream.
std::string Judged(const std::string& out, const std::string& target, const TempDir& dir)
{
    if (target != "mvq")
        return out;
    const Conversion back = ConvertBytes(remuxel_test::readFile(out), "ts", 65536);
    return back.output.empty() ? std::string() : WriteScratch(dir, "back.ts", back.output);
}

// The first of `times` within `tolerance` of `at` that no packet took yet.
bool Take(std::vector<double>& times, double at, double tolerance)
{
    for (double& t : times) {
        if (std::fabs(t - at) <= tolerance) {
            t = NAN;
            return true;
        }
    }
    return false;
}

class DamagedMp4 : public ::testing::TestWithParam<size_t> {};

TEST_P(DamagedMp4, LosesAndCountsTheSamplesWhoseBytesAreGoneAndKeepsTheRestAtTheirTimes)
{
    const Target& target = kTargets[GetParam()];
    TempDir dir("damaged_mp4");
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        if (std::find(layout.notCarriedBy.begin(), layout.notCarriedBy.end(), target.name) != layout.notCarriedBy.end())
            continue;
        const std::string clean = cachedFixture(std::string("damage_") + layout.name + ".mp4",
                                                SourceArgs(layout.videoCodec, layout.audioCodec, layout.faststart));
        ASSERT_FALSE(clean.empty());
        const std::vector<uint8_t> cleanBytes = remuxel_test::readFile(clean);
        const SourceSamples samples = SamplesOf(clean);
        ASSERT_EQ(samples.video.size(), 100u);
        ASSERT_GT(samples.audio.size(), 150u);
        // Where the clean source's conversion puts each picture and audio
        // frame: the damaged ones keep those places.
        const std::string cleanOut = ConvertedFixture(clean, target.name);
        ASSERT_FALSE(cleanOut.empty());
        const std::string cleanJudged = Judged(cleanOut, target.name, dir);
        ASSERT_FALSE(cleanJudged.empty());
        const TrackProbe reference = ProbeTracks(cleanJudged, Untimed::kLeftOut);
        ASSERT_EQ(reference.video.times.size(), samples.video.size());
        for (const Damage& damage : layout.damages) {
            SCOPED_TRACE(damage.name);
            const Damaged d = Harmed(cleanBytes, damage.harm);
            const std::string source = WriteScratch(dir, std::string("source_") + damage.name + ".mp4", d.bytes);
            const std::string out = dir.file(std::string(damage.name) + "." + target.name);
            const ConvOutcome o = Convert(source, out, target.component);
            std::printf("[ judged ] %s %s to %s: verdict %d, %lld/%lld pictures and %lld/%lld audio frames lost\n",
                        layout.name, damage.name, target.name, o.verdict, static_cast<long long>(o.damaged[0]),
                        static_cast<long long>(o.converted[0]), static_cast<long long>(o.damaged[1]),
                        static_cast<long long>(o.converted[1]));
            // The index behind the media data is gone with the end of the
            // file, stands elsewhere or took flips itself: ffmpeg reads no
            // stream either.
            if (!layout.faststart && damage.harm != Harm::kZeros) {
                EXPECT_EQ(o.verdict, Tavemo::Veltrane::ConvVerdictFailed);
                continue;
            }
            ASSERT_NE(o.verdict, Tavemo::Veltrane::ConvVerdictFailed);
            const std::string judged = Judged(out, target.name, dir);
            ASSERT_FALSE(judged.empty());
            const TrackProbe got = ProbeTracks(judged, Untimed::kLeftOut);
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(kind == 0 ? "video" : "audio");
                std::vector<Sample> all = kind == 0 ? samples.video : samples.audio;
                const ProbedTrack& whole = kind == 0 ? reference.video : reference.audio;
                const ProbedTrack& track = kind == 0 ? got.video : got.audio;
                const size_t lostOnTheWay = static_cast<size_t>(
                    std::count_if(all.begin(), all.end(), [&](const Sample& s) { return !Intact(s, d); }));
                // The flipped bytes that fall inside a frame are mostly past
                // any check: only what the checks see is counted.
                if (damage.harm == Harm::kFlips) {
                    EXPECT_LE(o.damaged[kind], static_cast<int64_t>(lostOnTheWay) + 2);
                } else {
                    EXPECT_NEAR(o.damaged[kind], static_cast<double>(lostOnTheWay), 2.0);
                }
                // The clean conversion's frames in time order are the
                // source's, less those the file targets leave out ahead of
                // the first picture: each takes the fate of its sample.
                std::sort(all.begin(), all.end(), [](const Sample& a, const Sample& b) { return a.time < b.time; });
                std::vector<double> places = whole.times;
                std::sort(places.begin(), places.end());
                ASSERT_LE(places.size(), all.size());
                const size_t leftOut = all.size() - places.size();
                std::vector<double> kept;
                std::vector<double> lost;
                for (size_t i = 0; i < places.size(); ++i)
                    (Intact(all[i + leftOut], d) ? kept : lost).push_back(places[i]);
                // Every frame written sits where the clean conversion puts
                // its sample, once. AVI holds the places of lost frames with
                // empty chunks and silence, and most flipped frames pass for
                // whole ones; damage that spares the heads of a few frames
                // is not seen either.
                const bool lostMayStay = std::string(target.name) == "avi" || damage.harm == Harm::kFlips;
                // Times in whole milliseconds (FLV, ASF, and the frame
                // times of the whole-file road) round either way.
                const double tolerance = 0.0035;
                size_t misplaced = 0;
                size_t damagedKept = 0;
                for (double t : track.times) {
                    if (Take(kept, t, tolerance))
                        continue;
                    if (Take(lost, t, tolerance))
                        ++damagedKept;
                    else
                        ++misplaced;
                }
                EXPECT_EQ(misplaced, 0u);
                if (!lostMayStay) {
                    EXPECT_LE(damagedKept, 2u);
                }
                const size_t unmatched = static_cast<size_t>(
                    std::count_if(kept.begin(), kept.end(), [](double t) { return !std::isnan(t); }));
                EXPECT_LE(unmatched, 2u);
                // No stream plays beyond the clean source's conversion.
                if (!track.ends.empty() && !whole.ends.empty()) {
                    EXPECT_LE(*std::max_element(track.ends.begin(), track.ends.end()),
                              *std::max_element(whole.ends.begin(), whole.ends.end()) + 1e-3);
                }
            }
            if (o.verdict == Tavemo::Veltrane::ConvVerdictFinished) {
                EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, DamagedMp4, ::testing::Range<size_t>(0, std::size(kTargets)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kTargets[info.param].name; });

}  // namespace
