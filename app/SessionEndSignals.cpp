#include "SessionEndSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

namespace Remuxel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The writing end of the pipe, read by the handler. Constant-initialised and lock-free,
// so that reading it in a signal handler is safe.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the pipe's end without a lock");

struct sigaction& EarlierAction(size_t index)
{
    static struct sigaction earlier[std::size(kSignals)];
    return earlier[index];
}

// Only async-signal-safe work here: one byte into the pipe; a full pipe already holds
// a byte that wakes the reader.
void OnSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

}  // namespace

SessionEndSignals::SessionEndSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    if (writeEnd.load() >= 0 || ::pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    writeEnd.store(m_pipe[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        m_installed = ::sigaction(kSignals[i], &action, &EarlierAction(i)) == 0 && m_installed;
}

SessionEndSignals::~SessionEndSignals()
{
    if (m_pipe[1] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &EarlierAction(i), nullptr);
    writeEnd.store(-1);
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void SessionEndSignals::Drain()
{
    int last = 0;
    unsigned char bytes[16];
    ssize_t got;
    while ((got = ::read(m_pipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[got - 1];
    if (last != 0 && m_onSignal)
        m_onSignal(last);
}

}  // namespace Remuxel
