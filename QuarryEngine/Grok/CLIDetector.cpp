/*
 * Turns driver manifests into probe records by locating a binary, running its version command and,
 * on request, a smoke test. probe() asks the shell first, then looks in folders, then queries the
 * file index; the first hit becomes a ToolInvocation that detectVersion() and smokeClassify() both
 * run through runResolved(). probeAll() resolves the names of its manifests in one batch and
 * passes the result to probe(), while ingestCensus() starts from reported paths and asks no shell.
 * A failed step ends as a status in the record, so callers read the outcome there.
 */
#include "QuarryEngine/Grok/CLIDetector.h"

#include <sys/stat.h>

#include <set>

#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Setup/CensusPath.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

using namespace std::chrono_literals;

bool isExecutableNonFolder(const std::string& path) {
    return !path.empty() && Files::isExecutableFile(path);
}

std::vector<std::string> nonEmptyTrimmedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The last piece needs no newline: its end is text.size(), which puts start one past the size
    // and stops the loop. "a\n\n b" yields "a" and "b".
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            auto line = Text::trimWhitespace(std::string_view(text).substr(start, end - start));
            if (!line.empty()) lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Trimming comes before the cut, so leading blank lines do not use up the 200 characters.
std::string cutStderr(const std::string& stderrText) {
    return Text::prefixCharacters(Text::trimWhitespaceAndNewlines(stderrText), 200);
}

} // namespace

std::vector<std::string> CLIDetector::defaultCommonBinDirs() {
    return {"/opt/homebrew/bin",  "/usr/local/bin",
            "/usr/bin",           "~/.local/bin",
            "~/.local/share/bin", "~/bin",
            "~/.bun/bin",         "~/.deno/bin",
            "~/.cargo/bin",       "~/.npm-global/bin",
            "~/.yarn/bin",        "~/Library/pnpm",
            "~/.asdf/shims",      "~/.local/share/mise/shims",
            "~/.volta/bin",       "~/.grok/bin"};
}

// The default resolver reads options.workingDirectory before that option is moved into
// workingDirectory_. This holds because resolver_ is declared earlier in the class; declaring it
// after workingDirectory_ would hand it a moved-from string.
CLIDetector::CLIDetector(Options options)
    : commandRunner_(options.commandRunner),
      shellPath_(options.shellPath ? *options.shellPath
                                   : LoginShell::defaultPath(options.environment)),
      resolver_(options.resolver ? std::move(*options.resolver)
                                 : ShellResolver(options.commandRunner, shellPath_, 5s,
                                                 options.workingDirectory, options.interactive)),
      home_(options.home ? *options.home
                         : QuarryPaths::homeDirectory(options.environment).string()),
      detectTimeout_(options.detectTimeout), smokeTimeout_(options.smokeTimeout),
      workingDirectory_(std::move(options.workingDirectory)),
      commonBinDirs_(std::move(options.commonBinDirs)),
      spotlightTool_(std::move(options.spotlightTool)) {}

std::vector<std::string> CLIDetector::bins(const DriverManifest& manifest) {
    if (manifest.setup && !manifest.setup->bins.empty()) return manifest.setup->bins;
    if (manifest.invoke) return {manifest.invoke->command};
    return {};
}

// Only setup.bins supplies the name. A manifest that has just invoke.command gets "could not run
// the CLI --version".
std::string CLIDetector::versionFailure(const DriverManifest& manifest) {
    std::string name =
        manifest.setup && !manifest.setup->bins.empty() ? manifest.setup->bins.front() : "the CLI";
    return "could not run " + name + " --version";
}

// Yields a path only when calling it directly does the same as the alias. With anything else it
// returns nullopt, and probe() then reports the command as needing confirmation.
std::optional<std::string> CLIDetector::barePathAliasTarget(std::string_view commandV) {
    std::string text(commandV);
    auto lower = Text::lowercased(text);
    std::string rest;
    // The position is found in the lowered copy but used on the original text, which is valid only
    // while both have the same length; lowercasing can change the byte count of some characters.
    // The 11 skips "aliased to " itself.
    if (auto at = lower.find("aliased to ");
        at != std::string::npos && lower.size() == text.size()) {
        rest = text.substr(at + 11);
    } else {
        // `command -v` of an alias: "alias grok='/path'" (bash) or "alias grok=/path" (zsh).
        auto trimmed = Text::trimWhitespaceAndNewlines(text);
        if (trimmed.rfind("alias ", 0) != 0) return std::nullopt;
        auto eq = trimmed.find('=');
        if (eq == std::string::npos) return std::nullopt;
        rest = trimmed.substr(eq + 1);
    }
    // Shells wrap the target in different quotes, so these are taken off both ends: `/opt/x/grok'
    // becomes /opt/x/grok. Text made of nothing else has no target.
    constexpr std::string_view strip = " `'\"\n";
    auto first = rest.find_first_not_of(strip);
    if (first == std::string::npos) return std::nullopt;
    rest = rest.substr(first, rest.find_last_not_of(strip) - first + 1);
    auto words = ShellWords::split(rest);
    // An alias that carries arguments is refused, because running the bare path would drop them:
    // "/opt/x/grok --fast" splits into two words. A relative name is refused as well.
    if (words.size() != 1 || words[0].empty() || words[0].front() != '/') return std::nullopt;
    if (!isExecutableNonFolder(words[0])) return std::nullopt;
    return words[0];
}

bool CLIDetector::isTrustedExecutable(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    // stat follows symbolic links, so the file type and mode tested are those of the link's
    // target. Mode 0755 passes, while 0775 fails on the group write bit.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    return Files::isExecutableFile(path);
}

CommandResult CLIDetector::runResolved(const std::vector<std::string>& words,
                                       const ToolInvocation& invocation,
                                       std::chrono::milliseconds timeout) const {
    if (words.empty()) return CommandResult::notLaunched("empty command");
    CommandRequest request;
    request.workingDirectory = workingDirectory_;
    request.timeout = timeout;
    if (auto path = invocation.resolvedPath()) {
        request.command = *path;
        // The path stands in for words[0], so {"grok", "--version"} runs the resolved file with
        // the single argument "--version".
        request.args.assign(words.begin() + 1, words.end());
    } else {
        request.command = shellPath_;
        // The shell's -c takes the command as one string and parses it again; quoting each word
        // keeps spaces and special characters inside the word they belong to.
        request.args = {"-lic", ShellWords::quoteAll(words)};
    }
    return commandRunner_->run(request);
}

// The version is the first non-blank line of standard output, kept whole: "\ngrok 1.2\nbuild 7"
// gives "grok 1.2". A missing detect command, a failed launch, an absent or nonzero exit code and
// blank output all give nullopt, which probe() and ingestCensus() turn into probeFailed.
std::optional<std::string> CLIDetector::detectVersion(const DriverManifest& manifest,
                                                      const ToolInvocation& invocation) const {
    if (!manifest.detectCommand) return std::nullopt;
    auto ran = runResolved(ShellWords::split(*manifest.detectCommand), invocation, detectTimeout_);
    if (ran.launchError || !ran.exitCode || *ran.exitCode != 0) return std::nullopt;
    auto lines = nonEmptyTrimmedLines(ran.standardOutput);
    if (lines.empty()) return std::nullopt;
    return lines.front();
}

// The order of the checks decides the status, since one run can match several of them: quota,
// success, sign-in, then the plain failures. Without a smoke command the version alone counts as
// ready.
ModelSetupStatus CLIDetector::smokeClassify(const DriverManifest& manifest,
                                            const std::string& model,
                                            const ToolInvocation& invocation,
                                            const std::string& version) const {
    if (!manifest.smokeTestCommand) return ModelSetupStatus::ready(version);
    auto ran = runResolved(DriverManifest::resolvedCommandWords(*manifest.smokeTestCommand, model),
                           invocation, smokeTimeout_);
    // The smoke test's output is a fixed prompt's answer, so it may be read for diagnoses.
    auto haystack = Text::lowercased(ran.standardOutput + "\n" + ran.standardError);
    // Quota comes before success, so output that mentions a limit is reported as such even when
    // the exit code is 0 and the expected text is present.
    if (GrokQuotaDetector::matchesQuota(haystack)) {
        auto cut = cutStderr(ran.standardError);
        return ModelSetupStatus::probeFailed(cut.empty() ? "Grok credits or usage limit reached."
                                                         : cut);
    }
    // Exit code 0 is not enough: the expected text must be in standard output, and finding it only
    // in standard error does not count.
    if (!ran.launchError && ran.exitCode == 0 && manifest.smokeTestExpect &&
        ran.standardOutput.find(*manifest.smokeTestExpect) != std::string::npos)
        return ModelSetupStatus::ready(version);
    // Sign-in patterns are tried only after success, so a good answer that happens to mention
    // logging in stays ready. They come before the timeout check, so a CLI that prints a login
    // request and then hangs is reported as not signed in.
    if (manifest.setup && manifest.setup->loginFlow)
        for (const auto& pattern : manifest.setup->loginFlow->authErrorPatterns)
            if (!pattern.empty() &&
                GrokQuotaDetector::containsFragment(haystack, Text::lowercased(pattern)))
                return ModelSetupStatus::installedNotSignedIn(*manifest.setup->loginFlow);
    if (ran.launchError) return ModelSetupStatus::probeFailed(*ran.launchError);
    if (ran.timedOut) return ModelSetupStatus::probeFailed("smoke test timed out");
    // Exit code 0 lands here when the expected text was not found. An absent code is caught too,
    // so the code read below is present and nonzero, as in "smoke exited 3" when standard error is
    // blank.
    if (!ran.exitCode || *ran.exitCode == 0)
        return ModelSetupStatus::probeFailed(
            "smoke did not return " + manifest.smokeTestExpect.value_or("the expected token"));
    auto cut = cutStderr(ran.standardError);
    return ModelSetupStatus::probeFailed(
        cut.empty() ? "smoke exited " + std::to_string(*ran.exitCode) : cut);
}

// The manifest's own folders come before the common ones, and folders are the outer loop, so
// folder order outweighs name order: with folders A, B and names x, y, A/y is chosen over B/x.
std::optional<std::string> CLIDetector::probeKnownPaths(const DriverManifest& manifest) const {
    std::vector<std::string> folders;
    if (manifest.setup) folders = manifest.setup->knownPaths;
    folders.insert(folders.end(), commonBinDirs_.begin(), commonBinDirs_.end());
    auto names = bins(manifest);
    for (auto folder : folders) {
        // No shell expands these paths, so a leading "~" is replaced here: "~/bin" with home
        // "/home/u" becomes "/home/u/bin".
        if (!folder.empty() && folder.front() == '~') folder = home_ + folder.substr(1);
        for (const auto& bin : names) {
            auto candidate = (std::filesystem::path(folder) / bin).string();
            if (isExecutableNonFolder(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

// Gathers the matches for all names before choosing, so a lasting path for a later name wins over
// an ephemeral one for an earlier name.
std::optional<std::string> CLIDetector::spotlightResolve(const DriverManifest& manifest) const {
    std::vector<std::string> collected;
    for (const auto& bin : bins(manifest)) {
        CommandRequest request;
        request.command = spotlightTool_;
        request.args = {"-name", bin};
        request.workingDirectory = workingDirectory_;
        request.timeout = 5s;
        auto ran = commandRunner_->run(request);
        // A tool that cannot be launched adds no matches, so a system without it ends with
        // nullopt. The name comparison below is needed because the index also returns partial
        // matches, such as "grok.txt" for "grok".
        if (ran.launchError) continue;
        for (auto& line : nonEmptyTrimmedLines(ran.standardOutput))
            if (lastComponent(line) == bin && isExecutableNonFolder(line))
                collected.push_back(line);
    }
    for (const auto& path : collected)
        if (!CensusPath::looksEphemeral(path)) return path;
    // An ephemeral path is still better than none, so the first one found is the last resort.
    if (!collected.empty()) return collected.front();
    return std::nullopt;
}

ToolProbeRecord CLIDetector::probe(
    const DriverManifest& manifest, const std::string& model,
    const std::optional<std::map<std::string, ShellResolver::Resolution>>& resolutions,
    Timestamp now, bool smoke) const {
    // The record starts as notInstalled, which is what the caller gets if none of the searches
    // below finds a binary.
    ToolProbeRecord record{manifest.id, ModelSetupStatus::notInstalled(), std::nullopt,
                           std::nullopt, now};
    auto names = bins(manifest);
    // Resolutions passed in save a shell run; nullopt makes this call resolve its own names.
    auto resolved = resolutions ? *resolutions : resolver_.resolve(names);
    std::optional<ToolInvocation> invocation;
    for (const auto& bin : names) {
        auto it = resolved.find(bin);
        // An empty answer counts as not found, and the next name gets its turn.
        if (it == resolved.end() || it->second.raw.empty()) continue;
        const auto& raw = it->second.raw;
        if (raw.front() == '/') {
            invocation = ToolInvocation::direct(raw);
        } else if (auto target = barePathAliasTarget(raw)) {
            invocation = ToolInvocation::shim(*target);
        } else {
            // The shell knows the name, but not as a plain path, for example as a function or an
            // alias with arguments. The probe ends here: nothing is run, no later name is tried
            // and the folders are not searched.
            record.status = ModelSetupStatus::shimmedNeedsConfirm(
                ToolResolution{ToolInvocation::loginShell(bin), raw, true});
            record.invocation = ToolInvocation::loginShell(bin);
            return record;
        }
        // The first name that gives a path settles the search.
        break;
    }
    // Checking folders needs no new process, so it goes before the index query, which starts one
    // for each name.
    if (!invocation)
        if (auto hit = probeKnownPaths(manifest)) invocation = ToolInvocation::direct(*hit);
    if (!invocation)
        if (auto hit = spotlightResolve(manifest)) invocation = ToolInvocation::direct(*hit);
    if (!invocation) return record;
    // Set before the version check, so a probeFailed record still tells which binary was tried.
    record.invocation = invocation;
    auto version = detectVersion(manifest, *invocation);
    if (!version) {
        record.status = ModelSetupStatus::probeFailed(versionFailure(manifest));
        return record;
    }
    record.version = version;
    record.status = smoke ? smokeClassify(manifest, model, *invocation, *version)
                          : ModelSetupStatus::installedNotProbed(*version);
    return record;
}

std::vector<ToolProbeRecord> CLIDetector::probeAll(const std::vector<DriverManifest>& manifests,
                                                   const std::map<std::string, std::string>& models,
                                                   Timestamp now, bool smoke) const {
    // These point into the caller's vector, which stays in place for the whole call.
    std::vector<const DriverManifest*> kept;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& m : manifests) {
        if (m.kind != DriverKind::headlessCLI) continue;
        kept.push_back(&m);
        // Two manifests that share a name ask the shell for it once, and both find the answer
        // under that name in the shared map. The set only filters; the vector keeps first-seen
        // order.
        for (auto& b : bins(m))
            if (seen.insert(b).second) names.push_back(b);
    }
    auto resolutions = resolver_.resolve(names);
    std::vector<ToolProbeRecord> records;
    for (const auto* m : kept) {
        // A driver without a chosen model is probed with an empty model name.
        auto it = models.find(m->id);
        records.push_back(probe(*m, it == models.end() ? "" : it->second, resolutions, now, smoke));
    }
    return records;
}

std::vector<ToolProbeRecord>
CLIDetector::ingestCensus(const ToolCensus& census, const std::vector<DriverManifest>& manifests,
                          const std::map<std::string, std::string>& models, Timestamp now,
                          bool smoke) const {
    std::map<std::string, const DriverManifest*> byId;
    // When two manifests share an id, emplace keeps the first.
    for (const auto& m : manifests) byId.emplace(m.id, &m);
    std::vector<ToolProbeRecord> records;
    for (const auto& candidate : census.candidates(manifests)) {
        auto found = byId.find(candidate.driverId);
        if (found == byId.end()) continue;
        const auto& manifest = *found->second;
        std::vector<std::string> paths;
        // An ephemeral path may soon be gone, so a binary in a known folder is tried first and the
        // reported path stays as the fallback.
        if (candidate.looksEphemeral)
            if (auto hit = probeKnownPaths(manifest)) paths.push_back(*hit);
        paths.push_back(candidate.path);
        ToolProbeRecord record{manifest.id, ModelSetupStatus::notInstalled(), std::nullopt,
                               std::nullopt, now};
        for (const auto& path : paths) {
            // A refused path is passed over without touching the record. If none is accepted, the
            // record stays notInstalled with no invocation.
            if (!isTrustedExecutable(path)) continue;
            auto invocation = ToolInvocation::direct(path);
            auto version = detectVersion(manifest, invocation);
            record.invocation = invocation;
            if (!version) {
                // This failure is provisional: the next path may replace it with a version, or
                // with its own failure. If the next path is refused, this one stands.
                record.status = ModelSetupStatus::probeFailed(versionFailure(manifest));
                record.version.reset();
                continue;
            }
            auto model = models.find(manifest.id);
            record.version = version;
            record.status =
                smoke ? smokeClassify(manifest, model == models.end() ? "" : model->second,
                                      invocation, *version)
                      : ModelSetupStatus::installedNotProbed(*version);
            // The first path that gives a version ends the search, even when its smoke test
            // failed.
            break;
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace quarry
