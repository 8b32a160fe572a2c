/*
 * Checks how the readers of MCPServer turn one loosely typed JSON argument into text, a flag, a
 * whole number, a real number, a list or a mail delivery. A table runs all six over the same
 * value, so a row shows where they differ, and a second test covers number spellings that need
 * checks of their own. The readers take a pointer, null for a missing key, and answer nullopt when
 * they find nothing usable.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONParser.h"
#include "cli/MCP/MCPServer.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using S = std::optional<std::string>;
using B = std::optional<bool>;
using I = std::optional<std::int64_t>;
using D = std::optional<double>;
using L = std::optional<std::vector<std::string>>;
using E = std::optional<MonitorEmailDelivery>;

// Each case is the JSON of one argument value ("" for a missing key) and what every coercer
// makes of it.
struct CoercionCase {
    std::string json;
    S string;
    B boolean;
    I integer;
    D number;
    // Text is split at commas, its pieces trimmed and the empty ones dropped, so " a, b,, c "
    // gives a, b and c. Array elements keep their spaces, while null and objects among them are
    // skipped. An empty array gives an empty list, but text with no piece left gives nullopt.
    L list;
    // Set when the text names a delivery in any letter case; a leading space is enough to miss it.
    E delivery;
};

// Numbers and text follow different rules. The number 7.9 is cut toward zero to the integer 7,
// while the text "1.5" gives no integer; the number 42 is true, while the text "12" is false.
TEST(MCPArgumentCoercion, EveryCoercerOverEveryKind) {
    const std::nullopt_t no = std::nullopt;
    const std::vector<CoercionCase> cases = {
        {"", no, no, no, no, no, no},
        {"null", no, no, no, no, no, no},
        {"42", "42", true, 42, 42.0, L{{"42"}}, no},
        {"0", "0", false, 0, 0.0, L{{"0"}}, no},
        {"2", "2", true, 2, 2.0, L{{"2"}}, no},
        {"7.9", "7.9", true, 7, 7.9, L{{"7.9"}}, no},
        {"-7.9", "-7.9", true, -7, -7.9, L{{"-7.9"}}, no},
        {"true", "1", true, 1, 1.0, L{{"1"}}, no},
        {"false", "0", false, 0, 0.0, L{{"0"}}, no},
        {"[]", no, no, no, no, L{std::vector<std::string>{}}, no},
        {"{}", no, no, no, no, no, no},
        {R"("")", "", false, no, no, no, no},
        {R"("Yes")", "Yes", true, no, no, L{{"Yes"}}, no},
        {R"("TRUE")", "TRUE", true, no, no, L{{"TRUE"}}, no},
        {R"("1")", "1", true, 1, 1.0, L{{"1"}}, no},
        {R"(" true")", " true", false, no, no, L{{"true"}}, no},
        {R"("on")", "on", false, no, no, L{{"on"}}, no},
        {R"("12")", "12", false, 12, 12.0, L{{"12"}}, no},
        {R"("+12")", "+12", false, 12, 12.0, L{{"+12"}}, no},
        {R"("-0")", "-0", false, 0, -0.0, L{{"-0"}}, no},
        {R"("007")", "007", false, 7, 7.0, L{{"007"}}, no},
        {R"(" 12")", " 12", false, no, no, L{{"12"}}, no},
        {R"("12 ")", "12 ", false, no, no, L{{"12"}}, no},
        {R"("1.5")", "1.5", false, no, 1.5, L{{"1.5"}}, no},
        {R"("1e3")", "1e3", false, no, 1000.0, L{{"1e3"}}, no},
        {R"("0.25")", "0.25", false, no, 0.25, L{{"0.25"}}, no},
        {R"("0x10")", "0x10", false, no, 16.0, L{{"0x10"}}, no},
        {R"("-")", "-", false, no, no, L{{"-"}}, no},
        {R"("99999999999999999999")", "99999999999999999999", false, no, 1e20,
         L{{"99999999999999999999"}}, no},
        {R"(" a, b,, c ")", " a, b,, c ", false, no, no, L{{"a", "b", "c"}}, no},
        {R"(", , ,")", ", , ,", false, no, no, no, no},
        {R"([" a ", 5, null, true, {}])", no, no, no, no, L{{" a ", "5", "1"}}, no},
        {R"("Instant")", "Instant", false, no, no, L{{"Instant"}}, MonitorEmailDelivery::instant},
        {R"("off")", "off", false, no, no, L{{"off"}}, MonitorEmailDelivery::off},
        {R"(" instant")", " instant", false, no, no, L{{"instant"}}, no},
        {R"("daily")", "daily", false, no, no, L{{"daily"}}, no},
    };
    for (const auto& c : cases) {
        boost::json::value parsed;
        const boost::json::value* v = nullptr;
        if (!c.json.empty()) {
            // The value is parsed as the one element of an array, so 42 is read from [42]. It is
            // stored in parsed, which outlives the temporary array and keeps v valid for the
            // checks below.
            parsed = json::parse("[" + c.json + "]").as_array().at(0);
            v = &parsed;
        }
        EXPECT_EQ(MCPServer::stringValue(v), c.string) << c.json;
        EXPECT_EQ(MCPServer::boolValue(v), c.boolean) << c.json;
        EXPECT_EQ(MCPServer::intValue(v), c.integer) << c.json;
        EXPECT_EQ(MCPServer::doubleValue(v), c.number) << c.json;
        EXPECT_EQ(MCPServer::stringArray(v), c.list) << c.json;
        EXPECT_EQ(MCPServer::emailDeliveryValue(v), c.delivery) << c.json;
    }
}

// The C library's strtod reads inf and nan, skips white space at the front and stops at the first
// character it cannot use. The reader accepts the two words but refuses the form feed before 1 and
// the x after it. NaN is unequal to itself, so it needs isnan and could not be a row of the table.
TEST(MCPArgumentCoercion, NumberFormsOfTheCLibraryAreRead) {
    auto text = [](const char* s) { return boost::json::value(s); };
    auto inf = text("inf"), nan = text("nan"), lead = text("\f1"), trail = text("1x");
    EXPECT_TRUE(std::isinf(*MCPServer::doubleValue(&inf)));
    EXPECT_TRUE(std::isnan(*MCPServer::doubleValue(&nan)));
    EXPECT_EQ(MCPServer::doubleValue(&lead), std::nullopt);
    EXPECT_EQ(MCPServer::doubleValue(&trail), std::nullopt);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
