/*
 * Checks how a CLibraryVersion is built from text, how it prints itself and how the application
 * date is kept. A table of name, revision and date strings goes through the constructor, malformed
 * ones included, and each stored field is compared. The print test points the shared log settings
 * at a capturing function and has to put them back at the end. The date test expects that nothing
 * has set the application date before it.
 */
#include "Baskel3/CLibraryVersion.h"
#include "Baskel3/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

TEST(CLibraryVersion, ParsesRevisionAndDate)
{
    const std::string longName(40, 'n');
    const std::string name31(31, 'n');
    struct Case {
        const char* name;
        const char* libraryName;
        const char* revision;
        const char* date;
        std::string storedName;
        int build;
        int year;
        int month;
        int day;
    };
    // Digits are read up to the first other character, so "12abc" gives 12. A sign counts only
    // inside the $Rev: form: "$Rev: -7 $" gives -7, but a bare "-5" gives 0. Too large a number
    // stops at 2147483647. An unknown month becomes 13, and missing date numbers become 0.
    const std::vector<Case> cases = {
        {"plain revision", "Veltrane", "43924", "Mar 17 2020", "Veltrane", 43924, 2020, 3, 17},
        {"keyword revision", "Lindqual", "$Rev: 123 $", "Mar 11 2020", "Lindqual", 123, 2020, 3, 11},
        {"keyword without blank", "L", "$Rev:1234$", "Jan  1 2019", "L", 1234, 2019, 1, 1},
        {"keyword with sign", "L", "$Rev: -7 $", "Dec 31 1999", "L", -7, 1999, 12, 31},
        {"digits then letters", "L", "12abc", "Feb 29 2024", "L", 12, 2024, 2, 29},
        {"letters only", "L", "Revision", "Jun  5 2021", "L", 0, 2021, 6, 5},
        {"empty revision", "L", "", "Jul  4 2021", "L", 0, 2021, 7, 4},
        {"null revision", "L", nullptr, "Aug 15 2022", "L", 0, 2022, 8, 15},
        {"sign first", "L", "-5", "Sep  9 2009", "L", 0, 2009, 9, 9},
        {"revision too large", "L", "99999999999", "Oct 10 2010", "L", 2147483647, 2010, 10, 10},
        {"lower-case month", "L", "1", "mar 11 2020", "L", 1, 2020, 13, 11},
        {"no such month", "L", "1", "Xyz 5 2001", "L", 1, 2001, 13, 5},
        {"month without numbers", "L", "1", "Nov", "L", 1, 0, 11, 0},
        {"day without year", "L", "1", "Apr 30", "L", 1, 0, 4, 30},
        {"date too short", "L", "1", "Ma", "L", 1, 0, 13, 0},
        {"null date", "L", "1", nullptr, "L", 1, 0, 13, 0},
        {"May", "L", "1", "May 20 2020", "L", 1, 2020, 5, 20},
        {"name of 40 characters", longName.c_str(), "1", "Mar 17 2020", name31, 1, 2020, 3, 17},
        {"name of 31 characters", name31.c_str(), "1", "Mar 17 2020", name31, 1, 2020, 3, 17},
        {"null name", nullptr, "1", "Mar 17 2020", "", 1, 2020, 3, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLibraryVersion v(c.libraryName, 1, 3, 31, c.revision, c.date);
        EXPECT_EQ(std::string(v.m_name), c.storedName);
        EXPECT_EQ(v.m_major, 1);
        EXPECT_EQ(v.m_minor, 3);
        EXPECT_EQ(v.m_revision, 31);
        EXPECT_EQ(v.m_build, c.build);
        EXPECT_EQ(v.m_buildDate.year, c.year);
        EXPECT_EQ(v.m_buildDate.month, c.month);
        EXPECT_EQ(v.m_buildDate.day, c.day);
        for (int32_t field : v.m_buildDate.reserved)
            EXPECT_EQ(field, 0);
    }
}

std::vector<std::string>& printed()
{
    // The log takes a plain function with no state of its own, so capture and the test share the
    // lines through this static.
    static std::vector<std::string> lines;
    return lines;
}

void capture(const char* line)
{
    printed().push_back(line);
}

TEST(CLibraryVersion, PrintsAtInfoLevel)
{
    setPrintFunction(PrintProc(&capture));
    PrintOption bare{};
    // With every prefix switched off, the captured line is the message alone and can be compared
    // whole.
    bare.noTime = bare.noModule = bare.noLevel = bare.noThreadId = bare.noVersion = bare.noFunction = true;
    setPrintOptions(bare);
    const CLibraryVersion v("Veltrane", 1, 3, 31, "43924", "Mar 17 2020");

    EXPECT_EQ(v.print(), 0);   // info lines are filtered at the default level
    EXPECT_TRUE(printed().empty());

    setPrintLevel(LOG_INFO);
    // The month is padded with a blank to two places, so March prints as " 3".
    const std::string expected = "[*] Veltrane 1.3.31.43924 Built in 2020/ 3/17 [*]\n";
    EXPECT_EQ(v.print(), static_cast<int>(expected.size()));
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0], expected);

    setPrintLevel(LOG_WARN);
    setPrintOptions(PrintOption{});
    setPrintFunction(PrintProc());
}

TEST(CLibraryVersion, ApplicationDate)
{
    VersionDate initial = getAppDate();
    EXPECT_EQ(initial.year, 2000);
    EXPECT_EQ(initial.month, 1);
    EXPECT_EQ(initial.day, 1);

    setAppDate("Jul  4 2021");
    VersionDate set = getAppDate();
    EXPECT_EQ(set.year, 2021);
    EXPECT_EQ(set.month, 7);
    EXPECT_EQ(set.day, 4);

    // Text that cannot be parsed replaces the old date instead of keeping it: 2021/7/4 becomes
    // 0/13/0.
    setAppDate("bad");
    set = getAppDate();
    EXPECT_EQ(set.year, 0);
    EXPECT_EQ(set.month, 13);
    EXPECT_EQ(set.day, 0);
}

}  // namespace
