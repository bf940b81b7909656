/*
 * Checks that TSharedPtr disposes of its object once, when the last owner lets go. Base's
 * constructor and destructor move two global counters that the fixture zeroes before each test,
 * and ArrayDeleter counts its own calls through a pointer. The tests then copy, convert, move and
 * reset pointers, on one thread and on several, and compare those counters with use_count().
 */
#include "Baskel3/TSharedPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Tavemo::Memory::TSharedPtr;

namespace {

std::atomic<int> g_alive{0};
std::atomic<int> g_destroyed{0};

struct Base {
    Base() { ++g_alive; }
    virtual ~Base()
    {
        --g_alive;
        ++g_destroyed;
    }
    int value = 7;
};

struct Derived : Base {
    std::vector<int> payload = std::vector<int>(100, 1);  // freed only by the virtual destructor
};

struct ArrayDeleter {
    // Points at a counter outside the deleter, so the count can still be read once the deleter is
    // gone.
    int* calls;
    void operator()(unsigned char* p) const
    {
        ++*calls;
        delete[] p;
    }
};

class SharedPtrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_alive = 0;
        g_destroyed = 0;
    }
};

}  // namespace

TEST_F(SharedPtrTest, LastOfThreeCopiesDisposesOnce)
{
    {
        TSharedPtr<Base> a(new Derived);
        TSharedPtr<Base> b(a);
        TSharedPtr<Base> c;
        c = b;
        EXPECT_EQ(a.use_count(), 3);
        EXPECT_EQ(c->value, 7);
        EXPECT_TRUE(a == c);
        a.reset();
        EXPECT_FALSE(a);
        EXPECT_EQ(a.use_count(), 0);
        // Drops the count from 2 to 1: a is already empty, so c is left as the only owner.
        b = TSharedPtr<Base>();
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_TRUE(c.unique());
        c = c;  // self-assignment keeps the object
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_alive, 0);
}

TEST_F(SharedPtrTest, DeleterFormAndConversions)
{
    int calls = 0;
    {
        TSharedPtr<unsigned char> bytes(new unsigned char[64], ArrayDeleter{&calls});
        TSharedPtr<unsigned char> copy = bytes;
        ASSERT_NE(bytes.get_deleter<ArrayDeleter>(), nullptr);
        EXPECT_EQ(bytes.get_deleter<ArrayDeleter>()->calls, &calls);
        EXPECT_EQ(bytes.get_deleter<int>(), nullptr);
        // The temporary Base dies at the end of this statement and adds the first of the two
        // destructions counted below.
        EXPECT_EQ(TSharedPtr<Base>(new Base).get_deleter<ArrayDeleter>(), nullptr);
    }
    EXPECT_EQ(calls, 1);

    TSharedPtr<Derived> d(new Derived);
    TSharedPtr<Base> b(d);
    EXPECT_EQ(b.use_count(), 2);
    TSharedPtr<Base> moved(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(moved.use_count(), 2);
    // b was emptied by the move, so moved now owns the Derived alone and the next reset destroys
    // it.
    d.reset();
    moved.reset(new Base);
    EXPECT_EQ(g_destroyed, 2);  // the Derived and the Base made by the deleter test
    moved.reset();
    EXPECT_EQ(g_alive, 0);
}

// Copies made and released on several threads at once.
TEST_F(SharedPtrTest, ConcurrentCopies)
{
    TSharedPtr<Base> shared(new Derived);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                TSharedPtr<Base> a(shared);
                TSharedPtr<Base> b;
                b = a;
            }
        });
    // Each closure holds its own copy of shared, so the count can be back at 1 only after the
    // threads have ended.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(g_destroyed, 0);
    shared.reset();
    EXPECT_EQ(g_destroyed, 1);
}
