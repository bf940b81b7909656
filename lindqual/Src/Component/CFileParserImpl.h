// The file parser component "FileParser" over a file engine.
#pragma once

#include <mutex>
#include <string>

#include "Component/TLocalFactory.h"
#include "FileAnalzyer/CFileAnalyzer.h"
#include "ILindqual.h"

namespace Tavemo {
namespace Lindqual {

// The two static callbacks have no object of their own; the user pointer is the one argument by
// which they can reach this instance.
class CFileParserImpl : public IFileParser {
public:
    using CFactory = Component::TLocalFactory<IFileParser, CFileParserImpl, &fileParserInterfaceName,
                                              Baskel::flex_string, Baskel::flex_string>;

    // The target name chooses nothing for a parser.
    CFileParserImpl(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType);
    // Members die in reverse order, so the lock and the statistics are gone before m_engine. An
    // indexing thread must therefore have ended before this destructor's body returns.
    ~CFileParserImpl() override;

    // The object frees itself, so it has to come from plain new and must not be touched
    // afterwards.
    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool open(const char* path) override;
    bool close() override;
    bool start(LQFileFrameProc proc) override;
    bool getProgress(int32_t* percent) override;
    bool getFrame(Component::PropertyMap& index, Memory::TSharedPtr<ILindqualData>& data) override;
    bool getFileInfo(Component::PropertyMap& properties) override;
    bool setParamData(const char* name, const void* data, int32_t length) override;
    bool getStreamType(int32_t* value) override;

private:
    static int OnFrame(void* engine, LQFrameInfo* info, LQIndexEntry* entry, int progress, void* user);
    static int OnEnd(void* engine, LQFileStatistics* statistics, void* user);
    // Returns a copy, so a caller's figures stay put while indexing goes on.
    LQFileStatistics Statistics();

    CFileAnalyzer m_engine;
    std::string m_path;
    LQFileFrameProc m_proc;
    std::mutex m_statisticsLock;  // written on the indexing thread
    LQFileStatistics m_statistics{};
    int32_t m_streamType;
};

}  // namespace Lindqual
}  // namespace Tavemo
