// Description of a remote server for component lookups. Texts are C strings
// owned by the caller; a null text counts as "".
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Component {

struct ServerInfo {
    const char* host;
    int32_t port;
    const char* userName;
    const char* password;
    const char* field5;
    uint8_t field6;
    uint8_t field7;
    const char* field8;
    const char* field9;
    const char* field10;
    const char* field11;
    int32_t field12;
    const char* field13;
    uint8_t field14;
    uint8_t field15 : 1;
    int32_t field16;
    int32_t field17;
    const char* field18;
    const char* field19;
    const char* field20;
};

// All zero: the calling process itself. Lookups recognise it by its address,
// so pass this very object, not a copy.
inline constexpr ServerInfo defaultServerInfo{};

}  // namespace Component
}  // namespace Tavemo
