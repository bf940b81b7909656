// SIGTERM and SIGHUP, which the end of a desktop session sends, turned into a call on
// the thread that watches them, so that the program can close as its close button
// does instead of being cut off with its settings unsaved and its files unfinished.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace Remuxel {

class SessionEndSignals {
public:
    // Installs the handlers; onSignal runs in the calling thread's event loop with the
    // signal's number, once for each batch of signals that arrived meanwhile. One
    // object at a time.
    explicit SessionEndSignals(std::function<void(int signal)> onSignal);
    // Puts the earlier handlers back.
    ~SessionEndSignals();
    SessionEndSignals(const SessionEndSignals&) = delete;
    SessionEndSignals& operator=(const SessionEndSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then keep
    // their earlier handling).
    bool Installed() const { return m_installed; }

private:
    void Drain();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace Remuxel
