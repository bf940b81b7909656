// Shared driver of the harnesses that run one file front end over any bytes
// as a whole file: the input is written to a scratch file of this process
// (the front end reads the file by its path), the front end indexes it, the
// index is listed, and the first frames are read back by index. Every frame
// handed out, and every frame read back, is read whole, so that a record
// pointing outside its bytes is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Baskel3/Log.h"
#include "FileAnalzyer/IIndexCallBack.h"

namespace file_road_fuzz {

using namespace Tavemo::Lindqual;

inline uint32_t& Sum()
{
    static uint32_t sum = 0;
    return sum;
}

inline void Touch(const uint8_t* p, int n)
{
    for (int i = 0; p != nullptr && i < n; ++i)
        Sum() += p[i];
}

class ReadingSink : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*) override
    {
        Touch(frame->frame, frame->frameLength);
        entries.push_back(*entry);
        return 0;
    }
    int OnParseEnd(LQFileStatistics*) override { return 0; }
    std::vector<LQIndexEntry> entries;
};

// Runs the front end `FrontEnd` over `data`; the scratch file is
// /tmp/lindqual_<tag>_fuzz_<pid>.<tag>.
template <class FrontEnd>
int RunFileFrontEnd(const char* tag, const uint8_t* data, size_t size)
{
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    static const std::string path = std::string("/tmp/lindqual_") + tag + "_fuzz_" +
                                    std::to_string(getpid()) + "." + tag;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        FrontEnd frontEnd;
        ReadingSink sink;
        LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
        frontEnd.ParseFile(file, &sink);
        int count = 0;
        frontEnd.GetIndexCount(-1, &count);
        std::vector<LQIndexEntry> list(static_cast<size_t>(count > 0 && count < 4096 ? count : 0) + 1);
        int listed = 0;
        frontEnd.GetIndexList(-1, list.data(), nullptr, static_cast<int>(list.size()), &listed);
        for (size_t i = 0; i < sink.entries.size() && i < 64; ++i) {
            FrameRecord frame{};
            if (frontEnd.GetFrameByIndex(&sink.entries[i], &frame, nullptr) == 0)
                Touch(frame.frame, frame.frameLength);
        }
    }
    std::remove(path.c_str());
    return 0;
}

}  // namespace file_road_fuzz
