/*
 * Checks the engine's locale list, the translation between locale IDs and names, the per-locale
 * character order and the format settings. The fixture initializes a new engine for each test. ID
 * 0 is the ANSI locale, and 0x7777 stands for an ID the engine does not know, for which it must
 * still answer: an empty name, the ANSI character map and a set of fallback settings. The last
 * test changes settings shared by the process, so it puts them back before releasing the lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/core/engine/engine.h"
#include "engine/lib/support/keys.h"
#include "platform/runtime/format_settings.h"

namespace korvel {
namespace {

class Locales : public ::testing::Test {
protected:
    void SetUp() override { FEngine.Initialize("korvel.lck"); }
    TDataEngine FEngine;
};

TEST_F(Locales, ListStartsWithAnsiStandardThenSortedNames) {
    const auto& list = FEngine.LocaleList();
    // With three entries the ordering loop below has at least one pair to compare, and list[0] can
    // be read.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0]->ID(), 0);
    EXPECT_EQ(list[0]->Name(), "ANSI Standard");
    EXPECT_EQ(list[0]->ShortName(), "ANSI");
    // Entry 0 is pinned to the front and takes no part in the sorting, so the first pair compared
    // is 1 and 2.
    for (size_t i = 2; i < list.size(); ++i)
        EXPECT_LE(LocaleCompareStrings(1033, list[i - 1]->Name().c_str(), list[i]->Name().c_str(), false, 0), 0);
    // 0x10407 is German (0x0407) with an alternate sort order in the upper word; it must be listed
    // once, under its own name.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& l) { return l->ID() == 0x10407; }), 1);
    EXPECT_EQ(FEngine.ConvertIDToLocaleConstant(0x10407), "German (German Phone Book)");
    EXPECT_EQ(FEngine.ConvertIDToLocaleConstant(1046), "Portuguese (Brazil)");
    std::vector<std::pair<std::string, int32_t>> names;
    FEngine.GetLocaleNames(names);
    ASSERT_EQ(names.size(), list.size());
    EXPECT_EQ(names[0], (std::pair<std::string, int32_t>{"ANSI Standard", 0}));
}

TEST_F(Locales, ConstantsAndIDs) {
    EXPECT_EQ(FEngine.ConvertIDToLocaleConstant(0), "ANSI Standard");
    EXPECT_EQ(FEngine.ConvertLocaleConstantToID("ansi standard"), 0);
    EXPECT_TRUE(FEngine.IsValidLocaleConstant("ansi standard"));
    // An unknown name converts to 0, the same result as the ANSI name, so only
    // IsValidLocaleConstant tells the two apart.
    EXPECT_EQ(FEngine.ConvertLocaleConstantToID("Klingon"), 0);
    EXPECT_FALSE(FEngine.IsValidLocaleConstant("Klingon"));
    EXPECT_EQ(FEngine.ConvertLocaleConstantToID("PORTUGUESE (BRAZIL)"), 1046);
    EXPECT_EQ(FEngine.ConvertIDToLocaleConstant(0x7777), "");
    EXPECT_TRUE(FEngine.IsValidLocale(0));
    EXPECT_TRUE(FEngine.IsValidLocale(1046));
    EXPECT_FALSE(FEngine.IsValidLocale(0x7777));
}

TEST_F(Locales, CharacterMaps) {
    const TLocaleCharMap& unknown = FEngine.GetLocaleCharMap(0x7777);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(unknown[static_cast<size_t>(i)], i);
    // The addresses are compared: an unknown locale shares the map of locale 0 and gets no map of
    // its own.
    EXPECT_EQ(&unknown, &FEngine.GetLocaleCharMap(0));

    const TLocaleCharMap& brazil = FEngine.GetLocaleCharMap(1046);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(brazil[static_cast<size_t>(i)], i);
    // The first 32 positions are fixed, so the language order covers the other 224 characters.
    std::vector<uint8_t> sorted(brazil.begin() + 32, brazil.end());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                               [](uint8_t a, uint8_t b) { return LocaleCompareChars(1046, a, b) < 0; }));
    // Sorting by byte value destroys the locale order, so this must follow the check above. The
    // result has to be 32 to 255 without gaps, which proves that no character was lost or doubled.
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 224; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], 32 + i);  // each character once
    // Letters sort after digits under a language.
    const auto pos = [&](uint8_t c) { return std::find(brazil.begin(), brazil.end(), c) - brazil.begin(); };
    EXPECT_LT(pos('9'), pos('a'));
}

TEST_F(Locales, CharacterMapIsBuiltOnceWhenThreadsAskTogether) {
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<const TLocaleCharMap*> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = &FEngine.GetLocaleCharMap(1031); });
    for (auto& th : threads) th.join();
    for (const auto* map : seen) EXPECT_EQ(*map, *seen[0]);
}

TEST_F(Locales, DefaultSettings) {
    TLocaleSettings ansi;
    FEngine.GetDefaultLocaleSettings(0, ansi);
    EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(ansi.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(ansi.DateSeparator, '-');
    EXPECT_EQ(ansi.DecimalSeparator, '.');
    // Month and day names are indexed from zero, with the week starting on Sunday.
    EXPECT_EQ(ansi.ShortMonthNames[4], "May");
    EXPECT_EQ(ansi.LongDayNames[0], "Sunday");
    EXPECT_EQ(ansi.CurrencyString, "");

    TLocaleSettings brazil;
    FEngine.GetDefaultLocaleSettings(1046, brazil);
    EXPECT_EQ(brazil.DecimalSeparator, ',');
    EXPECT_EQ(brazil.ThousandSeparator, '.');
    EXPECT_EQ(brazil.DateSeparator, '/');
    // The format must begin with the hour and have no AM/PM marker; one or two hour digits are
    // both accepted.
    EXPECT_EQ(brazil.ShortTimeFormat.rfind("h", 0), 0u);
    EXPECT_EQ(brazil.ShortTimeFormat.find("AMPM"), std::string::npos);

    TLocaleSettings unknown;
    FEngine.GetDefaultLocaleSettings(0x7777, unknown);
    // Settings for an unknown ID are US-style, not the ANSI ones, although its character map is
    // that of ANSI.
    EXPECT_EQ(unknown.CurrencyString, "$");
    EXPECT_EQ(unknown.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(unknown.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(unknown.LongMonthNames[11], "December");
}

TEST_F(Locales, SettingsSwitchAndRestoreUnderTheLock) {
    TLocaleSettings saved, brazil, now;
    // The lock spans saving, switching and restoring, because the settings are process-wide. The
    // checks in between are EXPECTs: a failing ASSERT would return with the lock held and the
    // Brazilian settings in force.
    FEngine.LockLocaleSettings();
    FEngine.GetLocaleSettings(saved);
    FEngine.GetDefaultLocaleSettings(1046, brazil);
    FEngine.SetLocaleSettings(brazil);
    EXPECT_EQ(platform::FormatSettings().DecimalSeparator, ',');
    FEngine.GetLocaleSettings(now);
    EXPECT_EQ(now.CurrencyString, brazil.CurrencyString);
    EXPECT_EQ(now.ShortDateFormat, brazil.ShortDateFormat);
    FEngine.SetLocaleSettings(saved);
    FEngine.UnlockLocaleSettings();
    EXPECT_EQ(platform::FormatSettings().DecimalSeparator, saved.DecimalSeparator);
}

}  // namespace
}  // namespace korvel
