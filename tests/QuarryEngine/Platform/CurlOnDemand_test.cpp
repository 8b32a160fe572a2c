#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"

namespace {
namespace QUARRY_UNIT {

bool curlIsMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// Exit status: 1 when libcurl was already loaded at start, 2 when a URL check did not load it
// or gave the wrong answer, 0 otherwise.
QY_TEST_HELPER(curlLoadsOnFirstUse) {
    if (curlIsMapped()) return 1;
    if (!quarry::HttpClient::isValidURL("https://x.com/home")) return 2;
    if (quarry::HttpClient::isValidURL("no scheme")) return 2;
    return curlIsMapped() ? 0 : 2;
}

} // namespace QUARRY_UNIT
} // namespace

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A program that never goes online never loads libcurl; the first call loads it and works.
TEST(CurlOnDemand, LibcurlIsLoadedAtTheFirstCallNotAtStart) {
    const auto result = Subprocess::run(helper("curlLoadsOnFirstUse"));
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(result.exit.exitCode, 0) << result.standardError;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
