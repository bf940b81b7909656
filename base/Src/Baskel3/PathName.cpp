#include "Baskel3/PathName.h"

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

}  // namespace PathName
}  // namespace Baskel
}  // namespace Tavemo
