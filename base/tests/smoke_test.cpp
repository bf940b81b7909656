#include "Baskel3/Error.h"
#include "Baskel3/Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Skeleton, ThreadErrorStartsAtZero)
{
    // A new thread's error starts at zero, whatever this thread's last call left.
    int fresh = -1;
    std::thread([&fresh] { fresh = Tavemo::Baskel::getThreadError(); }).join();
    EXPECT_EQ(fresh, 0);
    Tavemo::Baskel::setThreadError(7);
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 7);
}

TEST(Skeleton, FfprobeIsAvailable)
{
    ASSERT_TRUE(remuxel_test::haveProgram("ffprobe"));
}
