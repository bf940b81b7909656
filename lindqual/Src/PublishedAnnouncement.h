// How parsers answer GetAnnouncedStreams: the record they hold, and whether
// it names a stream; and the record of a file front end, which its indexing
// thread writes once, as soon as the header is read, and the frame
// callbacks read.
#pragma once

#include <atomic>

#include "LQAnnouncedStreams.h"

namespace Tavemo {
namespace Lindqual {

inline bool AnswerAnnounced(const LQAnnouncedStreams& announced, LQAnnouncedStreams* out)
{
    *out = announced;
    return announced.videoPresent || announced.audioPresent;
}

class PublishedAnnouncement {
public:
    // The first record published stays.
    void Publish(const LQAnnouncedStreams& announced)
    {
        if (m_ready.load(std::memory_order_acquire))
            return;
        m_value = announced;
        m_ready.store(true, std::memory_order_release);
    }
    // False until a record was published.
    bool Get(LQAnnouncedStreams* out) const
    {
        return m_ready.load(std::memory_order_acquire) && AnswerAnnounced(m_value, out);
    }

private:
    LQAnnouncedStreams m_value{};
    std::atomic<bool> m_ready{false};
};

}  // namespace Lindqual
}  // namespace Tavemo
