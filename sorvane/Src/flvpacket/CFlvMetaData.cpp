/*
 * Writes a script tag whose length depends on the key names alone, not on the values. BodySize
 * works that length out in advance, and WriteTag puts it in the tag header before writing the
 * entries. The two must agree byte for byte, so a change to the keys or to an entry's form has to
 * be made in both.
 */
#include "flvpacket/CFlvMetaData.h"

#include <cstring>

#include "SVByteOrder.h"
#include "flvpacket/FlvTag.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint8_t kAmfNumber = 0x00;
constexpr uint8_t kAmfBoolean = 0x01;
constexpr uint8_t kAmfString = 0x02;
constexpr uint8_t kAmfEcmaArray = 0x08;
constexpr uint8_t kAmfObjectEnd = 0x09;

constexpr const char* kName = "onMetaData";
// The array count says 13 while twelve entries follow; readers go by the
// object end marker, and files already written carry this count.
constexpr uint32_t kArrayCount = 13;

// The entries in the order they are written; "stereo" is the only boolean.
constexpr const char* kKeys[] = {"duration",      "width",           "height",          "videodatarate",
                                 "framerate",     "videocodecid",    "audiodatarate",   "audiosamplerate",
                                 "audiosamplesize", "stereo",        "audiocodecid",    "filesize"};

bool IsBoolean(const char* key) { return std::strcmp(key, "stereo") == 0; }

uint32_t BodySize()
{
    // String marker, name length, name, array marker and entry count: 1 + 2 + 10 + 1 + 4 = 18.
    uint32_t size = 1 + 2 + static_cast<uint32_t>(std::strlen(kName)) + 1 + 4;
    // A boolean takes a marker and one byte, a number a marker and eight: "stereo" adds 2 + 6 + 2
    // = 10, "duration" 2 + 8 + 9 = 19.
    for (const char* key : kKeys)
        size += 2 + static_cast<uint32_t>(std::strlen(key)) + (IsBoolean(key) ? 2 : 9);
    return size + 3;
}

uint32_t WriteString(uint8_t* p, const char* text)
{
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    WriteBE16(p, n);
    // The length goes ahead of the text, so no terminating zero is written.
    std::memcpy(p + 2, text, n);
    return 2 + n;
}

uint32_t WriteNumber(uint8_t* p, double value)
{
    uint64_t bits = 0;
    // Copies the bit pattern of the double; a cast would convert its value.
    std::memcpy(&bits, &value, sizeof bits);
    WriteU8(p, kAmfNumber);
    WriteBE64(p + 1, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
    return 9;
}

}  // namespace

uint32_t CFlvMetaData::TagSize() { return static_cast<uint32_t>(FlvTagFootprint(BodySize())); }

uint32_t CFlvMetaData::WriteTag(uint8_t* out) const
{
    // In the order of kKeys, as both are read with the same index. The 0 only keeps the place of
    // "stereo", which is taken from its own field.
    const double values[] = {duration,        width,           height, videodatarate, framerate, videocodecid,
                             audiodatarate,   audiosamplerate, audiosamplesize, 0,    audiocodecid, filesize};
    const uint32_t body = BodySize();
    uint8_t* p = out;
    p += WriteFlvTagHeader(p, kFlvTagScript, body, 0);
    p += WriteU8(p, kAmfString);
    p += WriteString(p, kName);
    p += WriteU8(p, kAmfEcmaArray);
    p += WriteBE32(p, kArrayCount);
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
        p += WriteString(p, kKeys[i]);
        if (IsBoolean(kKeys[i])) {
            p += WriteU8(p, kAmfBoolean);
            p += WriteU8(p, stereo ? 1 : 0);
        } else {
            p += WriteNumber(p, values[i]);
        }
    }
    p += WriteBE24(p, kAmfObjectEnd);  // 00 00 09: empty key, object end
    p += WriteFlvPreviousTagSize(p, body);
    return static_cast<uint32_t>(p - out);
}

}  // namespace Sorvane
}  // namespace Tavemo
