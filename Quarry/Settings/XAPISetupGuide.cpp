/*
 * Supplies the texts of the X API setup guide and copies a ready-made prompt for an AI assistant
 * to the pasteboard. The wording is fixed, and the host names in it come from shared constants.
 * The one thing that changes is the copy button, whose title and kind both follow a `CopyFlag`.
 * The constructor makes that flag through `reset`, and the flag's own signal is passed on as
 * `changed`.
 */
#include "Quarry/Settings/XAPISetupGuide.h"

namespace quarry {

XAPISetupGuide::XAPISetupGuide(std::shared_ptr<Pasteboard> pasteboard, int copyResetMs,
                               QObject* parent)
    : QObject(parent), pasteboard_(std::move(pasteboard)), copyResetMs_(copyResetMs) {
    // Must run before anything asks for `copied()`, which dereferences the flag without a check.
    reset();
}

std::string XAPISetupGuide::aiSetupPrompt() {
    // A comma ends a line of the prompt, while neighbouring literals without one are joined into
    // the same line. Dropping a comma would therefore merge two lines silently. The empty entries
    // become the blank lines between sections.
    const std::string lines[] = {
        "I'm setting up an X (Twitter) API Bearer Token for a Linux app called Quarry. The app "
        "uses Bring Your Own Key: my token stays on my computer, encrypted locally. The app never "
        "sees "
        "or stores it on their servers.",
        "",
        "What I need from you:",
        "- Walk me through X Developer setup step by step, one step at a time.",
        "- Wait for me to say \"done\" or paste what I see before moving on.",
        "- If something fails, help me troubleshoot (billing, wrong token type, app permissions).",
        "",
        "Goal:",
        "- A Bearer Token for App-Only Authentication (NOT user OAuth, NOT PKCE).",
        "- Access that works with X API v2 Recent Search (GET /2/tweets/search/recent).",
        "- Billing/credits enabled on my X developer account so searches aren't rejected.",
        "",
        "Context:",
        "- Pricing is pay-as-you-go on X's side (~$5 per 1,000 search results). I pay X "
        "directly; Quarry adds no markup.",
        "- I'll paste the token into Quarry \u2192 Settings \u2192 \"Low on credits? Use your X "
        "API\" \u2192 Bearer Token \u2192 Verify & Save.",
        "- Modes in the app: Disabled / Fallback when Grok is blocked / Always use X API.",
        "",
        std::string("Please start with Step 1: where to go (") + consoleHost + " or " +
            developerHost + "), what to click, and what I should see. Keep steps short.",
    };
    std::string prompt;
    for (const auto& line : lines) {
        // Puts the break before every line but the first, so "a" and "b" give "a", a break and
        // "b", with none at the end. Addresses are compared because texts can repeat, as the empty
        // lines do.
        if (&line != &lines[0]) prompt += '\n';
        prompt += line;
    }
    return prompt;
}

bool XAPISetupGuide::copied() const {
    return copied_->copied();
}

// Title and kind are worked out from the same flag on each call, so they can't disagree; nothing
// has to be stored or reset for them.
QString XAPISetupGuide::copyTitle() const {
    return copied() ? QStringLiteral("Copied \u2713") : QStringLiteral("Copy AI setup prompt");
}

QYButtonKind XAPISetupGuide::copyKind() const {
    return copied() ? QYButtonKind::Ghost : QYButtonKind::Secondary;
}

// The order matters to the reader: the token is copied in the third step and pasted in the last.
// The first step names the same console host as the prompt, so a changed constant reaches both.
QStringList XAPISetupGuide::steps() {
    return {
        QStringLiteral("Go to %1 and sign in.").arg(QLatin1String(consoleHost)),
        QStringLiteral("Press on \"Apps\" in the left sidebar and then press on \"Create App\"."),
        QStringLiteral("Open Keys & Tokens. Under App-Only Authentication, copy or Regenerate "
                       "the Bearer Token \u2014 not the OAuth 2.0 Client ID or Secret."),
        QStringLiteral("Add billing credits under Billing \u2192 Credits."),
        QStringLiteral("Paste the token in Settings \u2192 Verify & Save.")};
}

// The keys are what the card looks its texts up by, so renaming one here means renaming it there
// too. The spending limit points to the developer host, not to the console host of the first step.
QVariantMap XAPISetupGuide::texts() {
    return {{"title", "Connect your X API key"},
            {"price", "$5 for 1,000 search results. Direct X pricing. 0% markup."},
            {"pricing", QStringLiteral("You pay X directly. We don't mark it up. Set a spending "
                                       "limit at %1 before heavy use.")
                            .arg(QLatin1String(developerHost))},
            {"copyTitle", "Easiest path: let another AI guide you"},
            {"copyDetail", "Copy this prompt into ChatGPT or Claude. It knows what Quarry needs "
                           "and will walk you through the developer console one step at a time."},
            {"stepsTitle", "Or follow these steps"},
            {"keyNote",
             "Your key is encrypted on this computer and bound to this device. Quarry never "
             "uploads it."}};
}

void XAPISetupGuide::copyPrompt() {
    // The prompt is handed to the pasteboard before the flag is pressed, so the button doesn't say
    // "Copied" ahead of the copy.
    pasteboard_->setPlainText(aiSetupPrompt());
    copied_->press();
}

void XAPISetupGuide::reset() {
    // Replacing the flag destroys the old one together with its connection, so the new flag has to
    // be connected again or the button would stop updating. The swap itself sends no signal
    // through the flag, hence the explicit `changed`, which makes QML read the title and kind
    // again.
    copied_ = std::make_unique<CopyFlag>(copyResetMs_);
    connect(copied_.get(), &CopyFlag::copiedChanged, this, &XAPISetupGuide::changed);
    Q_EMIT changed();
}

} // namespace quarry
