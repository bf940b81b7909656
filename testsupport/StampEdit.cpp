/*
 * Finds where the time stamps of an MPEG transport or program stream lie and edits them in place.
 * A parse walks the packets or packs and records byte offsets of clock, PTS, DTS and ESCR fields,
 * noting PES headers it could not read to their end. The readers and editors then work from those
 * offsets. Edits keep the byte count the same, which is why offsets found before the first write
 * still hold for later ones. Editors that refuse a stream do so before writing, so a failed call
 * leaves the bytes as they were. Joining recordings and flagging a clock break work on transport
 * packets directly, without that parse.
 */
#include "StampEdit.h"

#include <algorithm>
#include <map>

namespace remuxel_test {

namespace {

// Stamps count modulo 2^33 = 8589934592, so the tick after 8589934591 is 0.
constexpr uint64_t kWrap = uint64_t(1) << 33;
constexpr size_t kTsPacket = 188;

// The layouts of a 33-bit stamp of 90 kHz ticks.
enum class Field {
    kPesTime,  // PTS and DTS, and the SCR of an MPEG-1 pack: 4-bit prefix, 3 + 15 + 15 bits, markers
    kScr,      // an MPEG-2 pack's SCR and a PES's ESCR: 2 leading bits, 3 + 15 + 15 bits, 9-bit extension
    kPcr,      // a PCR or OPCR: 33 bits, 6 reserved, 9-bit extension
};

// Offsets count from the start of the whole stream, not of the PES. When reachable is false, the
// stamps may be partly filled in or missing and must not be relied on.
struct Pes {
    size_t start = 0;  // offset of its start code
    uint8_t streamId = 0;
    bool reachable = true;
    bool mpeg2 = true;
    // Stays 0 for an MPEG-1 header and for one of neither form, which keeps the key picture search
    // off them.
    size_t headerEnd = 0;  // offset after the header's data (MPEG-2 form)
    std::optional<size_t> pts, dts, escr;
    bool key = false;  // a key picture starts in it
};

struct Layout {
    MpegMux mux = MpegMux::kUnknown;
    std::vector<Pes> pes;
    std::vector<std::pair<size_t, Field>> clocks;  // PCRs, OPCRs, SCRs
    // Counts PES whose header could not be read to its end, and packets that cut the start code
    // itself; the latter have no entry in pes.
    size_t unreachable = 0;
};

// Stream ids whose PES carry no header fields (program stream map, padding, private stream 2,
// ECM, EMM, directory, DSM-CC, H.222.1 type E).
bool HasPesHeader(uint8_t id)
{
    return !(id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 ||
             id == 0xF8);
}

bool IsVideo(uint8_t id) { return (id & 0xF0) == 0xE0; }

// The header of the PES at `b`, of which `available` bytes can be read. False when its stamps lie
// beyond them.
bool ReadPesHeader(const uint8_t* b, size_t available, bool mpeg1Allowed, size_t offset, Pes* pes)
{
    // Byte 8 holds the MPEG-2 header's data length, so nine bytes are needed before that form can
    // be read.
    if (available < 9)
        return false;
    // The top bits '10' mark the MPEG-2 form. With a data length of 10 the header ends at 19: the
    // PTS fills bytes 9 to 13 and the DTS bytes 14 to 18.
    if ((b[6] & 0xC0) == 0x80) {
        const size_t end = 9 + b[8];
        if (end > available)
            return false;
        pes->headerEnd = offset + end;
        size_t at = 9;
        const int flags = b[7] >> 6;
        // 2 means a PTS only and 3 a PTS and a DTS; 0 and 1 are read as no stamps. The declared
        // length must hold what the flags promise, or the header counts as out of reach.
        if (flags >= 2) {
            if (at + (flags == 3 ? 10 : 5) > end)
                return false;
            pes->pts = offset + at;
            at += 5;
            if (flags == 3) {
                pes->dts = offset + at;
                at += 5;
            }
        }
        // The ESCR follows whichever stamps are present, so its place depends on the steps made
        // above.
        if ((b[7] & 0x20) != 0) {
            if (at + 6 > end)
                return false;
            pes->escr = offset + at;
        }
        return true;
    }
    if (!mpeg1Allowed)
        return true;  // not a header of either form: no stamps to read
    // MPEG-1: up to 16 stuffing bytes, the STD buffer's two bytes, then '0010' PTS or '0011' PTS DTS.
    pes->mpeg2 = false;
    size_t at = 6;
    while (at < available && at < 6 + 16 && b[at] == 0xFF)
        ++at;
    if (at + 2 <= available && (b[at] & 0xC0) == 0x40)
        at += 2;
    if (at >= available)
        return false;
    const int prefix = b[at] >> 4;
    if (prefix == 2 || prefix == 3) {
        if (at + (prefix == 3 ? 10 : 5) > available)
            return false;
        pes->pts = offset + at;
        if (prefix == 3)
            pes->dts = offset + at + 5;
    }
    return true;
}

// Whether an H.264 IDR slice or an MPEG-2 I picture starts in the `size` bytes at `b`.
bool KeyPictureStartsIn(const uint8_t* b, size_t size)
{
    // The bound keeps b[i + 5] readable, so a start code with fewer than two bytes after its code
    // byte is not seen.
    for (size_t i = 0; i + 5 < size; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
            continue;
        const uint8_t code = b[i + 3];
        // The mask drops the two reference bits: 0x65 and 0x25 both give 0x05. The second test
        // then asks that those bits are not both zero.
        if ((code & 0x9F) == 0x05 && (code & 0x60) != 0)
            return true;  // NAL unit type 5, referenced
        if (code == 0x00 && ((b[i + 5] >> 3) & 7) == 1)
            return true;  // picture start code, coding type I
    }
    return false;
}

// `randomAccess`: the transport stream packet that starts the PES says so.
void AddPes(Layout* layout, const uint8_t* data, size_t at, size_t available, bool mpeg1Allowed,
            bool randomAccess = false)
{
    Pes pes;
    pes.start = at;
    pes.streamId = data[at + 3];
    if (!HasPesHeader(pes.streamId))
        return;
    // A PES out of reach is still listed, because callers that number the pictures or refuse a
    // whole stream need to know it is there.
    pes.reachable = ReadPesHeader(data + at, available, mpeg1Allowed, at, &pes);
    // Only the bytes handed in are searched. In a transport stream that is the rest of one packet,
    // so a picture starting in a later packet is known only by the random access flag.
    if (pes.reachable && IsVideo(pes.streamId) && pes.mpeg2 && pes.headerEnd > at)
        pes.key = randomAccess || KeyPictureStartsIn(data + pes.headerEnd, at + available - pes.headerEnd);
    layout->unreachable += pes.reachable ? 0 : 1;
    layout->pes.push_back(pes);
}

bool StartCodeAt(const std::vector<uint8_t>& d, size_t at)
{
    return at + 4 <= d.size() && d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1;
}

// Expects packets aligned from offset 0, as mpegMuxOf has checked.
Layout TsLayout(const std::vector<uint8_t>& d)
{
    Layout layout;
    layout.mux = MpegMux::kTransport;
    for (size_t at = 0; at + kTsPacket <= d.size(); at += kTsPacket) {
        const uint8_t* p = d.data() + at;
        if (p[0] != 0x47)
            continue;
        // Bit 1 says an adaptation field is present, bit 0 that a payload is.
        const int control = (p[3] >> 4) & 3;
        size_t payload = 4;
        bool randomAccess = false;
        if (control & 2) {
            const size_t length = p[4];
            // The length byte does not count itself: a length of 7 puts the payload at byte 12. A
            // length that overruns the packet gives no clocks, and the packet is then dropped as
            // having no payload.
            payload = 5 + length;
            if (length >= 1 && payload <= kTsPacket) {
                randomAccess = (p[5] & 0x40) != 0;
                // A PCR takes bytes 6 to 11. The OPCR comes at 12 behind a PCR, or at 6 when there
                // is none, so the step is made only for a field that is present.
                size_t field = 6;
                for (const uint8_t flag : {uint8_t(0x10), uint8_t(0x08)}) {  // PCR, then OPCR
                    if ((p[5] & flag) == 0)
                        continue;
                    if (field + 6 <= payload)
                        layout.clocks.emplace_back(at + field, Field::kPcr);
                    field += 6;
                }
            }
        }
        if (!(control & 1) || (p[1] & 0x40) == 0 || payload >= kTsPacket)
            continue;
        if (payload + 4 > kTsPacket) {
            ++layout.unreachable;  // a start code the packet cuts: its header lies in the next one
            continue;
        }
        // Payloads that start a table also set the unit start bit; they lack the 00 00 01 prefix
        // and are passed over. A PES header that runs on into the next packet counts as out of
        // reach.
        if (StartCodeAt(d, at + payload))
            AddPes(&layout, d.data(), at + payload, kTsPacket - payload, false, randomAccess);
    }
    return layout;
}

Layout PsLayout(const std::vector<uint8_t>& d)
{
    Layout layout;
    layout.mux = MpegMux::kProgram;
    size_t at = 0;
    while (at + 4 <= d.size()) {
        if (!StartCodeAt(d, at)) {
            ++at;  // between packs: look for the next start code
            continue;
        }
        const uint8_t code = d[at + 3];
        if (code == 0xBA) {
            if (at + 12 > d.size())
                break;
            // An MPEG-2 pack header starts with '01' and has 14 bytes plus up to 7 of stuffing,
            // counted in the low bits of byte 13. The MPEG-1 form starts with '0010', has 12 bytes
            // and lays its SCR out like a PTS.
            if ((d[at + 4] & 0xC0) == 0x40) {
                if (at + 14 > d.size())
                    break;
                layout.clocks.emplace_back(at + 4, Field::kScr);
                at += 14 + (d[at + 13] & 7);
            } else if ((d[at + 4] & 0xF0) == 0x20) {
                layout.clocks.emplace_back(at + 4, Field::kPesTime);
                at += 12;
            } else {
                at += 4;
            }
            continue;
        }
        // Codes below 0xB9 belong to the elementary stream and have no length to jump by, so the
        // search goes on byte by byte.
        if (code < 0xB9) {
            ++at;
            continue;
        }
        if (code == 0xB9) {
            at += 4;
            continue;
        }
        if (at + 6 > d.size())
            break;
        const size_t length = (size_t(d[at + 4]) << 8) | d[at + 5];
        // The last PES may be cut by the end of the data; clipping keeps its header from being
        // read past it.
        const size_t end = std::min(at + 6 + length, d.size());
        if (code != 0xBB)
            AddPes(&layout, d.data(), at, end - at, true);
        // Jumping by the stated length keeps start codes inside the payload from being taken for
        // PES.
        at += 6 + length;
    }
    return layout;
}

Layout LayoutOf(const std::vector<uint8_t>& d)
{
    switch (mpegMuxOf(d)) {
    case MpegMux::kTransport:
        return TsLayout(d);
    case MpegMux::kProgram:
        return PsLayout(d);
    default:
        return Layout();
    }
}

// Joins the pieces around the marker bits. As a PTS, 21 00 05 BF 21 gives 2 << 15 = 65536, 191 <<
// 7 = 24448 and 16, together 90000, or one second. The extension of an SCR or PCR is not read.
uint64_t ReadStamp(const uint8_t* b, Field field)
{
    switch (field) {
    case Field::kPesTime:
        return (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) | (uint64_t(b[2] >> 1) << 15) |
               (uint64_t(b[3]) << 7) | uint64_t(b[4] >> 1);
    case Field::kScr:
        return (uint64_t((b[0] >> 3) & 7) << 30) | (uint64_t(b[0] & 3) << 28) | (uint64_t(b[1]) << 20) |
               (uint64_t(b[2] >> 3) << 15) | (uint64_t(b[2] & 3) << 13) | (uint64_t(b[3]) << 5) | uint64_t(b[4] >> 3);
    case Field::kPcr:
        return (uint64_t(b[0]) << 25) | (uint64_t(b[1]) << 17) | (uint64_t(b[2]) << 9) | (uint64_t(b[3]) << 1) |
               uint64_t(b[4] >> 7);
    }
    return 0;
}

// Writes the 33 bits of `v`, keeping every prefix, marker, reserved and extension bit.
void WriteStamp(uint8_t* b, Field field, uint64_t v)
{
    // The masks must mirror the shifts of ReadStamp. Bits of v above the 33rd fall away, but
    // callers wrap first so that this is never relied on for sums.
    switch (field) {
    case Field::kPesTime:
        b[0] = uint8_t((b[0] & 0xF1) | ((v >> 29) & 0x0E));
        b[1] = uint8_t(v >> 22);
        b[2] = uint8_t((b[2] & 0x01) | ((v >> 14) & 0xFE));
        b[3] = uint8_t(v >> 7);
        b[4] = uint8_t((b[4] & 0x01) | ((v << 1) & 0xFE));
        break;
    case Field::kScr:
        b[0] = uint8_t((b[0] & 0xC4) | ((v >> 27) & 0x38) | ((v >> 28) & 0x03));
        b[1] = uint8_t(v >> 20);
        b[2] = uint8_t((b[2] & 0x04) | ((v >> 12) & 0xF8) | ((v >> 13) & 0x03));
        b[3] = uint8_t(v >> 5);
        b[4] = uint8_t((b[4] & 0x07) | ((v << 3) & 0xF8));
        break;
    case Field::kPcr:
        b[0] = uint8_t(v >> 25);
        b[1] = uint8_t(v >> 17);
        b[2] = uint8_t(v >> 9);
        b[3] = uint8_t(v >> 1);
        b[4] = uint8_t((b[4] & 0x7F) | ((v << 7) & 0x80));
        break;
    }
}

// Masking also wraps negative values the right way, since 2^33 divides 2^64: -1 becomes
// 8589934591.
uint64_t Wrapped(int64_t v) { return static_cast<uint64_t>(v) & (kWrap - 1); }

// Takes `length` bytes of stamps out of a PES header from `at` on: the fields after them move
// up, the stuffing at the end of the header grows by as many, and the header's PTS_DTS_flags
// become `flags` (0x80 a PTS only, 0 none).
void CutStamps(std::vector<uint8_t>* bytes, const Pes& pes, size_t at, size_t length, uint8_t flags)
{
    // The length in byte 8 stays as it is, so the payload does not move and packet sizes still
    // agree. Cutting 5 bytes at 14 from a header that ends at 19 only fills 14 to 18 with 0xFF; an
    // ESCR behind them would move up to 14. Needs an MPEG-2 header, as others have neither the
    // flags nor headerEnd.
    uint8_t* b = bytes->data();
    std::copy(b + at + length, b + pes.headerEnd, b + at);
    std::fill(b + pes.headerEnd - length, b + pes.headerEnd, uint8_t(0xFF));
    b[pes.start + 7] = uint8_t((b[pes.start + 7] & 0x3F) | flags);
}

}  // namespace

MpegMux mpegMuxOf(const std::vector<uint8_t>& bytes)
{
    // One byte too many or a single packet without its sync byte is enough for the stream not to
    // count as a transport stream.
    if (bytes.size() >= kTsPacket && bytes.size() % kTsPacket == 0) {
        bool synced = true;
        for (size_t at = 0; synced && at < bytes.size(); at += kTsPacket)
            synced = bytes[at] == 0x47;
        if (synced)
            return MpegMux::kTransport;
    }
    if (StartCodeAt(bytes, 0) && bytes[3] == 0xBA)
        return MpegMux::kProgram;
    return MpegMux::kUnknown;
}

StampCensus stampCensus(const std::vector<uint8_t>& bytes)
{
    const Layout layout = LayoutOf(bytes);
    StampCensus census;
    census.unreachable = layout.unreachable;
    census.clockStamps = layout.clocks.size();
    // The smallest number, not the first in time: in a stream that crosses the wrap, a stamp just
    // after it counts as earlier than those before it.
    auto see = [&](uint64_t v) { census.earliest = census.earliest ? std::min(*census.earliest, v) : v; };
    for (const auto& [at, field] : layout.clocks)
        see(ReadStamp(bytes.data() + at, field));
    for (const Pes& pes : layout.pes) {
        ++census.pes;
        if (!pes.pts)
            continue;
        const uint64_t pts = ReadStamp(bytes.data() + *pes.pts, Field::kPesTime);
        see(pts);
        std::optional<uint64_t> dts;
        if (pes.dts) {
            dts = ReadStamp(bytes.data() + *pes.dts, Field::kPesTime);
            see(*dts);
        }
        const uint64_t earliest = dts ? std::min(pts, *dts) : pts;
        census.earliestPes = census.earliestPes ? std::min(*census.earliestPes, earliest) : earliest;
        if (IsVideo(pes.streamId)) {
            ++census.videoStamped;
            // A picture without a DTS is decoded at its PTS, so that one stands in.
            if (!census.firstVideoDecoding)
                census.firstVideoDecoding = dts ? *dts : pts;
        }
    }
    return census;
}

bool shiftStamps(std::vector<uint8_t>* bytes, int64_t delta)
{
    const Layout layout = LayoutOf(*bytes);
    // One unread header is enough to refuse, since its stamps would stay behind while the rest
    // moved.
    if (layout.mux == MpegMux::kUnknown || layout.unreachable != 0)
        return false;
    std::vector<std::pair<size_t, Field>> fields = layout.clocks;
    for (const Pes& pes : layout.pes) {
        for (const auto& at : {pes.pts, pes.dts})
            if (at)
                fields.emplace_back(*at, Field::kPesTime);
        if (pes.escr)
            fields.emplace_back(*pes.escr, Field::kScr);
    }
    for (const auto& [at, field] : fields) {
        uint8_t* b = bytes->data() + at;
        // The sum wraps: 8589934000 moved by 1000 becomes 408. Clock extensions stay untouched, as
        // the shift is in whole 90 kHz ticks.
        WriteStamp(b, field, Wrapped(static_cast<int64_t>(ReadStamp(b, field)) + delta));
    }
    return true;
}

std::optional<int64_t> deltaToFirstVideoAt(const std::vector<uint8_t>& bytes, uint64_t at)
{
    const StampCensus census = stampCensus(bytes);
    if (!census.firstVideoDecoding)
        return std::nullopt;
    // The result is never negative: to bring 900 to 0 it is 8589933692, which shiftStamps wraps to
    // the same stamps as -900 would.
    return static_cast<int64_t>(Wrapped(static_cast<int64_t>(at) - static_cast<int64_t>(*census.firstVideoDecoding)));
}

std::optional<int64_t> deltaToFirstPesAt(const std::vector<uint8_t>& bytes, uint64_t at)
{
    const StampCensus census = stampCensus(bytes);
    if (!census.earliestPes)
        return std::nullopt;
    // Measured from the lowest PTS or DTS of any stream; the clocks are left out and may land on
    // the far side of the wrap.
    return static_cast<int64_t>(Wrapped(static_cast<int64_t>(at) - static_cast<int64_t>(*census.earliestPes)));
}

std::optional<std::vector<VideoPes>> videoPesOf(const std::vector<uint8_t>& bytes)
{
    const Layout layout = LayoutOf(bytes);
    if (layout.mux == MpegMux::kUnknown)
        return std::nullopt;
    std::vector<VideoPes> found;
    for (const Pes& pes : layout.pes) {
        if (!IsVideo(pes.streamId))
            continue;
        if (!pes.reachable)
            return std::nullopt;
        // Positions in the result count stamped video PES only, the same numbering that
        // dropVideoDecodingTimes takes in its ranges. The two must stay in step.
        if (pes.pts)
            found.push_back({pes.dts.has_value(), pes.key});
    }
    return found;
}

long dropVideoDecodingTimes(std::vector<uint8_t>* bytes, const std::vector<std::pair<size_t, size_t>>& ranges)
{
    const Layout layout = LayoutOf(*bytes);
    if (layout.mux == MpegMux::kUnknown)
        return -1;
    auto chosen = [&](size_t n) {
        // Both ends of a range are included, and numbering starts at 0.
        return std::any_of(ranges.begin(), ranges.end(), [n](const auto& r) { return n >= r.first && n <= r.second; });
    };
    // First the PES to change, so that a header out of reach leaves the bytes as they were.
    std::vector<const Pes*> change;
    size_t stamped = 0;
    for (const Pes& pes : layout.pes) {
        if (!IsVideo(pes.streamId))
            continue;
        if (!pes.reachable)
            return -1;  // it may carry a PTS and so be one of those counted
        if (!pes.pts)
            continue;
        // The count goes up before the DTS is looked at, so a PES with only a PTS still takes its
        // number.
        if (!chosen(stamped++) || !pes.dts)
            continue;
        // CutStamps rewrites MPEG-2 flags, which an MPEG-1 header does not have.
        if (!pes.mpeg2)
            return -1;
        change.push_back(&pes);
    }
    for (const Pes* pes : change)
        CutStamps(bytes, *pes, *pes->dts, 5, 0x80);
    return static_cast<long>(change.size());
}

long keepVideoDecodingTimes(std::vector<uint8_t>* bytes, DecodingKept kept)
{
    const auto pes = videoPesOf(*bytes);
    if (!pes)
        return -1;
    std::vector<bool> keep(pes->size(), false);
    if (kept == DecodingKept::kKeyPictures) {
        for (size_t i = 0; i < pes->size(); ++i)
            keep[i] = (*pes)[i].key && (*pes)[i].decodingStated;
    } else {
        const size_t middle = pes->size() / 2;
        // The sizes are unsigned, so the smaller is taken from the larger. Of ten PES the middle
        // is 5; candidates 3 and 7 are equally far and the strict comparison below keeps 3.
        const auto distance = [middle](size_t n) { return n > middle ? n - middle : middle - n; };
        size_t best = pes->size();
        for (size_t i = 0; i < pes->size(); ++i)
            if ((*pes)[i].decodingStated && !(*pes)[i].key && (best == pes->size() || distance(i) < distance(best)))
                best = i;
        if (best < pes->size())
            keep[best] = true;
    }
    // With nothing to keep, as in an empty stream, the call fails rather than strip the stream of
    // its decoding times.
    if (std::find(keep.begin(), keep.end(), true) == keep.end())
        return -1;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (keep[i])
            continue;
        // Neighbours to be dropped merge into one range: keeping 0 and 4 of six gives 1 to 3 and 5
        // to 5.
        if (!ranges.empty() && ranges.back().second + 1 == i)
            ranges.back().second = i;
        else
            ranges.emplace_back(i, i);
    }
    return ranges.empty() ? 0 : dropVideoDecodingTimes(bytes, ranges);
}

long dropSoundStamps(std::vector<uint8_t>* bytes)
{
    const Layout layout = LayoutOf(*bytes);
    if (layout.mux == MpegMux::kUnknown)
        return -1;
    std::vector<const Pes*> change;
    for (const Pes& pes : layout.pes) {
        // Only MPEG audio ids, 0xC0 to 0xDF; sound carried in private stream 1 (0xBD) keeps its
        // stamps.
        if (pes.streamId < 0xC0 || pes.streamId > 0xDF)
            continue;
        if (!pes.reachable)
            return -1;
        if (!pes.pts)
            continue;
        if (!pes.mpeg2)
            return -1;
        change.push_back(&pes);
    }
    // A DTS lies right behind its PTS, so one cut of ten bytes takes both.
    for (const Pes* pes : change)
        CutStamps(bytes, *pes, *pes->pts, pes->dts ? 10 : 5, 0);
    return static_cast<long>(change.size());
}

bool restampFirstPicturesAsVlc(std::vector<uint8_t>* bytes, int64_t ticks)
{
    const Layout layout = LayoutOf(*bytes);
    if (layout.mux == MpegMux::kUnknown)
        return false;
    std::vector<const Pes*> first;
    for (const Pes& pes : layout.pes) {
        // Stopping here means that a header out of reach after the third stamped picture does no
        // harm.
        if (first.size() == 3)
            break;
        if (!IsVideo(pes.streamId))
            continue;
        if (!pes.reachable)
            return false;
        if (!pes.pts)
            continue;
        if (!pes.dts)
            return false;
        first.push_back(&pes);
    }
    if (first.size() < 3)
        return false;
    uint8_t* b = bytes->data();
    // The third picture's stamps are only read. With decoding times 0, 3600 and 7200 and 100
    // ticks, the three become 7200, 3700 and 7200; the presentation times go the same way.
    for (const auto& field : {&Pes::pts, &Pes::dts}) {
        const uint64_t third = ReadStamp(b + *(first[2]->*field), Field::kPesTime);
        WriteStamp(b + *(first[0]->*field), Field::kPesTime, third);
        const size_t second = *(first[1]->*field);
        WriteStamp(b + second, Field::kPesTime,
                   Wrapped(static_cast<int64_t>(ReadStamp(b + second, Field::kPesTime)) + ticks));
    }
    return true;
}

bool flipSoundStampBit(std::vector<uint8_t>* bytes, uint64_t at, int bit)
{
    const Layout layout = LayoutOf(*bytes);
    if (layout.mux == MpegMux::kUnknown || bit < 0 || bit > 32)
        return false;
    const Pes* nearest = nullptr;
    uint64_t nearestPts = 0;
    for (const Pes& pes : layout.pes) {
        if (pes.streamId < 0xC0 || pes.streamId > 0xDF || !pes.reachable || !pes.mpeg2 || !pes.pts)
            continue;
        const uint64_t pts = ReadStamp(bytes->data() + *pes.pts, Field::kPesTime);
        // Picks the lowest PTS not below `at`, compared as plain numbers without regard to the
        // wrap; of equal ones the first in the stream wins.
        if (pts >= at && (nearest == nullptr || pts < nearestPts)) {
            nearest = &pes;
            nearestPts = pts;
        }
    }
    if (nearest == nullptr)
        return false;
    // The flip moves the stamp by 2^bit ticks, up if the bit was clear and down if it was set. A
    // DTS in the same header stays as it is.
    WriteStamp(bytes->data() + *nearest->pts, Field::kPesTime, nearestPts ^ (uint64_t(1) << bit));
    return true;
}

std::vector<uint8_t> joinRecordings(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second)
{
    std::vector<uint8_t> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    // Transport streams: whole packets, each PID's counters to go on.
    if (first.empty() || first.size() % kTsPacket != 0 || first[0] != 0x47 || second.empty() || second[0] != 0x47)
        return joined;
    auto pidOf = [](const uint8_t* p) { return uint16_t(((p[1] & 0x1F) << 8) | p[2]); };
    // The counter each PID's next packet with a payload must carry.
    std::map<uint16_t, uint8_t> next;
    for (size_t at = 0; at + kTsPacket <= first.size(); at += kTsPacket) {
        const uint8_t* p = first.data() + at;
        // Only packets with a payload advance the counter, so those without one are left out; the
        // last one seen for a PID decides.
        if ((p[3] & 0x10) != 0)
            next[pidOf(p)] = uint8_t((p[3] + 1) & 0x0F);
    }
    std::map<uint16_t, uint8_t> shift;
    for (size_t at = first.size(); at + kTsPacket <= joined.size(); at += kTsPacket) {
        uint8_t* p = joined.data() + at;
        const uint16_t pid = pidOf(p);
        const auto known = next.find(pid);
        // The first packet of a PID in the second part fixes the shift for the rest: if 5 is due
        // and it carries 12, the shift is 9, and 12 + 9 wraps to 5. PIDs that have no counter from
        // the first part keep their own.
        if (known != next.end() && shift.find(pid) == shift.end())
            shift[pid] = uint8_t((known->second - p[3]) & 0x0F);
        const auto moved = shift.find(pid);
        if (moved != shift.end())
            p[3] = uint8_t((p[3] & 0xF0) | ((p[3] + moved->second) & 0x0F));
    }
    return joined;
}

bool flagClockBreak(std::vector<uint8_t>* bytes, size_t from)
{
    if (mpegMuxOf(*bytes) != MpegMux::kTransport)
        return false;
    // Starts at the packet that holds `from`, to stay aligned, but the test below passes over one
    // that began earlier: from 200 the first candidate is at 376.
    for (size_t at = from - from % kTsPacket; at + kTsPacket <= bytes->size(); at += kTsPacket) {
        uint8_t* p = bytes->data() + at;
        const bool adaptation = ((p[3] >> 4) & 2) != 0;
        // Seven bytes are the flags and a whole PCR. The first packet with one gets the
        // discontinuity flag, whatever its PID.
        if (at >= from && adaptation && p[4] >= 7 && (p[5] & 0x10) != 0) {
            p[5] |= 0x80;
            return true;
        }
    }
    return false;
}

}  // namespace remuxel_test
