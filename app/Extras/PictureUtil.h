// Picture, number and text utilities that nothing in the program calls.
#pragma once

#include <cstdint>
#include <string>

namespace Remuxel {

// Fills the fixed-point (x 8192) tables of the BT.601 conversion (limited
// range): 9535 (y - 16), 13074 (v - 128), 3203 (u - 128), 6660 (v - 128),
// 16531 (u - 128). Also done on the first YuvToRgb32.
void InitYuvTables();

// Planar 4:2:0 (each chroma sample covers 2 x 2 pixels) to 32-bit pixels of
// red, green, blue and 255 in memory order, dstStride bytes per output row.
// A negative height turns the picture upside down. Nothing happens for a
// null plane or a width or height of 0.
void YuvToRgb32(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU, int strideV,
                uint8_t* dst, int dstStride, int width, int height);

// a when a == b, otherwise a random integer between the two, both included.
int RandomBetween(int a, int b);

// Adds n to the last number of a dotted IPv4 text, carrying into the higher
// numbers (each holds 0 to 255; the highest stops at 255). n = 0, or a text
// that is not four numbers, copies the text (bounded). Answers 1.
int IncrementIPv4(const char* text, int n, char (&out)[64]);

// Seconds since 1970 with the milliseconds as the fraction.
double NowSeconds();

// The path up to and including its last "/", followed by "Resources".
std::wstring ResourcesPathW(const std::wstring& path);
std::string ResourcesPathA(const std::wstring& path);
// The program folder + "/Skin" + name.
std::wstring SkinFilePath(const std::wstring& name);

void DebugPrintPath(const std::wstring& path);
void DebugPrintText(const std::wstring& text);
void DoNothing();

}  // namespace Remuxel
