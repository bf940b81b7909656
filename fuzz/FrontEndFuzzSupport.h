// Shared part of the file front-end harnesses: the input becomes a file in
// memory (a memfd, opened again by its /proc path as the front ends do), the
// chosen front end indexes it, and every indexed frame is read back by index
// and by number; every byte handed out is read.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Baskel3/Log.h"
#include "FuzzTouch.h"
#include "FileAnalzyer/FileParserTable.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FileAnalzyer/IIndexCallBack.h"

namespace frontend_fuzz {

using namespace Tavemo::Lindqual;

using fuzz_touch::Sum;
using fuzz_touch::Touch;

class TouchingSink : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry*, FrameRecord* frame, FrameExtRecord*) override
    {
        Touch(frame->frame, frame->frameLength);
        Touch(frame->body, frame->bodyLength);
        ++count;
        return declineAfter >= 0 && count > declineAfter ? -1 : 0;
    }
    int OnParseEnd(LQFileStatistics*) override { return 0; }
    int count = 0;
    int declineAfter = -1;
};

// Indexes `data` as a file with the front end of `code`, then reads back.
inline void IndexAndReadBack(int32_t code, const uint8_t* data, size_t size, int declineAfter)
{
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) {
        return;
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        std::unique_ptr<IFileAnalzyer> frontEnd = CreateFileObject(code);
        if (frontEnd) {
            LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
            TouchingSink sink;
            sink.declineAfter = declineAfter;
            frontEnd->ParseFile(file, &sink);
            int count = 0;
            if (frontEnd->GetIndexCount(-1, &count) != 0) {
                count = sink.count;
            }
            for (int i = 0; i < count && i < 4096; ++i) {
                LQIndexEntry entry{};
                FrameRecord frame{};
                if (frontEnd->GetFrameByNumber(i, &entry, &frame, nullptr) != 0) {
                    continue;
                }
                frame = FrameRecord{};
                if (frontEnd->GetFrameByIndex(&entry, &frame, nullptr) == 0) {
                    Touch(frame.frame, frame.frameLength);
                    Touch(frame.body, frame.bodyLength);
                }
            }
            LQIndexEntry missing{};
            missing.indexNumber = count + 5;
            FrameRecord frame{};
            frontEnd->GetFrameByIndex(&missing, &frame, nullptr);
        }
    }
    close(fd);
}

}  // namespace frontend_fuzz
