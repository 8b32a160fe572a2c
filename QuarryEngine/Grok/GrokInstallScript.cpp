/*
 * Sorts install command lines by whether they feed a shell, and downloads a script together with
 * its SHA-256 so that it can be checked before a shell sees it. classify asks pipesIntoShell
 * whether a shell is fed at all, then uses the cuts made by pipeStages to test the single accepted
 * shape: curl or wget of one address into a bare shell. The address it returns is in the form
 * fetch takes. No command is run here, and no state is kept between calls.
 */
#include "QuarryEngine/Grok/GrokInstallScript.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {
namespace {

// Lets a program given by path match its plain name: `/bin/bash` gives `bash`. The result is a
// view into `word`, so it lives no longer than the caller's text.
std::string_view baseName(std::string_view word) {
    auto slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

bool isShell(std::string_view word) {
    auto name = baseName(word);
    return name == "bash" || name == "sh" || name == "zsh" || name == "dash" || name == "ksh";
}

// The command cut at each "|" outside quotes; `special` tells whether any other character
// that chains, substitutes or redirects stands outside quotes.
std::vector<std::string_view> pipeStages(std::string_view command, bool& special) {
    // The stages keep their blanks and there is at least one. `curl URL | sh` gives two; `a || sh`
    // gives three with an empty middle one, so classify's demand for exactly two also turns away
    // `||`.
    std::vector<std::string_view> stages;
    char quote = 0;
    std::size_t start = 0;
    special = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote) {
            if (c == quote) quote = 0;
            // Double quotes still expand "$(...)" and backticks.
            if (quote == '"' && (c == '$' || c == '`')) special = true;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '|') {
            stages.push_back(command.substr(start, i - start));
            start = i + 1;
        } else if (std::string_view(";&`$<>()\\\n").find(c) != std::string_view::npos) {
            special = true;
        }
    }
    stages.push_back(command.substr(start));
    return stages;
}

// The first word of a simple command that names the program, after prefixes that run the
// rest (sudo, env, assignments, their options).
std::string_view commandWord(const std::vector<std::string>& words) {
    // `sudo -E bash` and `FOO=1 bash` both give `bash`. The view returned points into `words`,
    // which must outlive it; a list holding nothing but prefixes gives an empty view, which
    // isShell rejects.
    for (const auto& word : words) {
        auto name = baseName(word);
        if (name == "sudo" || name == "env" || name == "exec" || name == "command" ||
            name == "nohup" || (word.size() > 1 && word[0] == '-') ||
            (!word.empty() && word[0] != '-' && word.find('=') != std::string::npos))
            continue;
        return word;
    }
    return {};
}

// Whether a simple command after the first "|" (outside quotes) starts a shell; commands are
// cut at every character that ends or groups one.
bool pipesIntoShell(std::string_view command) {
    char quote = 0;
    bool afterPipe = false;
    std::size_t start = 0;
    // Goes one step past the end: the newline supplied there closes the last command, which would
    // otherwise go untested.
    for (std::size_t i = 0; i <= command.size(); ++i) {
        char c = i < command.size() ? command[i] : '\n';
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (std::string_view(";&|()`\n").find(c) == std::string_view::npos) continue;
        if (afterPipe) {
            std::string segment(command.substr(start, i - start));
            std::vector<std::string> words = ShellWords::split(segment);
            if (isShell(commandWord(words))) return true;
        }
        // Set after the test, so the command before the first pipe is not judged, and kept for the
        // rest of the line: in `curl URL | tee f; bash f` the later `bash` counts too.
        if (c == '|') afterPipe = true;
        start = i + 1;
    }
    return false;
}

std::string origin(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto path = url.find_first_of("/?#", scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

} // namespace

GrokInstallScript::Classification GrokInstallScript::classify(std::string_view command) {
    bool special = false;
    auto stages = pipeStages(command, special);
    if (stages.size() < 2) return {};
    // Asked before `special` is weighed, so `make && make install | tee log` stays plain although
    // it chains commands.
    if (!pipesIntoShell(command)) return {};

    Classification refused{Form::refused, {}, {}};
    if (special || stages.size() != 2) return refused;
    auto fetch = ShellWords::split(stages[0]);
    auto run = ShellWords::split(stages[1]);
    // The shell must stand alone: `sudo bash` and `bash -s` are two words and are refused, since
    // the result has room for a shell but not for its arguments.
    if (fetch.empty() || run.size() != 1 || !isShell(run[0])) return refused;
    auto tool = baseName(fetch[0]);
    if (tool != "curl" && tool != "wget") return refused;
    std::string url;
    for (std::size_t i = 1; i < fetch.size(); ++i) {
        const auto& word = fetch[i];
        if (word.size() > 1 && word[0] == '-') continue;
        // One address and nothing else: an option's argument (an output file) would change
        // what is run.
        if (word.find("://") == std::string::npos || !url.empty()) return refused;
        url = word;
    }
    if (url.empty()) return refused;
    // The shell is kept as written, so `/bin/sh` does not become `sh`.
    return {Form::pipedDownload, url, run[0]};
}

std::optional<std::string> GrokInstallScript::normalizedSHA256(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.size() != 64) return std::nullopt;
    std::string out;
    for (char c : text) {
        // The cast matters: a negative char passed to isxdigit or tolower is undefined behaviour.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

std::variant<GrokInstallScript::Fetched, std::string>
GrokInstallScript::fetch(const std::string& url, const std::optional<std::string>& pinnedSHA256,
                         std::chrono::milliseconds timeout) {
    std::string address = url;
    for (int hop = 0;; ++hop) {
        // Checked on every hop, not just the first, so a redirect from https to plain http on
        // another host ends the download.
        if (!HttpClient::isValidURL(address) || !ServiceURL::isSecureOrLoopback(address))
            return "The Grok install script's address must be an https URL: " + address;
        HttpRequest request;
        request.url = address;
        request.timeout = timeout;
        request.maxResponseBytes = maxScriptBytes;
        auto response = HttpClient::send(request);
        if (!response.receivedResponse())
            return "Could not download the Grok install script from " + address + ": " +
                   *response.transportError;
        auto location = response.header("location");
        if (response.status >= 300 && response.status <= 399 && location && !location->empty()) {
            // `hop` counts redirects already followed: with a limit of 5, hops 0 to 4 may move on
            // and a sixth redirect is an error. A 3xx without a location skips this branch and is
            // reported as an HTTP failure below.
            if (hop >= maxRedirects)
                return "Could not download the Grok install script from " + url +
                       ": too many redirects.";
            address = location->front() == '/' ? origin(address) + *location : *location;
            continue;
        }
        if (!response.isSuccess())
            return "Could not download the Grok install script from " + address + ": HTTP " +
                   std::to_string(response.status) + ".";
        if (response.body.empty())
            return "The Grok install script downloaded from " + address + " is empty.";
        Fetched fetched{std::move(response.body), {}};
        fetched.sha256 = Crypto::sha256Hex(fetched.body);
        // An exact text comparison, case included; normalizedSHA256 brings a pin to lower case
        // beforehand.
        if (pinnedSHA256 && fetched.sha256 != *pinnedSHA256)
            return "The Grok install script from " + address + " has SHA-256 " + fetched.sha256 +
                   ", not the pinned " + *pinnedSHA256 + "; it was not run.";
        return fetched;
    }
}

} // namespace quarry
