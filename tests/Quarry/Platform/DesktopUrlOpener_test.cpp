#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Quarry/Platform/DesktopUrlOpener.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

constexpr const char* post = "https://x.com/bo/status/1002";

// xdg-open as the desktop runs it: found on the environment's PATH, handed the address, in that
// environment; its failures and its absence each say what to install.
TEST(DesktopUrlOpener, HandsAddressesToXdgOpenAndSaysWhatToInstallWhenItIsMissingOrFails) {
    testing::TemporaryHome home;
    const auto opened = home.base() / "opened.txt";
    struct Case {
        const char* name;
        const char* xdgOpen; // the script's body; nullptr: no xdg-open on the PATH
        bool handedOn;
        std::string problem;
    };
    const Case cases[] = {
        {"opens", "echo \"$1 $QUARRY_HOME\" >>OPENED\n", true, ""},
        {"missing", nullptr, false, DesktopUrlOpener::noOpenerProblem},
        {"no browser", "exit 3\n", false,
         "xdg-open found no program that opens it: install a web browser or file manager and "
         "make it the default"},
        {"fails", "exit 4\n", false, "xdg-open could not open it (status 4)"},
        // Without a desktop, xdg-open runs the browser until it is closed: that is handed on.
        // It ends when told, or after a minute, never outliving the test.
        {"keeps running",
         "echo \"$1\" >>OPENED\ni=0\nwhile [ ! -e OPENED.done ] && [ $i -lt 1200 ]; do\n"
         "  sleep 0.05; i=$((i + 1))\ndone\necho closed >>OPENED\n",
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bin = home.base() / "bin" / c.name;
        fs::create_directories(bin);
        if (c.xdgOpen) {
            std::string body = c.xdgOpen;
            for (std::size_t at; (at = body.find("OPENED")) != std::string::npos;)
                body.replace(at, 6, opened.string());
            testing::writeScript(bin / "xdg-open", body);
        }
        fs::remove(opened);
        fs::remove(opened.string() + ".done");
        DesktopUrlOpener opener(home.environment().with("PATH", bin.string()));
        EXPECT_EQ(opener.open(post), c.handedOn);
        EXPECT_EQ(opener.problem(), c.problem);
        if (c.handedOn)
            EXPECT_TRUE(testing::waitUntil(
                [&] { return Files::read(opened).bytes.find(post) != std::string::npos; }));
        if (c.name == std::string("opens"))
            EXPECT_EQ(Files::read(opened).bytes,
                      std::string(post) + " " + home.root().string() + "\n");
        testing::writeBytes(opened.string() + ".done", "");
        // Told to close, a browser still running ends before its folder goes with the home.
        if (c.name == std::string("keeps running"))
            EXPECT_TRUE(testing::waitUntil(
                [&] { return Files::read(opened).bytes.find("closed\n") != std::string::npos; }));
    }

    // The screens' words come first, the problem after them.
    DesktopUrlOpener missing(home.environment().with("PATH", (home.base() / "none").string()));
    EXPECT_FALSE(missing.openFolder(home.base()));
    EXPECT_EQ(missing.explained("The post was not opened in the browser"),
              "The post was not opened in the browser. No program to open links was found: "
              "install xdg-utils (sudo apt install xdg-utils)");
    EXPECT_EQ(missing.explained("Couldn't open the post in your browser."),
              "Couldn't open the post in your browser. No program to open links was found: "
              "install xdg-utils (sudo apt install xdg-utils)");
    // A refused address is not the opener's problem, and a later open forgets the last one.
    EXPECT_FALSE(missing.open("file:///etc/passwd"));
    EXPECT_EQ(missing.problem(), "");
    EXPECT_EQ(missing.explained("Not opened"), "Not opened");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
