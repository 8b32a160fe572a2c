/*
 * Checks that ICU is loaded only when a Unicode rule first needs it, and that a failed load
 * produces a clear error. Loaded libraries belong to a whole process, so the load checks run as
 * helpers in child processes and report through exit status or printed lines. The parent tests
 * start those helpers and judge the results. A separate table compares the hand-declared ICU
 * constants with the real headers, which this test includes for that purpose.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace {
namespace QUARRY_UNIT {

// Looks for the name in the process's own memory map, where Linux lists each mapped file by path.
// If the map cannot be opened the loop does not run and the answer is false.
bool mapped(std::string_view library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// What `call` threw, or "" when it threw nothing.
template <class F> std::string thrownBy(F call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        // Only std::runtime_error is turned into text; an exception of another type leaves this
        // function and ends the helper differently.
        return error.what();
    }
    return "";
}

// Exit status: 1 when ICU was loaded at start, 2 when a first Unicode rule did not load it or
// answered wrongly, 0 otherwise.
QY_TEST_HELPER(icuLoadsOnFirstUse) {
    // This has to come before any text call, or a load at start could not be told from a load on
    // use.
    if (mapped("libicuuc")) return 1;
    // The ASCII call must give the right answer and still leave ICU unmapped, so the order of the
    // two conditions matters.
    if (quarry::Text::lowercased("ASCII") != "ascii" || mapped("libicuuc")) return 2;
    if (quarry::Text::lowercased("\xC3\x89"
                                 "COLE") != "\xC3\xA9"
                                            "cole")
        return 2;
    return mapped("libicuuc") ? 0 : 2;
}

// Run where ICU's libraries cannot be loaded: prints what each rule that needs them threw.
QY_TEST_HELPER(icuCannotBeLoaded) {
    if (quarry::Text::lowercased("ASCII") != "ascii") return 2;
    // Each message goes on its own line, in the order the parent expects: text handling first,
    // then the time zone. An empty line would mean that nothing was thrown.
    std::printf("%s\n", thrownBy([] {
                            quarry::Text::lowercased("\xC3\x89"
                                                     "COLE");
                        }).c_str());
    std::printf("%s\n", thrownBy([] { quarry::currentTimeZoneIdentifier(); }).c_str());
    return 0;
}

} // namespace QUARRY_UNIT
} // namespace

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Two macros are needed because # does not expand its argument: used alone, it would give the text
// "U_ICU_VERSION_MAJOR_NUM" instead of the number.
#define QUARRY_TEXT_OF(x) #x
#define QUARRY_TEXT(x) QUARRY_TEXT_OF(x)
const std::string icuVersion = QUARRY_TEXT(U_ICU_VERSION_MAJOR_NUM);

// The numbers declared by hand are the ones ICU's own headers give.
TEST(UnicodeOnDemand, DeclaredNumbersAreICUs) {
    struct Row {
        const char* name;
        // Both columns are widened to long long so that enum values, masks and plain integers can
        // share one table.
        long long ours;
        long long icu;
    };
    const Row rows[] = {
        {"U_BUFFER_OVERFLOW_ERROR", unicode::bufferOverflowError, U_BUFFER_OVERFLOW_ERROR},
        {"U_SPACE_SEPARATOR", unicode::spaceSeparator, U_SPACE_SEPARATOR},
        {"U_GC_L_MASK", unicode::letterMask, U_GC_L_MASK},
        {"U_GC_M_MASK", unicode::markMask, U_GC_M_MASK},
        {"U_GC_N_MASK", unicode::numberMask, U_GC_N_MASK},
        {"U_GC_P_MASK", unicode::punctuationMask, U_GC_P_MASK},
        {"U_GC_S_MASK", unicode::symbolMask, U_GC_S_MASK},
        {"UCHAR_WHITE_SPACE", unicode::whiteSpaceProperty, UCHAR_WHITE_SPACE},
        {"UCHAR_NUMERIC_TYPE", unicode::numericTypeProperty, UCHAR_NUMERIC_TYPE},
        {"UCHAR_GRAPHEME_CLUSTER_BREAK", unicode::graphemeClusterBreakProperty,
         UCHAR_GRAPHEME_CLUSTER_BREAK},
        {"U_GCB_EXTEND", unicode::graphemeExtend, U_GCB_EXTEND},
        {"U_GCB_SPACING_MARK", unicode::graphemeSpacingMark, U_GCB_SPACING_MARK},
        {"U_GCB_ZWJ", unicode::graphemeZWJ, U_GCB_ZWJ},
        {"UBRK_CHARACTER", unicode::characterBreaks, UBRK_CHARACTER},
        {"UBRK_DONE", unicode::breakDone, UBRK_DONE},
        {"UCAL_GREGORIAN", unicode::gregorianCalendar, UCAL_GREGORIAN},
        {"UCAL_DATE", unicode::dateField, UCAL_DATE},
        {"UCAL_HOUR_OF_DAY", unicode::hourOfDayField, UCAL_HOUR_OF_DAY},
        {"UCAL_MINUTE", unicode::minuteField, UCAL_MINUTE},
        {"UCAL_SECOND", unicode::secondField, UCAL_SECOND},
        {"UCAL_MILLISECOND", unicode::millisecondField, UCAL_MILLISECOND},
    };
    for (const auto& row : rows) EXPECT_EQ(row.ours, row.icu) << row.name;
}

// A program that meets only ASCII never loads ICU; the first rule that needs it loads it.
TEST(UnicodeOnDemand, ICUIsLoadedAtTheFirstRuleThatNeedsItNotAtStart) {
    // A fresh process is needed, since another test in this one may already have loaded ICU.
    const auto result = Subprocess::run(helper("icuLoadsOnFirstUse"));
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(result.exit.exitCode, 0) << result.standardError;
}

// Where ICU cannot be loaded, each rule that needs it says so; ASCII text still works.
TEST(UnicodeOnDemand, WithoutICUARuleThatNeedsItSaysSo) {
    TemporaryHome home;
    const auto broken = home.base() / "broken-libraries";
    std::filesystem::create_directories(broken);
    // Opening each stream creates an empty file under the library's versioned name. The loader
    // finds it, fails to read a header and reports "file too short", which makes the failure the
    // same on machines that do have ICU.
    for (const std::string name : {"libicuuc.so.", "libicui18n.so."})
        std::ofstream(broken / (name + icuVersion));
    // The loader reads LD_LIBRARY_PATH when a process starts, so the variable is set in the
    // child's environment; changing it here would not redirect this process.
    auto options = helper("icuCannotBeLoaded");
    (*options.environment)["LD_LIBRARY_PATH"] = broken.string();
    const auto result = Subprocess::run(options);
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(result.exit.exitCode, 0) << result.standardError;
    // The shared middle of both messages. It includes the directory, which shows that the empty
    // files were tried and not the system's copies.
    const std::string why = "which could not be loaded: " + broken.string() + "/";
    EXPECT_EQ(result.standardOutput,
              "Unicode text handling needs the library libicuuc.so." + icuVersion + ", " + why +
                  "libicuuc.so." + icuVersion + ": file too short\n" +
                  "Finding the local time zone needs the library libicui18n.so." + icuVersion +
                  ", " + why + "libicui18n.so." + icuVersion + ": file too short\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
