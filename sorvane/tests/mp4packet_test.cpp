// MP4 and MOV writer tests. Files are made from ffmpeg-made elementary
// streams cut into frames and judged from outside: ffprobe must read them
// without a word, ffmpeg must decode the very frames of the source, and the
// timing and key flags must be what the frame rate and the key pictures say.
// The layout is read back by a box reader of the test's own, and a recording
// past 4 GiB goes through a receiver that keeps no sample bytes at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "SVTime.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

namespace {

using remuxel_test::TempDir;
using sorvane_test::CutFrames;
using sorvane_test::EsFrame;

// The distance between the MP4 epoch, the start of 1904, and the Unix epoch: 66 years with 17 leap
// days are 24107 days, times 86400 seconds. Added to a Unix time it gives the value a box stores;
// 1700000000 becomes 3782844800, which still fits the 32-bit field the reuse test reads.
constexpr uint64_t kSeconds1904To1970 = 2082844800u;

// ------------------------------------------------------------- receivers

// Lays every block at its absolute offset and overwrites what was there, as
// the conversion library's file receiver does.
struct FileReceiver {
    std::vector<uint8_t> file;
    size_t blocks = 0;
    size_t patches = 0;  // blocks that landed below the end of the file
    // Stays -1 until the first block arrives, so a test can tell "nothing written" from "written
    // at 0". A fresh receiver put in place between two files makes the second file report its own
    // start.
    int64_t firstOffset = -1;

    // Static so that it can be handed over as a plain callback; the receiver itself comes back
    // through `user`. The checks are EXPECT, not ASSERT, because the function returns a value: a
    // failed check is recorded and the block is still laid down.
    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<FileReceiver*>(user);
        EXPECT_EQ(block->size, sizeof(SVOutputData));
        EXPECT_EQ(block->offset_type, 0u);
        EXPECT_EQ(block->offset32, static_cast<uint32_t>(block->offset));
        EXPECT_GE(block->offset, 0);
        size_t at = static_cast<size_t>(block->offset);
        EXPECT_LE(at, self->file.size()) << "a block leaves a gap";
        if (self->firstOffset < 0)
            self->firstOffset = block->offset;
        // Must be tested before the resize below, which raises the file size past `at` and would
        // make each append look like a patch. With 100 bytes in the file, a block at 100 is an
        // append and a block at 32 is a patch.
        if (at < self->file.size())
            ++self->patches;
        // The file grows only when the block reaches past its end, so a patch inside the file
        // leaves the length alone. That is what lets a test compare the file size before and after
        // the tailer.
        if (at + block->length > self->file.size())
            self->file.resize(at + block->length);
        // An empty block may come without a usable pointer, and memcpy may not be given a null one
        // even for zero bytes.
        if (block->length)
            std::memcpy(self->file.data() + at, block->data, block->length);
        ++self->blocks;
        return 0;
    }
};

// Keeps the first bytes of the file and every small block (patches, the
// index), and counts the rest: a recording of several GiB with no disk.
struct SizeOnlyReceiver {
    // A block is kept in `head` only if it ends within these bytes. One that starts inside and
    // runs past the limit is treated like a later block: kept whole in `small`, or merely counted
    // when it is larger than kSmallBlock.
    static constexpr uint64_t kHeadBytes = 4096;
    static constexpr uint32_t kSmallBlock = 1 << 20;
    std::vector<uint8_t> head;
    // Sorted by offset, so the last entry is the block nearest the end of the file; the large file
    // test finds the moov box that way. A second block at the same offset replaces the first.
    std::map<uint64_t, std::vector<uint8_t>> small;  // offset -> bytes, beyond the head
    uint64_t end = 0;
    size_t patches = 0;

    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<SizeOnlyReceiver*>(user);
        EXPECT_EQ(block->offset_type, 0u);
        EXPECT_EQ(block->offset32, static_cast<uint32_t>(block->offset));
        uint64_t at = static_cast<uint64_t>(block->offset);
        EXPECT_LE(at, self->end) << "a block leaves a gap";
        // Compared before `end` is raised, for the same reason as in FileReceiver: afterwards each
        // non-empty block would lie below the end.
        if (at < self->end)
            ++self->patches;
        // The maximum, not a sum: a rewritten header near the front must not add to the length of
        // the file.
        self->end = std::max(self->end, at + block->length);
        if (at + block->length <= kHeadBytes) {
            // Grows the head but does not shrink it, so a later patch inside it overwrites just
            // its own bytes. This is how the final media data header ends up in `head`.
            if (self->head.size() < at + block->length)
                self->head.resize(at + block->length);
            std::memcpy(self->head.data() + at, block->data, block->length);
        } else if (block->length <= kSmallBlock) {
            // Larger blocks fall through both branches and leave a trace only in `end`. The 16 MiB
            // pictures of the large file test take that path, while its 320-byte sounds and the
            // index are stored.
            self->small[at].assign(block->data, block->data + block->length);
        }
        return 0;
    }
};

// --------------------------------------------------------- box reading

uint32_t BE32(const std::vector<uint8_t>& b, uint64_t at)
{
    // The bounds-checked at() turns a wrong offset into an exception that fails the test instead
    // of a read past the vector. The widening to uint32_t comes before the shift, since a byte of
    // 0x80 or more shifted by 24 as an int would run into the sign bit.
    return (uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) | (uint32_t(b.at(at + 2)) << 8) | b.at(at + 3);
}

uint64_t BE64(const std::vector<uint8_t>& b, uint64_t at) { return (uint64_t(BE32(b, at)) << 32) | BE32(b, at + 4); }

uint16_t BE16(const std::vector<uint8_t>& b, uint64_t at)
{
    return static_cast<uint16_t>((b.at(at) << 8) | b.at(at + 1));
}

// A parsed box header, with positions rather than contents: the bytes stay in the vector it was
// read from and must be passed along with it. A default-made Box has an empty type, which is how
// Find reports that nothing was found.
struct Box {
    std::string type;
    uint64_t offset = 0;  // into the byte vector it was read from
    uint64_t size = 0;
    // 8 for a plain header, 16 when a 64-bit size follows the type. Payload() depends on it, so
    // the two forms need no special handling elsewhere.
    uint64_t header = 0;
    uint64_t Payload() const { return offset + header; }
    uint64_t End() const { return offset + size; }
};

// The boxes that lie one after another in [from, to).
std::vector<Box> ReadBoxes(const std::vector<uint8_t>& b, uint64_t from, uint64_t to)
{
    std::vector<Box> out;
    uint64_t at = from;
    // A header needs 8 bytes. Fewer than that at the end cannot be a box, so the loop stops and
    // the check after it reports them.
    while (at + 8 <= to) {
        Box box;
        box.offset = at;
        box.size = BE32(b, at);
        box.type.assign(reinterpret_cast<const char*>(&b[at + 4]), 4);
        box.header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
        // header 16 bytes long. A size of 0 means that the box runs to the end of what encloses
        // it.
        if (box.size == 1) {
            box.size = BE64(b, at + 8);
            box.header = 16;
        } else if (box.size == 0) {
            box.size = to - at;
        }
        EXPECT_GE(box.size, box.header) << box.type << " at " << at;
        EXPECT_LE(at + box.size, to) << box.type << " at " << at << " runs past its parent";
        // The checks above only record the failure, so the loop has to be left here. A 64-bit size
        // of 0 would otherwise keep `at` in place forever, and a size that is too large would
        // carry it past the parent.
        if (box.size < box.header || at + box.size > to)
            break;
        out.push_back(box);
        at += box.size;
    }
    // Holds only if the boxes fill the range without a gap or a remainder. Since Children and
    // TopLevel both come through here, each container a test opens is checked for this on the way.
    EXPECT_EQ(at, to) << "bytes left over after the boxes";
    return out;
}

// Bytes between a box header and its children.
uint64_t ChildSkip(const std::string& type)
{
    // Both are full boxes that hold a list: 4 bytes of version and flags and 4 bytes of entry
    // count come before the first child.
    if (type == "stsd" || type == "dref")
        return 8;
    // A video sample entry has 8 bytes common to sample entries (6 reserved, 2 for the data
    // reference index) and 70 bytes of picture fields before its child boxes. The box header is
    // not part of the 78, because Children starts from Payload().
    if (type == "avc1" || type == "hvc1" || type == "mp4v" || type == "jpeg" || type == "mp2v")
        return 78;
    return 0;
}

// Opens a box as a container, so it must be called only on types that hold boxes. The contents of
// a table such as stsz would be read as box headers and fail the checks in ReadBoxes.
std::vector<Box> Children(const std::vector<uint8_t>& b, const Box& parent)
{
    uint64_t skip = ChildSkip(parent.type);
    if (parent.type == "mp4a") {
        // The version field follows the 8 common bytes of the sample entry. A plain audio entry
        // has 20 bytes of sound fields after them, 28 in all; the QuickTime version 1 layout adds
        // four 32-bit fields, which gives 44.
        uint16_t version = BE16(b, parent.Payload() + 8);
        skip = version == 1 ? 44 : 28;
    }
    return ReadBoxes(b, parent.Payload() + skip, parent.End());
}

// Keeps the order of the file, so the tests can take track 0 for the video and track 1 for the
// sound. They pick entries with at(), which throws when no box of the type was there.
std::vector<Box> All(const std::vector<Box>& boxes, const std::string& type)
{
    std::vector<Box> out;
    for (const Box& box : boxes)
        if (box.type == type)
            out.push_back(box);
    return out;
}

// The box at a "/"-separated path below `parent`; an empty type when absent.
Box Find(const std::vector<uint8_t>& b, const Box& parent, const std::string& path)
{
    // Goes down one level per path part and takes the first child of that type, so "trak/mdia"
    // leads into the first track. To reach another one, pick the trak with All and start from it.
    // The last box on the path is returned unopened and may therefore be a table.
    Box at = parent;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        bool found = false;
        for (const Box& child : Children(b, at)) {
            if (child.type == part) {
                at = child;
                found = true;
                break;
            }
        }
        if (!found)
            return Box{};
    }
    return at;
}

// Reads the whole file as a row of boxes, so bytes outside any box fail the test that asked.
std::vector<Box> TopLevel(const std::vector<uint8_t>& file) { return ReadBoxes(file, 0, file.size()); }

// Gives the layout as one string, such as "ftyp,free,mdat,moov", so that a wrong order shows up
// whole in the failure message.
std::string TypesOf(const std::vector<Box>& boxes)
{
    std::string s;
    for (const Box& box : boxes)
        s += (s.empty() ? "" : ",") + box.type;
    return s;
}

// Entries of a full box table whose count follows version and flags.
std::vector<uint64_t> TableEntries(const std::vector<uint8_t>& b, const Box& box, int entryBytes, uint64_t skip = 0)
{
    std::vector<uint64_t> out;
    // Four bytes of version and flags come first; `skip` steps over fields that precede the count.
    // The sample size table needs 4, because its common sample size lies between the flags and the
    // count: the count is then at payload + 8 and the sizes start at payload + 12. The table has
    // to spell out each size.
    uint64_t p = box.Payload() + 4 + skip;
    uint32_t count = BE32(b, p);
    p += 4;
    for (uint32_t i = 0; i < count; ++i, p += static_cast<uint64_t>(entryBytes))
        out.push_back(entryBytes == 8 ? BE64(b, p) : BE32(b, p));
    return out;
}

// Answers in 64 bits whichever table the writer chose, so the callers compare positions without
// caring which it was. A test that does care looks for the co64 or stco box itself.
std::vector<uint64_t> ChunkOffsets(const std::vector<uint8_t>& b, const Box& stbl)
{
    Box co64 = Find(b, stbl, "co64");
    if (!co64.type.empty())
        return TableEntries(b, co64, 8);
    return TableEntries(b, Find(b, stbl, "stco"), 4);
}

// Each entry is a pair of 32-bit numbers, how many samples in a row and how long each lasts,
// starting 8 bytes into the payload. Runs stay unexpanded so that a test can also see how the
// writer grouped them.
std::vector<std::pair<uint32_t, uint32_t>> SttsRuns(const std::vector<uint8_t>& b, const Box& stbl)
{
    Box stts = Find(b, stbl, "stts");
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t count = BE32(b, stts.Payload() + 4);
    for (uint32_t i = 0; i < count; ++i)
        out.emplace_back(BE32(b, stts.Payload() + 8 + 8 * i), BE32(b, stts.Payload() + 12 + 8 * i));
    return out;
}

uint32_t TrackId(const std::vector<uint8_t>& b, const Box& trak)
{
    Box tkhd = Find(b, trak, "tkhd");
    // Version 1 of the track header stores its creation and modification times in 8 bytes each
    // instead of 4. That moves the id from 4 + 4 + 4 = 12 to 4 + 8 + 8 = 20.
    bool v1 = b.at(tkhd.Payload()) == 1;
    return BE32(b, tkhd.Payload() + (v1 ? 20 : 12));
}

std::string Handler(const std::vector<uint8_t>& b, const Box& trak)
{
    Box hdlr = Find(b, trak, "mdia/hdlr");
    // The handler type follows version and flags and one more 32-bit field, hence the 8. It tells
    // the kind of track, "vide" or "soun" for example.
    return std::string(reinterpret_cast<const char*>(&b.at(hdlr.Payload() + 8)), 4);
}

// ------------------------------------------------------- source streams

// Cuts a Motion JPEG stream at its markers: a picture runs from SOI (FF D8)
// to EOI (FF D9). (The raw MJPEG demuxer reports read positions, not frames.)
std::vector<EsFrame> CutJpegPictures(const std::vector<uint8_t>& bytes)
{
    std::vector<EsFrame> out;
    size_t start = 0;
    // Only the end marker is searched for, and each picture begins where the last one ended.
    // Within the compressed data an FF is followed by a stuffed 00, so the pair FF D9 does not
    // occur there by chance. Bytes after the last end marker are not returned.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) {
            EsFrame f;
            f.bytes.assign(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(i + 2));
            f.key = true;
            out.push_back(std::move(f));
            start = i + 2;
            // Together with the step of the loop this moves on by two, to the first byte of the
            // next picture.
            ++i;
        }
    }
    return out;
}

// A-law carries one byte per sample: 40 ms frames of 320 bytes at 8 kHz.
std::vector<EsFrame> CutFixed(const std::vector<uint8_t>& bytes, size_t size)
{
    std::vector<EsFrame> out;
    // The last frame may be shorter than the rest. The 2 seconds of A-law used here are 16000
    // bytes, which makes 50 frames of 320. A size of 0 would keep the loop from advancing.
    for (size_t at = 0; at < bytes.size(); at += size) {
        EsFrame f;
        f.bytes.assign(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(std::min(bytes.size(), at + size)));
        f.key = true;
        out.push_back(std::move(f));
    }
    return out;
}

// Raw A-law has no header, so ffmpeg must be told the format, rate and channel count before the
// "-i" that names the file.
const std::vector<std::string> kAlawInput = {"-f", "alaw", "-ar", "8000", "-ac", "1"};

struct Source {
    std::string path;
    std::vector<std::string> inputOptions;  // to read the raw file back
    std::vector<EsFrame> frames;
};

// The elementary streams every test takes its frames from, made once per build tree.
struct Sources {
    // Filled once by the constructor and then shared by the tests through Src(), which hands out a
    // const reference. A test that needs altered frames copies them first.
    Source h264, h264Slices, hevc, mpeg4, mjpeg, h264Sar, aac, mp2, alaw;

    Sources()
    {
        const std::string video = "testsrc=size=320x240:rate=25";
        // No B pictures (-bf 0) means that the stored order is also the display order, which
        // VideoInputs relies on when it takes the time of a picture from its index. With a key
        // picture distance of 25, the 50 frames hold a second key picture at index 25, where the
        // test of dropped frames starts its track.
        h264.path = Make(video, {"-frames:v", "50", "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"},
                         "v.h264");
        h264.frames = CutFrames(h264.path);
        // 640x480 has 40 x 30 = 1200 macroblocks, so one macroblock per slice gives about 1200
        // start codes per picture. At one byte of growth each, a picture becomes longer by up to
        // about 1200 bytes when it is stored.
        h264Slices.path = Make("testsrc=size=640x480:rate=25",
                               {"-frames:v", "12", "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p",
                                "-x264-params", "slice-max-mbs=1"},
                               "slices.h264");
        h264Slices.frames = CutFrames(h264Slices.path);
        // A fixed key distance of 15 without scene cuts puts the key pictures at 0 and 15, so the
        // sync table has more than its first entry to get right.
        hevc.path = Make(video, {"-frames:v", "30", "-c:v", "libx265", "-x265-params",
                                 "log-level=error:bframes=0:keyint=15:min-keyint=15:scenecut=0", "-f", "hevc"},
                         "v.hevc");
        hevc.frames = CutFrames(hevc.path);
        mpeg4.path = Make(video, {"-frames:v", "30", "-c:v", "mpeg4", "-g", "15", "-f", "m4v"}, "v.m4v");
        mpeg4.frames = CutFrames(mpeg4.path);
        mjpeg.path =
            Make(video, {"-frames:v", "20", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg"}, "v.mjpeg");
        mjpeg.frames = CutJpegPictures(remuxel_test::readFile(mjpeg.path));
        // A pixel aspect of 4:3 on 720 columns means a display width of 960. The track header test
        // needs this stream and takes three frames from it, which is all that is made.
        h264Sar.path = Make(
            "testsrc=size=720x576:rate=25",
            {"-frames:v", "3", "-vf", "setsar=4/3", "-c:v", "libx264", "-bf", "0", "-pix_fmt", "yuv420p"}, "sar.h264");
        h264Sar.frames = CutFrames(h264Sar.path);
        const std::string tone = "sine=frequency=440:sample_rate=48000:duration=2";
        aac.path = Make(tone, {"-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "adts"}, "a.aac");
        aac.frames = CutFrames(aac.path);
        mp2.path = Make(tone, {"-ac", "2", "-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}, "a.mp2");
        mp2.frames = CutFrames(mp2.path);
        alaw.path = Make("sine=frequency=440:sample_rate=8000:duration=2",
                         {"-ac", "1", "-c:a", "pcm_alaw", "-f", "alaw"}, "a.alaw");
        alaw.inputOptions = kAlawInput;
        // 320 bytes are 40 ms, the length of one picture at 25 frames per second, so the sound
        // frames fall on the same times as the pictures.
        alaw.frames = CutFixed(remuxel_test::readFile(alaw.path), 320);
    }

    std::string Make(const std::string& lavfi, const std::vector<std::string>& encode, const std::string& name)
    {
        std::vector<std::string> args = {"-f", "lavfi", "-i", lavfi};
        args.insert(args.end(), encode.begin(), encode.end());
        // An empty path stands for a fixture that could not be made. That is recorded here by
        // name, since the frames cut from it would only show up later as a wrong count.
        const std::string path = remuxel_test::cachedFixture("mp4src-" + name, args);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }
};

const Sources& Src()
{
    // Built on the first call, inside a running test, and not while the program starts. The
    // encoders therefore don't run when tests are merely listed, and a failed check in the
    // constructor has a test to belong to.
    static Sources* sources = new Sources();  // lives to the end of the program
    return *sources;
}

// ---------------------------------------------------------- frame inputs

struct Input {
    // One record to push together with the bytes it describes. The pointer and size inside `info`
    // are left unset until Writer::Push fills them in, because an Input is copied, sorted and
    // moved before that and a pointer set earlier could refer to another copy's buffer.
    std::vector<uint8_t> bytes;
    SVFrameInfo info{};
    // In microseconds and not passed to the writer. It is finer than the millisecond timestamp in
    // `info`, so sorting by it does not create ties through rounding to milliseconds.
    uint64_t atUs = 0;  // presentation time, for interleaving
};

struct VideoParams {
    int32_t codec = 2;
    // The sub type given to key pictures; the others get 1. The round trips use both 0 and 8 here,
    // and the writer has to take either for a key picture.
    int32_t keySubType = 0;
    uint32_t frameRate = 25;
    int32_t width = 320;
    int32_t height = 240;
};

std::vector<Input> VideoInputs(const std::vector<EsFrame>& frames, const VideoParams& p)
{
    std::vector<Input> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        Input in;
        in.bytes = frames[i].bytes;
        in.info.size = sizeof(SVFrameInfo);
        in.info.frame_type = SV_FRAME_VIDEO;
        in.info.frame_sub_type = frames[i].key ? p.keySubType : 1;
        in.info.encodetype = p.codec;
        in.info.width = p.width;
        in.info.height = p.height;
        in.info.frame_rate = p.frameRate;
        // Computed from the index each time and not by adding up a rounded frame length, so no
        // error builds up. At 30 frames per second the times are 0, 33, 66, 100, where adding 33
        // would give 99 for the last. A frame rate of 0 is timed as 25.
        in.info.timestamp = static_cast<uint32_t>(i * 1000 / (p.frameRate ? p.frameRate : 25));
        in.atUs = i * 1000000ull / (p.frameRate ? p.frameRate : 25);
        out.push_back(std::move(in));
    }
    return out;
}

struct AudioParams {
    int32_t codec = 26;
    int32_t rate = 48000;
    int32_t channels = 2;
    int32_t bits = 16;
    // 1024 for AAC and 1152 for MPEG layer II. With 0 the length follows from the bytes, which
    // suits A-law frames of differing sizes.
    uint32_t samplesPerFrame = 1024;  // 0: one byte per sample and channel
    uint8_t totalChannels = 0;
    uint8_t channel = 0;
};

std::vector<Input> AudioInputs(const std::vector<EsFrame>& frames, const AudioParams& p)
{
    std::vector<Input> out;
    uint64_t samples = 0;
    for (const EsFrame& f : frames) {
        Input in;
        in.bytes = f.bytes;
        in.info.size = sizeof(SVFrameInfo);
        in.info.frame_type = SV_FRAME_AUDIO;
        in.info.encodetype = p.codec;
        in.info.samplespersec = p.rate;
        in.info.channels = p.channels;
        in.info.bitspersample = p.bits;
        in.info.matotalchannels = p.totalChannels;
        in.info.macurchannel = p.channel;
        // Taken before `samples` is advanced, so it is the time of the first sample in the frame.
        // Deriving it from the running count avoids drift: the fourth AAC frame starts at 3 x 1024
        // samples, exactly 64000 us, while three rounded steps of 21333 us would give 63999.
        in.atUs = samples * 1000000ull / static_cast<uint64_t>(p.rate);
        in.info.timestamp = static_cast<uint32_t>(in.atUs / 1000);
        samples += p.samplesPerFrame ? p.samplesPerFrame : f.bytes.size() / static_cast<size_t>(p.channels);
        out.push_back(std::move(in));
    }
    return out;
}

// Video and audio in time order, video first at equal times.
std::vector<Input> Interleave(std::vector<Input> video, std::vector<Input> audio)
{
    std::vector<Input> all = std::move(video);
    for (Input& a : audio)
        all.push_back(std::move(a));
    // The sort has to be stable: the video was put in first, and that is what keeps a picture
    // ahead of sound of the same time. Sound that comes before the first key picture is dropped by
    // the writer, so with the other order the sound frame at time 0 would be missing from the
    // file.
    std::stable_sort(all.begin(), all.end(), [](const Input& a, const Input& b) { return a.atUs < b.atUs; });
    return all;
}

// ------------------------------------------------------------ sessions

template <typename Receiver>
struct Writer {
    // The writer gets the address of this member as its `user` pointer, so the object must stay
    // where it is, which is why copying is deleted. The handle is destroyed in the destructor body
    // while the receiver is still alive, so output during that call would still have a place to
    // go.
    Receiver receiver;
    SVHandle handle = nullptr;

    explicit Writer(SVPackageType kind)
    {
        SVCreateParam p{};
        p.size = sizeof(SVCreateParam);
        p.user = &receiver;
        p.output = &Receiver::Output;
        // A failed creation is only recorded here; the handle then stays null and the destructor
        // leaves it alone.
        handle = SV_CreateHandle(kind, &p);
        EXPECT_NE(handle, nullptr) << "kind " << kind;
    }
    ~Writer()
    {
        if (handle) {
            EXPECT_EQ(SV_DestroyHandle(handle), SV_OK);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // `preheaderlen` is the number of bytes to reserve in front of the media data for a moov box.
    // The box goes there at the end if it fits, otherwise it goes behind the media data.
    SVResult Header(int32_t preheaderlen)
    {
        SVHeaderInfo h{};
        h.size = sizeof(SVHeaderInfo);
        h.preheaderlen = preheaderlen;
        return SV_CreateHeader(handle, &h);
    }
    SVResult Push(Input& in)
    {
        // Set at the last moment, when the Input has reached its final place. This is also why the
        // inputs are passed as non-const throughout. Pushing the same Input again is fine and
        // simply sets the same values.
        in.info.frame_pointer = in.bytes.data();
        in.info.frame_size = static_cast<uint32_t>(in.bytes.size());
        return SV_InputFrame(handle, &in.info);
    }
    void PushAll(std::vector<Input>& inputs)
    {
        // An ASSERT returns from this function alone, so after a refused frame the caller goes on
        // with its own checks. The test is marked as failed either way.
        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ(Push(inputs[i]), SV_OK) << "frame " << i;
    }
    SVResult Tail() { return SV_CreateTailer(handle); }
};

std::vector<uint8_t> WriteMp4(SVPackageType kind, std::vector<Input>& inputs, int32_t preheaderlen = 0)
{
    Writer<FileReceiver> w(kind);
    EXPECT_EQ(w.Header(preheaderlen), SV_OK);
    w.PushAll(inputs);
    EXPECT_EQ(w.Tail(), SV_OK);
    // The return value is copied out before `w` is destroyed, so the file a test sees ends with
    // what the tailer wrote.
    return w.receiver.file;
}

// ---------------------------------------------------- outside judges

// ffprobe with "-v error" says nothing about a good file.
void ExpectProbeSilent(const std::string& path)
{
    // Asking for the packets makes ffprobe go through the samples by way of the index instead of
    // stopping after the headers. The decoding check below then covers errors that show only in
    // the picture or sound data.
    remuxel_test::ProcessResult r = remuxel_test::runProcess(
        {"ffprobe", "-v", "error", "-show_streams", "-show_packets", "-show_format", "-of", "json", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "") << path;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path), "") << path;
}

// The hash column of "-f framemd5" for one stream of a file.
std::vector<std::string> FrameHashes(const std::string& path, const std::string& map,
                                     const std::vector<std::string>& inputOptions = {})
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    argv.insert(argv.end(), {"-i", path, "-map", map, "-f", "framemd5", "-"});
    // Without passthrough ffmpeg may repeat or drop pictures to keep a constant rate, and the list
    // would no longer stand for the stored frames. The option goes three places before the end, in
    // front of "-f framemd5 -", because it belongs to the output.
    if (map.find(":v") != std::string::npos)
        argv.insert(argv.end() - 3, {"-fps_mode", "passthrough"});
    remuxel_test::ProcessResult r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> hashes;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The framemd5 output starts with comment lines. Of the rest only the last column is kept:
        // the earlier ones hold times and durations, which differ between a raw stream and an MP4
        // file even when the decoded frames are equal.
        if (line.empty() || line[0] == '#')
            continue;
        size_t comma = line.rfind(',');
        std::string hash = line.substr(comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        hashes.push_back(hash);
    }
    return hashes;
}

// The MD5 of a stream's whole decoded output (audio whose packets are cut
// differently from the source's).
std::string DecodedMd5(const std::string& path, const std::string& map,
                       const std::vector<std::string>& inputOptions = {})
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    // The md5 output is one value over the decoded data, without any frame boundaries. The whole
    // line is returned and compared as text.
    argv.insert(argv.end(), {"-i", path, "-map", map, "-f", "md5", "-"});
    remuxel_test::ProcessResult r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Times and durations are in the time base of the packet's own stream: milliseconds for the video
// tracks here and samples for the sound. A missing value is read as -1, which no expected time
// equals.
struct Packet {
    int stream = 0;
    int64_t pts = 0;
    int64_t duration = 0;
    bool key = false;
    int64_t size = 0;
};

std::vector<Packet> Packets(const std::string& path)
{
    nlohmann::json j = remuxel_test::ffprobeJson(
        {"-show_packets", "-show_entries", "packet=stream_index,pts,duration,flags,size", path});
    std::vector<Packet> out;
    for (const auto& p : j["packets"]) {
        Packet pk;
        pk.stream = p["stream_index"].get<int>();
        pk.pts = p.contains("pts") ? p["pts"].get<int64_t>() : -1;
        pk.duration = p.contains("duration") ? p["duration"].get<int64_t>() : -1;
        // ffprobe writes the flags as a short string with a K for key packets. The size comes as a
        // string in the JSON while the times are numbers, which is why it is parsed with stoll.
        pk.key = p["flags"].get<std::string>().find('K') != std::string::npos;
        pk.size = std::stoll(p["size"].get<std::string>());
        out.push_back(pk);
    }
    return out;
}

std::vector<Packet> OfStream(const std::vector<Packet>& all, int stream)
{
    std::vector<Packet> out;
    for (const Packet& p : all)
        if (p.stream == stream)
            out.push_back(p);
    return out;
}

nlohmann::json Streams(const std::string& path)
{
    return remuxel_test::ffprobeJson({"-show_streams", path})["streams"];
}

std::string Save(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = dir.file(name);
    EXPECT_TRUE(remuxel_test::writeFile(path, bytes));
    return path;
}

// Fixes "now" so that two runs write the same bytes.
struct FixedClock {
    static int64_t Now() { return 1600000000; }
    FixedClock() { Tavemo::Sorvane::SetClockForTest(&Now); }
    // Runs on every way out of the test, including the early return of a failed ASSERT, so the
    // fixed time does not reach the tests that follow.
    ~FixedClock() { Tavemo::Sorvane::SetClockForTest(nullptr); }
};

// ============================================================ round trips

struct RoundtripCase {
    // The sources are named by pointers to members and not by references. The table of cases is
    // built while the tests are registered, and a reference would need Src(), and with it the
    // encoders, at that point.
    const char* name;
    SVPackageType kind;
    Source Sources::*video;
    VideoParams videoParams;
    Source Sources::*audio;  // null: video only
    AudioParams audioParams;
    const char* videoCodec;  // as ffprobe names it
    const char* audioCodec;
    // Left empty for the no-seek kind, whose number of mdat boxes depends on the number of
    // samples; the test counts them instead.
    const char* layout;  // top-level boxes
};

// Found by GoogleTest when it prints a parameter. Without it a failure would show the struct as a
// dump of its bytes.
void PrintTo(const RoundtripCase& c, std::ostream* os) { *os << c.name; }

bool IsMov(SVPackageType kind) { return kind == SV_PACKAGE_MOV || kind == SV_PACKAGE_MOV_64; }

class SVMp4Roundtrip : public ::testing::TestWithParam<RoundtripCase> {};

// Each case goes through the same steps: write the file in memory, check its layout and key table
// with the box reader, save it, then compare what ffprobe and ffmpeg find with the source. The
// in-memory checks come first, so a broken layout is reported in its own terms before the outside
// tools see it.
TEST_P(SVMp4Roundtrip, FfmpegReadsTheSourceFrames)
{
    const RoundtripCase& c = GetParam();
    const Sources& s = Src();
    const Source& video = s.*(c.video);
    // Guards against a fixture that failed to build: with no frames, most of the comparisons below
    // would compare nothing with nothing.
    ASSERT_GT(video.frames.size(), 10u);
    std::vector<Input> inputs = VideoInputs(video.frames, c.videoParams);
    size_t audioFrames = 0;
    if (c.audio) {
        const Source& audio = s.*(c.audio);
        std::vector<Input> a = AudioInputs(audio.frames, c.audioParams);
        // Audio up to the end of the video: the file then holds the whole of both.
        uint64_t videoEnd = inputs.back().atUs;
        // With 50 pictures the last one is at 1960000 us, so the last AAC frame kept is number 91
        // at 1941333 us; number 92 would start at 1962666 us. The count is needed again below to
        // cut the source hashes to the same length.
        a.erase(std::remove_if(a.begin(), a.end(), [&](const Input& in) { return in.atUs > videoEnd; }), a.end());
        audioFrames = a.size();
        inputs = Interleave(std::move(inputs), std::move(a));
    }
    std::vector<uint8_t> file = WriteMp4(c.kind, inputs);
    if (c.kind != SV_PACKAGE_MP4_NOSEEK) {
        EXPECT_EQ(TypesOf(TopLevel(file)), c.layout);
    } else {
        std::vector<Box> top = TopLevel(file);
        EXPECT_EQ(All(top, "mdat").size(), video.frames.size() + audioFrames) << "one mdat box per sample";
        EXPECT_EQ(top.back().type, "moov");
    }

    // The sync sample table lists exactly the key pictures, whatever key
    // kind marks them (players of intra-only codecs would hide a gap).
    Box moov = All(TopLevel(file), "moov").at(0);
    // Sample numbers in the table start at 1, so a key picture at index 25 must be listed as 26.
    std::vector<uint64_t> keys;
    for (size_t i = 0; i < video.frames.size(); ++i)
        if (video.frames[i].key)
            keys.push_back(i + 1);
    Box videoTable = Find(file, All(Children(file, moov), "trak").at(0), "mdia/minf/stbl");
    EXPECT_EQ(TableEntries(file, Find(file, videoTable, "stss"), 4), keys);

    TempDir dir("mp4rt");
    std::string path = Save(dir, IsMov(c.kind) ? "out.mov" : "out.mp4", file);
    ExpectProbeSilent(path);
    nlohmann::json streams = Streams(path);
    ASSERT_EQ(streams.size(), c.audio ? 2u : 1u);
    EXPECT_EQ(streams[0]["codec_name"], c.videoCodec);

    // Decoding our file gives exactly the pictures of the source.
    std::vector<std::string> expected = FrameHashes(video.path, "0:v:0", video.inputOptions);
    // Checks the measurement itself: if ffmpeg found another number of pictures in the raw stream
    // than the cutter did, the comparison in the next line would mean little.
    EXPECT_EQ(expected.size(), video.frames.size());
    EXPECT_EQ(FrameHashes(path, "0:v:0"), expected);

    // 25 frames per second in a millisecond timescale, key flags where the
    // source has its key pictures.
    std::vector<Packet> packets = Packets(path);
    std::vector<Packet> v = OfStream(packets, 0);
    ASSERT_EQ(v.size(), video.frames.size());
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE("video packet " + std::to_string(i));
        EXPECT_EQ(v[i].pts, static_cast<int64_t>(i * 40));
        EXPECT_EQ(v[i].key, video.frames[i].key);
    }

    if (c.audio) {
        const Source& audio = s.*(c.audio);
        EXPECT_EQ(streams[1]["codec_name"], c.audioCodec);
        std::vector<Packet> a = OfStream(packets, 1);
        ASSERT_EQ(a.size(), audioFrames);
        // The sound track counts in samples, so AAC frame j starts at exactly j x 1024 with no
        // rounding. That is stricter than the millisecond times of the video.
        if (c.audioParams.samplesPerFrame) {
            for (size_t j = 0; j < a.size(); ++j)
                EXPECT_EQ(a[j].pts, static_cast<int64_t>(j * c.audioParams.samplesPerFrame)) << "audio packet " << j;
            // ffprobe reports this track as "mp3", and another decoder than the one used for the
            // raw file could round differently. Naming mp2 for both keeps the hashes comparable.
            // For other codecs the list stays empty and ffmpeg chooses.
            std::vector<std::string> decoder;
            if (c.audioParams.codec == 31)
                decoder = {"-c:a", "mp2"};  // the same decoder on both sides
            std::vector<std::string> sourceOptions = audio.inputOptions;
            sourceOptions.insert(sourceOptions.end(), decoder.begin(), decoder.end());
            std::vector<std::string> source = FrameHashes(audio.path, "0:a:0", sourceOptions);
            // The source is longer than the sound that was pushed, so its list is cut to the
            // frames the file should hold.
            source.resize(audioFrames);
            EXPECT_EQ(FrameHashes(path, "0:a:0", decoder), source);
        } else {
            // PCM: the stream decodes to the same samples, whatever the cut.
            std::vector<uint8_t> raw;
            // The reference is built from just the frames that were pushed, joined without gaps,
            // since one hash covers the entire stream and any extra sample would change it.
            for (size_t j = 0; j < audioFrames; ++j)
                raw.insert(raw.end(), audio.frames[j].bytes.begin(), audio.frames[j].bytes.end());
            std::string cut = Save(dir, "cut.alaw", raw);
            EXPECT_EQ(DecodedMd5(path, "0:a:0"), DecodedMd5(cut, "0:a:0", audio.inputOptions));
        }
    }
}

// The values go by position, in the order the fields have in VideoParams and AudioParams. A new
// field there belongs at the end, or these lines change their meaning without an error.
const VideoParams kH264{2, 0, 25, 320, 240};
const AudioParams kAac{26, 48000, 2, 16, 1024, 0, 0};
const AudioParams kMp2{31, 48000, 2, 16, 1152, 0, 0};
const AudioParams kAlaw{14, 8000, 1, 8, 0, 0, 0};

// In the layouts, the 64-bit kinds have one free box before the media data and the 32-bit kinds
// have two. The second is a spare of 8 bytes that lets the media data header grow in place. The
// last argument names the tests, and GoogleTest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(
    Streams, SVMp4Roundtrip,
    ::testing::Values(
        RoundtripCase{"h264_aac_mp4_64bit", SV_PACKAGE_MP4_64, &Sources::h264, kH264, &Sources::aac, kAac, "h264",
                      "aac", "ftyp,free,mdat,moov"},
        RoundtripCase{"h264_aac_mov_64bit", SV_PACKAGE_MOV_64, &Sources::h264, kH264, &Sources::aac, kAac, "h264",
                      "aac", "ftyp,free,mdat,moov"},
        RoundtripCase{"h264_aac_mp4", SV_PACKAGE_MP4, &Sources::h264, kH264, &Sources::aac, kAac, "h264", "aac",
                      "ftyp,free,free,mdat,moov"},
        RoundtripCase{"h264_aac_mov", SV_PACKAGE_MOV, &Sources::h264, kH264, &Sources::aac, kAac, "h264", "aac",
                      "ftyp,free,free,mdat,moov"},
        RoundtripCase{"h264_aac_noseek", SV_PACKAGE_MP4_NOSEEK, &Sources::h264, kH264, &Sources::aac, kAac, "h264",
                      "aac", ""},
        // ffmpeg names both MPEG audio object types "mp3".
        RoundtripCase{"h264_mp2", SV_PACKAGE_MP4_64, &Sources::h264, kH264, &Sources::mp2, kMp2, "h264", "mp3",
                      "ftyp,free,mdat,moov"},
        // Key pictures of the maker's own key kind.
        RoundtripCase{"h264_key_subtype_8", SV_PACKAGE_MP4_64, &Sources::h264, VideoParams{2, 8, 25, 320, 240},
                      nullptr, {}, "h264", "", "ftyp,free,mdat,moov"},
        // A slice per macroblock: 3-byte start codes grow into 4-byte lengths
        // by far more than a frame's slack.
        RoundtripCase{"h264_many_slices", SV_PACKAGE_MP4_64, &Sources::h264Slices, VideoParams{2, 0, 25, 640, 480},
                      nullptr, {}, "h264", "",
                      "ftyp,free,mdat,moov"},
        RoundtripCase{"hevc", SV_PACKAGE_MP4_64, &Sources::hevc, VideoParams{12, 0, 25, 320, 240}, nullptr, {}, "hevc",
                      "", "ftyp,free,mdat,moov"},
        RoundtripCase{"hevc_mov", SV_PACKAGE_MOV_64, &Sources::hevc, VideoParams{12, 0, 25, 320, 240}, nullptr, {},
                      "hevc", "", "ftyp,free,mdat,moov"},
        RoundtripCase{"mpeg4", SV_PACKAGE_MP4_64, &Sources::mpeg4, VideoParams{1, 0, 25, 320, 240}, nullptr, {},
                      "mpeg4", "", "ftyp,free,mdat,moov"},
        // Key pictures of sub type 8, as the maker's own format marks them.
        RoundtripCase{"mjpeg_alaw", SV_PACKAGE_MP4_64, &Sources::mjpeg, VideoParams{3, 8, 25, 320, 240},
                      &Sources::alaw, kAlaw, "mjpeg", "pcm_alaw", "ftyp,free,mdat,moov"},
        RoundtripCase{"mjpeg_alaw_mov", SV_PACKAGE_MOV_64, &Sources::mjpeg, VideoParams{3, 8, 25, 320, 240},
                      &Sources::alaw, kAlaw, "mjpeg", "pcm_alaw", "ftyp,free,mdat,moov"}),
    [](const ::testing::TestParamInfo<RoundtripCase>& info) { return std::string(info.param.name); });

// ========================================================= moov placement

std::vector<Input> ShortClip(size_t videoFrames)
{
    // Takes the pictures from the start of the stream, so the clip opens with a key picture. The
    // count must be at least 1, because the end time comes from the last picture, and at most the
    // 50 the fixture has. Twelve pictures end at 440000 us and keep 21 AAC frames.
    std::vector<EsFrame> frames(Src().h264.frames.begin(), Src().h264.frames.begin() + static_cast<long>(videoFrames));
    std::vector<Input> video = VideoInputs(frames, kH264);
    uint64_t end = video.back().atUs;
    std::vector<Input> audio = AudioInputs(Src().aac.frames, kAac);
    audio.erase(std::remove_if(audio.begin(), audio.end(), [&](const Input& in) { return in.atUs > end; }),
                audio.end());
    return Interleave(std::move(video), std::move(audio));
}

// Writes a file and fetches the index just before the end.
struct IndexedFile {
    std::vector<uint8_t> file;
    std::vector<uint8_t> index;   // GetIndex before the tailer
    uint64_t mediaEnd = 0;        // file size before the tailer
};

// Runs one file through the whole sequence and asks for the index before the header, before the
// tailer and after it. Only the middle call may return anything. The inputs can be used again for
// the next file, since pushing leaves their bytes and times alone.
IndexedFile WriteIndexed(SVPackageType kind, std::vector<Input>& inputs, int32_t preheaderlen)
{
    IndexedFile out;
    Writer<FileReceiver> w(kind);
    SVOutputData index{};
    index.size = sizeof index;
    // An arbitrary value that no offset in a file has, set so that a write to this field would be
    // noticed. The 32-bit field is the one that carries the position.
    index.offset = -7;
    EXPECT_EQ(SV_GetIndex(w.handle, &index), 0) << "no index before the header";
    EXPECT_EQ(w.Header(preheaderlen), SV_OK);
    w.PushAll(inputs);
    int32_t n = SV_GetIndex(w.handle, &index);
    EXPECT_GT(n, 0);
    EXPECT_EQ(index.length, static_cast<uint32_t>(n));
    EXPECT_EQ(index.offset_type, 0u);
    EXPECT_EQ(index.offset32, static_cast<uint32_t>(w.receiver.file.size())) << "bytes written so far";
    EXPECT_EQ(index.offset, -7) << "the 64-bit offset is the caller's";
    EXPECT_EQ(index.size, sizeof index);
    // Copied at once: the bytes belong to the writer, and the tailer that follows resets it.
    if (n > 0)
        out.index.assign(index.data, index.data + index.length);
    // Taken between the last frame and the tailer. Comparing it with the final size tells whether
    // the moov box was added at the end or put into the space reserved in front.
    out.mediaEnd = w.receiver.file.size();
    EXPECT_EQ(w.Tail(), SV_OK);
    EXPECT_EQ(SV_GetIndex(w.handle, &index), 0) << "the tailer resets the writer";
    out.file = w.receiver.file;
    return out;
}

TEST(SVMp4Moov, ReservedSpaceFitsFillsOrNot)
{
    // The moov box carries a creation time. The index fetched before the tailer and the box the
    // tailer writes are compared byte for byte, and a clock that ticked between the two would make
    // them differ.
    FixedClock clock;
    std::vector<Input> inputs = ShortClip(12);
    // The moov size does not depend on where it goes.
    const IndexedFile plain = WriteIndexed(SV_PACKAGE_MP4_64, inputs, 0);
    // The exact size of the moov box for this clip. The cases are built around it, so they keep
    // testing the boundary even if the box changes its size.
    const int32_t m = static_cast<int32_t>(plain.index.size());
    ASSERT_GT(m, 1000);

    struct Case {
        const char* name;
        int32_t preheaderlen;
        const char* layout;
        uint64_t freeSize;
    };
    // The reserved bytes and the free box's own 8-byte header form one region. If the moov box
    // does not fit, the free box covers it all, m - 1 + 8 bytes in the second case. If it fits,
    // the free box shrinks to what is left: 8 bytes for an exact fit and 108 with 100 to spare.
    const Case cases[] = {
        {"no_reservation", 0, "ftyp,free,mdat,moov", 8},
        {"one_byte_short", m - 1, "ftyp,free,mdat,moov", uint64_t(m) - 1 + 8},
        {"fills_exactly", m, "ftyp,free,moov,mdat", 8},
        {"room_to_spare", m + 100, "ftyp,free,moov,mdat", 108},
        {"negative_is_none", -5, "ftyp,free,mdat,moov", 8},
    };
    TempDir dir("mp4moov");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedFile written = WriteIndexed(SV_PACKAGE_MP4_64, inputs, c.preheaderlen);
        const std::vector<uint8_t>& file = written.file;
        std::vector<Box> top = TopLevel(file);
        EXPECT_EQ(TypesOf(top), c.layout);
        ASSERT_GE(top.size(), 4u);
        EXPECT_EQ(top[1].size, c.freeSize);
        Box moov = All(top, "moov").at(0);
        // The index fetched before the end is the moov box written at the end.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(moov.offset),
                                       file.begin() + static_cast<long>(moov.End())),
                  written.index);
        // The moov box lies before the last box only when it went into the reservation.
        if (moov.offset < top.back().offset) {
            // Free box and moov fill the reservation exactly; the media data
            // stays where it was written.
            EXPECT_EQ(moov.End(), top[0].size + uint64_t(c.preheaderlen) + 8);
            // Filling the reservation overwrites bytes that were already there, so the tailer must
            // not make the file longer. Compared with the run without a reservation, the media
            // part ends later by exactly the reserved length.
            EXPECT_EQ(file.size(), written.mediaEnd);
            EXPECT_EQ(file.size(), plain.mediaEnd + uint64_t(c.preheaderlen));
        } else {
            EXPECT_EQ(moov.offset, written.mediaEnd);
        }
        std::string path = Save(dir, std::string(c.name) + ".mp4", file);
        ExpectProbeSilent(path);
        EXPECT_EQ(FrameHashes(path, "0:v:0").size(), 12u);
    }
}

TEST(SVMp4Moov, ThirtyTwoBitKindsKeepASpareBoxInFrontOfTheMediaData)
{
    // The first free box is what remains of the reservation; the second is the spare one. 4000
    // bytes are enough for the index of five pictures and their sound, so this also shows that a
    // moov box in front lands before the spare box and not in it.
    std::vector<Input> inputs = ShortClip(5);
    for (SVPackageType kind : {SV_PACKAGE_MP4, SV_PACKAGE_MOV}) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> file = WriteMp4(kind, inputs, 4000);
        std::vector<Box> top = TopLevel(file);
        EXPECT_EQ(TypesOf(top), "ftyp,free,moov,free,mdat");
        EXPECT_EQ(top[3].size, 8u);
        EXPECT_EQ(top[4].header, 8u);
        // The first sample sits right behind the mdat header.
        Box stbl = Find(file, All(top, "moov").at(0), "trak/mdia/minf/stbl");
        // Ties the two views together: the offset in the index and the place of the box in the
        // file must name the same byte, or a player would read from the wrong position.
        EXPECT_EQ(ChunkOffsets(file, stbl).at(0), top[4].Payload());
        EXPECT_FALSE(Find(file, stbl, "stco").type.empty()) << "32-bit offsets while they fit";
        // The major brand follows the size and the type of the ftyp box at the very start of the
        // file.
        std::string brand(reinterpret_cast<const char*>(&file[8]), 4);
        EXPECT_EQ(brand, kind == SV_PACKAGE_MOV ? "qt  " : "isom");
    }
}

// ============================================================== no seek

TEST(SVMp4NoSeek, EverySampleInItsOwnMediaDataBox)
{
    FixedClock clock;
    std::vector<Input> inputs = ShortClip(8);
    Writer<FileReceiver> w(SV_PACKAGE_MP4_NOSEEK);
    ASSERT_EQ(w.Header(0), SV_OK);
    w.PushAll(inputs);
    SVOutputData out{};
    int32_t n = SV_GetIndex(w.handle, &out);
    ASSERT_GT(n, 0);
    // Kept as a copy, because the tailer below resets the writer that owns these bytes. The end of
    // the file must later equal it exactly, which is why this test fixes the clock too.
    std::vector<uint8_t> index(out.data, out.data + out.length);
    size_t patchesBefore = w.receiver.patches;
    ASSERT_EQ(w.Tail(), SV_OK);
    EXPECT_EQ(w.receiver.patches, patchesBefore);
    EXPECT_EQ(w.receiver.patches, 0u) << "nothing is rewritten";
    const std::vector<uint8_t>& file = w.receiver.file;

    std::vector<Box> top = TopLevel(file);
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[0].type, "ftyp");
    EXPECT_EQ(top[1].type, "free");
    EXPECT_EQ(top.back().type, "moov");
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(top.back().offset), file.end()), index);
    std::vector<Box> mdats = All(top, "mdat");
    ASSERT_EQ(mdats.size(), inputs.size());
    EXPECT_EQ(mdats[0].offset, top[1].End()) << "the first sample follows the free box";

    // Each sample's chunk offset is right behind its own 8-byte header, and
    // its size is the rest of that box.
    std::vector<uint64_t> offsets, sizes;
    for (const Box& trak : All(Children(file, top.back()), "trak")) {
        Box stbl = Find(file, trak, "mdia/minf/stbl");
        std::vector<uint64_t> o = ChunkOffsets(file, stbl);
        std::vector<uint64_t> z = TableEntries(file, Find(file, stbl, "stsz"), 4, 4);
        // Equal counts show that each sample is a chunk of its own. That allows the offset and the
        // size at the same position to be paired without reading the table that maps samples to
        // chunks.
        ASSERT_EQ(o.size(), z.size());
        offsets.insert(offsets.end(), o.begin(), o.end());
        sizes.insert(sizes.end(), z.begin(), z.end());
    }
    std::map<uint64_t, uint64_t> sizeAt;
    for (size_t i = 0; i < offsets.size(); ++i)
        sizeAt[offsets[i]] = sizes[i];
    // Two samples at the same offset would share one entry, so this count would come out too
    // small. Together with the loop below it proves a one-to-one match between samples and mdat
    // boxes.
    ASSERT_EQ(sizeAt.size(), mdats.size());
    for (const Box& mdat : mdats) {
        ASSERT_EQ(sizeAt.count(mdat.Payload()), 1u) << "mdat at " << mdat.offset;
        // The box size includes its 8-byte header while the sample size does not.
        EXPECT_EQ(sizeAt[mdat.Payload()] + 8, mdat.size);
    }

    TempDir dir("mp4noseek");
    std::string path = Save(dir, "noseek.mp4", file);
    ExpectProbeSilent(path);
    std::vector<std::string> source = FrameHashes(Src().h264.path, "0:v:0");
    source.resize(8);
    EXPECT_EQ(FrameHashes(path, "0:v:0"), source);
}

// ======================================================== frames refused

std::vector<Input> Slice(const std::vector<Input>& all, size_t from, size_t to)
{
    // Copies the range from `from` up to but not including `to`; the records keep the times they
    // had in the full list.
    return std::vector<Input>(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
}

// Starts in the middle of a group of pictures, as a recording joined to a running stream would.
// Until the key picture at index 25 comes, both pictures and sound have to be dropped, and the
// times in the file must start there.
TEST(SVMp4Frames, NothingBeforeTheFirstKeyPicture)
{
    const Source& h264 = Src().h264;
    ASSERT_GE(h264.frames.size(), 41u);
    ASSERT_TRUE(h264.frames[25].key) << "second IDR of the fixture";
    for (size_t i = 20; i < 25; ++i)
        ASSERT_FALSE(h264.frames[i].key);
    // Pictures 20 to 40, 21 in all. The key picture is at position 5 with its original time of
    // 1000000 us, so the file's first time of 0 shows that the writer counts from the first
    // picture it stored.
    std::vector<Input> video = Slice(VideoInputs(h264.frames, kH264), 20, 41);
    std::vector<Input> audio = AudioInputs(Src().aac.frames, kAac);
    uint64_t keyAt = video[5].atUs, end = video.back().atUs;
    size_t audioAfterKey = 0;
    std::vector<Input> kept;
    for (Input& a : audio) {
        if (a.atUs < video[0].atUs || a.atUs > end)
            continue;
        // Sound at exactly the time of the key picture counts as kept, because Interleave puts the
        // picture first.
        audioAfterKey += a.atUs >= keyAt;
        kept.push_back(std::move(a));
    }
    std::vector<Input> inputs = Interleave(std::move(video), std::move(kept));

    Writer<FileReceiver> w(SV_PACKAGE_MP4_64);
    ASSERT_EQ(w.Header(0), SV_OK);
    const size_t head = w.receiver.file.size();
    // A video frame of another codec once the track runs is dropped as well.
    Input hevc = VideoInputs(Src().hevc.frames, VideoParams{12, 0, 25, 320, 240})[0];
    bool started = false;
    size_t afterStart = 0;
    for (Input& in : inputs) {
        // Dropped frames are answered with success and leave no bytes.
        ASSERT_EQ(w.Push(in), SV_OK);
        // Set after the push, so the key picture itself already counts as started: the size check
        // is skipped for it and it becomes number 1 of `afterStart`. The foreign picture then goes
        // in after the fourth stored or pushed record, well inside the running track.
        started = started || (in.info.frame_type == SV_FRAME_VIDEO && in.info.frame_sub_type == 0);
        if (!started) {
            EXPECT_EQ(w.receiver.file.size(), head) << "only the file head so far";
        } else if (++afterStart == 4) {
            ASSERT_EQ(w.Push(hevc), SV_OK);
        }
    }
    ASSERT_EQ(w.Tail(), SV_OK);

    TempDir dir("mp4drop");
    std::string path = Save(dir, "drop.mp4", w.receiver.file);
    ExpectProbeSilent(path);
    std::vector<Packet> packets = Packets(path);
    std::vector<Packet> v = OfStream(packets, 0);
    // Pictures 25 to 40 are 16. The five before the key picture and the one HEVC frame would each
    // raise this number.
    ASSERT_EQ(v.size(), 16u);
    EXPECT_TRUE(v[0].key);
    EXPECT_EQ(v[0].pts, 0);
    EXPECT_EQ(OfStream(packets, 1).size(), audioAfterKey);
    std::vector<std::string> source = FrameHashes(h264.path, "0:v:0");
    EXPECT_EQ(FrameHashes(path, "0:v:0"), std::vector<std::string>(source.begin() + 25, source.begin() + 41));
}

TEST(SVMp4Frames, ResultCodes)
{
    // One writer is used for all cases, so each refused or dropped frame also has to leave it fit
    // for the next. The valid picture at the end proves that none of them ended the session.
    Writer<FileReceiver> w(SV_PACKAGE_MP4_64);
    Input key = VideoInputs(Src().h264.frames, kH264)[0];
    EXPECT_EQ(w.Push(key), SV_ERR_PARAM) << "no header yet";
    EXPECT_EQ(w.Tail(), SV_ERR_PARAM) << "no header yet";
    EXPECT_TRUE(w.receiver.file.empty());
    ASSERT_EQ(w.Header(0), SV_OK);
    const size_t head = w.receiver.file.size();

    Input alaw = AudioInputs(Src().alaw.frames, kAlaw)[0];
    Input ext = key;
    ext.info.frame_type = SV_FRAME_EXTENSION;
    struct Case {
        const char* name;
        std::function<void(SVFrameInfo&)> change;
        const Input* base;
        SVResult expected;
    };
    // The three expected results differ in meaning: a malformed record is a parameter error, an
    // unknown codec or frame type is unsupported, and a sound or extension record before the first
    // picture is accepted but dropped. In none of these cases may a byte be written.
    const std::vector<Case> cases = {
        {"null_payload", [](SVFrameInfo& f) { f.frame_pointer = nullptr; }, &key, SV_ERR_PARAM},
        {"empty_payload", [](SVFrameInfo& f) { f.frame_size = 0; }, &key, SV_ERR_PARAM},
        {"record_size_255", [](SVFrameInfo& f) { f.size = 255; }, &key, SV_ERR_PARAM},
        {"video_codec_11", [](SVFrameInfo& f) { f.encodetype = 11; }, &key, SV_ERR_UNSUPPORTED},
        {"audio_pcm16", [](SVFrameInfo& f) { f.encodetype = 16; }, &alaw, SV_ERR_UNSUPPORTED},
        {"frame_type_4", [](SVFrameInfo& f) { f.frame_type = 4; }, &key, SV_ERR_UNSUPPORTED},
        {"audio_before_video", [](SVFrameInfo&) {}, &alaw, SV_OK},
        {"extension_before_video", [](SVFrameInfo&) {}, &ext, SV_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in = *c.base;
        in.info.frame_pointer = in.bytes.data();
        in.info.frame_size = static_cast<uint32_t>(in.bytes.size());
        // Applied after the pointer and size have been filled in, so that a case can spoil them.
        // This is also why Push is not used here: it would set both again.
        c.change(in.info);
        EXPECT_EQ(SV_InputFrame(w.handle, &in.info), c.expected);
        EXPECT_EQ(w.receiver.file.size(), head) << "nothing written";
    }
    ASSERT_EQ(w.Push(key), SV_OK);
    ASSERT_EQ(w.Tail(), SV_OK);
    std::vector<Box> top = TopLevel(w.receiver.file);
    // The sound and extension records that were answered with success before the picture must not
    // have opened tracks of their own.
    EXPECT_EQ(All(Children(w.receiver.file, All(top, "moov").at(0)), "trak").size(), 1u);
}

// ================================================================== AAC

// The same ADTS frames with protection_absent 0 and a 2-byte CRC after the
// header (the CRC value plays no part once the header is gone).
std::vector<EsFrame> WithCrc(const std::vector<EsFrame>& frames)
{
    std::vector<EsFrame> out;
    for (const EsFrame& f : frames) {
        EsFrame g;
        // An ADTS header without a CRC is 7 bytes. The two CRC bytes go right behind it, and
        // clearing the lowest bit of byte 1 announces them.
        g.bytes.assign(f.bytes.begin(), f.bytes.begin() + 7);
        g.bytes.push_back(0x5A);
        g.bytes.push_back(0xC3);
        g.bytes.insert(g.bytes.end(), f.bytes.begin() + 7, f.bytes.end());
        g.bytes[1] &= 0xFE;
        uint32_t length = static_cast<uint32_t>(g.bytes.size());
        // The frame length is a 13-bit number counting the header as well, spread over the low 2
        // bits of byte 3, all of byte 4 and the top 3 bits of byte 5. It must grow by the 2 added
        // bytes or the next frame would be looked for too early. A length of 300 becomes 0, 37 and
        // 4, the last stored as 0x80.
        g.bytes[3] = static_cast<uint8_t>((g.bytes[3] & 0xFC) | ((length >> 11) & 3));
        g.bytes[4] = static_cast<uint8_t>(length >> 3);
        g.bytes[5] = static_cast<uint8_t>((g.bytes[5] & 0x1F) | ((length & 7) << 5));
        out.push_back(std::move(g));
    }
    return out;
}

TEST(SVMp4Aac, TheAdtsHeaderIsNotStored)
{
    std::vector<EsFrame> pictures(Src().h264.frames.begin(), Src().h264.frames.begin() + 10);
    std::vector<Input> video = VideoInputs(pictures, kH264);
    const uint64_t end = video.back().atUs;
    std::vector<EsFrame> plain;
    // Ten pictures end at 360000 us, which takes 17 AAC frames, the last at 341333 us.
    for (size_t j = 0; j < Src().aac.frames.size() && j * 1024 * 1000000ull / 48000 <= end; ++j)
        plain.push_back(Src().aac.frames[j]);
    std::vector<std::string> source = FrameHashes(Src().aac.path, "0:a:0");
    source.resize(plain.size());

    struct Case {
        const char* name;
        std::vector<EsFrame> frames;
        uint32_t header;
    };
    const Case cases[] = {{"without_crc", plain, 7}, {"with_crc", WithCrc(plain), 9}};
    TempDir dir("mp4aac");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two ADTS frames per record: the writer cuts them apart.
        std::vector<EsFrame> pairs;
        // An odd number of frames leaves the last record with a single one, so the writer meets
        // both records of two frames and a record of one.
        for (size_t j = 0; j < c.frames.size(); j += 2) {
            EsFrame f = c.frames[j];
            if (j + 1 < c.frames.size())
                f.bytes.insert(f.bytes.end(), c.frames[j + 1].bytes.begin(), c.frames[j + 1].bytes.end());
            pairs.push_back(std::move(f));
        }
        AudioParams ap = kAac;
        // A record of two frames lasts twice as long. With 1024 the records would be timed at half
        // their real distance.
        ap.samplesPerFrame = 2048;
        std::vector<Input> inputs = Interleave(VideoInputs(pictures, kH264), AudioInputs(pairs, ap));
        std::vector<uint8_t> file = WriteMp4(SV_PACKAGE_MP4_64, inputs);
        Box audioTrak = All(Children(file, All(TopLevel(file), "moov").at(0)), "trak").at(1);
        std::vector<uint64_t> sizes = TableEntries(file, Find(file, audioTrak, "mdia/minf/stbl/stsz"), 4, 4);
        // There must be as many samples as single frames, not as many as records; this is where a
        // record stored whole would be caught.
        ASSERT_EQ(sizes.size(), c.frames.size());
        for (size_t j = 0; j < sizes.size(); ++j)
            EXPECT_EQ(sizes[j] + c.header, c.frames[j].bytes.size()) << "frame " << j;
        std::string path = Save(dir, std::string(c.name) + ".mp4", file);
        ExpectProbeSilent(path);
        EXPECT_EQ(FrameHashes(path, "0:a:0"), source);
    }
}

// AAC records that hold no ADTS frame (raw data blocks, as some muxers write
// AAC into PES without the headers) open the audio track but give it no
// sample: the track's tables must agree that it has none, so that readers
// open the file and find its pictures.
TEST(SVMp4Aac, ATrackThatGotNoSampleLeavesTheFileReadable)
{
    std::vector<EsFrame> pictures(Src().h264.frames.begin(), Src().h264.frames.begin() + 10);
    std::vector<EsFrame> raw;
    for (size_t j = 0; j < 10; ++j) {
        EsFrame f = Src().aac.frames[j];
        // Without the 7 header bytes the record no longer starts with the ADTS sync pattern by
        // which frames are recognised.
        f.bytes.erase(f.bytes.begin(), f.bytes.begin() + 7);
        raw.push_back(std::move(f));
    }
    std::vector<Input> inputs = Interleave(VideoInputs(pictures, kH264), AudioInputs(raw, kAac));
    std::vector<uint8_t> file = WriteMp4(SV_PACKAGE_MP4_64, inputs);
    TempDir dir("mp4rawaac");
    const std::string path = Save(dir, "raw.mp4", file);
    ExpectProbeSilent(path);
    // Only the video is counted. What ffprobe makes of the empty sound track is left open, as long
    // as it reads the file without a message.
    EXPECT_EQ(OfStream(Packets(path), 0).size(), pictures.size());
}

// ================================================================ timing

TEST(SVMp4Timing, ThirtyFramesPerSecondCarriesTheFraction)
{
    std::vector<EsFrame> frames(Src().h264.frames.begin(), Src().h264.frames.begin() + 6);
    std::vector<Input> inputs = VideoInputs(frames, VideoParams{2, 0, 30, 320, 240});
    std::vector<uint8_t> file = WriteMp4(SV_PACKAGE_MP4_64, inputs);
    Box stbl = Find(file, All(TopLevel(file), "moov").at(0), "trak/mdia/minf/stbl");
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    // Picture i starts at i x 1000 / 30 rounded down, so the distances are 33, 33, 34 and then
    // again. The third carries the rest, and three pictures last exactly 100 ms. The last picture
    // lasts 34 ms too, although no later one follows to measure it by.
    EXPECT_EQ(SttsRuns(file, stbl), (Runs{{2, 33}, {1, 34}, {2, 33}, {1, 34}}));

    TempDir dir("mp4fps");
    std::string path = Save(dir, "fps30.mp4", file);
    ExpectProbeSilent(path);
    std::vector<int64_t> pts;
    for (const Packet& p : Packets(path))
        pts.push_back(p.pts);
    EXPECT_EQ(pts, (std::vector<int64_t>{0, 33, 66, 100, 133, 166}));
}

TEST(SVMp4Timing, ALawSamplesLastTheirOwnLength)
{
    struct Case {
        const char* name;
        int32_t channels;
        std::vector<size_t> lengths;  // bytes per frame
    };
    // Uneven lengths, so a writer that gave each frame the duration of the first would fail. The
    // stereo case halves the count: 640 bytes are 320 samples in each channel.
    const Case cases[] = {
        {"mono_8k", 1, {320, 160, 480, 320, 800, 320}},
        {"stereo_8k", 2, {640, 320, 960, 640}},
    };
    const std::vector<uint8_t> pcm = remuxel_test::readFile(Src().alaw.path);
    TempDir dir("mp4alaw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EsFrame> cut;
        size_t at = 0;
        for (size_t n : c.lengths) {
            EsFrame f;
            // Consecutive pieces of the same mono recording. The stereo case merely reads pairs of
            // its bytes as two channels, which is enough here because only lengths and times are
            // checked.
            f.bytes.assign(pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + n));
            at += n;
            cut.push_back(std::move(f));
        }
        AudioParams ap = kAlaw;
        ap.channels = c.channels;
        std::vector<EsFrame> pictures(Src().mjpeg.frames.begin(), Src().mjpeg.frames.begin() + 3);
        std::vector<Input> inputs = Interleave(VideoInputs(pictures, VideoParams{3, 8, 25, 320, 240}),
                                               AudioInputs(cut, ap));
        std::string path = Save(dir, std::string(c.name) + ".mp4", WriteMp4(SV_PACKAGE_MP4_64, inputs));
        ExpectProbeSilent(path);
        std::vector<Packet> a = OfStream(Packets(path), 1);
        ASSERT_EQ(a.size(), c.lengths.size());
        int64_t pts = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            int64_t samples = static_cast<int64_t>(c.lengths[i]) / c.channels;
            EXPECT_EQ(a[i].pts, pts) << "packet " << i;
            EXPECT_EQ(a[i].duration, samples) << "packet " << i;
            pts += samples;
        }
        nlohmann::json streams = Streams(path);
        // The track as a whole must last as long as the sum of its frames, 2400 samples for the
        // mono case and 1280 for the stereo one.
        EXPECT_EQ(streams[1]["duration_ts"].get<int64_t>(), pts);
        EXPECT_EQ(streams[1]["sample_rate"], "8000");
    }
}

// ================================================================ tracks

TEST(SVMp4Tracks, EveryTrackHasItsOwnId)
{
    std::vector<EsFrame> pictures(Src().h264.frames.begin(), Src().h264.frames.begin() + 10);
    std::vector<Input> video = VideoInputs(pictures, kH264);
    std::vector<EsFrame> pcm(Src().alaw.frames.begin(), Src().alaw.frames.begin() + 10);
    // With a total of 2, each record names by its channel which sound track it belongs to. Channel
    // 5 lies outside that range, so its records must be dropped and not create a track or slip
    // into one of the others.
    AudioParams left = kAlaw, right = kAlaw, stray = kAlaw;
    left.totalChannels = right.totalChannels = stray.totalChannels = 2;
    right.channel = 1;
    stray.channel = 5;  // names no track
    std::vector<Input> audio = AudioInputs(pcm, left);
    for (Input& in : AudioInputs(pcm, right))
        audio.push_back(std::move(in));
    for (Input& in : AudioInputs(pcm, stray))
        audio.push_back(std::move(in));
    std::vector<Input> inputs = Interleave(std::move(video), std::move(audio));
    // Extension data after the first picture becomes a track of its own.
    Input ext;
    ext.bytes = {1, 2, 3, 4, 5};
    ext.info.size = sizeof(SVFrameInfo);
    ext.info.frame_type = SV_FRAME_EXTENSION;
    // Position 1 is right behind the first picture, since Interleave leaves that one in front. At
    // position 0 the record would come before the track starts and be dropped.
    inputs.insert(inputs.begin() + 1, ext);

    std::vector<uint8_t> file = WriteMp4(SV_PACKAGE_MP4_64, inputs);
    Box moov = All(TopLevel(file), "moov").at(0);
    std::vector<Box> traks = All(Children(file, moov), "trak");
    ASSERT_EQ(traks.size(), 4u);
    std::vector<uint32_t> ids;
    std::vector<std::string> handlers;
    for (const Box& trak : traks) {
        ids.push_back(TrackId(file, trak));
        handlers.push_back(Handler(file, trak));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(handlers, (std::vector<std::string>{"vide", "soun", "soun", "QXAV"}));
    Box mvhd = Find(file, moov, "mvhd");
    // The field is the last 4 bytes of the movie header, so reading it from the end works for both
    // versions of that box. With ids 1 to 4 in use, the next free one is 5.
    EXPECT_EQ(BE32(file, mvhd.End() - 4), 5u) << "next_track_ID";
    // Both channels hold their own ten samples; the stray channel none.
    for (size_t t = 1; t <= 2; ++t)
        EXPECT_EQ(TableEntries(file, Find(file, traks[t], "mdia/minf/stbl/stsz"), 4, 4).size(), 10u);
    EXPECT_EQ(TableEntries(file, Find(file, traks[3], "mdia/minf/stbl/stsz"), 4, 4).size(), 1u);

    TempDir dir("mp4tracks");
    std::string path = Save(dir, "tracks.mp4", file);
    ExpectProbeSilent(path);
    nlohmann::json streams = Streams(path);
    ASSERT_EQ(streams.size(), 4u);
    std::vector<std::string> streamIds;
    for (const auto& st : streams)
        streamIds.push_back(st["id"].get<std::string>());
    EXPECT_EQ(streamIds, (std::vector<std::string>{"0x1", "0x2", "0x3", "0x4"}));
}

// ========================================================= past 4 GiB

// Lays the kept blocks into a sparse file of the full length, for ffprobe.
bool WriteSparse(const std::string& path, const SizeOnlyReceiver& r)
{
    {
        // The stream lives in a block of its own so that it is flushed and closed before truncate
        // works on the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(r.head.data()), static_cast<std::streamsize>(r.head.size()));
        for (const auto& block : r.small) {
            // Seeking past the end and writing there leaves a hole that reads as zeros. On file
            // systems with sparse files the gigabytes of left-out samples therefore take no space.
            out.seekp(static_cast<std::streamoff>(block.first));
            out.write(reinterpret_cast<const char*>(block.second.data()),
                      static_cast<std::streamsize>(block.second.size()));
        }
        if (!out)
            return false;
    }
    return ::truncate(path.c_str(), static_cast<off_t>(r.end)) == 0;
}

TEST(SVMp4Large, PastFourGibibytesOffsetsAndSizesStayExact)
{
    // 16 MiB is above the limit for small blocks, so the receiver counts the pictures without
    // storing them. 256 of them are exactly 4 GiB; the 257th starts beyond it and needs an offset
    // that does not fit 32 bits.
    constexpr uint32_t kPicture = 16u << 20;
    constexpr size_t kPictures = 257;  // 4 GiB and 16 MiB of samples
    Input picture;
    // Filler and not a real picture, which is enough because this test checks offsets, sizes and
    // the index and does not decode anything. The one buffer is pushed 257 times.
    picture.bytes.assign(kPicture, 0xA5);
    picture.info.size = sizeof(SVFrameInfo);
    picture.info.frame_type = SV_FRAME_VIDEO;
    picture.info.frame_sub_type = 0;
    picture.info.encodetype = 3;
    picture.info.width = 320;
    picture.info.height = 240;
    picture.info.frame_rate = 25;
    Input sound = AudioInputs(Src().alaw.frames, kAlaw)[0];

    struct Case {
        const char* name;
        SVPackageType kind;
    };
    const Case cases[] = {
        {"mp4_64bit", SV_PACKAGE_MP4_64},
        {"mp4_32bit_grows", SV_PACKAGE_MP4},
        {"mov_32bit_grows", SV_PACKAGE_MOV},
        {"noseek", SV_PACKAGE_MP4_NOSEEK},
    };
    TempDir dir("mp4large");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool noSeek = c.kind == SV_PACKAGE_MP4_NOSEEK;
        Writer<SizeOnlyReceiver> w(c.kind);
        ASSERT_EQ(w.Header(0), SV_OK);
        const SizeOnlyReceiver& r = w.receiver;
        const uint64_t dataStart = r.end;
        // Where each sample must land: one sound after the first picture and
        // one after the last, beyond 4 GiB.
        std::vector<uint64_t> pictureAt, soundAt;
        uint64_t at = dataStart;
        auto push = [&](Input& in, std::vector<uint64_t>& where) {
            // In the no-seek kind each sample has its own 8-byte mdat header in front, and the
            // sample's offset points behind it. The expected place is worked out independently of
            // the writer and later compared with its index.
            at += noSeek ? 8 : 0;
            where.push_back(at);
            at += in.bytes.size();
            ASSERT_EQ(w.Push(in), SV_OK);
        };
        for (size_t i = 0; i < kPictures; ++i) {
            push(picture, pictureAt);
            // The first sound lies below 4 GiB and the second above, so the sound track has to
            // switch to 64-bit offsets as well, with just two entries.
            if (i == 0 || i + 1 == kPictures)
                push(sound, soundAt);
        }
        ASSERT_EQ(r.end, at);
        ASSERT_GT(at, uint64_t(1) << 32);
        ASSERT_EQ(w.Tail(), SV_OK);
        EXPECT_EQ(r.patches, noSeek ? 0u : 1u) << "only the media data header is rewritten";

        // The moov box went to the end, after the media data.
        ASSERT_FALSE(r.small.empty());
        // The entry with the highest offset. The index stays well under the 1 MiB limit for kept
        // blocks, so it is there in full. It is parsed on its own, so box positions count from the
        // start of this block, while the chunk offsets inside still count from the start of the
        // file.
        const std::vector<uint8_t>& moovBytes = r.small.rbegin()->second;
        EXPECT_EQ(r.small.rbegin()->first, at);
        EXPECT_EQ(r.end, at + moovBytes.size());
        std::vector<Box> top = ReadBoxes(moovBytes, 0, moovBytes.size());
        ASSERT_EQ(TypesOf(top), "moov");
        std::vector<Box> traks = All(Children(moovBytes, top[0]), "trak");
        ASSERT_EQ(traks.size(), 2u);
        Box videoTable = Find(moovBytes, traks[0], "mdia/minf/stbl");
        Box soundTable = Find(moovBytes, traks[1], "mdia/minf/stbl");
        EXPECT_FALSE(Find(moovBytes, videoTable, "co64").type.empty());
        EXPECT_TRUE(Find(moovBytes, videoTable, "stco").type.empty()) << "no 32-bit table once offsets pass 4 GiB";
        EXPECT_EQ(ChunkOffsets(moovBytes, videoTable), pictureAt);
        EXPECT_EQ(ChunkOffsets(moovBytes, soundTable), soundAt);
        EXPECT_EQ(TableEntries(moovBytes, Find(moovBytes, videoTable, "stsz"), 4, 4),
                  std::vector<uint64_t>(kPictures, kPicture));

        // This kind has no common header: each sample was closed off by its own when it was
        // written, which is also why no block was rewritten.
        if (noSeek)
            continue;
        // One 64-bit media data header covers every sample up to the moov box.
        ASSERT_GE(r.head.size(), dataStart);
        // A media data header with a 64-bit size takes 16 bytes. In the 64-bit kind they are there
        // from the start; in the 32-bit kinds they are the 8-byte spare free box and the 8-byte
        // mdat header behind it, overwritten together. The first sample does not have to move, so
        // the offsets in the index stay right.
        const uint64_t region = dataStart - 16;
        EXPECT_EQ(BE32(r.head, region), 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.head[region + 4]), 4), "mdat");
        // The size includes the header itself, so it runs from the first header byte to the end of
        // the last sample, where the moov box begins.
        EXPECT_EQ(BE64(r.head, region + 8), at - region);

        // ffprobe walks past the media data by that size and finds the index.
        std::string path = dir.file(std::string(c.name) + ".mp4");
        ASSERT_TRUE(WriteSparse(path, r));
        nlohmann::json streams = Streams(path);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]["nb_frames"], std::to_string(kPictures));
        EXPECT_EQ(streams[1]["nb_frames"], "2");
        ::unlink(path.c_str());
    }
}

// ================================================================= reuse

TEST(SVMp4Writer, ResetLetsTheWriterStartAFreshFile)
{
    std::vector<EsFrame> pictures(Src().h264.frames.begin(), Src().h264.frames.begin() + 6);
    Input ext;
    ext.bytes = {9, 8, 7};
    ext.info.size = sizeof(SVFrameInfo);
    ext.info.frame_type = SV_FRAME_EXTENSION;
    const uint32_t t1 = 1500000000, t2 = 1700000000;

    Writer<FileReceiver> w(SV_PACKAGE_MP4_64);
    // First file: extension data after the first picture, a creation time.
    std::vector<Input> first = VideoInputs(pictures, kH264);
    // The time of the first stored picture becomes the creation time of the file. The two files
    // use different times, so a value left over from the first would show in the second.
    first[0].info.time = t1;
    first.insert(first.begin() + 1, ext);
    ASSERT_EQ(w.Header(0), SV_OK);
    w.PushAll(first);
    ASSERT_EQ(w.Tail(), SV_OK);
    // Copied before the receiver is replaced. The new receiver is assigned into the same member,
    // so the address the writer was given at creation stays valid for the second file.
    std::vector<uint8_t> file1 = w.receiver.file;

    // Second file on the same writer: starts at offset 0, takes its own time,
    // and extension data before its first picture has no track to go to.
    w.receiver = FileReceiver();
    std::vector<Input> second = VideoInputs(pictures, kH264);
    second[0].info.time = t2;
    second.insert(second.begin(), ext);
    ASSERT_EQ(w.Header(0), SV_OK);
    w.PushAll(second);
    ASSERT_EQ(w.Tail(), SV_OK);
    std::vector<uint8_t> file2 = w.receiver.file;
    // The writer must count its offsets from the beginning again; going on from the end of the
    // first file would show here.
    EXPECT_EQ(w.receiver.firstOffset, 0);

    struct Expect {
        const std::vector<uint8_t>* file;
        uint32_t time;
        std::vector<std::string> handlers;
    };
    TempDir dir("mp4reuse");
    int n = 0;
    // Both files are checked the same way after the second is finished. The second must have no
    // extension track: its record came before the first picture, and the track from the first file
    // must not have survived the tailer.
    for (const Expect& e : {Expect{&file1, t1, {"vide", "QXAV"}}, Expect{&file2, t2, {"vide"}}}) {
        SCOPED_TRACE(++n);
        const std::vector<uint8_t>& file = *e.file;
        Box moov = All(TopLevel(file), "moov").at(0);
        Box mvhd = Find(file, moov, "mvhd");
        EXPECT_EQ(BE32(file, mvhd.Payload() + 4), e.time + kSeconds1904To1970) << "creation_time";
        std::vector<std::string> handlers;
        for (const Box& trak : All(Children(file, moov), "trak"))
            handlers.push_back(Handler(file, trak));
        EXPECT_EQ(handlers, e.handlers);
        std::string path = Save(dir, "f" + std::to_string(n) + ".mp4", file);
        ExpectProbeSilent(path);
        EXPECT_EQ(FrameHashes(path, "0:v:0").size(), pictures.size());
    }
}

// ========================================================== track header

TEST(SVMp4Boxes, RotationAndPixelAspectReachTheTrackHeader)
{
    struct Case {
        const char* name;
        const Source* source;
        int32_t width, height;
        uint32_t rotation;
        std::vector<uint32_t> matrix;
        uint32_t displayWidth;  // 16.16
        int ffprobeRotation;
    };
    const std::vector<uint32_t> identity = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    // The matrix values are 16.16 fixed point, 0x00010000 being 1 and 0xFFFF0000 being -1, except
    // the last, where 0x40000000 is 1 in 2.30. The turn by 90 degrees leaves width and height as
    // coded, and ffprobe reports it as -90. With pixels of 4:3 the width becomes 720 x 4 / 3 = 960
    // and the height stays.
    const Case cases[] = {
        {"plain", &Src().h264, 320, 240, 0, identity, 320u << 16, 0},
        {"rotated_90", &Src().h264, 320, 240, 90, {0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000}, 320u << 16,
         -90},
        {"pixels_4_3", &Src().h264Sar, 720, 576, 0, identity, 960u << 16, 0},
    };
    TempDir dir("mp4tkhd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EsFrame> frames(c.source->frames.begin(), c.source->frames.begin() + 3);
        std::vector<Input> inputs = VideoInputs(frames, VideoParams{2, 0, 25, c.width, c.height});
        // Set on the first record alone, so the writer has to take the angle from the picture that
        // opens the track.
        inputs[0].info.rotationangle = c.rotation;
        std::vector<uint8_t> file = WriteMp4(SV_PACKAGE_MP4_64, inputs);
        Box tkhd = Find(file, All(TopLevel(file), "moov").at(0), "trak/tkhd");
        std::vector<uint32_t> matrix;
        // In a version 0 track header the 36-byte matrix starts 40 bytes into the payload. The
        // display width and height follow it at 76 and 80.
        for (uint64_t i = 0; i < 9; ++i)
            matrix.push_back(BE32(file, tkhd.Payload() + 40 + 4 * i));
        EXPECT_EQ(matrix, c.matrix);
        EXPECT_EQ(BE32(file, tkhd.Payload() + 76), c.displayWidth);
        EXPECT_EQ(BE32(file, tkhd.Payload() + 80), uint32_t(c.height) << 16);

        std::string path = Save(dir, std::string(c.name) + ".mp4", file);
        ExpectProbeSilent(path);
        nlohmann::json st = remuxel_test::ffprobeJson({"-show_streams", path})["streams"][0];
        // A file without rotation has no such side data at all, so the value stays at 0, which is
        // what the unrotated cases expect.
        int rotation = 0;
        if (st.contains("side_data_list"))
            for (const auto& sd : st["side_data_list"])
                if (sd.contains("rotation"))
                    rotation = sd["rotation"].get<int>();
        EXPECT_EQ(rotation, c.ffprobeRotation);
    }
}

// ====================================================== codec lists

TEST(SVMp4Writer, CapacityListsAndKinds)
{
    for (SVPackageType kind : {SV_PACKAGE_MP4, SV_PACKAGE_MOV, SV_PACKAGE_MP4_NOSEEK, SV_PACKAGE_MP4_64,
                               SV_PACKAGE_MOV_64}) {
        SCOPED_TRACE(kind);
        Writer<FileReceiver> w(kind);
        const SVCapacityEntry* list = nullptr;
        int32_t count = 0;
        ASSERT_EQ(SV_GetPacketCapacity(w.handle, SV_CAPACITY_VIDEO, &list, &count), SV_OK);
        std::vector<uint32_t> codes;
        for (int32_t i = 0; i < count; ++i)
            codes.push_back(list[i].encodetype);
        // The order of the entries is part of the check, not just their presence. The lists are
        // also not the full set of codes that can be pushed: 2 and 14 are written in the round
        // trips above and appear in neither.
        EXPECT_EQ(codes, (std::vector<uint32_t>{4, 1, 12, 3, 9}));
        ASSERT_EQ(SV_GetPacketCapacity(w.handle, SV_CAPACITY_AUDIO, &list, &count), SV_OK);
        codes.clear();
        for (int32_t i = 0; i < count; ++i)
            codes.push_back(list[i].encodetype);
        EXPECT_EQ(codes, (std::vector<uint32_t>{26, 31}));
        EXPECT_EQ(SV_GetPacketCapacity(w.handle, 2, &list, &count), SV_ERR_PARAM);
    }
    SVCreateParam p{};
    p.size = sizeof p;
    // Numbers that name none of the MP4 or MOV kinds must give a null handle and not fall back to
    // one of them.
    for (SVPackageType kind : {7u, 23u, 26u})
        EXPECT_EQ(SV_CreateHandle(kind, &p), nullptr) << kind;
}

}  // namespace
