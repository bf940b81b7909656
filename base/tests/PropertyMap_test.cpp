#include "Component/PropertyMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Tavemo::Baskel::flex_string;
using Tavemo::Component::PropertyMap;

TEST(PropertyMap, SetGetAndMissingKeys)
{
    PropertyMap props;
    EXPECT_FALSE(props.find("fileoffset"));

    struct Entry {
        std::string key;
        int64_t value;
    };
    const std::vector<Entry> entries = {
        {"fileoffset", int64_t(1) << 40},                         // beyond 32 bits
        {"offsettype", 2},
        {"timestamp", -1},
        {"blockpos_left_1", 17},
        {"blockpos_left_12", 18},                                  // shares a prefix with the one above
        {"a key longer than thirty-one characters", INT64_MIN},   // kept outside the string's inline room
        {std::string("nul\0inside", 10), 5},                       // keys are byte strings
        {"\xc3\xa9t\xc3\xa9", INT64_MAX},                          // bytes above 0x7f
    };
    for (const Entry& e : entries)
        props[flex_string(e.key.data(), e.key.size())] = e.value;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.key);
        flex_string key(e.key.data(), e.key.size());
        EXPECT_TRUE(props.find(key));
        EXPECT_EQ(props[key], e.value);
    }
    EXPECT_FALSE(props.find(flex_string("nul", 3))) << "the key with a NUL is not cut there";

    // Reading a missing key gives 0 and leaves it present; find adds nothing.
    EXPECT_FALSE(props.find("seekpos"));
    EXPECT_FALSE(props.find("seekpos"));
    EXPECT_EQ(props["seekpos"], 0);
    EXPECT_TRUE(props.find("seekpos"));

    // Values are replaced in place and the map copies by value.
    props["offsettype"] += 1;
    PropertyMap copy = props;
    copy["offsettype"] = 9;
    EXPECT_EQ(props["offsettype"], 3);
    EXPECT_EQ(copy["offsettype"], 9);
    EXPECT_EQ(copy["fileoffset"], int64_t(1) << 40);
}
