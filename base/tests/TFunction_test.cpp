#include "Baskel3/TFunction.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

int twice(int v) { return 2 * v; }
int thrice(int v) { return 3 * v; }

struct Counter {
    int total = 0;
    int add(int v) { return total += v; }
    int sub(int v) { return total -= v; }
    int peek(int v) const { return total + v; }
    virtual int first(int v) { return v + 100; }
    virtual int second(int v) { return v + 200; }
    virtual ~Counter() {}
};

struct Derived : Counter {
    int first(int v) override { return v + 1000; }
};

typedef TFunction1<int, int> F;

}  // namespace

// Equality of the three kinds and of tagged member callbacks.
TEST(TFunction, EqualityKinds)
{
    Counter a, b;
    Derived d;
    struct Case {
        const char* name;
        F left;
        F right;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"two empty", F(), F(), true},
        {"empty and null function", F(), F(static_cast<int (*)(int)>(nullptr)), true},
        {"empty and plain", F(), F(&twice), false},
        {"same plain", F(&twice), F(&twice), true},
        {"different plain", F(&twice), F(&thrice), false},
        {"plain and member", F(&twice), F(&Counter::add, &a), false},
        {"same member, same object", F(&Counter::add, &a), F(&Counter::add, &a), true},
        {"same member, other object", F(&Counter::add, &a), F(&Counter::add, &b), false},
        {"other member, same object", F(&Counter::add, &a), F(&Counter::sub, &a), false},
        {"const member", F(&Counter::peek, &a), F(&Counter::peek, &a), true},
        {"const and non-const member", F(&Counter::peek, &a), F(&Counter::add, &a), false},
        {"different virtual members", F(&Counter::first, &a), F(&Counter::second, &a), false},
        {"base member through derived object", F(&Counter::add, &d), F(&Counter::add, static_cast<Counter*>(&d)), true},
        {"tags 20 and -1", F(&Counter::add, &a, 20), F(&Counter::add, &a, -1), true},
        {"tags 20 and 20", F(&Counter::add, &a, 20), F(&Counter::add, &a, 20), true},
        {"tags 20 and 21", F(&Counter::add, &a, 20), F(&Counter::add, &a, 21), false},
        {"tags -1 and -1", F(&Counter::add, &a, -1), F(&Counter::add, &a, -1), true},
        {"tag -1, other object", F(&Counter::add, &a, -1), F(&Counter::add, &b, -1), false},
        {"tag 20, other member", F(&Counter::add, &a, 20), F(&Counter::sub, &a, -1), false},
        {"untagged and wildcard", F(&Counter::add, &a), F(&Counter::add, &a, -1), false},
        {"untagged and tag 16", F(&Counter::add, &a), F(&Counter::add, &a, 16), false},
        {"tag 5 is an ordinary member", F(&Counter::add, &a, 5), F(&Counter::add, &a), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
        const F copy = c.left;
        EXPECT_TRUE(copy == c.left);
    }
}

TEST(TFunction, KindsAndCalls)
{
    Counter c;
    const F empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.kind(), 0);
    EXPECT_EQ(empty.typeName(), nullptr);

    const F plain(&twice);
    EXPECT_EQ(plain.kind(), 2);
    EXPECT_EQ(plain.typeName(), nullptr);
    EXPECT_EQ(plain(21), 42);

    const F member(&Counter::add, &c);
    EXPECT_EQ(member.kind(), 1);
    EXPECT_STREQ(member.typeName(), typeid(Counter*).name());
    EXPECT_EQ(member(5), 5);
    EXPECT_EQ(member(5), 10);
    EXPECT_EQ(c.total, 10);
    EXPECT_EQ(F(&Counter::peek, &c)(1), 11);

    Derived d;
    // A virtual member is dispatched on the object.
    EXPECT_EQ(F(&Counter::first, &d)(1), 1001);

    const TFunction0<int> f0(+[] { return 7; });
    EXPECT_EQ(f0(), 7);
    const TFunction2<std::string, std::string, int> f2(+[](std::string s, int n) { return s + std::to_string(n); });
    EXPECT_EQ(f2("n", 2), "n2");
    const TFunction3<int, int, int, int> f3(+[](int x, int y, int z) { return x * y * z; });
    EXPECT_EQ(f3(2, 3, 4), 24);
    const TFunction4<int, int, int, int, int> f4(+[](int w, int x, int y, int z) { return w + x + y + z; });
    EXPECT_EQ(f4(1, 2, 3, 4), 10);
    int out = 0;
    const TFunction5<void, int&, int, int, int, int> f5(
        +[](int& r, int a, int b, int e, int g) { r = a * 10000 + b * 1000 + e * 100 + g; });
    f5(out, 1, 2, 3, 4);
    EXPECT_EQ(out, 12304);
}

// A tagged member call publishes its tag in the calling thread's slot only.
TEST(TFunction, TagIsPublishedPerThread)
{
    Counter c;
    publishCallbackTag(0);
    F(&Counter::add, &c)(1);
    EXPECT_EQ(callbackTag(), 0);
    F(&Counter::add, &c, 17)(1);
    EXPECT_EQ(callbackTag(), 17);
    F(&Counter::add, &c, -1)(1);  // the wildcard is not a tag
    EXPECT_EQ(callbackTag(), 17);

    int seen = -5;
    std::thread other([&seen] { seen = callbackTag(); });
    other.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(c.total, 3);
}

TEST(TFunctionDeathTest, CallingAnEmptyCallbackEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(F()(1), "Internal Program Error - assertion \\(!empty\\(\\)\\) failed");
}
