// Codes the component framework leaves as the calling thread's last error.
// Their texts are registered with the error text table when the first factory
// is published.
#pragma once

namespace Tavemo {
namespace Component {

enum ComponentError {
    componentInterfaceNotFound = 0x10030000,
    componentClassNotFound = 0x10030001,
    componentClientNotFound = 0x10030002,
    componentClientNotExist = 0x10030003,
    componentNotLogin = 0x10030004,
    componentTryingLogin = 0x10030005,
    componentUserNameNotValid = 0x10030006,
    componentPasswordNotValid = 0x10030007,
    componentPeerBlocked = 0x10030008,
    componentPeerInBlacklist = 0x10030009,
    componentUserNameUsed = 0x1003000a,
    componentTooManyConnections = 0x1003000b,
    componentNoAuthority = 0x1003000c,
    componentCreateObjectFailed = 0x1003000d,
    componentGetInstanceFailed = 0x1003000e,
    componentLoginChallenge = 0x1003000f,
    componentNotSupported = 0x10030010,   // reserved interface slots; has no text
    componentUserOrPasswordNotValid = 0x10030015,
};

// The answer of an interface operation an implementation leaves out (the
// reserved slots among them): componentNotSupported as the calling thread's
// last error, and false.
bool notImplemented();

}  // namespace Component
}  // namespace Tavemo
