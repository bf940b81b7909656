// MPEG-4 Visual (ISO/IEC 14496-2) video object layer and VOP headers: the
// fields the parsers and the writers need, read once for both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

enum Mpeg4Shape : uint32_t {
    kMpeg4ShapeRectangular = 0,
    kMpeg4ShapeBinary = 1,
    kMpeg4ShapeBinaryOnly = 2,
    kMpeg4ShapeGrayscale = 3,
};

// video_object_type_indication of the studio profiles, whose VOL has a
// syntax of its own.
constexpr bool IsMpeg4StudioObjectType(uint32_t type) { return type == 14 || type == 15; }

// aspect_ratio_info that carries the pixel aspect ratio in the stream.
constexpr uint32_t kMpeg4ExtendedPar = 15;

struct Mpeg4Vol {
    uint32_t objectType = 0;          // video_object_type_indication
    uint32_t verid = 1;               // video_object_layer_verid, 1 when not sent
    uint32_t aspectRatioInfo = 0;
    uint32_t parWidth = 0;            // read only for kMpeg4ExtendedPar
    uint32_t parHeight = 0;
    uint32_t shape = kMpeg4ShapeRectangular;
    // Only for a grayscale shape of a verid other than 1; 0 otherwise.
    uint32_t shapeExtension = 0;
    // Ticks per second. 0 is not a valid value but is kept as read: the
    // callers decide whether such a layer still gives a picture size.
    uint32_t timeIncrementResolution = 0;
    bool fixedVopRate = false;
    uint32_t fixedVopTimeIncrement = 0;   // only with fixedVopRate
    // Picture size of a rectangular layer (13 bits, 14 in the studio layer).
    uint32_t width = 0;
    uint32_t height = 0;

    // The pixel aspect ratio: the table of aspect_ratio_info 1..5, the
    // extended values as sent, 0:1 for the forbidden 0 and reserved codes.
    void PixelAspect(uint32_t* w, uint32_t* h) const;
};

// Which start codes open the stream headers in front of an MPEG-4 Visual
// picture and which end them: each writer keeps the headers its container
// wants.
struct Mpeg4HeaderCodes {
    bool (*opens)(uint8_t code);
    bool (*ends)(uint8_t code);
    // Bytes a start code must leave after its 00 00 01 to count (1: its code).
    size_t need;
};

// The first run of stream headers: from the first start code that `codes`
// opens with up to the first start code behind it (past its code byte) that
// ends it, `len` when none does. False when no start code opens a run.
bool FindMpeg4Headers(const uint8_t* data, size_t len, const Mpeg4HeaderCodes& codes, size_t* start, size_t* end);

// The configuration bytes before the first VOP (the decoder configuration of
// an esds box): from the first visual object sequence / visual object / VOL /
// user data / GOV start code up to the first VOP start code (length 0 when
// none follows). Answers start + length, or -1.
int64_t FindMpeg4DecoderConfig(uint32_t len, const uint8_t* data, uint32_t* start, uint32_t* length);

// Why a VOL reader stopped.
enum class Mpeg4VolStatus {
    kOk,               // all fields read, including the picture size
    kStudio,           // a studio object type: continue with ReadMpeg4StudioVol
    kNotRectangular,   // the timing was read; a layer of another shape has no size field
    kChromaFormat,     // studio layer: chroma_format 0
    kBitDepth,         // studio layer: a bit depth other than 10 is not handled
    kDamaged,          // the data ended inside the fields read
};

// The warning the tools log for a studio layer status, without line end;
// null for the others.
const char* Mpeg4VolStatusMessage(Mpeg4VolStatus status);

// Bits of vop_time_increment and fixed_vop_time_increment: enough for
// resolution - 1, at least 1 (also for the invalid resolution 0).
unsigned Mpeg4TimeIncrementBits(uint32_t resolution);

// Reads a VOL from random_accessible_vol (br stands behind the 32-bit start
// code) up to the picture size. A studio object type stops after the type
// with kStudio. Fields are filled as they are read.
Mpeg4VolStatus ReadMpeg4Vol(BitReader& br, Mpeg4Vol* vol);

// Reads the rest of a studio VOL after the object type: the shape, the format
// checks and, for a rectangular layer, the size and the pixel aspect ratio.
Mpeg4VolStatus ReadMpeg4StudioVol(BitReader& br, Mpeg4Vol* vol);

enum Mpeg4VopCodingType : uint32_t {
    kMpeg4VopI = 0,
    kMpeg4VopP = 1,
    kMpeg4VopB = 2,
    kMpeg4VopS = 3,   // sprite
};

struct Mpeg4VopHeader {
    uint32_t codingType = kMpeg4VopI;
    // Whole seconds since the last GOV or reference VOP time base: the number
    // of modulo_time_base one bits.
    uint32_t moduloTimeBase = 0;
    uint32_t timeIncrement = 0;   // ticks of the layer's resolution
    bool coded = false;           // vop_coded: 0 repeats the previous VOP
};

// Reads a VOP header up to vop_coded (br stands behind the 32-bit start
// code) with the layer's time increment resolution. False when the
// resolution is 0 or the data ends first.
bool ReadMpeg4VopHeader(BitReader& br, uint32_t timeIncrementResolution, Mpeg4VopHeader* vop);

// The times of a stream's VOPs, read frame by frame in decoding order: the
// layer's vop_time_increment_resolution and fixed rate, a GOV's time code and
// each VOP's modulo_time_base and vop_time_increment.
class Mpeg4VopClock {
public:
    // Reads the headers before the frame's first VOP (a VOL, a GOV) and that
    // VOP's time: ticks of Resolution() counted from the time code's zero;
    // -1 when the frame holds no VOP whose header can be read (or no layer
    // has told the resolution yet). `codingType`, where given, takes the
    // VOP's vop_coding_type.
    int64_t Take(const uint8_t* data, size_t length, uint32_t* codingType = nullptr);
    uint32_t Resolution() const { return m_resolution; }
    // Pictures per second of a layer with a fixed VOP rate (1 to 1000); 0
    // for none.
    int32_t FixedRate() const { return m_fixedRate; }
    // Ticks: the smallest gap seen between two recent VOP times (a stream
    // without a fixed rate shows its pictures this far apart); 0 none.
    int64_t Gap() const { return m_gap; }

private:
    // VOPs a decoder may hold back: the times within reach of each other.
    static constexpr size_t kRecent = 17;
    int64_t m_recent[kRecent] = {};
    size_t m_recentCount = 0;
    int64_t m_gap = 0;
    uint32_t m_resolution = 0;
    int32_t m_fixedRate = 0;
    int64_t m_timeBase = 0;       // seconds: of the last reference VOP, or the GOV's time code
    int64_t m_lastTimeBase = 0;   // seconds: of the reference VOP before it
};

}  // namespace Codec
}  // namespace Tavemo
