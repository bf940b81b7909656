#include "Baskel3/Error.h"

#include <cstring>

namespace Tavemo {
namespace Baskel {

namespace {
// The language's own per-thread storage: it cannot fail, so a store is never lost.
thread_local int t_lastError = 0;
}  // namespace

void setThreadError(int code)
{
    t_lastError = code;
}

int getThreadError()
{
    return t_lastError;
}

CErrorMessageManager& CErrorMessageManager::instance()
{
    // Never destroyed: libraries may still look texts up from objects that
    // are destroyed at exit.
    static CErrorMessageManager& table = *new CErrorMessageManager;
    return table;
}

void CErrorMessageManager::registerText(int code, const char* text, std::size_t length)
{
    std::string value = text ? std::string(text, length) : std::string();
    CSectionGuard guard(m_lock);
    m_texts[code].swap(value);
}

std::string CErrorMessageManager::lookupText(int code) const
{
    CSectionGuard guard(m_lock);
    auto it = m_texts.find(code);
    return it == m_texts.end() ? std::string() : it->second;
}

void registerErrorText(int code, const char* text)
{
    CErrorMessageManager::instance().registerText(code, text, text ? std::strlen(text) : 0);
}

std::string lookupErrorText(int code)
{
    return CErrorMessageManager::instance().lookupText(code);
}

void registerErrorString(int code, const flex_string& text)
{
    CErrorMessageManager::instance().registerText(code, text.data(), text.size());
}

flex_string lookupErrorString(int code)
{
    std::string text = CErrorMessageManager::instance().lookupText(code);
    return flex_string(text.data(), text.size());
}

}  // namespace Baskel
}  // namespace Tavemo
