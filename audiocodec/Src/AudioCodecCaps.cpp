// The capability table and the configuration check against it.
#include "AudioCodecCaps.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "AudioCodec.h"
#include "AudioCodecLog.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

// Marks a column as placing no limit. Only the first place carries the mark, because
// Column::constrained() looks at nothing else; the zeros just fill the rest.
template <size_t N>
constexpr void Unconstrain(int32_t (&column)[N])
{
    column[0] = -1;
    for (size_t i = 1; i < N; ++i)
        column[i] = 0;
}

// Listed values first, spare places 0.
template <size_t N>
constexpr void Allow(int32_t (&column)[N], std::initializer_list<int32_t> values)
{
    // The values keep their order, and later code relies on positions: the first is often the
    // replacement for a bad setting. A list longer than N would write past the array, which stops
    // compilation because kRows is a constant expression.
    size_t i = 0;
    for (int32_t v : values)
        column[i++] = v;
    for (; i < N; ++i)
        column[i] = 0;
}

// Every column has to be marked here. A column left at the zeros of r{} would read as a list that
// accepts only 0, since constrained() tests for -1. A new field in CapabilityRow therefore needs
// its own line.
constexpr CapabilityRow UnconstrainedRow()
{
    CapabilityRow r{};
    Unconstrain(r.channels);
    Unconstrain(r.depth);
    Unconstrain(r.offset);
    Unconstrain(r.frequency);
    Unconstrain(r.bitrate);
    Unconstrain(r.bitrateHigh);
    Unconstrain(r.code_format);
    Unconstrain(r.standard);
    Unconstrain(r.dtx);
    Unconstrain(r.profile);
    Unconstrain(r.block_size);
    Unconstrain(r.block_switch);
    Unconstrain(r.frame_size);
    Unconstrain(r.mode);
    Unconstrain(r.max_payload);
    Unconstrain(r.complexity);
    Unconstrain(r.packet_loss_perc);
    Unconstrain(r.bandwidth);
    Unconstrain(r.bitrate_Mode);
    Unconstrain(r.inbandfec);
    Unconstrain(r.dtx2);
    return r;
}

// Rows of the codecs the system builds; every other id places no constraint.
constexpr std::array<CapabilityRow, AUDIO_TYPE_COUNT> BuildRows()
{
    // Indexed directly by AUDIO_TYPE. All rows start out unconstrained, so a codec block below
    // names only the columns it limits.
    std::array<CapabilityRow, AUDIO_TYPE_COUNT> rows{};
    for (CapabilityRow& r : rows)
        r = UnconstrainedRow();

    // G.711: 8000 Hz mono, 64 kbit/s.
    for (int id : {AUDIO_TYPE_G711A_ENC, AUDIO_TYPE_G711U_ENC}) {
        CapabilityRow& r = rows[id];
        Allow(r.channels, {1});
        Allow(r.depth, {16});
        Allow(r.offset, {2});
        Allow(r.frequency, {8000});
        Allow(r.bitrate, {64000});
    }
    {
        CapabilityRow& r = rows[AUDIO_TYPE_G726_DEC];
        Allow(r.channels, {1});
        Allow(r.depth, {16});
        Allow(r.offset, {2});
        Allow(r.frequency, {8000});
        Allow(r.bitrate, {16000, 24000, 32000, 40000});
        Allow(r.code_format, {0, 1});
        Allow(r.standard, {0, 1});
    }
    {
        CapabilityRow& r = rows[AUDIO_TYPE_G7221_DEC];
        Allow(r.channels, {1});
        Allow(r.depth, {16});
        Allow(r.offset, {2});
        Allow(r.frequency, {16000, 32000});
        // These rates apply at 16000 Hz and bitrateHigh at 32000 Hz. CheckBitrate falls back to
        // the third entry of each, 32000 and 48000, so both the order and the count of three
        // matter.
        Allow(r.bitrate, {16000, 24000, 32000});
        Allow(r.bitrateHigh, {24000, 32000, 48000});
        Allow(r.code_format, {0, 1});
        Allow(r.standard, {0});
    }
    {
        CapabilityRow& r = rows[AUDIO_TYPE_MP2_ENC];
        Allow(r.channels, {1, 2});
        Allow(r.depth, {16});
        Allow(r.offset, {2, 4});
        Allow(r.frequency, {16000, 22050, 24000, 32000, 44100, 48000});
        // Used at 16000, 22050 and 24000 Hz. The fourth entry, 32000, is the replacement for an
        // unlisted rate, so inserting a value before it changes that default.
        Allow(r.bitrate, {8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000,
                          144000, 160000});
        // Used at 32000, 44100 and 48000 Hz, again with the fourth entry, 64000, as the
        // replacement.
        Allow(r.bitrateHigh, {32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000,
                              256000, 320000, 384000});
    }
    {
        CapabilityRow& r = rows[AUDIO_TYPE_AAC_ENC];
        Allow(r.channels, {1, 2, 3, 4, 5, 6});
        Allow(r.depth, {16});
        Allow(r.offset, {2, 4, 6, 8, 10, 12});
        // 16000 stands first, out of numeric order, because the first entry replaces an unlisted
        // frequency.
        Allow(r.frequency, {16000, 8000, 11025, 12000, 22050, 24000, 32000, 44100, 48000, 64000});
        Allow(r.bitrate, {8000, 384000});  // a range
        Allow(r.profile, {0, 1, 2});
        Allow(r.block_switch, {0, 1, 2});
    }
    {
        CapabilityRow& r = rows[AUDIO_TYPE_OPUS_ENC];
        Allow(r.channels, {1, 2});
        Allow(r.depth, {16});
        Allow(r.offset, {2, 4});
        Allow(r.frequency, {16000, 8000, 12000, 24000, 48000});
        Allow(r.bitrate, {6000, 510000});  // a range
        Allow(r.standard, {0, 1});
        // Not sorted either: 200 leads as the fallback, just as 10 leads the complexity list.
        Allow(r.frame_size, {200, 25, 50, 100, 400, 600});
        Allow(r.mode, {0, 1, 2});
        Allow(r.max_payload, {1024});
        Allow(r.complexity, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
        // Two limits, not a list; Audio_Codec_CheckConfig compares against them separately.
        Allow(r.packet_loss_perc, {0, 100});
        Allow(r.bandwidth, {1, 2, 3, 4, 5});
        Allow(r.bitrate_Mode, {0, 1});
        Allow(r.inbandfec, {0, 1});
        Allow(r.dtx2, {0, 1});
    }
    {
        CapabilityRow& r = rows[AUDIO_TYPE_OPUS_DEC];
        Allow(r.channels, {1, 2});
        Allow(r.depth, {16});
        Allow(r.offset, {2, 4});
        Allow(r.frequency, {16000, 8000, 12000, 24000, 48000});
        Allow(r.dtx2, {0, 1});
    }
    return rows;
}

// Built at compile time, so the table needs no start-up code and pointers into it stay valid for
// the whole run.
constexpr std::array<CapabilityRow, AUDIO_TYPE_COUNT> kRows = BuildRows();

// A view of one column of a row.
struct Column {
    // Points into the row without owning it, so the row must outlive the view. The constructor
    // takes the length from the array type, which lets columns of any size share one type.
    const int32_t* values;
    size_t count;

    template <size_t N>
    Column(const int32_t (&column)[N]) : values(column), count(N) {}

    bool constrained() const { return values[0] != -1; }
    // limit cuts the scan short, for callers that must compare only the first entries of a column.
    bool holds(int32_t v, size_t limit = SIZE_MAX) const
    {
        for (size_t i = 0; i < count && i < limit; ++i) {
            if (values[i] == v)
                return true;
        }
        return false;
    }
};

int32_t ClampToInt32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The state of one check: which kind of correction happened.
struct CheckState {
    // The caller's configuration, changed in place.
    AUDIO_CODEC_Config* cfg;
    // Set by corrections to channels, offset or frequency; an encoder then reports that resampling
    // is needed.
    bool formatChanged = false;
    // Set by corrections to any other field, bitrate and depth included.
    bool valueChanged = false;

    // Writes the value at once, so checks that run later see the corrected field. The format
    // argument picks which flag is raised, and neither flag is ever lowered again.
    void Correct(const char* name, int32_t AUDIO_CODEC_Config::*field, int32_t value, bool format)
    {
        cfg->*field = value;
        Report("The %s seted by yourself is not support!!!; So we has setted %s to %d \n", name, name, value);
        (format ? formatChanged : valueChanged) = true;
    }
};

bool IsOneOf(int32_t v, std::initializer_list<int32_t> list)
{
    for (int32_t x : list) {
        if (x == v)
            return true;
    }
    return false;
}

// Both ends are inclusive. The unsigned comparison turns a negative v into a huge number, so -1
// becomes 4294967295 and fails an upper limit such as 384000. high is 64 bits wide because six
// times a frequency may not fit in 32.
bool InUnsignedRange(int32_t v, int32_t low, int64_t high)
{
    const uint64_t u = static_cast<uint32_t>(v);
    return u >= static_cast<uint32_t>(low) && u <= static_cast<uint64_t>(high);
}

// The bit rate rule depends on the codec family and, for some, the sample rate.
void CheckBitrate(CheckState& s, const CapabilityRow& row)
{
    // Must run after the frequency check, because both the choice of list and the replacement
    // depend on cfg.frequency. Corrections here count as value changes, not format changes.
    const Column rates(row.bitrate);
    const Column high(row.bitrateHigh);
    if (!rates.constrained())
        return;
    AUDIO_CODEC_Config& cfg = *s.cfg;
    // Doubled in 64 bits and then clamped, so a very large frequency cannot overflow.
    const int32_t twiceFrequency = ClampToInt32(2 * static_cast<int64_t>(cfg.frequency));
    const int32_t id = cfg.AUDIO_TYPE;
    auto fix = [&](int32_t value) { s.Correct("bitrate", &AUDIO_CODEC_Config::bitrate, value, false); };

    if (id == AUDIO_TYPE_AAC_ENC) {
        if (!InUnsignedRange(cfg.bitrate, rates.values[0], static_cast<uint32_t>(rates.values[1])))
            fix(twiceFrequency);
        // AAC needs between one and six bits per sample.
        const int64_t sixTimes = 6 * static_cast<int64_t>(static_cast<uint32_t>(cfg.frequency));
        // Tests the bitrate as the range check above left it. At 8000 Hz, 64000 passes the range
        // but exceeds 6 * 8000 = 48000 and becomes 16000. At 44100 Hz, 500000 has already become
        // 88200, which lies within 44100 to 264600.
        if (!InUnsignedRange(cfg.bitrate, cfg.frequency, sixTimes))
            fix(twiceFrequency);
    } else if (id == 66 || id == AUDIO_TYPE_OPUS_ENC) {
        // The first two entries are the inclusive limits, 6000 and 510000 for Opus. At 48000 Hz a
        // rate of 600000 becomes 96000.
        if (!InUnsignedRange(cfg.bitrate, rates.values[0], static_cast<uint32_t>(rates.values[1])))
            fix(twiceFrequency);
    } else if (id == AUDIO_TYPE_MP2_ENC || id == 62) {
        // Selects the lower of the two rate lists; id 62 also counts three further frequencies as
        // low.
        const bool lowRate = IsOneOf(cfg.frequency, {16000, 22050, 24000}) ||
                             (id == 62 && IsOneOf(cfg.frequency, {8000, 11025, 12000}));
        // At 24000 Hz a bitrate of 200000 becomes 32000; at 48000 Hz a bitrate of 8000 becomes
        // 64000. A frequency in neither group leaves the bitrate untouched.
        if (lowRate && !rates.holds(cfg.bitrate))
            fix(rates.values[3]);
        else if (IsOneOf(cfg.frequency, {32000, 44100, 48000}) && !high.holds(cfg.bitrate))
            fix(high.values[3]);
    } else if (id == 28 || id == AUDIO_TYPE_G7221_DEC) {
        // The limit of 3 keeps the filler zeros after the three listed rates out of the
        // comparison.
        if (cfg.frequency == 16000 && !rates.holds(cfg.bitrate, 3))
            fix(rates.values[2]);
        else if (cfg.frequency == 32000 && !high.holds(cfg.bitrate, 3))
            fix(high.values[2]);
    } else if (!rates.holds(cfg.bitrate)) {
        // The remaining codecs have one list for all frequencies and fall back to its first entry:
        // 64000 for G.711, 16000 for G.726.
        fix(rates.values[0]);
    }
}

// Fields checked as "one of the list, else the first value", in check order.
struct ListRule {
    // Ties a configuration field to its table column. The column is reached through a function,
    // which hides the array length behind Column; lambdas without captures convert to that pointer
    // type.
    const char* name;
    int32_t AUDIO_CODEC_Config::*field;
    Column (*column)(const CapabilityRow&);
};

}  // namespace

const CapabilityRow* FindCapabilityRow(int32_t audioType)
{
    // The negative test has to come before the cast to size_t. Callers get null for an id outside
    // the table and must check for it.
    if (audioType < 0 || audioType >= AUDIO_TYPE_COUNT)
        return nullptr;
    return &kRows[static_cast<size_t>(audioType)];
}

}  // namespace AudioCodec
}  // namespace Tavemo

using Tavemo::AudioCodec::CapabilityRow;

// Corrects cfg in place and reports through the result what kind of change was made. The order is
// fixed by dependencies: channels before offset, frequency before bitrate.
extern "C" int Audio_Codec_CheckConfig(AUDIO_CODEC_Config* cfg)
{
    using namespace Tavemo::AudioCodec;
    if (!cfg)
        return AUDIO_CODEC_ERR_NULL;
    const CapabilityRow* row = FindCapabilityRow(cfg->AUDIO_TYPE);
    if (!row)
        return AUDIO_CODEC_OK;  // no row, nothing to check against
    // Even ids are treated as encoders and odd ones as decoders, so a new id must keep to this
    // parity.
    const bool encoder = cfg->AUDIO_TYPE % 2 == 0;
    CheckState s{cfg};

    // An unconstrained column accepts whatever is set. Otherwise an unlisted value gives way to
    // the column's first entry: 96000 Hz for Opus becomes 16000.
    auto listRule = [&](const char* name, int32_t AUDIO_CODEC_Config::*field, Column column, bool format) {
        if (column.constrained() && !column.holds(cfg->*field))
            s.Correct(name, field, column.values[0], format);
    };

    const Column channels(row->channels);
    if (channels.constrained() && !channels.holds(cfg->channels))
        s.Correct("channels", &AUDIO_CODEC_Config::channels, 1, true);
    listRule("depth", &AUDIO_CODEC_Config::depth, Column(row->depth), false);
    const Column offset(row->offset);
    // The replacement is two bytes for each channel, using the count corrected above. For AAC, 9
    // channels with offset 18 become 1 channel with offset 2.
    if (offset.constrained() && !offset.holds(cfg->offset))
        s.Correct("offset", &AUDIO_CODEC_Config::offset, ClampToInt32(2 * static_cast<int64_t>(cfg->channels)), true);
    listRule("frequency", &AUDIO_CODEC_Config::frequency, Column(row->frequency), true);
    // Sees the corrected frequency: Opus at 96000 Hz with bitrate 600000 is first set to 16000 Hz,
    // then to 32000 bit/s.
    CheckBitrate(s, *row);

    static const ListRule kValueRules[] = {
        {"code_format", &AUDIO_CODEC_Config::code_format, [](const CapabilityRow& r) { return Column(r.code_format); }},
        {"standard", &AUDIO_CODEC_Config::standard, [](const CapabilityRow& r) { return Column(r.standard); }},
        {"dtx", &AUDIO_CODEC_Config::dtx, [](const CapabilityRow& r) { return Column(r.dtx); }},
        {"profile", &AUDIO_CODEC_Config::profile, [](const CapabilityRow& r) { return Column(r.profile); }},
        {"block_switch", &AUDIO_CODEC_Config::block_switch, [](const CapabilityRow& r) { return Column(r.block_switch); }},
        {"block_size", &AUDIO_CODEC_Config::block_size, [](const CapabilityRow& r) { return Column(r.block_size); }},
        {"frame_size", &AUDIO_CODEC_Config::frame_size, [](const CapabilityRow& r) { return Column(r.frame_size); }},
        {"mode", &AUDIO_CODEC_Config::mode, [](const CapabilityRow& r) { return Column(r.mode); }},
        {"max_payload", &AUDIO_CODEC_Config::max_payload, [](const CapabilityRow& r) { return Column(r.max_payload); }},
        {"complexity", &AUDIO_CODEC_Config::complexity, [](const CapabilityRow& r) { return Column(r.complexity); }},
    };
    for (const ListRule& rule : kValueRules)
        listRule(rule.name, rule.field, rule.column(*row), false);

    const Column loss(row->packet_loss_perc);
    if (loss.constrained()) {
        // As unsigned, a negative percentage becomes very large and fails the upper limit.
        const uint32_t v = static_cast<uint32_t>(cfg->packet_loss_perc);
        if (!(v > static_cast<uint32_t>(loss.values[0]) && v < static_cast<uint32_t>(loss.values[1])))
            s.Correct("packet_loss_perc", &AUDIO_CODEC_Config::packet_loss_perc, loss.values[0], false);
    }

    // Checks dtx a second time, now against dtx2. The table lists values only for dtx2, so this is
    // the pass that limits dtx for Opus.
    static const ListRule kLateRules[] = {
        {"dtx", &AUDIO_CODEC_Config::dtx, [](const CapabilityRow& r) { return Column(r.dtx2); }},
        {"bandwidth", &AUDIO_CODEC_Config::bandwidth, [](const CapabilityRow& r) { return Column(r.bandwidth); }},
        {"bitrate_Mode", &AUDIO_CODEC_Config::bitrate_Mode, [](const CapabilityRow& r) { return Column(r.bitrate_Mode); }},
        {"inbandfec", &AUDIO_CODEC_Config::inbandfec, [](const CapabilityRow& r) { return Column(r.inbandfec); }},
    };
    for (const ListRule& rule : kLateRules)
        listRule(rule.name, rule.field, rule.column(*row), false);

    // A decoder's format corrections are applied but do not ask for resampling.
    if (encoder && s.formatChanged)
        return AUDIO_CODEC_ERR_RESAMPLE;
    // Reached by an encoder only when its format was left alone, so a format change takes
    // precedence when both kinds occur. The value corrections are in cfg either way. A decoder
    // with format corrections alone gets AUDIO_CODEC_OK.
    if (s.valueChanged)
        return -1;
    return AUDIO_CODEC_OK;
}
