/*
 * Decides whether to reduce motion, in two passes over one rule. The constructor reads the
 * environment and KDE's settings text and sets `reduced_` from them at once. If they do not
 * already ask for less motion, it queries the desktop portal over D-Bus without blocking, and the
 * reply runs the rule again with the stored inputs, signalling only a changed result. A call to
 * `configure` after the first `shared` has no effect, since the environment is read only during
 * construction.
 */
#include "Quarry/Kit/DesktopMotion.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

std::string kdeglobalsText(const QuarryEnvironment& environment) {
    const auto config = environment.nonEmpty("XDG_CONFIG_HOME");
    const auto home = environment.nonEmpty("HOME");
    std::filesystem::path folder;
    if (config)
        folder = *config;
    else if (home)
        folder = std::filesystem::path(*home) / ".config";
    else
        return {};
    // A file that cannot be opened gives empty text, which the rule treats as no KDE setting.
    std::ifstream in(folder / "kdeglobals");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key` in the [KDE] group, if set.
std::optional<std::string> kdeValue(std::string_view text, std::string_view key) {
    bool inGroup = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = Text::trimWhitespaceAndNewlines(text.substr(start, end - start));
        // On the last line `end` is the text's size, so `start` moves past it and the loop ends,
        // with or without a closing newline.
        start = end + 1;
        if (line.starts_with('[')) {
            // The whole line must match, so a header such as "[KDE][Other]" also ends the group.
            inGroup = line == "[KDE]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        if (Text::trimWhitespaceAndNewlines(line.substr(0, equals)) == key)
            return std::string(Text::trimWhitespaceAndNewlines(line.substr(equals + 1)));
    }
    return std::nullopt;
}

} // namespace

bool DesktopMotion::reducedBy(const std::optional<std::string>& environment,
                              std::string_view kdeglobals, std::optional<bool> gnomeAnimations) {
    // Only "1" decides here. Any other value, "0" included, leaves the choice to the desktop
    // settings.
    if (environment == "1") return true;
    if (const auto factor = kdeValue(kdeglobals, "AnimationDurationFactor")) {
        char* end = nullptr;
        const double value = std::strtod(factor->c_str(), &end);
        // `end` still at the start means no number was read, so "fast" is not taken for 0. A
        // factor of "0" reduces motion, while "0.5" falls through to GNOME's setting.
        if (end != factor->c_str() && value <= 0) return true;
    }
    // An empty optional does not equal false, so a portal that has not answered never reduces
    // motion.
    return gnomeAnimations == false;
}

namespace {

// Main thread only, as the reading is.
QuarryEnvironment& configuredEnvironment() {
    static QuarryEnvironment environment;
    return environment;
}

} // namespace

void DesktopMotion::configure(QuarryEnvironment environment) {
    configuredEnvironment() = std::move(environment);
}

DesktopMotion& DesktopMotion::shared() {
    // Never deleted, so no destructor runs during static teardown, when Qt's application object
    // may already be gone.
    static DesktopMotion* const motion = new DesktopMotion(configuredEnvironment());
    return *motion;
}

DesktopMotion::DesktopMotion(const QuarryEnvironment& environment) {
    // Both inputs are kept as members because the portal's reply arrives after `environment` may
    // be gone and needs them to run the rule again.
    if (auto value = environment.reduceMotion()) environment_ = *value;
    kdeglobals_ = kdeglobalsText(environment);
    reduced_ = reducedBy(environment_, kdeglobals_, std::nullopt);
    askPortal(environment);
}

// The portal's answer can only add a reason to reduce, so there is nothing to ask once `reduced_`
// is true.
void DesktopMotion::askPortal(const QuarryEnvironment& environment) {
    // Without a session bus there is no portal to ask, and Qt's bus thread is not worth starting.
    if (reduced_ || !environment.nonEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                               QStringLiteral("/org/freedesktop/portal/desktop"),
                                               QStringLiteral("org.freedesktop.portal.Settings"),
                                               QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Asked without waiting: a desktop without the portal answers with an error, or not at all.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) return;
        // The portal wraps the value in one more variant.
        QVariant value = reply.value().variant();
        if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        // A value of another type is ignored, leaving the result of the first pass in place.
        if (value.typeId() != QMetaType::Bool) return;
        const bool next = reducedBy(environment_, kdeglobals_, value.toBool());
        if (next == reduced_) return;
        reduced_ = next;
        Q_EMIT reducedChanged();
    });
}

} // namespace quarry
