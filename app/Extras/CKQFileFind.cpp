#include "Extras/CKQFileFind.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "Baskel3/Error.h"
#include "TextUtil.h"

namespace Remuxel {

CKQFileFind::CKQFileFind()
{
    try {
        m_name.assign(1024, L'\0');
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
    if (m_dir)
        closedir(m_dir);
    m_dir = nullptr;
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
    const std::wstring folder = slash == std::wstring::npos ? L"." : pattern.substr(0, slash == 0 ? 1 : slash);
    const std::wstring namePart = slash == std::wstring::npos ? pattern : pattern.substr(slash + 1);
    m_rootNarrow = NarrowText(folder);
    m_namePattern = NarrowText(namePart.empty() ? L"*" : namePart);
    m_dir = opendir(m_rootNarrow.c_str());
    if (!m_dir) {
        Tavemo::Baskel::setThreadError(errno);
        return false;
    }
    m_root = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
    if (!Advance()) {
        Tavemo::Baskel::setThreadError(ENOENT);
        Close();
        return false;
    }
    return true;
}

bool CKQFileFind::FindNextFile()
{
    if (!m_dir)
        return false;
    if (!Advance()) {
        m_found = false;
        return false;
    }
    return true;
}

bool CKQFileFind::Advance()
{
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(m_dir);
        if (!entry)
            return false;
        // "*" matches every name, hidden ones and "." and ".." included.
        if (fnmatch(m_namePattern.c_str(), entry->d_name, 0) != 0)
            continue;
        const std::wstring name = WideText(entry->d_name);
        const size_t n = std::min<size_t>(name.size(), m_name.size() - 1);
        std::fill(m_name.begin(), m_name.end(), L'\0');
        std::copy(name.begin(), name.begin() + n, m_name.begin());
        const std::string full = m_rootNarrow + (m_rootNarrow.back() == '/' ? "" : "/") + entry->d_name;
        struct stat st {};
        // A match that vanished between the listing and the look is skipped.
        if (lstat(full.c_str(), &st) != 0)
            continue;
        m_isDirectory = S_ISDIR(st.st_mode);
        m_length = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
        m_found = true;
        return true;
    }
}

std::wstring CKQFileFind::GetFileName() const
{
    return m_found ? std::wstring(m_name.data()) : std::wstring();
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
    if (!m_found || !m_isDirectory)
        return false;
    const std::wstring name = GetFileName();
    return name == L"." || name == L"..";
}

}  // namespace Remuxel
