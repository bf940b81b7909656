/*
 * Checks flex_string against std::string, with most lengths kept near the point where text moves
 * between the object and the heap. The helpers build sample text and compare content, terminator
 * and capacity, and the table tests and the random test both end in that comparison. Where a
 * source lies inside the string being changed, the std::string side works from a separate copy, so
 * its result doesn't depend on overlap. The remaining tests cover ordering, searching,
 * concatenation and the assertion on a bad position.
 */
#include "Baskel3/flex_string.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using Tavemo::Baskel::flex_string;

namespace {

// Goes by size() and not by the terminator, so text with embedded NULs is compared in full.
std::string str(const flex_string& s)
{
    return std::string(s.data(), s.size());
}

// Same text, terminated, capacity consistent with the small/heap rule.
void expectSame(const flex_string& f, const std::string& s)
{
    // A failed ASSERT here leaves only this helper; a caller that must stop as well has to wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(f.size(), s.size());
    ASSERT_EQ(str(f), s);
    ASSERT_EQ(f.c_str()[f.size()], '\0');
    ASSERT_GE(f.capacity(), f.size());
    // Amounts to a lower bound: even an empty string must report maxSmallString, and anything
    // larger means a heap block.
    ASSERT_TRUE(f.capacity() == flex_string::maxSmallString || f.capacity() > flex_string::maxSmallString);
}

// Runs through 26 characters and starts over, so text(28) ends in "zab". A shorter result is a
// prefix of a longer one with the same first character, which lets the tests expect text(10) after
// cutting text(50) down.
std::string text(size_t n, char first = 'a')
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(first + i % 26));
    return s;
}

}  // namespace

// Boundary of the inline storage: 31 characters stay inside, the 32nd moves the
// text to a heap block of exactly that size, and cutting back returns it.
TEST(FlexString, SmallLargeBoundary)
{
    flex_string s(text(31).c_str());
    EXPECT_EQ(s.capacity(), 31u);
    s.push_back('x');
    EXPECT_EQ(s.capacity(), 32u);
    expectSame(s, text(31) + "x");
    s.resize(31);
    EXPECT_EQ(s.capacity(), 31u);
    expectSame(s, text(31));

    flex_string e;
    EXPECT_EQ(e.capacity(), 31u);
    EXPECT_STREQ(e.c_str(), "");
    e.reserve(31);
    EXPECT_EQ(e.capacity(), 31u);
    // Asking for one character more than fits inside moves even an empty text to the heap. Unlike
    // resize and erase, the smaller reserve that follows doesn't bring it back.
    e.reserve(32);
    EXPECT_EQ(e.capacity(), 32u);
    EXPECT_STREQ(e.c_str(), "");
    e.reserve(10);  // never shrinks
    EXPECT_EQ(e.capacity(), 32u);

    // A long text erased below 32 characters goes back inside the object.
    flex_string l(text(50).c_str());
    l.erase(10);
    EXPECT_EQ(l.capacity(), 31u);
    expectSame(l, text(10));

    flex_string copy(flex_string(text(40).c_str()));
    EXPECT_EQ(copy.capacity(), 40u);
}

// Sources inside the string itself, including those that need the storage to
// grow (formerly a fault for appends).
TEST(FlexString, AliasedSources)
{
    struct Case {
        const char* name;
        size_t length;
        // Passes pointers or references into the string under test, so the operation may overwrite
        // or free its own source unless it allows for that.
        std::function<void(flex_string&)> onFlex;
        // Takes a copy of the source range first, which gives the result the aliased call has to
        // match.
        std::function<void(std::string&)> onStd;
    };
    // The lengths decide which storage change happens during the overlap. Replacing 2 of 30
    // characters by 20 gives 48 and moves inline text to the heap; replacing 40 of 60 by 5 gives
    // 25 and moves heap text back inside while the source still lies in the old block.
    const std::vector<Case> cases = {
        {"small self-append", 5, [](flex_string& s) { s.append(s); }, [](std::string& s) { s.append(std::string(s)); }},
        {"self-append across boundary", 20, [](flex_string& s) { s.append(s); },
         [](std::string& s) { s.append(std::string(s)); }},
        {"heap self-append needing growth", 40, [](flex_string& s) { s.append(s); },
         [](std::string& s) { s.append(std::string(s)); }},
        {"heap self range append", 40, [](flex_string& s) { s.append(s.data() + 3, 30); },
         [](std::string& s) { s.append(s.substr(3, 30)); }},
        {"+= self", 31, [](flex_string& s) { s += s; }, [](std::string& s) { s += std::string(s); }},
        {"insert own tail at front", 40, [](flex_string& s) { s.insert(0, s.c_str() + 7); },
         [](std::string& s) { s.insert(0, s.substr(7)); }},
        {"insert own text in middle", 25, [](flex_string& s) { s.insert(10, s.c_str() + 2); },
         [](std::string& s) { s.insert(10, s.substr(2)); }},
        {"replace by longer own range", 30, [](flex_string& s) { s.replace(5, 2, s.data() + 1, 20); },
         [](std::string& s) { s.replace(5, 2, s.substr(1, 20)); }},
        {"replace by shorter own range", 60, [](flex_string& s) { s.replace(0, 40, s.data() + 50, 5); },
         [](std::string& s) { s.replace(0, 40, s.substr(50, 5)); }},
        {"assign own tail", 45, [](flex_string& s) { s.assign(s.data() + 4, 41); },
         [](std::string& s) { s = s.substr(4, 41); }},
        {"assign own head", 45, [](flex_string& s) { s.assign(s.data(), 3); }, [](std::string& s) { s = s.substr(0, 3); }},
        {"self-assignment", 45, [](flex_string& s) { s = *&s; }, [](std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = text(c.length);
        flex_string s(expected.data(), expected.size());
        c.onFlex(s);
        c.onStd(expected);
        expectSame(s, expected);
    }
}

// Random operations mirrored on std::string, with sizes kept around the
// inline/heap boundary and many sources taken from the string itself.
TEST(FlexString, RandomOperationsMatchStdString)
{
    remuxel_test::Rng rng(20240611);
    for (int round = 0; round < 40; ++round) {
        flex_string f;
        std::string s;
        for (int step = 0; step < 600; ++step) {
            // Outside text of 0..40 characters with all byte values.
            std::string outside;
            for (uint64_t i = 0, n = rng.below(41); i < n; ++i)
                outside.push_back(static_cast<char>(rng.below(256)));
            // pos and k stay within 0 to size, since a position past the end is an error for both
            // classes. n can be one more than the size, so erase, replace and substr also have to
            // cut a count that runs past the end.
            const size_t pos = rng.below(s.size() + 1);
            const size_t k = rng.below(s.size() + 1);
            const size_t n = rng.below(s.size() + 2);
            const uint64_t op = rng.below(16);
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) + " op " +
                         std::to_string(op));
            switch (op) {
            case 0:
                f.append(outside.data(), outside.size());
                s.append(outside);
                break;
            case 1:
                f.append(f);
                s.append(std::string(s));
                break;
            case 2: {
                // Limits the range to what follows k, because a pointer with a length carries no
                // end that append could check.
                const size_t len = std::min(n, s.size() - k);
                f.append(f.data() + k, len);
                s.append(s.substr(k, len));
                break;
            }
            case 3:
                f.insert(pos, f.c_str() + k);  // stops at the first NUL of the tail
                s.insert(pos, std::string(s.c_str() + k));
                break;
            case 4:
                f.insert(pos, outside.data(), outside.size());
                s.insert(pos, outside);
                break;
            case 5:
                f.erase(pos, n);
                s.erase(pos, n);
                break;
            case 6:
                f.replace(pos, n, outside.data(), outside.size());
                s.replace(pos, n, outside);
                break;
            case 7: {
                const size_t len = std::min(n, s.size() - k);
                // Up to 39 characters to replace, often more than remain after pos, so the removed
                // part is cut at the end while the source overlaps it.
                const size_t n1 = rng.below(40);
                f.replace(pos, n1, f.data() + k, len);
                s.replace(pos, n1, s.substr(k, len));
                break;
            }
            case 8: {
                // Lengths from 0 to 69 make resize grow and shrink across the inline limit in both
                // directions.
                const size_t len = rng.below(70);
                const char fill = static_cast<char>('A' + rng.below(26));
                f.resize(len, fill);
                s.resize(len, fill);
                break;
            }
            case 9: {
                const size_t len = std::min(n, s.size() - k);
                f.assign(f.data() + k, len);
                s = s.substr(k, len);
                break;
            }
            case 10: {
                // The other string has at most 40 characters, so the swap meets inline with
                // inline, heap with heap and mixed pairs. Its half is compared here, as the check
                // after the switch sees only f.
                flex_string other(outside.data(), outside.size());
                f.swap(other);
                std::string sother = outside;
                s.swap(sother);
                expectSame(other, sother);
                break;
            }
            // Sends the text through a copy, a move and an assignment back to f. The text must
            // come out unchanged, so s has no matching step.
            case 11: {
                flex_string copy(f);
                flex_string moved(std::move(copy));
                f = moved;
                break;
            }
            case 12:
                // May change the capacity but not the text, so s is left as it is.
                f.reserve(rng.below(80));
                break;
            case 13:
                f.push_back(static_cast<char>(rng.below(256)));
                // Reads the character back from f, since a second draw from rng would give a
                // different one.
                s.push_back(f[f.size() - 1]);
                break;
            case 14: {
                const size_t count = rng.below(40);
                f.insert(pos, count, 'z');
                s.insert(pos, count, 'z');
                break;
            }
            default: {
                // Takes 0 to 4 characters from the text itself, so many searches have a match. One
                // that starts after k may still find nothing, and both classes must then return
                // the same value.
                const std::string needle = s.substr(k, std::min<size_t>(n % 5, s.size() - k));
                EXPECT_EQ(f.find(needle.data(), pos, needle.size()), s.find(needle, pos));
                EXPECT_EQ(str(f.substr(k, n)), s.substr(k, n));
                break;
            }
            }
            // Ends the test at the first difference. Later steps draw positions from s.size(),
            // which would no longer be valid for f once the two had drifted apart.
            ASSERT_NO_FATAL_FAILURE(expectSame(f, s));
            // Self-append can double the text at any step, so this cut keeps it from growing
            // without limit. It takes 60 characters per step: a text of 240 needs two cuts to get
            // back to 120, and at least 61 remain after each.
            if (s.size() > 120) {
                f.erase(0, 60);
                s.erase(0, 60);
            }
        }
    }
}

// The order of every map keyed by flex_string: bytes as unsigned characters,
// then the shorter text first; embedded NULs count as characters.
TEST(FlexString, ByteOrder)
{
    struct Case {
        std::string a;
        std::string b;
        // Expected sign of a compared with b: -1, 0 or 1.
        int sign;
    };
    // Literals with an embedded NUL are given an explicit length, as the plain const char*
    // constructor would stop at the NUL. The "\x80" row fails if bytes are compared as signed
    // characters, where 0x80 is negative and sorts before "a".
    const std::vector<Case> cases = {
        {"", "", 0},
        {"", "a", -1},
        {"ab", "abc", -1},
        {"abd", "abc", 1},
        {"\x80", "a", 1},
        {"a\x01", "a\xff", -1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {std::string("a\0", 2), "a", 1},
        {text(40), text(40), 0},
        {text(40), text(41), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const flex_string a(c.a.data(), c.a.size());
        const flex_string b(c.b.data(), c.b.size());
        const int r = a.compare(b);
        // Reduces the result to its sign, so compare may return any magnitude.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        EXPECT_EQ(a < b, c.sign < 0);
        EXPECT_EQ(a == b, c.sign == 0);
        EXPECT_EQ(a != b, c.sign != 0);
    }

    std::map<flex_string, int> keyed;
    keyed[flex_string("\xe4")] = 1;
    keyed[flex_string("z")] = 2;
    keyed[flex_string("za")] = 3;
    std::vector<int> order;
    for (const auto& item : keyed)
        order.push_back(item.second);
    // "z" is a prefix of "za" and comes first; 0xe4 is above 'z' (0x7a) as an unsigned byte and
    // comes last. A signed comparison would give 1, 2, 3.
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

TEST(FlexString, ConstructionSearchAndConcatenation)
{
    EXPECT_TRUE(flex_string(static_cast<const char*>(nullptr)).empty());
    EXPECT_EQ(str(flex_string("abc", 2)), "ab");
    EXPECT_EQ(str(flex_string(3, 'q')), "qqq");
    EXPECT_EQ(str(flex_string(40, 'q')), std::string(40, 'q'));

    const flex_string hay("needle in a haystack with a needle");
    struct Find {
        const char* needle;
        size_t pos;
        size_t expected;
    };
    // The text has 34 characters. An empty needle therefore still matches at 34, the end, but not
    // at 35. "needles" must not match at 28, where the text runs out one character short, and a
    // start of 40 gives npos instead of ending the process.
    const std::vector<Find> finds = {
        {"needle", 0, 0}, {"needle", 1, 28}, {"k w", 0, 19}, {"", 5, 5}, {"", 34, 34},
        {"", 35, flex_string::npos}, {"x", 0, flex_string::npos}, {"needles", 0, flex_string::npos},
        {"e", 40, flex_string::npos},
    };
    for (const Find& f : finds) {
        SCOPED_TRACE(std::string(f.needle) + " from " + std::to_string(f.pos));
        EXPECT_EQ(hay.find(f.needle, f.pos), f.expected);
    }
    EXPECT_EQ(hay.find('h'), 12u);

    EXPECT_EQ(str(flex_string("ab") + "cd"), "abcd");
    EXPECT_EQ(str("ab" + flex_string("cd")), "abcd");
    // Both operands fit inside their objects, but the 60 characters of the result need the heap.
    EXPECT_EQ(str(flex_string(text(30).c_str()) + flex_string(text(30).c_str())), text(30) + text(30));
    EXPECT_EQ(str(flex_string("ab") + 'c'), "abc");
}

TEST(FlexStringDeathTest, PositionPastTheEndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Position 3, the end of "abc", would still satisfy the assertion; 4 is the first that
    // doesn't. The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            flex_string s("abc");
            s.insert(4, "x");
        },
        "Internal Program Error - assertion \\(pos <= m_size\\) failed");
}
