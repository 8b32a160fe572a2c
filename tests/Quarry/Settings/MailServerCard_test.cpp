/*
 * Checks the mail-server card as it is drawn from a snapshot of a controller's properties.
 * modelOf() collects the properties, and shown() hands them as JSON to a separate process and
 * returns the items that it dumped, with their texts and positions. Nothing comes back from the
 * view to the controller, so a test brings the controller into the wanted state first and renders
 * afterwards. The controller is built at its first use, and saveServer has to be set before that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Settings/MailServerController.h"
#include "Quarry/Settings/SettingsModel.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The mail-server card in the real view harness over the properties of a real controller, read
// back through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// Used both to fill in the field and to search the dump. Its 14 characters are each masked by
// U+25CF, three bytes in UTF-8, so the field's text is 42 bytes long.
constexpr const char* typedPassword = "typed-Secret-9";

class MailServerCardView : public ::testing::Test {
protected:
    // Builds the controller on the first call and returns the same one afterwards, so what a test
    // sets on it is still there when modelOf() reads it.
    MailServerController& controller() {
        if (!controller_) {
            // The credentials file lies in the temporary home, and the callback supplies a fixed
            // string, so the store is set up alike on each run.
            MailSettingsStore store(
                home.root(), std::make_shared<XAPICredentialStore>(
                                 home.root() / "Settings" / "credentials.enc", std::nullopt,
                                 [] { return std::optional<std::string>("0123456789abcdef"); }));
            // save() returns a problem if there is one, so false means that the server was stored.
            // This has to happen before the controller is built over the store.
            if (saveServer)
                EXPECT_FALSE(store.save({"smtp.example.com", 587, SmtpSecurity::starttls, "mailer",
                                         "quarry@example.com", std::nullopt, "me@example.org"},
                                        "saved-pass"));
            controller_ = std::make_unique<MailServerController>(store, LeadMailRoad::Environment{},
                                                                 Clock::system());
        }
        return *controller_;
    }

    // Every property of the controller as it is now.
    QVariantMap modelOf() {
        QVariantMap model;
        const auto* meta = controller().metaObject();
        // Starting at the offset leaves out the properties of the base classes, such as QObject's
        // objectName.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            model[meta->property(i).name()] = asQmlValue(meta->property(i).read(&controller()));
        return model;
    }

    // What `qml` shows with `properties` as its root's, 560 wide as the card is in the panel.
    boost::json::array shown(const std::string& qml, const QJsonObject& properties) {
        const auto fixture = QJsonDocument(properties).toJson(QJsonDocument::Compact).toStdString();
        const auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/Settings/" + qml, fixture,
                                        "dump d.json\n", "560x600");
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        // The raw text is kept as well, so a test can search the whole dump and not only the items
        // that it looks up.
        dumpText = Files::read(home.base() / "d.json").bytes;
        return dumpItems(home.base() / "d.json");
    }

    // What the card shows over the controller.
    boost::json::array shown() {
        // The title and subtitle are given here by the test; in the panel they come from
        // SettingsModel::texts().
        return shown("MailServerCard.qml",
                     QJsonObject{{"model", QJsonObject::fromVariantMap(modelOf())},
                                 {"title", "Leads by email"},
                                 {"subtitle", "New leads straight to your inbox."},
                                 {"width", 560}});
    }

    TemporaryHome home;
    // Read once, when the controller is built; a later change has no effect.
    bool saveServer = true;
    std::unique_ptr<MailServerController> controller_;
    std::string dumpText;
};

std::string text(const boost::json::array& items, const std::string& name) {
    const auto item = findItem(items, name);
    EXPECT_TRUE(item) << name;
    // A missing item fails the test above and gives an empty text here, so the remaining checks
    // still run.
    return item ? std::string(item->at("text").as_string()) : "";
}

TEST_F(MailServerCardView, TheFormShowsTheSavedServerAMaskedPasswordAndTheProblemInRows) {
    auto& c = controller();
    c.setOn(true);
    c.setPassword(typedPassword);
    // Not an address, so the save below is refused and the form keeps this draft for the card to
    // show.
    c.setToAddress("me");
    c.save();
    // Asserted first: the result line checked further down has its text only if this is the field
    // at fault.
    ASSERT_EQ(c.errorField(), MailServerController::ErrorField::ToField);
    const auto items = shown();

    EXPECT_EQ(findItem(items, "settings.mail.switch")->at("checked"), true);
    EXPECT_EQ(text(items, "settings.mail.host"), "smtp.example.com");
    EXPECT_EQ(text(items, "settings.mail.port"), "587");
    EXPECT_EQ(text(items, "settings.mail.username"), "mailer");
    EXPECT_EQ(text(items, "settings.mail.from"), "quarry@example.com");
    EXPECT_EQ(text(items, "settings.mail.to"), "me");
    // The placeholder tells of the stored password, while the field's own text is the one just
    // typed.
    EXPECT_EQ(findItem(items, "settings.mail.password")->at("placeholderText"),
              "Saved \u2014 type to replace");
    // The typed password is masked on screen, and in no dump.
    EXPECT_EQ(text(items, "settings.mail.password").size(),
              std::string(typedPassword).size() * std::string("\u25cf").size());
    EXPECT_EQ(dumpText.find(typedPassword), std::string::npos);
    EXPECT_EQ(wordsOf(items, "settings.mail.security.segment.0"),
              std::vector<std::string>{"STARTTLS"});
    EXPECT_EQ(wordsOf(items, "settings.mail.security.segment.2"),
              std::vector<std::string>{"None (this computer only)"});
    EXPECT_EQ(wordsOf(items, "settings.mail.save"), std::vector<std::string>{"Save"});
    EXPECT_EQ(wordsOf(items, "settings.mail.test"), std::vector<std::string>{"Send test e-mail"});
    EXPECT_EQ(text(items, "settings.mail.result"),
              "The To address isn't an e-mail address (name@example.com).");

    // Pairs share a row, rows go down the card, and nothing leaves it.
    const auto card = *findItem(items, "settings.mail");
    // Looks an item up again by name and dereferences it at once, so it is meant for names that
    // are present.
    const auto at = [&](const char* name) { return *findItem(items, name); };
    for (const auto& [left, right] : {std::pair{"settings.mail.host", "settings.mail.port"},
                                      std::pair{"settings.mail.username", "settings.mail.password"},
                                      std::pair{"settings.mail.from", "settings.mail.to"},
                                      std::pair{"settings.mail.save", "settings.mail.test"}}) {
        // Equal tops put a pair in one row; the left one must end before the right one begins, so
        // the two can't touch.
        EXPECT_EQ(number(at(left), "y"), number(at(right), "y")) << left;
        EXPECT_LT(number(at(left), "x") + number(at(left), "width"), number(at(right), "x"))
            << left;
        // At least 8 stay free at the right: with the card at x 0 and 560 wide, a row ends at 552
        // or before.
        EXPECT_LE(number(at(right), "x") + number(at(right), "width"),
                  number(card, "x") + number(card, "width") - 8)
            << right;
    }
    // Starts from the switch's top, not its bottom, so the first field only has to begin no higher
    // than the switch. After that each row is held against the bottom of the one before: a row at
    // 100 that is 30 high lets the next begin at 130 or below.
    double lastBottom = number(at("settings.mail.switch"), "y");
    for (const char* name :
         {"settings.mail.host", "settings.mail.security", "settings.mail.username",
          "settings.mail.from", "settings.mail.save", "settings.mail.result"}) {
        EXPECT_GE(number(at(name), "y"), lastBottom) << name;
        lastBottom = number(at(name), "y") + number(at(name), "height");
    }
    // lastBottom is now the lower edge of the result line, the last row.
    EXPECT_LE(lastBottom, number(card, "y") + number(card, "height"));
}

TEST_F(MailServerCardView, WithNoServerSavedOnlyTheSwitchAndTheTextsShow) {
    // Set before shown(), which builds the controller through modelOf().
    saveServer = false;
    const auto items = shown();
    EXPECT_EQ(findItem(items, "settings.mail.switch")->at("checked"), false);
    // The full list of words is compared, so any further text on the card would fail here.
    EXPECT_EQ(wordsOf(items, "settings.mail"),
              (std::vector<std::string>{"Leads by email", "New leads straight to your inbox."}));
    for (const char* name : {"settings.mail.host", "settings.mail.save", "settings.mail.result"})
        EXPECT_FALSE(findItem(items, name)) << name;
}

TEST_F(MailServerCardView, ThePanelShowsTheCardInTheEmailCardsPlaceWithItsTexts) {
    // Only the switch is set and nothing is saved, so the card shows the server stored when the
    // controller was built.
    controller().setOn(true);
    // Only what this test needs is given, two cards among it; the panel's other properties take
    // their default values.
    const auto panel = withDefaults(SettingsModel::staticMetaObject,
                                    {{"cards", enumList({SettingsModel::Card::CardMailServer,
                                                         SettingsModel::Card::CardFooter})},
                                     {"texts", SettingsModel::texts()},
                                     {"mailServer", modelOf()},
                                     {"storageHealthy", true},
                                     {"footerText", "Quarry 1.2"}});
    const auto items =
        shown("SettingsView.qml", QJsonObject{{"model", QJsonObject::fromVariantMap(panel)},
                                              {"width", 560},
                                              {"height", 600}});
    const auto words = wordsOf(items, "settings.mail");
    // Asserted before the first two words are indexed; the form's own texts may follow them.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], "Leads by email");
    EXPECT_EQ(words[1], "New leads straight to your inbox \u2014 reply from your phone.");
    EXPECT_EQ(text(items, "settings.mail.host"), "smtp.example.com");
    // With no error to report, this line says where mail goes, using the stored recipient and
    // host.
    EXPECT_EQ(text(items, "settings.mail.result"), "Sending to me@example.org through "
                                                   "smtp.example.com.");
    // The other card in the list is drawn too, so the mail card hasn't taken its place.
    EXPECT_TRUE(findItem(items, "settings.footer"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
