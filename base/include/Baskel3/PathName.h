// Names derived from file paths. A name's extension is taken from its last
// path component only: a dot in a folder's name ("/rec/2026.12.14/cam1")
// never starts one. Every name the libraries, the program and the tools
// derive from a path (numbered files, copies, temporary names) goes through
// these helpers.
#pragma once

#include <cstddef>
#include <string>

namespace Tavemo {
namespace Baskel {
namespace PathName {

// Where the last component starts: after the last "/", 0 without one.
size_t nameStart(const std::string& path);
// Where the extension starts: the last "." of the last component (a name
// that starts with its only "." is all extension); npos when it has none.
size_t extensionStart(const std::string& path);
// The path without its extension, and the extension with its ".".
std::string withoutExtension(const std::string& path);
std::string extension(const std::string& path);
// "_<number>" put before the extension: ("/d/a.mp4", 1) gives "/d/a_1.mp4",
// ("/d/noext", 2) gives "/d/noext_2".
std::string numberedName(const std::string& path, int number);
// A text put before the extension: ("/d/a.mp4", ".part") gives "/d/a.part.mp4".
std::string markedName(const std::string& path, const std::string& mark);
// The folder part, up to and without its last "/": "." for a bare name, "/"
// for a name in the root.
std::string folder(const std::string& path);

}  // namespace PathName
}  // namespace Baskel
}  // namespace Tavemo
