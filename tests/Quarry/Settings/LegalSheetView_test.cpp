/*
 * Renders the legal sheet in a separate process from the real title, version label and text
 * blocks, passed as JSON, and checks where its parts lie. The process follows a short script that
 * writes the layout to a file and then clicks the close button while counting a signal. The test
 * reads that file back and works from the numbers in it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include "Quarry/App/TermsConsentModel.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The settings panel's legal sheet in the real view harness over the real terms' texts.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

TEST(LegalSheetView, Is640By560WithAHeaderHoldingTitleVersionAndCloseButton) {
    TemporaryHome home;
    const TermsConsentModel terms;
    const QVariantMap model{{"title", terms.property("title")},
                            {"versionLabel", terms.property("versionLabel")},
                            {"blocks", terms.property("blocks")}};
    const auto fixture = QJsonDocument(QJsonObject{{"terms", QJsonObject::fromVariantMap(model)}})
                             .toJson(QJsonDocument::Compact)
                             .toStdString();
    // The layout is dumped before the click, so it shows the open sheet, and the signal is watched
    // before the click that should send it. The 700x600 window is larger than the sheet, which
    // therefore has room for its own size.
    const auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/Settings/LegalSheet.qml", fixture,
                                    "dump d.json\nwatch legalSheet dismiss\n"
                                    "click legalSheet.close\ncount legalSheet dismiss\n",
                                    "700x600");
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto items = dumpItems(home.base() / "d.json");
    const auto sheet = findItem(items, "legalSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(number(*sheet, "width"), 640);
    EXPECT_EQ(number(*sheet, "height"), 560);
    const auto header = findItem(items, "legalSheet.header");
    ASSERT_TRUE(header);
    EXPECT_EQ(number(*header, "height"), 52);
    struct Part {
        const char* name;
        std::string text; // empty: any
    };
    for (const Part& part : {Part{"legalSheet.title", "Terms & Privacy"},
                             Part{"legalSheet.version", "v1.0.0"}, Part{"legalSheet.close", ""}}) {
        const auto item = findItem(items, part.name);
        ASSERT_TRUE(item) << part.name;
        if (!part.text.empty()) EXPECT_EQ(textsOf(*item), std::vector<std::string>{part.text});
        // Inside the header, centred on its height.
        EXPECT_GE(number(*item, "y"), number(*header, "y")) << part.name;
        // 26 is half of the header's 52: a part 20 high has to start 16 below the header's top, as
        // 16 + 10 = 26. Half a pixel is allowed for odd heights.
        EXPECT_NEAR(number(*item, "y") + number(*item, "height") / 2, number(*header, "y") + 26,
                    0.5)
            << part.name;
    }
    // The loop has asserted that these three exist, so they are used below without a check.
    const auto title = findItem(items, "legalSheet.title");
    const auto version = findItem(items, "legalSheet.version");
    const auto close = findItem(items, "legalSheet.close");
    EXPECT_EQ(number(*title, "x"), number(*sheet, "x") + 10);
    EXPECT_LT(number(*version, "x") + number(*version, "width"), number(*close, "x"));
    // Both ends keep a margin of 10: with the sheet at x 0 the title starts at 10 and the button,
    // 26 wide, runs from 604 to 630.
    EXPECT_EQ(number(*close, "x") + number(*close, "width"),
              number(*sheet, "x") + number(*sheet, "width") - 10);
    EXPECT_EQ(number(*close, "width"), 26);
    // The text begins below the header and its divider.
    const auto scroller = findItem(items, "legalSheet.scroller");
    ASSERT_TRUE(scroller);
    // 52 for the header and 1 for the divider.
    EXPECT_GE(number(*scroller, "y"), number(*header, "y") + 53);
    EXPECT_EQ(signalCount(run, "legalSheet", "dismiss"), 1);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
