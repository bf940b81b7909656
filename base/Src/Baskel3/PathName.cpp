#include "Baskel3/PathName.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <unistd.h>

namespace Tavemo {
namespace Baskel {
namespace PathName {

size_t nameStart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

size_t extensionStart(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < nameStart(path) ? std::string::npos : dot;
}

std::string withoutExtension(const std::string& path)
{
    return path.substr(0, extensionStart(path));
}

std::string extension(const std::string& path)
{
    const size_t dot = extensionStart(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string numberedName(const std::string& path, int number)
{
    return markedName(path, "_" + std::to_string(number));
}

std::string markedName(const std::string& path, const std::string& mark)
{
    return withoutExtension(path) + mark + extension(path);
}

std::string folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string clean(const std::string& path)
{
    const bool rooted = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

namespace {

// The path behind the current folder unless it starts at the root; as it is
// when the current folder cannot be told. Not cleaned.
std::string FromCurrentFolder(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    const std::unique_ptr<char, void (*)(void*)> current(::getcwd(nullptr, 0), &std::free);
    return current ? std::string(current.get()) + "/" + path : path;
}

}  // namespace

std::string absolute(const std::string& path)
{
    return clean(FromCurrentFolder(path));
}

std::string resolved(const std::string& path)
{
    std::string head = FromCurrentFolder(path);
    if (head.empty() || head[0] != '/')
        return clean(path);
    // The longest leading part that the file system can resolve; the components after
    // it do not exist (yet) and are taken by their text.
    std::string tail;
    for (;;) {
        const std::unique_ptr<char, void (*)(void*)> real(::realpath(head.c_str(), nullptr), &std::free);
        if (real)
            return tail.empty() ? std::string(real.get()) : clean(std::string(real.get()) + "/" + tail);
        const size_t slash = head.rfind('/');
        if (slash == std::string::npos)  // cannot happen: the root always resolves
            return clean(head + "/" + tail);
        const std::string last = head.substr(slash + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

}  // namespace PathName
}  // namespace Baskel
}  // namespace Tavemo
