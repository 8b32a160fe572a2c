#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QObject>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Whether the user asked for less motion: QUARRY_REDUCE_MOTION=1, KDE's animation speed set to
// instant (AnimationDurationFactor=0 in kdeglobals), or GNOME's animations turned off (read
// through the desktop portal, whose answer may come after start-up). Main thread.
class DesktopMotion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

public:
    // The process's one reading, started on first use: the desktop's setting is one for the
    // whole session, and asking its portal again per screen would only repeat the answer. It
    // reads the environment the app gave `configure` at start (none given: an empty one, so
    // nothing but the rule's default).
    static DesktopMotion& shared();
    // The environment the reading is made from; told once at start, before the first `shared`.
    static void configure(QuarryEnvironment environment);

    bool reduced() const { return reduced_; }

    // The rule over what was read: `environment` is QUARRY_REDUCE_MOTION, `kdeglobals` the text
    // of KDE's settings file (empty when there is none), `gnomeAnimations` GNOME's
    // enable-animations when the portal answered.
    static bool reducedBy(const std::optional<std::string>& environment,
                          std::string_view kdeglobals, std::optional<bool> gnomeAnimations);

Q_SIGNALS:
    void reducedChanged();

private:
    explicit DesktopMotion(const QuarryEnvironment& environment);
    void askPortal(const QuarryEnvironment& environment);

    std::optional<std::string> environment_;
    std::string kdeglobals_;
    bool reduced_ = false;
};

} // namespace quarry
