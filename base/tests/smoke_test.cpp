#include "Baskel3/Error.h"
#include "Baskel3/Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Skeleton, ThreadErrorStartsAtZero)
{
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0);
    Tavemo::Baskel::setThreadError(7);
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 7);
}

TEST(Skeleton, FfprobeIsAvailable)
{
    ASSERT_TRUE(remuxel_test::haveProgram("ffprobe"));
}
