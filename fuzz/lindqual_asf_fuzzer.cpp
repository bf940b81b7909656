// The ASF file front end over any bytes as a whole file: the header
// objects, the packet walk with its payloads, the media objects joined and
// every frame read with its headers. Every frame handed out, and every
// frame read back by index, is read whole, so that a record pointing outside
// its bytes is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Baskel3/Log.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "FileAnalzyer/ASF/ASFFile.h"

using namespace Tavemo::Lindqual;

namespace {

uint32_t g_sum = 0;

void Touch(const uint8_t* p, int n)
{
    for (int i = 0; p != nullptr && i < n; ++i)
        g_sum += p[i];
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

// The front end reads the file by its path: the input goes to a file of
// this process.
const std::string& ScratchPath()
{
    static const std::string path = "/tmp/lindqual_asf_fuzz_" + std::to_string(getpid()) + ".asf";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        CASFFile asf;
        ReadingSink sink;
        LQFileHolder file = LQFileHolder::FromPath(ScratchPath().c_str(), 0);
        asf.ParseFile(file, &sink);
        int count = 0;
        asf.GetIndexCount(-1, &count);
        std::vector<LQIndexEntry> list(static_cast<size_t>(count > 0 && count < 4096 ? count : 0) + 1);
        int listed = 0;
        asf.GetIndexList(-1, list.data(), nullptr, static_cast<int>(list.size()), &listed);
        for (size_t i = 0; i < sink.entries.size() && i < 64; ++i) {
            FrameRecord frame{};
            if (asf.GetFrameByIndex(&sink.entries[i], &frame, nullptr) == 0)
                Touch(frame.frame, frame.frameLength);
        }
    }
    std::remove(ScratchPath().c_str());
    return 0;
}
