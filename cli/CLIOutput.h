#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/CoreJSON.h"
#include "cli/Options.h"

namespace quarry {

// Ends the command with an exit status; thrown by the failure paths, caught only by the
// program entry, which flushes both streams and stops the warm agents before it returns.
struct CLIExit {
    int status;
};

namespace CLIOutput {

// Every text for people goes out through these four, which replace its control characters
// (line feeds and tabs stay): names, server replies and error texts from outside can then
// never drive the terminal.

/// Writes `text` and one line feed to standard output (buffered).
void line(std::string_view text);
/// Writes `text` to standard output (buffered).
void text(std::string_view text);
/// Writes `text` and one line feed to standard error at once.
void errorLine(std::string_view text);
/// Writes `text` to standard error at once.
void errorText(std::string_view text);

/// A command's failure for people, at once on standard error: "error: CODE: message" and, on
/// the next line, `fix`, else the catalogue's advice for people. Standard output stays empty.
void failure(std::string_view code, std::string_view message,
             std::optional<std::string_view> fix = std::nullopt);

/// Writes the shared JSON text and one line feed to standard output as it stands: the writer
/// escapes every C0 control, and the bytes stay those of the record.
void json(std::string_view text);
/// Writes a piece of the shared JSON text as it stands (no line feed), for a text written in
/// pieces; `json` with the last piece ends it.
void jsonPart(std::string_view text);
/// Writes a laid-out listing as it stands: its cells were made printable one by one, and its
/// only escape sequences are the listing's own styles.
void styled(std::string_view text);

/// The command this process runs, said once where its words are read: the usage failures name
/// its help in their fix, and those that no options reach answer in JSON when it was asked for.
void setCommand(std::string_view words, bool json);
/// The fix of a usage failure: the running command's help ("run `quarryctl help leads tag` for
/// what it takes"), else the general one.
std::string usageFix();

} // namespace CLIOutput

/// With "--json" the record's shared JSON text ("{}" when it has none), else `summary`; one
/// line feed after either, on standard output.
template <class T>
void printLead(const T& value, std::string_view summary, const Options& options) {
    if (options.json())
        CLIOutput::json(CoreJSON::string(value));
    else
        CLIOutput::line(summary);
}

/// A failure that has a record of its own (a delete of nothing, a post not found): with
/// "--json" the record as `printLead` writes it, else `CLIOutput::failure` and nothing on
/// standard output; the status is 1 either way.
template <class T>
int printFailure(const T& value, std::string_view code, std::string_view message,
                 const Options& options) {
    if (options.json())
        CLIOutput::json(CoreJSON::string(value));
    else
        CLIOutput::failure(code, message);
    return 1;
}

/// The catalogued error envelope of `code` with `message`: with "--json" one object
/// {"success":false,"error":<envelope>} on standard output, else `CLIOutput::failure`; then the
/// command ends with `exitCode`.
[[noreturn]] void failLead(const std::string& message, const std::string& code,
                           const Options& options, std::int32_t exitCode);

/// A usage failure through `failLead` with CLI_USAGE_ERROR and status 2.
[[noreturn]] void failUsage(const std::string& message, const Options& options);

/// A usage failure with a fix of its own: with "--json" the envelope `failUsage` gives, else
/// "error: CLI_USAGE_ERROR: message" and `fix` on the next line, on standard error; status 2.
[[noreturn]] void failUsageWithFix(const std::string& message, const std::string& fix,
                                   const Options& options);

/// A usage failure whose message is a fixed usage line ("usage: quarryctl search ..."), in the
/// one failure form: the envelope with "--json", else "error: CLI_USAGE_ERROR: " and the line
/// on standard error with the command's help as its fix; status 2.
[[noreturn]] void usageLine(std::string_view line);

/// "true", "1", "yes" → true; "false", "0", "no" → false, after lower-casing; else absent.
std::optional<bool> parseBool(std::string_view text);

} // namespace quarry
