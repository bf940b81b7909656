// Modules load from the program's own folder only, by a plain ".so" name.
#include <gtest/gtest.h>

#include <string>

#include "Baskel3/ModuleLoader.h"

namespace {

using namespace Tavemo::Baskel;

TEST(ModuleLoader, OnlyPlainModuleNamesBesideTheProgram)
{
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder[0]);
    const struct {
        const char* name;
        const char* fileName;
    } refused[] = {
        {"null", nullptr},
        {"empty", ""},
        {"a folder part", "../lib/libc.so.6"},
        {"an absolute path", "/lib/x86_64-linux-gnu/libc.so.6"},
        {"not a module name", "libNoSuchModule.dll"},
        {"missing module", "libNoSuchModule.so"},
        {"a path of 1024 characters or more", nullptr},
    };
    const std::string longName = std::string(1100, 'a') + ".so";
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const char* name = std::string(c.name) == "a path of 1024 characters or more" ? longName.c_str() : c.fileName;
        EXPECT_EQ(nullptr, loadProgramModule(name));
    }
    EXPECT_EQ(nullptr, moduleSymbol(nullptr, "x"));
    EXPECT_FALSE(freeModule(nullptr));
}

}  // namespace
