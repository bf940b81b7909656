// The source formats the library knows: one row per stream type code with
// every fact of it (its names, its capability, its code in the component
// interface, its stream parser and file front end, the probes that detect it and the name the conversion components
// take for it). The lookups of StreamTypeCode.h, StreamParserTable.h,
// FileParserTable.h and the detection of CParserCreator read these rows, so
// that a format joins by adding its row (and its parser).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class CParserCreator;
class IStreamAnalzyer;
class IFileAnalzyer;

// The 32-bit detection window of four bytes in file order: WindowWord("RIFF").
constexpr uint32_t WindowWord(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

typedef IStreamAnalzyer* (*StreamParserFactory)();
typedef IFileAnalzyer* (*FileParserFactory)(int32_t streamType);

// Detection tries the head probes first; some of them send it on to the
// middle probes, and those that do not recognise their format to the tail.
enum class ProbeSection : uint8_t { Head, Middle, Tail };

// A probe applies to the 32-bit window when low <= (window & mask) <= high;
// mask 0 applies to every window. It answers a StreamTypeCode or where the
// decision goes on (CParserCreator's GO_ values).
struct SourceProbe {
    ProbeSection section;
    uint32_t mask;
    uint32_t low;
    uint32_t high;
    int32_t (CParserCreator::*probe)();
};

// The name the conversion components' factories take for the format, in its
// one lower-case and its one upper-case spelling.
struct ConvSourceName {
    const char* lower;
    const char* upper;
    bool fileToFile;  // the file-to-file front end knows the name too
};

constexpr size_t kMaxSourceNames = 3;
constexpr size_t kMaxSourceProbes = 3;

struct SourceFormatRow {
    int32_t code;                          // StreamTypeCode
    const char* names[kMaxSourceNames];    // StreamTypeFromName; upper case
    int32_t capability;                    // StreamTypeCapability bits
    bool componentNamed;                   // the component objects report the capability
    int32_t componentCode;                 // the stream type of the component frame properties; 0 none
    StreamParserFactory stream;            // null: no stream parser
    FileParserFactory file;                // null: no file front end
    SourceProbe probes[kMaxSourceProbes];  // null probe: no more
    ConvSourceName conv;                   // lower null: the components take no name
};

// The rows stand in the order detection tries their probes; within a row the
// probes of one section stand in the order they are tried. A code has one row.
struct SourceFormatTable {
    static const SourceFormatRow kRows[];
    static const size_t kCount;
};

// The row of the code; null for a code without one.
const SourceFormatRow* FindSourceFormat(int32_t code);

}  // namespace Lindqual
}  // namespace Tavemo
