// Test-side reader of the Matroska files the writer produces: an EBML element
// walker of its own (so the writer's element code never judges itself), the
// blocks of every cluster with their absolute times, the seek entries, the
// cue points and the track entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace mkv_test {

// ReadElement fills this with absolute positions in the file image, so `dataOffset` and `End()`
// can be passed straight back to Children to go one level deeper. `sizeLength` is the byte count
// of the size field, not of the data.
struct Element {
    uint32_t id = 0;
    uint64_t offset = 0;      // of the ID
    uint64_t dataOffset = 0;  // of the data
    uint64_t size = 0;
    uint32_t sizeLength = 0;
    uint64_t End() const { return dataOffset + size; }
};

// Reads the element at `at`; false when its ID or size does not lie within `end`.
inline bool ReadElement(const std::vector<uint8_t>& b, uint64_t at, uint64_t end, Element* e)
{
    if (at >= end || end > b.size())
        return false;
    // The position of the first set bit gives the ID length: 0x1A is 0001 1010, so the ID takes 4
    // bytes. A first byte below 0x10 matches none and is refused.
    uint8_t first = b[at];
    int idLength = first & 0x80 ? 1 : first & 0x40 ? 2 : first & 0x20 ? 3 : first & 0x10 ? 4 : 0;
    // The `>=` keeps room for at least one size byte after the ID, which is read next without
    // another check.
    if (!idLength || at + idLength >= end)
        return false;
    // The length marker stays in the ID, so Parse can compare with constants such as 0x1A45DFA3
    // directly.
    e->id = 0;
    for (int i = 0; i < idLength; ++i)
        e->id = e->id << 8 | b[at + i];
    uint64_t p = at + idLength;
    uint8_t s = b[p];
    int n = 1;
    // Testing `n <= 8` first ends the loop for a zero byte, which leaves n at 9 and is rejected
    // below.
    while (n <= 8 && !(s & (0x80 >> (n - 1))))
        ++n;
    if (n > 8 || p + n > end)
        return false;
    // Unlike in the ID, the marker bit is masked off here. For 40 02, n is 2, 0x40 & 0x3F gives 0,
    // and the second byte makes the size 2.
    uint64_t v = s & (0xFF >> n);
    for (int i = 1; i < n; ++i)
        v = v << 8 | b[p + i];
    e->offset = at;
    e->sizeLength = static_cast<uint32_t>(n);
    e->dataOffset = p + n;
    e->size = v;
    // The fields are already filled when this check fails, so `*e` means something only after a
    // true result.
    return e->End() <= end;
}

// The child elements of [from, to), in order; fails the test on a broken one.
inline std::vector<Element> Children(const std::vector<uint8_t>& b, uint64_t from, uint64_t to)
{
    std::vector<Element> out;
    uint64_t at = from;
    // An accepted element takes at least two bytes, so `at` moves on even when the data is empty.
    // An empty range gives an empty list and no failure.
    while (at < to) {
        Element e;
        if (!ReadElement(b, at, to, &e)) {
            ADD_FAILURE() << "broken element at " << at;
            // Without a valid size there is no way to find the next sibling, so the walk stops and
            // the elements read so far are returned.
            break;
        }
        out.push_back(e);
        at = e.End();
    }
    return out;
}

// Reads the data as a big-endian unsigned number. Empty data gives 0, and beyond eight bytes only
// the last eight remain.
inline uint64_t Uint(const std::vector<uint8_t>& b, const Element& e)
{
    uint64_t v = 0;
    for (uint64_t i = 0; i < e.size; ++i)
        v = v << 8 | b[e.dataOffset + i];
    return v;
}

inline std::string Text(const std::vector<uint8_t>& b, const Element& e)
{
    return std::string(b.begin() + static_cast<long>(e.dataOffset), b.begin() + static_cast<long>(e.End()));
}

inline std::vector<uint8_t> Bytes(const std::vector<uint8_t>& b, const Element& e)
{
    return std::vector<uint8_t>(b.begin() + static_cast<long>(e.dataOffset), b.begin() + static_cast<long>(e.End()));
}

// Returns the first match, or null. The pointer refers into `list`, so the vector must outlive it
// and stay unmodified.
inline const Element* Find(const std::vector<Element>& list, uint32_t id)
{
    for (const Element& e : list)
        if (e.id == id)
            return &e;
    return nullptr;
}

struct Block {
    uint32_t track = 0;
    // Cluster time plus `relative`, in the file's timestamp ticks. Parse does not read the
    // timestamp scale, so this is milliseconds only when one tick is 1 ms.
    int64_t time = 0;  // absolute ms
    int16_t relative = 0;
    uint8_t flags = 0;
    uint64_t offset = 0;  // of the SimpleBlock element
    std::vector<uint8_t> payload;
};

struct Cluster {
    uint64_t offset = 0;
    uint64_t time = 0;
    std::vector<Block> blocks;
};

// `clusterPosition` counts from the start of the segment data, so add `File::segmentDataStart`
// before comparing it with `Cluster::offset`.
struct CuePoint {
    uint64_t time = 0;
    uint64_t track = 0;
    uint64_t clusterPosition = 0;
    uint64_t relative = 0;
};

// Fields whose element is absent keep their zero or empty defaults, so a test can't tell a missing
// element from a stored zero.
struct Track {
    uint64_t number = 0;
    uint64_t type = 0;
    std::string codecId;
    std::vector<uint8_t> codecPrivate;
    uint64_t defaultDuration = 0;
    uint64_t width = 0, height = 0, channels = 0, bitDepth = 0;
    double samplingFrequency = 0;
};

struct File {
    uint64_t segmentOffset = 0;
    uint64_t segmentDataStart = 0;
    uint64_t segmentSize = 0;
    // Holds every direct child of the segment in file order, including those Parse does not
    // decode.
    std::vector<Element> level1;
    std::map<uint32_t, uint64_t> seek;  // element ID -> position relative to the segment data
    std::string muxingApp, writingApp, docType;
    std::vector<Track> tracks;
    std::vector<Cluster> clusters;
    std::vector<CuePoint> cues;
};

// Parses a whole file image; fails the test where the structure is broken.
inline File Parse(const std::vector<uint8_t>& b)
{
    File f;
    std::vector<Element> top = Children(b, 0, b.size());
    EXPECT_EQ(top.size(), 2u) << "EBML header and one Segment";
    // EXPECT_EQ records a failure but lets the function continue, so this return is what protects
    // the indexing of `top` below.
    if (top.size() < 2)
        return f;
    EXPECT_EQ(top[0].id, 0x1A45DFA3u);
    EXPECT_EQ(top[1].id, 0x18538067u);
    for (const Element& e : Children(b, top[0].dataOffset, top[0].End()))
        if (e.id == 0x4282)
            f.docType = Text(b, e);
    f.segmentOffset = top[1].offset;
    f.segmentDataStart = top[1].dataOffset;
    f.segmentSize = top[1].size;
    f.level1 = Children(b, top[1].dataOffset, top[1].End());
    for (const Element& e : f.level1) {
        if (e.id == 0x114D9B74) {
            for (const Element& seek : Children(b, e.dataOffset, e.End())) {
                std::vector<Element> parts = Children(b, seek.dataOffset, seek.End());
                const Element* id = Find(parts, 0x53AB);
                const Element* pos = Find(parts, 0x53AC);
                // An entry lacking either part is skipped. The stored ID bytes include the length
                // marker, so the map key has the same form as `Element::id`. If an ID is listed
                // twice, the later position wins.
                if (id && pos)
                    f.seek[static_cast<uint32_t>(Uint(b, *id))] = Uint(b, *pos);
            }
        } else if (e.id == 0x1549A966) {
            for (const Element& c : Children(b, e.dataOffset, e.End())) {
                if (c.id == 0x4D80)
                    f.muxingApp = Text(b, c);
                if (c.id == 0x5741)
                    f.writingApp = Text(b, c);
            }
        } else if (e.id == 0x1654AE6B) {
            for (const Element& entry : Children(b, e.dataOffset, e.End())) {
                Track t;
                for (const Element& c : Children(b, entry.dataOffset, entry.End())) {
                    switch (c.id) {
                    case 0xD7: t.number = Uint(b, c); break;
                    case 0x83: t.type = Uint(b, c); break;
                    case 0x86: t.codecId = Text(b, c); break;
                    case 0x63A2: t.codecPrivate = Bytes(b, c); break;
                    case 0x23E383: t.defaultDuration = Uint(b, c); break;
                    // The video and audio groups share one loop because the child IDs picked out
                    // below differ between them.
                    case 0xE0:
                    case 0xE1:
                        for (const Element& m : Children(b, c.dataOffset, c.End())) {
                            if (m.id == 0xB0) t.width = Uint(b, m);
                            if (m.id == 0xBA) t.height = Uint(b, m);
                            if (m.id == 0x9F) t.channels = Uint(b, m);
                            if (m.id == 0x6264) t.bitDepth = Uint(b, m);
                            if (m.id == 0xB5) {
                                // Uint turns the big-endian bytes into a host integer whose bits
                                // are then copied into the double; 0x40E5888000000000 becomes
                                // 44100.0. This relies on the element being stored in its 8-byte
                                // form.
                                uint64_t bits = Uint(b, m);
                                std::memcpy(&t.samplingFrequency, &bits, 8);
                            }
                        }
                        break;
                    default: break;
                    }
                }
                f.tracks.push_back(t);
            }
        } else if (e.id == 0x1F43B675) {
            Cluster cl;
            cl.offset = e.offset;
            for (const Element& c : Children(b, e.dataOffset, e.End())) {
                if (c.id == 0xE7) {
                    // Blocks add `cl.time` as soon as they are met, so the cluster's time element
                    // has to come before its blocks.
                    cl.time = Uint(b, c);
                } else if (c.id == 0xA3) {
                    Block bl;
                    bl.offset = c.offset;
                    // Takes the track number as a single byte with its marker bit removed: 0x81 is
                    // track 1. Numbers above 127 need a longer form that is not decoded here.
                    bl.track = b[c.dataOffset] & 0x7F;
                    // The cast to a signed type matters because a block may precede its cluster's
                    // time: FF FE is -2, so in a cluster at 1000 the block's time is 998.
                    bl.relative = static_cast<int16_t>(b[c.dataOffset + 1] << 8 | b[c.dataOffset + 2]);
                    bl.flags = b[c.dataOffset + 3];
                    bl.time = static_cast<int64_t>(cl.time) + bl.relative;
                    // Everything after the 4 header bytes (track, two time bytes, flags) is kept
                    // as it stands; lacing is not undone.
                    bl.payload.assign(b.begin() + static_cast<long>(c.dataOffset + 4), b.begin() + static_cast<long>(c.End()));
                    cl.blocks.push_back(std::move(bl));
                }
            }
            f.clusters.push_back(std::move(cl));
        } else if (e.id == 0x1C53BB6B) {
            for (const Element& point : Children(b, e.dataOffset, e.End())) {
                CuePoint cp;
                for (const Element& c : Children(b, point.dataOffset, point.End())) {
                    if (c.id == 0xB3)
                        cp.time = Uint(b, c);
                    if (c.id == 0xB7) {
                        // If a cue point lists several track positions, later values overwrite
                        // earlier ones, so one CuePoint results per point.
                        for (const Element& t : Children(b, c.dataOffset, c.End())) {
                            if (t.id == 0xF7) cp.track = Uint(b, t);
                            if (t.id == 0xF1) cp.clusterPosition = Uint(b, t);
                            if (t.id == 0xF0) cp.relative = Uint(b, t);
                        }
                    }
                }
                f.cues.push_back(cp);
            }
        }
    }
    return f;
}

// Every block of a track, in file order.
inline std::vector<Block> BlocksOf(const File& f, uint32_t track)
{
    // Blocks are copied, payload included, so the result does not depend on `f` staying alive. A
    // track without blocks gives an empty list.
    std::vector<Block> out;
    for (const Cluster& c : f.clusters)
        for (const Block& b : c.blocks)
            if (b.track == track)
                out.push_back(b);
    return out;
}

}  // namespace mkv_test
