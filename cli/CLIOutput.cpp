/*
 * Writes a command's output and ends it on failure. Text and error text pass through
 * TerminalText::shown before reaching the stream, while JSON and styled text are written byte for
 * byte. The failure functions print one report, as JSON on stdout or as plain lines on stderr,
 * then throw CLIExit with the exit code, so control does not return to their caller. setCommand
 * has to run before a failure for the report to use that command's name and JSON choice.
 */
#include "cli/CLIOutput.h"

#include <cstdio>

#include "QuarryCore/Error/ErrorAdvice.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Text/Text.h"
#include "cli/Terminal/TerminalText.h"

namespace quarry {

namespace CLIOutput {

namespace {

void raw(std::string_view text, std::FILE* stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

void line(std::string_view text) {
    raw(TerminalText::shown(text), stdout);
    std::fputc('\n', stdout);
}

void text(std::string_view text) {
    raw(TerminalText::shown(text), stdout);
}

void json(std::string_view text) {
    raw(text, stdout);
    std::fputc('\n', stdout);
}

void jsonPart(std::string_view text) {
    raw(text, stdout);
}

void styled(std::string_view text) {
    raw(text, stdout);
}

void errorText(std::string_view text) {
    raw(TerminalText::shown(text), stderr);
    std::fflush(stderr);
}

// Joins the newline first so the whole line goes out in one write and one flush.
void errorLine(std::string_view text) {
    std::string out(text);
    out += '\n';
    errorText(out);
}

namespace {

struct Invocation {
    std::string words;
    bool json = false;
};

Invocation& invocation() {
    static Invocation current;
    return current;
}

} // namespace

void setCommand(std::string_view words, bool json) {
    invocation() = Invocation{std::string(words), json};
}

// With the words "repo add" this gives "run `quarryctl help repo add` for what it takes"; before
// setCommand the words are empty and the catalog's advice is used.
std::string usageFix() {
    const auto& words = invocation().words;
    if (words.empty()) return ErrorAdvice::forPeople("CLI_USAGE_ERROR");
    return "run `quarryctl help " + words + "` for what it takes";
}

// Only an absent fix falls back to the catalog; an empty one is printed as a blank line.
void failure(std::string_view code, std::string_view message, std::optional<std::string_view> fix) {
    errorLine("error: " + std::string(code) + ": " + std::string(message) + "\n" +
              (fix ? std::string(*fix) : ErrorAdvice::forPeople(code)));
}

} // namespace CLIOutput

void failLead(const std::string& message, const std::string& code, const Options& options,
              std::int32_t exitCode) {
    const auto envelope = ErrorEnvelope::fromCatalog(code, message);
    // Either source is enough, so a failure raised with default Options still honours the JSON
    // choice stored by setCommand.
    if (options.json() || CLIOutput::invocation().json) {
        CLIOutput::json("{\"success\":false,\"error\":" + CoreJSON::string(envelope) + "}");
    } else if (exitCode == 2) {
        // A slip in the words: the running command's help says what it takes.
        CLIOutput::failure(envelope.code, envelope.message, CLIOutput::usageFix());
    } else {
        CLIOutput::failure(envelope.code, envelope.message);
    }
    throw CLIExit{exitCode};
}

void failUsage(const std::string& message, const Options& options) {
    failLead(message, "CLI_USAGE_ERROR", options, 2);
}

void failUsageWithFix(const std::string& message, const std::string& fix, const Options& options) {
    // failUsage throws, so in JSON mode the custom fix is dropped and the plain report below is
    // not printed as well.
    if (options.json() || CLIOutput::invocation().json) failUsage(message, options);
    CLIOutput::failure("CLI_USAGE_ERROR", message, fix);
    throw CLIExit{2};
}

void usageLine(std::string_view text) {
    std::string message(text);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    Options options;
    if (CLIOutput::invocation().json) options.flags.insert("json");
    failUsage(message, options);
}

// Case is ignored, so "YES" gives true; anything else, including empty text, gives nullopt, which
// callers must keep apart from false.
std::optional<bool> parseBool(std::string_view text) {
    const auto lowered = Text::lowercased(text);
    if (lowered == "true" || lowered == "1" || lowered == "yes") return true;
    if (lowered == "false" || lowered == "0" || lowered == "no") return false;
    return std::nullopt;
}

} // namespace quarry
