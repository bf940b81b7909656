/*
 * Builds an SVFrameInfo from a property map or a packet frame record, translating component codes
 * through the tables below. The property path sets the codes and the time first, then the fields
 * that belong to the frame type it found, and last the block layout, which can still reject the
 * input. FrameFromInput attaches the payload only after that succeeds. The block list points into
 * the ComponentFrame that was filled, so that object has to outlive every use of the list.
 */
#include "SVComponentFrame.h"

#include <ctime>
#include <string>

namespace Tavemo {
namespace Sorvane {

namespace {

struct CodeRow {
    int64_t component;
    int32_t internal;
};

constexpr CodeRow kFrameTypes[] = {{'V', 1}, {'A', 2}, {'X', 3}};

// Codes missing here, such as 4, become kUnknownSubType rather than 0, because 0 is already the
// result for component code 1.
constexpr CodeRow kSubTypes[] = {{1, 0}, {2, 1}, {3, 2}, {9, 8}, {25, 18}, {26, 19}, {27, 20}};
constexpr int32_t kUnknownSubType = 21;

// Several component codes share one internal code (4 and 25 both give 11, 6 and 23 both give 9),
// so the mapping cannot be reversed. A code without a row, such as 8, gives 0.
constexpr CodeRow kEncodeTypes[] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 11},  {25, 11}, {5, 12},  {26, 12}, {6, 9},   {23, 9},  {7, 35},
    {13, 129}, {21, 7}, {22, 8},  {24, 10}, {27, 13}, {28, 14}, {29, 15}, {30, 16}, {31, 22}, {33, 26},
    {34, 27}, {35, 28}, {36, 29}, {37, 30}, {38, 31}, {39, 32}, {40, 33}, {41, 34},
};

template <size_t N>
int32_t Lookup(const CodeRow (&table)[N], int64_t code, int32_t otherwise)
{
    for (const CodeRow& row : table)
        if (row.component == code)
            return row.internal;
    return otherwise;
}

// Seconds since 1970 of a local date and time; `isdst` as mktime takes it.
uint32_t LocalTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second, int isdst)
{
    // Zeroed first so that the members of tm not set below hold no stray values when mktime reads
    // them.
    struct tm t {};
    // tm counts years from 1900 and months from 0, so March 2020 is stored as 120 and 2. The day
    // is stored unchanged.
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_mon = static_cast<int>(month - 1);
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(hour);
    t.tm_min = static_cast<int>(minute);
    t.tm_sec = static_cast<int>(second);
    t.tm_isdst = isdst;
    return static_cast<uint32_t>(static_cast<int64_t>(mktime(&t)));
}

// Asks find first because indexing the map adds a missing key; an absent value reads as 0 and the
// map stays as it was.
int64_t ValueIf(Component::PropertyMap& props, const char* key)
{
    return props.find(key) ? props[key] : 0;
}

}  // namespace

int32_t FrameTypeFromComponent(int64_t code) { return Lookup(kFrameTypes, code, 0); }

int32_t SubTypeFromComponent(int64_t code) { return Lookup(kSubTypes, code, kUnknownSubType); }

int32_t EncodeTypeFromComponent(int64_t code) { return Lookup(kEncodeTypes, code, 0); }

// Codes 1 to 6 pass through unchanged; anything else, such as 7 or a negative value, becomes 0.
uint8_t StatusFromComponent(int64_t code) { return code >= 1 && code <= 6 ? static_cast<uint8_t>(code) : 0; }

bool FrameFromProperties(Component::PropertyMap& props, ComponentFrame* out)
{
    SVFrameInfo& f = out->frame;
    // Clears what an earlier call left in the frame, so every property that is absent below reads
    // as 0.
    f = SVFrameInfo{};
    f.size = sizeof(SVFrameInfo);
    f.frame_type = FrameTypeFromComponent(props["frametype"]);
    f.frame_sub_type = SubTypeFromComponent(props["framesubtype"]);
    f.encodetype = EncodeTypeFromComponent(props["encodetype"]);
    if (props.find("timestamp"))
        f.timestamp = static_cast<uint32_t>(props["timestamp"]);

    // A missing or zero year means no date was given, and the time stays 0.
    const int64_t year = ValueIf(props, "year");
    if (year != 0)
        // Local standard time: the recorder's clock knows no daylight saving.
        f.time = LocalTime(year, ValueIf(props, "month"), ValueIf(props, "day"), ValueIf(props, "hour"),
                           ValueIf(props, "minute"), ValueIf(props, "second"), 0);
    if (props.find("tpcompanytype"))
        f.tpcompanytype = static_cast<int16_t>(props["tpcompanytype"]);
    if (props.find("tpstreamheaderlen"))
        f.tpstreamheaderlen = static_cast<int16_t>(props["tpstreamheaderlen"]);

    // Only the fields of the mapped type are read. A frame that is neither video nor audio keeps
    // both groups at 0, even if the map holds such values.
    if (f.frame_type == SV_FRAME_VIDEO) {
        if (props.find("width"))
            f.width = static_cast<int32_t>(props["width"]);
        if (props.find("height"))
            f.height = static_cast<int32_t>(props["height"]);
        if (props.find("rate"))
            f.frame_rate = static_cast<uint32_t>(props["rate"]);
        // The exact rate is taken only when both parts are present, so a numerator is never stored
        // without its denominator.
        if (props.find("ratevalue") && props.find("ratedenominator")) {
            f.frame_rate_num = static_cast<uint32_t>(props["ratevalue"]);
            f.frame_rate_den = static_cast<uint32_t>(props["ratedenominator"]);
        }
        if (props.find("deinterlace"))
            f.deinterlace = static_cast<int32_t>(props["deinterlace"]);
    } else if (f.frame_type == SV_FRAME_AUDIO) {
        if (props.find("samplespersec"))
            f.samplespersec = static_cast<int32_t>(props["samplespersec"]);
        if (props.find("bitspersample"))
            f.bitspersample = static_cast<int32_t>(props["bitspersample"]);
        if (props.find("channels"))
            f.channels = static_cast<int32_t>(props["channels"]);
        if (props.find("bitrate"))
            f.bitrate = static_cast<int32_t>(props["bitrate"]);
    }

    const int64_t n = ValueIf(props, "n_slice");
    const int64_t m = ValueIf(props, "m_slice");
    // Dividing the limit avoids overflowing n * m: with n = 256 the quotient is 256, so m = 256
    // passes and m = 257 fails. Testing n first prevents a division by zero. On failure the frame
    // is already partly filled, while out->blocks still holds its earlier entries.
    if (n < 0 || m < 0 || (n && m > kMaxBlockEntries / n))
        return false;
    f.n_slice = static_cast<int32_t>(n);
    f.m_slice = static_cast<int32_t>(m);
    out->blocks.clear();
    if (n && m) {
        out->blocks.assign(static_cast<size_t>(n * m), SVBlockEntry{});
        for (size_t i = 0; i < out->blocks.size(); ++i) {
            SVBlockEntry& e = out->blocks[i];
            // Property names count from 1, so entry 0 is read from "blockpos_left_1" and its
            // siblings. A missing name leaves that value 0.
            const std::string index = std::to_string(i + 1);
            const std::string left = "blockpos_left_" + index, top = "blockpos_top_" + index,
                              right = "blockpos_right_" + index, bottom = "blockpos_bottom_" + index,
                              offset = "blockdata_offset_" + index;
            e.left = static_cast<int16_t>(ValueIf(props, left.c_str()));
            e.top = static_cast<int16_t>(ValueIf(props, top.c_str()));
            e.right = static_cast<int16_t>(ValueIf(props, right.c_str()));
            e.bottom = static_cast<int16_t>(ValueIf(props, bottom.c_str()));
            e.data_offset = static_cast<int32_t>(ValueIf(props, offset.c_str()));
        }
        f.block_list_present = 1;
        // Set only once the vector has its final size, since a reallocation would move the
        // entries. A copied ComponentFrame would still point at the original's blocks.
        f.block_list = out->blocks.data();
    }
    if (props.find("rotationangle"))
        f.rotationangle = static_cast<uint32_t>(props["rotationangle"]);
    if (props.find("matotalchannels"))
        f.matotalchannels = static_cast<uint8_t>(props["matotalchannels"]);
    if (props.find("macurchannel"))
        f.macurchannel = static_cast<uint8_t>(props["macurchannel"]);
    return true;
}

bool FrameFromInput(const uint8_t* data, int32_t length, Component::PropertyMap& props, ComponentFrame* out)
{
    if (!FrameFromProperties(props, out))
        return false;
    // Only the pointer is stored, so the caller's buffer must stay alive as long as the frame is
    // used.
    out->frame.frame_pointer = data;
    out->frame.frame_size = length > 0 ? static_cast<uint32_t>(length) : 0;
    return true;
}

SVFrameInfo FrameFromPacketRecord(const SVPacketFrameInfo& in)
{
    // Unlike the property path, this copies the video and audio fields alike, whatever the frame
    // type is.
    SVFrameInfo f{};
    f.frame_size = in.payload_length;
    f.frame_type = FrameTypeFromComponent(in.frame_type);
    f.frame_sub_type = SubTypeFromComponent(in.sub_type);
    f.encodetype = EncodeTypeFromComponent(in.encode_type);
    f.timestamp = in.timestamp;
    f.width = static_cast<int32_t>(in.width);
    f.height = static_cast<int32_t>(in.height);
    f.frame_rate = in.frame_rate;
    f.deinterlace = static_cast<int32_t>(in.deinterlace);
    f.samplespersec = static_cast<int32_t>(in.samplespersec);
    f.bitspersample = static_cast<int32_t>(in.bitspersample);
    f.channels = static_cast<int32_t>(in.channels);
    f.bitrate = static_cast<int32_t>(in.bitrate);
    f.sequence = in.sequence;
    f.status = StatusFromComponent(in.status);
    // The -1 lets mktime decide whether daylight saving applies, whereas the property path passes
    // 0 for standard time. The same date can therefore give results an hour apart in summer.
    if (in.year != 0)
        f.time = LocalTime(in.year, in.month, in.day, in.hour, in.minute, in.second, -1);
    return f;
}

}  // namespace Sorvane
}  // namespace Tavemo
