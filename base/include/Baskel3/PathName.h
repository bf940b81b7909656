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
// The path with one "/" between its components and none at its end (the root
// stays "/"), "." left out and ".." taking away the component before it, by the
// text alone (links are not followed). At the root ".." stays at the root; a
// relative path keeps the ".." it cannot resolve. An empty path gives ".".
// Two texts that name one file the same way give one clean path.
std::string clean(const std::string& path);
// The clean path, a relative one taken from the current directory first (kept
// relative when the current directory cannot be read).
std::string absolute(const std::string& path);
// The absolute path as the file system resolves it: symbolic links followed and
// "." and ".." taken where they stand, as far as the path exists; the components
// that do not exist (yet) follow as clean text. Two routes to one folder (a link to
// it, the folder itself) give one resolved path, also for a file not made yet.
std::string resolved(const std::string& path);

}  // namespace PathName
}  // namespace Baskel
}  // namespace Tavemo
