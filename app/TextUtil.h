// Small text and path functions of the application: conversion between wide
// texts (UTF-32 here) and narrow texts (UTF-8, which is the ANSI code page of
// this system), file-name parts, and directory creation. All of them run on
// the calling thread and keep no state.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Remuxel {

// Code pages the conversions accept. Every one of them is UTF-8 on this
// system: the "ANSI code page" is UTF-8, and texts of code page 936 are kept
// in the sources as UTF-8.
constexpr unsigned kCodePageAnsi = 0;
constexpr unsigned kCodePageUtf8 = 65001;

// The name without its last extension ("rec.001.mvq" -> "rec.001"); at most
// the first 500 bytes of the name are looked at.
std::string CutExtension(const std::string& name);

// The output file of a conversion: "base.format" in the folder, or "base(n).format"
// for a number n above 0, as a clean absolute path (one "/" between components,
// "." and ".." resolved; a relative folder is taken from the current directory).
// This is the text a task keeps and the file system is given, so its length is
// what counts against the limit; queued destinations are compared by the file
// it names (links followed), not by this text.
std::string DestinationPath(const std::string& folder, const std::string& base, const std::string& format,
                            int number = 0);

// 0 when the path exists or every missing level before a separator was made;
// -1 otherwise. Only absolute paths are created; the last level is made only
// when the path ends with "/".
int CreateDirectoryRecursive(const std::wstring& path);

// Every "/" becomes a backslash (C:/a/b/ -> C:\a\b\ ). A text function: "/" is
// this system's separator and the backslash an ordinary character of a name, so
// paths handed to the file system do not go through it.
void ToBackslashPath(std::wstring& path);

// Whether the text names a folder by an absolute path, which PrepareOutputFolder may
// make; nothing is looked at on disk.
bool IsOutputFolderName(const std::wstring& folder);

// The output folder check of the New Task and Setup dialogs. The folder gets its
// closing separator when it has none; false when it is empty, begins with a backslash,
// cannot be made, or is a folder in which the user cannot make files.
bool PrepareOutputFolder(std::wstring& folder);

// Bounded wide formatting into a buffer of 500 characters (at most 499 and
// the end mark); answers vswprintf's result.
int FormatWide(wchar_t (&buffer)[500], const wchar_t* format, ...);

// The whole zero-terminated text converted into the buffer, which is always
// terminated when it has room; answers the characters written including the
// end mark, or 0 when the text does not fit or a null argument was given.
int WideFromMultiByte(const char* text, wchar_t* buffer, int bufferLength, unsigned codePage = kCodePageAnsi);
int NarrowFromWide(const wchar_t* text, char* buffer, int bufferSize, unsigned codePage = kCodePageAnsi);

// "%d" of the value; the buffer holds at least 12 characters.
void IntToWide(int value, wchar_t* buffer);

// Growable forms of the two conversions.
std::string NarrowText(const std::wstring& text);
std::wstring WideText(const std::string& text);

// Owns the narrow form of a wide text; null when the conversion yields no
// character.
class NarrowString {
public:
    NarrowString(const wchar_t* text, unsigned codePage = kCodePageAnsi);
    NarrowString(const wchar_t* text, size_t length, unsigned codePage);
    const char* c_str() const { return m_empty ? nullptr : m_text.c_str(); }
    const char* data() const { return c_str(); }

private:
    std::string m_text;
    bool m_empty;
};

// Owns the wide form of a narrow text; null when the conversion yields no
// character.
class WideString {
public:
    WideString(const char* text, unsigned codePage = kCodePageAnsi);
    WideString(const char* text, size_t length, unsigned codePage);
    const wchar_t* c_str() const { return m_empty ? nullptr : m_text.c_str(); }
    const wchar_t* data() const { return c_str(); }

private:
    std::wstring m_text;
    bool m_empty;
};

// The free bytes of the file system that holds the folder which the calling user
// may fill (blocks kept for the administrator do not count). An absolute folder that
// does not exist yet is measured at its nearest existing parent, on whose disk it
// would be made. False when the path names no folder that exists or could be made
// below an existing one (a relative folder must exist).
bool FreeDiskSpace(const std::wstring& path, uint64_t& bytes);
// "%.2fMB" below one GiB, else "%.2fGB".
std::wstring FreeSpaceText(uint64_t bytes);

// Functions of the same family that the program itself does not call.
std::string WideToAnsiString(const std::wstring& text);
// Wide formatting into the caller's array; the array's own size bounds it, so a
// longer result is cut (terminated). Answers vswprintf's result.
template <size_t N>
int PrintWide(wchar_t (&buffer)[N], const wchar_t* format, ...);
int PrintWideV(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
// "%0.3f" when digits is 3, else "%0.1f".
std::wstring FormatReal(double value, int digits);
// Decimal digits -> value, at most maxDigits of them; false at the first
// character that is not a digit. An empty text gives true and 0.
bool ParseDigitsW(const wchar_t* text, int maxDigits, int& value);
bool ParseDigitsA(const char* text, int maxDigits, int& value);
// "123" or "123.45" (up to 9 digits on each side of the point).
bool ParseDecimalText(const wchar_t* text, double& value);
// a-z to A-Z in place; answers the length.
size_t UpperCaseAscii(std::string& text);
// Zeroes the buffer, then copies at most size - 1 bytes of the text.
void CopyTextZeroed(char* buffer, size_t size, const char* text);
// The C library's free of a block (null does nothing).
void FreeMemory(void* block);

template <size_t N>
int PrintWide(wchar_t (&buffer)[N], const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = PrintWideV(buffer, N, format, args);
    va_end(args);
    return result;
}

}  // namespace Remuxel
