// Per-thread last error and the process-wide table of error texts.
//
// Libraries report failures by return value and leave the failing code as the
// calling thread's last error; any library may register a text for its codes
// (a later registration of the same code replaces the text).
#pragma once

#include "Baskel3/CSectionMutex.h"
#include "Baskel3/flex_string.h"

#include <map>
#include <string>

namespace Tavemo {
namespace Baskel {

// Stores the code as the calling thread's last error.
void setThreadError(int code);
// The calling thread's last stored code, 0 when it never stored one.
int getThreadError();

// Code -> text, guarded by its own lock. Lookups hand out copies, so a text
// stays valid whatever other threads register meanwhile.
class CErrorMessageManager {
public:
    static CErrorMessageManager& instance();

    void registerText(int code, const char* text, std::size_t length);
    // The empty text for a code never registered.
    std::string lookupText(int code) const;

    CErrorMessageManager(const CErrorMessageManager&) = delete;
    CErrorMessageManager& operator=(const CErrorMessageManager&) = delete;

private:
    CErrorMessageManager() = default;
    ~CErrorMessageManager() = default;

    mutable CSectionMutex m_lock;
    std::map<int, std::string> m_texts;
};

// A null text is stored as the empty text.
void registerErrorText(int code, const char* text);
std::string lookupErrorText(int code);
void registerErrorString(int code, const flex_string& text);
flex_string lookupErrorString(int code);

}  // namespace Baskel
}  // namespace Tavemo
