#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Platform/ProcessVariables.h"

namespace quarry {

// The world a program runs in, made once where it starts (quarryctl's main, the app's
// composition root, the windowless pass, a test's fixture) and handed down: the variables it
// was started with and the clock. Code asks this value instead of the process, so a test builds
// one from a map instead of setting variables. Copies are cheap and share the variables.
class QuarryEnvironment {
public:
    using Variables = ProcessVariables::Map;
    using ClockFunction = std::function<Timestamp()>;

    // No variables and the system clock.
    QuarryEnvironment();
    explicit QuarryEnvironment(Variables variables, ClockFunction clock = {});
    // A test's environment written out: {{"HOME", "/h"}, {"QUARRY_HOME", "/h/q"}}.
    QuarryEnvironment(std::initializer_list<Variables::value_type> variables)
        : QuarryEnvironment(Variables(variables)) {}

    // This process's variables as they are now, read once, and the system clock: for where a
    // program starts, and nowhere else.
    static QuarryEnvironment fromProcess();

    // One variable; none when it is not set (an empty value is a value).
    std::optional<std::string> value(std::string_view name) const;
    bool has(std::string_view name) const { return value(name).has_value(); }
    // The value when it is set and not empty.
    std::optional<std::string> nonEmpty(std::string_view name) const;
    // A copy with one variable set, or removed.
    QuarryEnvironment with(const std::string& name, const std::string& value) const;
    QuarryEnvironment without(std::string_view name) const;
    QuarryEnvironment withClock(ClockFunction clock) const;

    // Every variable, by name.
    Variables variables() const;
    // NAME=value for every variable, for a child given exactly this environment.
    std::vector<std::string> block() const;

    // The current time by this environment's clock.
    Timestamp now() const;

    // The settings the product reads, each as the variable holds it (none when not set).
    std::optional<std::string> home() const { return value("HOME"); }
    std::optional<std::string> quarryHome() const { return value("QUARRY_HOME"); }
    std::optional<std::string> dataHome() const { return value("XDG_DATA_HOME"); }
    std::optional<std::string> configHome() const { return value("XDG_CONFIG_HOME"); }
    std::optional<std::string> runtimeDir() const { return value("XDG_RUNTIME_DIR"); }
    std::optional<std::string> sessionBus() const { return value("DBUS_SESSION_BUS_ADDRESS"); }
    std::optional<std::string> searchPath() const { return value("PATH"); }
    std::optional<std::string> shell() const { return value("SHELL"); }
    std::optional<std::string> timeZone() const { return value("TZ"); }
    std::optional<std::string> reduceMotion() const { return value("QUARRY_REDUCE_MOTION"); }
    std::optional<std::string> installId() const { return value("QUARRY_INSTALL_ID"); }
    std::optional<std::string> judgeEndpoint() const { return value("QUARRY_JUDGE_ENDPOINT"); }
    std::optional<std::string> judgeToken() const { return value("QUARRY_JUDGE_TOKEN"); }
    std::optional<std::string> judgeModel() const { return value("QUARRY_JUDGE_MODEL"); }
    std::optional<std::string> replyEndpoint() const { return value("QUARRY_REPLY_ENDPOINT"); }
    std::optional<std::string> replyToken() const { return value("QUARRY_REPLY_TOKEN"); }
    std::optional<std::string> emailEndpoint() const { return value("QUARRY_EMAIL_ENDPOINT"); }
    std::optional<std::string> smtpCaFile() const { return value("QUARRY_SMTP_CA_FILE"); }
    std::optional<std::string> smtpPassword() const { return value("QUARRY_SMTP_PASSWORD"); }
    std::optional<std::string> xApiKey() const { return value("QUARRY_X_API_KEY"); }
    std::optional<std::string> llmApiKey() const { return value("QUARRY_LLM_API_KEY"); }
    // QUARRY_DEBUG=1 turns on the debug log.
    bool debug() const { return value("QUARRY_DEBUG") == "1"; }

private:
    // Never null.
    std::shared_ptr<const Variables> variables_;
    ClockFunction clock_;
};

} // namespace quarry
