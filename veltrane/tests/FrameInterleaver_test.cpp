// The order a conversion hands a source's frames on in: across the tracks by
// time (pictures by their decoding time), a track known to exist waited for
// within a bound of bytes, one that may never come at most a window of time,
// each clock's frames together where the clock jumps ahead; the
// first key picture ahead of the audio before it for writers that open their
// file with it; the source's own order where the times cannot be
// ordered. Every frame comes out once, with its bytes, and the origin is the
// earliest start among the first frames handed on.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameInterleaver.h"
#include "MediaVocabulary.h"

using Tavemo::Lindqual::LQFrameInfo;
using Tavemo::Veltrane::ConvFrameOrder;
using Tavemo::Veltrane::FrameInterleaver;
namespace Media = Tavemo::Media;

namespace {

// One frame of a source: 'K' key picture, 'P' other picture, 'A' audio; its
// time (a picture's presentation time) and, for pictures, how much later it
// is shown than decoded.
struct In {
    char kind;
    int32_t ms;
    int32_t composition = 0;
};

// The frame record of `in` with its bytes at `body`.
LQFrameInfo FrameOf(const In& in, uint8_t* body, size_t length)
{
    LQFrameInfo f{};
    f.frameType = in.kind == 'A' ? Media::kFrameAudio : Media::kFrameVideo;
    f.subType = in.kind == 'K' ? 0 : 1;
    f.timestamp = in.ms;
    f.compositionOffset = in.composition;
    f.body = body;
    f.bodyLength = static_cast<int32_t>(length);
    return f;
}

struct OrderCase {
    const char* name;
    ConvFrameOrder order;
    std::vector<In> source;
    std::string expected;  // kind and time of each frame handed on, in order
    int64_t origin;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

std::string Interleaved(const OrderCase& c, int64_t* origin)
{
    FrameInterleaver interleave;
    interleave.SetOrder(c.order);
    std::string out;
    auto deliver = [&](LQFrameInfo& f) {
        // The bytes travel with the frame: the body names it.
        const std::string body(reinterpret_cast<const char*>(f.body), static_cast<size_t>(f.bodyLength));
        if (!out.empty())
            out += " ";
        out += body;
    };
    for (const In& in : c.source) {
        std::string body = std::string(1, in.kind) + std::to_string(in.ms);
        LQFrameInfo f = FrameOf(in, reinterpret_cast<uint8_t*>(&body[0]), body.size());
        interleave.Take(f, deliver);
        body.assign(body.size(), '#');  // the parser reuses its buffer
    }
    interleave.Drain(deliver);
    EXPECT_FALSE(interleave.Holding());
    *origin = interleave.HasOrigin() ? interleave.Origin() : -1;
    return out;
}

class Interleave : public ::testing::TestWithParam<OrderCase> {};

}  // namespace

TEST_P(Interleave, Order)
{
    const OrderCase& c = GetParam();
    int64_t origin = -2;
    EXPECT_EQ(Interleaved(c, &origin), c.expected);
    EXPECT_EQ(origin, c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interleave,
    ::testing::Values(
        // A transport stream's audio comes after the pictures of its time.
        OrderCase{"audio_laid_out_late_goes_by_time",
                  ConvFrameOrder::Time,
                  {{'K', 1421}, {'P', 1461}, {'P', 1501}, {'A', 1400}, {'A', 1421}, {'A', 1442}, {'A', 1464},
                   {'A', 1485}, {'A', 1506}, {'P', 1541}},
                  "A1400 K1421 A1421 A1442 P1461 A1464 A1485 P1501 A1506 P1541",
                  1400},
        // Pictures are placed by their decoding time.
        OrderCase{"reordered_pictures_by_decoding_time",
                  ConvFrameOrder::Time,
                  {{'K', 1480, 80}, {'P', 1640, 200}, {'A', 1400}, {'A', 1430}, {'A', 1460}},
                  "K1480 A1400 A1430 P1640 A1460",
                  1400},
        // A track alone waits for another that may never come ten seconds
        // at most: K0 went before the audio older than P1000 came.
        OrderCase{"a_track_alone_waits_ten_seconds",
                  ConvFrameOrder::Time,
                  {{'K', 0}, {'P', 1000}, {'P', 10040}, {'A', 500}, {'A', 10100}},
                  "K0 A500 P1000 P10040 A10100",
                  0},
        // A recorder's sound stored 3 s ahead of the pictures of its time
        // waits for them.
        OrderCase{"sound_stored_ahead_waits_for_the_pictures",
                  ConvFrameOrder::Time,
                  {{'A', 1000}, {'A', 1500}, {'A', 2000}, {'A', 2500}, {'A', 3000}, {'A', 3500}, {'A', 4000},
                   {'K', 1000}, {'A', 4500}, {'P', 1500}, {'A', 5000}, {'P', 2000}},
                  "A1000 K1000 A1500 P1500 A2000 P2000 A2500 A3000 A3500 A4000 A4500 A5000",
                  1000},
        // Stored ten seconds ahead: once both tracks came, the sound waits
        // for the pictures however far it runs ahead.
        OrderCase{"sound_stored_ten_seconds_ahead_waits_for_the_pictures",
                  ConvFrameOrder::Time,
                  {{'A', 1000}, {'A', 6000}, {'A', 10900}, {'K', 1000}, {'A', 11000}, {'A', 16000}, {'A', 21000},
                   {'A', 26000}, {'P', 6000}, {'P', 11000}, {'P', 16000}},
                  "A1000 K1000 A6000 P6000 A10900 A11000 P11000 A16000 P16000 A21000 A26000",
                  1000},
        // Recordings joined, the second's clock 100 s on: the old clock's
        // audio laid out after the new clock's first pictures still goes
        // before them, and the tracks go on in time order on the new clock.
        OrderCase{"a_clock_that_jumps_ahead_keeps_each_clock_together",
                  ConvFrameOrder::Time,
                  {{'K', 1000}, {'P', 1040}, {'A', 1000}, {'K', 101000}, {'A', 1021}, {'P', 101040}, {'A', 101000},
                   {'A', 101021}, {'P', 101080}},
                  "K1000 A1000 A1021 P1040 K101000 A101000 A101021 P101040 P101080",
                  1000},
        // The audio's clock jumps elsewhere than the pictures': no order.
        OrderCase{"jumps_to_clocks_apart_keep_their_order",
                  ConvFrameOrder::Time,
                  {{'K', 1000}, {'A', 1000}, {'K', 101000}, {'A', 1021}, {'A', 301000}, {'P', 101040}},
                  "K1000 A1000 A1021 K101000 A301000 P101040",
                  1000},
        // Audio before the first key picture waits for it and follows it.
        OrderCase{"key_first_ahead_of_earlier_audio",
                  ConvFrameOrder::KeyFirst,
                  {{'A', 0}, {'A', 500}, {'P', 900}, {'A', 1000}, {'K', 1040}, {'A', 1200}, {'P', 1080}},
                  "P900 K1040 A0 A500 A1000 P1080 A1200",
                  0},
        // A transport stream's audio that plays before the first key picture
        // but is laid out after it: the picture still goes first, and the
        // tracks count from the audio's start.
        OrderCase{"key_first_waits_for_audio_laid_out_late",
                  ConvFrameOrder::KeyFirst,
                  {{'K', 1421}, {'P', 1461}, {'P', 1501}, {'A', 1400}, {'A', 1421}, {'A', 1442}, {'P', 1541}},
                  "K1421 A1400 A1421 A1442 P1461 P1501 P1541",
                  1400},
        // Without audio the key picture waits five seconds at most.
        OrderCase{"key_first_without_audio_waits_five_seconds",
                  ConvFrameOrder::KeyFirst,
                  {{'K', 0}, {'P', 1000}, {'P', 5040}, {'A', 5000}},
                  "K0 P1000 A5000 P5040",
                  0},
        // Stamps of 0 after the first: no time to order by.
        OrderCase{"frames_without_stamps_keep_their_order",
                  ConvFrameOrder::Time,
                  {{'K', 0}, {'A', 0}, {'P', 0}, {'A', 0}, {'P', 0}},
                  "K0 A0 P0 A0 P0",
                  0},
        // A track on a clock of its own.
        OrderCase{"unrelated_clocks_keep_their_order",
                  ConvFrameOrder::Time,
                  {{'K', 500000}, {'P', 500040}, {'A', 20}, {'P', 500080}, {'A', 40}},
                  "K500000 P500040 A20 P500080 A40",
                  500000},
        OrderCase{"source_order_leaves_everything",
                  ConvFrameOrder::Source,
                  {{'P', 40}, {'A', 0}, {'K', 80}},
                  "P40 A0 K80",
                  40}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// A parser that keeps each frame in a block of its own lets waiting frames
// share that block: they come out with their bytes, in place, after the
// parser let go of the block; a parser that reuses its buffer gets copies.
TEST(Interleave, WaitingFramesShareTheParsersBlocks)
{
    for (const bool parserShares : {true, false}) {
        SCOPED_TRACE(parserShares ? "shared" : "copied");
        FrameInterleaver interleave;
        interleave.SetOrder(ConvFrameOrder::Time);
        // The blocks of the current input, dropped at the next one.
        std::vector<std::shared_ptr<uint8_t[]>> input;
        int shares = 0;
        interleave.SetShare([&](const uint8_t* data, size_t length) -> std::shared_ptr<const uint8_t> {
            for (const auto& block : input) {
                if (parserShares && data == block.get() && length > 0) {
                    ++shares;
                    return std::shared_ptr<const uint8_t>(block, data);
                }
            }
            return nullptr;
        });
        std::map<std::string, const uint8_t*> made;
        std::string out;
        bool inPlace = true;
        auto deliver = [&](LQFrameInfo& f) {
            const std::string body(reinterpret_cast<const char*>(f.body), static_cast<size_t>(f.bodyLength));
            inPlace = inPlace && made[body] == f.body;
            out += (out.empty() ? "" : " ") + body;
        };
        const std::vector<In> source = {{'K', 0}, {'P', 40}, {'P', 80}, {'A', 0}, {'A', 60}, {'P', 120}, {'A', 120}};
        for (const In& in : source) {
            input.clear();  // the next input: the parser lets go of its blocks
            const std::string name = std::string(1, in.kind) + std::to_string(in.ms);
            std::shared_ptr<uint8_t[]> block(new uint8_t[name.size()]);
            std::memcpy(block.get(), name.data(), name.size());
            input.push_back(block);
            made[name] = block.get();
            LQFrameInfo f = FrameOf(in, block.get(), name.size());
            interleave.Take(f, deliver);
            // A parser that reuses its buffer overwrites it; one that shares
            // its blocks frees them with the last owner (the sanitizer sees a
            // frame read after that).
            if (!parserShares)
                std::memset(block.get(), '#', name.size());
            block.reset();
        }
        input.clear();
        interleave.Drain(deliver);
        EXPECT_EQ(out, "K0 A0 P40 A60 P80 P120 A120");
        EXPECT_EQ(inPlace, parserShares);
        EXPECT_EQ(shares > 0, parserShares);
    }
}

// Tracks the source announced: pictures of a megabyte wait for the audio's
// first frame beyond the bound of bytes of a track that may never come, so
// that audio laid out after them but timed with the first goes among the
// first, and the tracks go on in time order. A track announced that never
// comes is waited for within the bound of bytes, however old the pictures
// get. Writers that open their file with the first key picture (FLV) wait
// alike.
TEST(Interleave, AnnouncedTracksAreWaitedForWithinTheBound)
{
    struct Case {
        const char* name;
        ConvFrameOrder order;
        bool announced;
        size_t pictureBytes;
        std::vector<In> source;
        std::string expected;
    };
    const size_t kMegabyte = size_t(1) << 20;
    const Case cases[] = {
        {"pictures_of_a_megabyte_wait_for_the_audio", ConvFrameOrder::Time, true, kMegabyte,
         {{'K', 0}, {'P', 40}, {'P', 80}, {'P', 120}, {'P', 160}, {'P', 200}, {'A', 0}, {'A', 21}, {'P', 240}},
         "K0 A0 A21 P40 P80 P120 P160 P200 P240"},
        // Unannounced, the pictures stop waiting once 4 MiB wait.
        {"unannounced_the_bound_of_bytes_holds", ConvFrameOrder::Time, false, kMegabyte,
         {{'K', 0}, {'P', 40}, {'P', 80}, {'P', 120}, {'P', 160}, {'P', 200}, {'A', 0}, {'A', 21}, {'P', 240}},
         "K0 P40 A0 A21 P80 P120 P160 P200 P240"},
        // A clock ten hours in: the announced track that sent nothing yet
        // has no time to be far from, and is waited for as at 0.
        {"announced_audio_on_a_clock_ten_hours_in", ConvFrameOrder::Time, true, kMegabyte,
         {{'K', 36000000},
          {'P', 36000040},
          {'P', 36000080},
          {'P', 36000120},
          {'P', 36000160},
          {'P', 36000200},
          {'A', 36000000},
          {'A', 36000021},
          {'P', 36000240}},
         "K36000000 A36000000 A36000021 P36000040 P36000080 P36000120 P36000160 P36000200 P36000240"},
        // The announced audio never comes: pictures of 8 MiB wait until
        // they hold more than 64 MiB, then the earliest goes.
        {"announced_audio_that_never_comes", ConvFrameOrder::Time, true, 8 * kMegabyte,
         {{'K', 0}, {'P', 10000}, {'P', 20000}, {'P', 30000}, {'P', 40000}, {'P', 50000}, {'P', 60000},
          {'P', 70000}, {'P', 80000}},
         "K0 P10000 P20000 P30000 P40000 P50000 P60000 P70000 P80000"},
        {"key_first_pictures_of_a_megabyte_wait_for_the_audio", ConvFrameOrder::KeyFirst, true, kMegabyte,
         {{'K', 0}, {'P', 40}, {'P', 80}, {'P', 120}, {'P', 160}, {'P', 200}, {'A', 0}, {'A', 21}, {'P', 240}},
         "K0 A0 A21 P40 P80 P120 P160 P200 P240"},
        {"key_first_unannounced_the_bound_of_bytes_holds", ConvFrameOrder::KeyFirst, false, kMegabyte,
         {{'K', 0}, {'P', 40}, {'P', 80}, {'P', 120}, {'P', 160}, {'P', 200}, {'A', 0}, {'A', 21}, {'P', 240}},
         "K0 P40 A0 A21 P80 P120 P160 P200 P240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInterleaver interleave;
        interleave.SetOrder(c.order);
        if (c.announced)
            interleave.Expect(true, true);
        std::string out;
        std::vector<std::string> whenTaken;  // what had gone out as each frame was taken
        auto deliver = [&](LQFrameInfo& f) {
            const std::string name(reinterpret_cast<const char*>(f.body));
            out += (out.empty() ? "" : " ") + name;
        };
        for (const In& in : c.source) {
            const std::string name = std::string(1, in.kind) + std::to_string(in.ms);
            std::vector<uint8_t> body(in.kind == 'A' ? 200 : c.pictureBytes, 0);
            std::memcpy(body.data(), name.c_str(), name.size() + 1);
            LQFrameInfo f = FrameOf(in, body.data(), body.size());
            interleave.Take(f, deliver);
            whenTaken.push_back(out);
        }
        if (std::string(c.name) == "announced_audio_that_never_comes") {
            // 80 s of pictures waited; the ninth passed the bound.
            EXPECT_EQ(whenTaken[whenTaken.size() - 2], "");
            EXPECT_EQ(whenTaken.back(), "K0");
        }
        interleave.Drain(deliver);
        EXPECT_EQ(out, c.expected);
    }
}

// A recorder's sound without stamps (160-byte A-law chunks, 20 ms each, every
// stamp 0) stored a second ahead of its pictures (5 a second): the chunks are
// timed by their play time from the first, and each picture goes after the
// sound up to its time and before the rest. Sound whose play time is not
// known keeps the source's order.
TEST(Interleave, SoundWithoutStampsIsOrderedByItsPlayTime)
{
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "A-law" : "play time unknown");
        FrameInterleaver interleave;
        interleave.SetOrder(ConvFrameOrder::Time);
        std::vector<int> audioBefore;  // chunks handed on before each picture
        int audioOut = 0;
        auto deliver = [&](LQFrameInfo& f) {
            if (f.frameType == Media::kFrameAudio)
                ++audioOut;
            else
                audioBefore.push_back(audioOut);
        };
        std::vector<uint8_t> chunk(160, 0xD5);
        std::vector<uint8_t> picture(1000, 0);
        int chunks = 0;
        for (int i = 0; i < 20; ++i) {
            for (; chunks * 20 < i * 200 + 1000; ++chunks) {
                LQFrameInfo a = FrameOf({'A', 0}, chunk.data(), chunk.size());
                a.encodeType = known ? Media::Audio::kG711A : 0;
                a.samplespersec = 8000;
                a.channels = 1;
                a.bitspersample = 8;
                interleave.Take(a, deliver);
            }
            LQFrameInfo v = FrameOf({i % 10 == 0 ? 'K' : 'P', i * 200}, picture.data(), picture.size());
            interleave.Take(v, deliver);
        }
        interleave.Drain(deliver);
        ASSERT_EQ(audioBefore.size(), 20u);
        EXPECT_EQ(audioOut, chunks);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(audioBefore[size_t(i)], known ? i * 10 + 1 : i * 10 + 50) << "picture " << i;
    }
}
