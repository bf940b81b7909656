/*
 * Checks per-thread error codes and the process-wide table that maps codes to texts. The table
 * tests register through registerErrorText or registerErrorString and read back through both
 * lookup forms, so either way in must serve either way out. Registered texts outlive a test, which
 * is why the concurrent test uses codes of its own. That test runs one writer per code against
 * three readers and counts texts that were never registered.
 */
#include "Baskel3/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

TEST(ThreadError, EachThreadKeepsItsOwnCode)
{
    setThreadError(0x10030001);
    // Neither result can be -1 after a correct read, so a thread that failed to store its reading
    // would show.
    int seenByNewThread = -1;
    int keptByNewThread = -1;
    std::thread other([&] {
        seenByNewThread = getThreadError();
        setThreadError(42);
        keptByNewThread = getThreadError();
    });
    other.join();
    EXPECT_EQ(seenByNewThread, 0);
    EXPECT_EQ(keptByNewThread, 42);
    EXPECT_EQ(getThreadError(), 0x10030001);
    setThreadError(0);
}

TEST(ErrorText, RegisterReplaceLookup)
{
    const std::string longText(200, 'e');
    enum Op { Text, String };
    struct Step {
        const char* name;
        Op op;
        int code;
        const char* text;     // registered; null for a null text
        std::string expected; // what both lookups give afterwards
    };
    // The steps share one table and run in order: code 1 goes from "Invalid parameter" to "Bad
    // parameter" and then to an empty text.
    const std::vector<Step> steps = {
        {"first text", Text, 1, "Invalid parameter", "Invalid parameter"},
        {"replaced", Text, 1, "Bad parameter", "Bad parameter"},
        {"null text is empty", Text, 4, nullptr, ""},
        {"null replaces a text", Text, 1, nullptr, ""},
        {"library string", String, 0x10030001, "Component not found", "Component not found"},
        {"long library string", String, 0x10030002, longText.c_str(), longText},
        {"negative code", Text, -7, "negative", "negative"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.op == Text)
            registerErrorText(s.code, s.text);
        else
            registerErrorString(s.code, flex_string(s.text));
        EXPECT_EQ(lookupErrorText(s.code), s.expected);
        EXPECT_EQ(lookupErrorString(s.code), flex_string(s.expected.c_str(), s.expected.size()));
    }
    // Codes never registered read as empty texts; other codes keep theirs.
    EXPECT_EQ(lookupErrorText(0x7fff0000), "");
    EXPECT_TRUE(lookupErrorString(0x7fff0001).empty());
    EXPECT_EQ(lookupErrorText(-7), "negative");
    // Compares addresses, since two managers would each hold a table of their own.
    EXPECT_EQ(&CErrorMessageManager::instance(), &CErrorMessageManager::instance());
}

// Texts looked up while other threads keep replacing them: every lookup is one
// of the texts registered for that code, and a text in hand stays intact after
// it has been replaced.
TEST(ErrorText, ConcurrentRegistrationAndLookup)
{
    const int kCodes = 4;
    const int kRounds = 2000;
    // Only the parity of the version counts, so each code has exactly two valid texts.
    auto textFor = [](int code, int version) {
        // Long enough to live on the heap, so that a freed text would be noticed.
        return "code " + std::to_string(code) + " version " + std::to_string(version % 2) + std::string(48, '.');
    };
    const int base = 0x20000000;
    // Version 0 is in place before a reader starts; otherwise an empty text would be counted as
    // bad.
    for (int c = 0; c < kCodes; ++c)
        registerErrorText(base + c, textFor(c, 0).c_str());

    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int c = 0; c < kCodes; ++c) {
        // c is copied because the loop changes it while the thread runs.
        writers.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                if (round % 2)
                    registerErrorString(base + c, flex_string(textFor(c, round).c_str()));
                else
                    registerErrorText(base + c, textFor(c, round).c_str());
            }
        });
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (int c = 0; c < kCodes; ++c) {
                    const std::string text = lookupErrorText(base + c);
                    const flex_string held = lookupErrorString(base + c);
                    // Gives a writer the chance to replace the text while held still refers to the
                    // earlier one.
                    std::this_thread::yield();
                    const std::string heldText(held.data(), held.size());
                    for (const std::string* t : {&text, &heldText}) {
                        if (*t != textFor(c, 0) && *t != textFor(c, 1))
                            bad.fetch_add(1);
                    }
                }
            }
        });
    }
    // Writers finish before stop is set, so readers keep looking up during the replacements.
    for (std::thread& w : writers)
        w.join();
    stop.store(true);
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    // The last round is 1999, which is odd, so version 1 must remain.
    for (int c = 0; c < kCodes; ++c)
        EXPECT_EQ(lookupErrorText(base + c), textFor(c, kRounds - 1));
}

}  // namespace
