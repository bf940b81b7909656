#include "Extras/CKQFileFind.h"

#include <cerrno>
#include <new>
#include <stdexcept>

#include "Baskel3/Error.h"
#include "TextUtil.h"

namespace Remuxel {

CKQFileFind::CKQFileFind()
{
    try {
        m_root.reserve(1024);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Memory is not enough!");
    }
}

CKQFileFind::~CKQFileFind()
{
    Close();
}

void CKQFileFind::Close()
{
    m_find.close();
    m_found = false;
}

bool CKQFileFind::FindFile(const std::wstring& pattern)
{
    Close();
    if (pattern.size() >= 260 || pattern.empty()) {
        Tavemo::Baskel::setThreadError(ENAMETOOLONG);
        return false;
    }
    const size_t slash = pattern.rfind(L'/');
    // A pattern that names only a folder searches the whole folder.
    const std::wstring search = slash + 1 == pattern.size() ? pattern + L'*' : pattern;
    errno = 0;
    if (!m_find.findFile(NarrowText(search).c_str())) {
        // The folder's error, or ENOENT when it was read and nothing matched.
        Tavemo::Baskel::setThreadError(errno != 0 ? errno : ENOENT);
        Close();
        return false;
    }
    m_root = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
    m_found = true;
    return true;
}

bool CKQFileFind::FindNextFile()
{
    if (!m_found)
        return false;
    m_found = m_find.findNextFile();
    return m_found;
}

std::wstring CKQFileFind::GetFileName() const
{
    return m_found ? WideText(m_find.getFileName().c_str()) : std::wstring();
}
std::wstring CKQFileFind::GetFilePath() const
{
    if (!m_found)
        return std::wstring();
    std::wstring path = m_root;
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    return path + GetFileName();
}

std::wstring CKQFileFind::GetFileTitle() const
{
    const std::wstring name = GetFileName();
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

std::wstring CKQFileFind::GetFileExt() const
{
    const std::wstring name = GetFileName();
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos || dot == 0 ? std::wstring() : name.substr(dot + 1);
}

bool CKQFileFind::IsDots() const
{
    if (!IsDirectory())
        return false;
    const std::wstring name = GetFileName();
    return name == L"." || name == L"..";
}

}  // namespace Remuxel
