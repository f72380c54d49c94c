/*
 * Pins down the exact texts made for ages, dates, byte counts and names, with the limits where one
 * form gives way to the next. Ages are measured against a fixed clock, so the results do not
 * depend on the time of the run. Locales are passed in where a test needs one other than the
 * default.
 */
#include "ui/kit/ByteCountFormatter.h"
#include "ui/kit/ElapsedTimeFormatter.h"
#include "ui/kit/MediumDateFormatter.h"
#include "ui/kit/PersonNameFormatter.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

namespace {

// A negative number of seconds gives a time ahead of the clock.
Timestamp secondsBefore(const Clock& clock, double seconds) {
    return Timestamp(clock.now()) - std::chrono::duration<double>(seconds);
}

} // namespace

TEST(ElapsedTimeFormatter, Table) {
    // The clock stands at 2024-01-05 12:00 UTC; the locale is en_US.
    const FixedClock clock(FakeUIEnvironment::referenceTime());
    const ElapsedTimeFormatter plain(clock);
    const ElapsedTimeFormatter commits(clock, "on ");
    // Counts are rounded down, so 119 seconds are 1 minute. From 2592000 seconds, 30 days, the
    // date replaces the count, and the prefix appears with the date alone; one second less still
    // gives 29 days. A future time reads "just now" however far ahead it is.
    struct Case {
        double age;
        const char* plain;
        const char* commits;
    } cases[] = {
        {-10, "just now", "just now"},
        {-40 * 86400.0, "just now", "just now"},
        {0, "just now", "just now"},
        {59.9, "just now", "just now"},
        {60, "1 minute ago", "1 minute ago"},
        {119, "1 minute ago", "1 minute ago"},
        {3599, "59 minutes ago", "59 minutes ago"},
        {3600, "1 hour ago", "1 hour ago"},
        {2 * 3600 - 1, "1 hour ago", "1 hour ago"},
        {86400, "1 day ago", "1 day ago"},
        {2591999, "29 days ago", "29 days ago"},
        {2592000, "Dec 6, 2023", "on Dec 6, 2023"},
        {400 * 86400.0, "Dec 1, 2022", "on Dec 1, 2022"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain.string(secondsBefore(clock, c.age)), c.plain) << c.age;
        EXPECT_EQ(commits.string(secondsBefore(clock, c.age)), c.commits) << c.age;
    }
    EXPECT_EQ(plain.string(std::nullopt), "");
    // Without a date the prefix is left out as well.
    EXPECT_EQ(commits.string(std::nullopt), "");
}

TEST(ElapsedTimeFormatter, TheCLocaleCountsInEnglish) {
    // LANG=C or unset: ICU's root locale knows no singular and says "1 minutes".
    FixedClock clock;
    // The locale is passed explicitly, so the result does not depend on the language settings of
    // the machine.
    const ElapsedTimeFormatter formatter(clock, {}, QLocale::c());
    EXPECT_EQ(formatter.string(secondsBefore(clock, 60)), "1 minute ago");
    EXPECT_EQ(formatter.string(secondsBefore(clock, 86400)), "1 day ago");
    EXPECT_EQ(formatter.string(secondsBefore(clock, 3 * 3600)), "3 hours ago");
}

TEST(ElapsedTimeFormatter, FollowsTheClock) {
    FixedClock clock(FakeUIEnvironment::referenceTime());
    const ElapsedTimeFormatter formatter(clock);
    const Timestamp date = clock.now();
    EXPECT_EQ(formatter.string(date), "just now");
    // The formatter was made before this change, so it must read the clock on each call and not
    // keep the time it started with.
    clock.time += std::chrono::hours(5);
    EXPECT_EQ(formatter.string(date), "5 hours ago");
}

TEST(ElapsedTimeFormatter, UsesTheLocale) {
    const FixedClock clock(FakeUIEnvironment::referenceTime());
    const ElapsedTimeFormatter german(clock, "", QLocale(QLocale::German, QLocale::Germany));
    // The locale supplies the number and unit, while "ago" stays English.
    EXPECT_EQ(german.string(secondsBefore(clock, 2 * 86400.0)), "2 Tage ago");
    EXPECT_EQ(german.string(secondsBefore(clock, 40 * 86400.0)), "26.11.2023");
}

TEST(MediumDateFormatter, EnglishMediumDate) {
    EXPECT_EQ(mediumDate(Timestamp(std::chrono::seconds(1704456000))), "Jan 5, 2024");
    // Second 0 is midnight in UTC. A time zone behind UTC would give Dec 31, 1969, so the expected
    // text also fixes the zone.
    EXPECT_EQ(mediumDate(Timestamp(std::chrono::seconds(0))), "Jan 1, 1970");
}

TEST(ByteCountFormatter, FileStyleTable) {
    // Units go by 1000. KB has no decimals, MB up to one and GB up to two, without zeros at the
    // end. Rounding comes before the choice of unit: 999499 is 999 KB, but 999500 would round to
    // 1000 KB and so becomes 1 MB. In the same way 999950000 would be 1000 MB and becomes 1 GB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {2, "2 bytes"},          {999, "999 bytes"},
        {1000, "1 KB"},          {1536, "2 KB"},         {999499, "999 KB"},      {999500, "1 MB"},
        {1000000, "1 MB"},       {1500000, "1.5 MB"},    {1234567, "1.2 MB"},     {999950000, "1 GB"},
        {1230000000, "1.23 GB"}, {2100000000, "2.1 GB"}, {5000000000000, "5 TB"}, {-2, "-2 bytes"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(fileByteCount(bytes), expected) << bytes;
}

TEST(ByteCountFormatter, UsesTheLocaleDecimalSeparator) {
    EXPECT_EQ(fileByteCount(1500000, QLocale(QLocale::German, QLocale::Germany)), "1,5 MB");
}

TEST(PersonNameFormatter, Table) {
    // An absent part and a blank one are different inputs, and both must leave no stray space in
    // the result.
    auto names = [](std::optional<std::string> given, std::optional<std::string> family) {
        PersonNameComponents components;
        components.givenName = std::move(given);
        components.familyName = std::move(family);
        return components;
    };
    EXPECT_EQ(personName(names("Thomas", "Clark")), "Thomas Clark");
    EXPECT_EQ(personName(names("Thomas", std::nullopt)), "Thomas");
    EXPECT_EQ(personName(names(std::nullopt, "Clark")), "Clark");
    EXPECT_EQ(personName(names(" ", " ")), "");
    // The Japanese locale puts the family name first and sets no space between the parts.
    EXPECT_EQ(personName(names("太郎", "山田"), QLocale(QLocale::Japanese, QLocale::Japan)), "山田太郎");

    PersonNameComponents nicknameOnly;
    nicknameOnly.nickname = "Tom";
    // A nickname alone does not count as a name, so the address is used.
    EXPECT_EQ(personNameOrEmail(nicknameOnly, "tom@example.com"), "tom@example.com");
    EXPECT_EQ(personNameOrEmail(std::nullopt, "tom@example.com"), "tom@example.com");
    EXPECT_EQ(personNameOrEmail(names("Thomas", "Clark"), "tom@example.com"), "Thomas Clark");
    EXPECT_EQ(personNameOrEmail(std::nullopt, std::nullopt), "");
}
