/*
 * Runs install commands in a login shell, after turning one that pipes a download into a shell
 * into a saved script with a known SHA-256. prepareInstall downloads the script and leaves it in
 * state_; runInstall takes it from there, checks its digest and runs the saved file, or downloads
 * it first when none is waiting for that command. Both output streams feed progress lines and a
 * short tail that goes into error texts. launchSignIn stands apart and only starts a background
 * process.
 */
#include "QuarryEngine/Grok/LiveGrokSetupExecutor.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokChildEnvironment.h"
#include "QuarryEngine/Grok/GrokInstallScript.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {
namespace fs = std::filesystem;

// A downloaded install script in a folder of its own (0700), removed with it.
struct LiveGrokSetupExecutor::PreparedScript {
    // runInstall compares this with its own command to decide whether the script belongs to it.
    std::string command;
    std::string url;
    std::string sha256;
    fs::path folder;
    fs::path file;

    // Runs when the last shared_ptr goes, so whoever runs the script must hold one until the shell
    // has ended.
    ~PreparedScript() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

struct LiveGrokSetupExecutor::State {
    // Guards `prepared`, and is not held during a download.
    std::mutex lock;
    // The script fetched for the consent sheet, waiting for its install.
    std::shared_ptr<PreparedScript> prepared;
};

namespace {

// The last output lines of one install, shared by the readers of its two streams.
class LineTail {
public:
    void append(std::string line) {
        std::lock_guard guard(lock_);
        lines_.push_back(std::move(line));
        // Past the limit the oldest lines go from the front, so the number kept stays bounded
        // however much an install prints.
        if (lines_.size() > LiveGrokSetupExecutor::tailLines)
            lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(
                                                            LiveGrokSetupExecutor::tailLines));
    }
    std::string joined() {
        std::lock_guard guard(lock_);
        std::string out;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (i) out += '\n';
            out += lines_[i];
        }
        return out;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

std::variant<std::shared_ptr<LiveGrokSetupExecutor::PreparedScript>, std::string>
saveScript(const std::string& command, const std::string& url, GrokInstallScript::Fetched fetched,
           const fs::path& temporary) {
    // mkdtemp replaces the six X in this buffer with a unique suffix and creates the folder, so
    // the buffer holds the real path afterwards.
    std::string pattern = (temporary / "quarry-grok-install-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return "Could not keep the Grok install script: " + FileError::fromErrno(errno).message;
    auto script = std::make_shared<LiveGrokSetupExecutor::PreparedScript>();
    script->command = command;
    script->url = url;
    script->sha256 = fetched.sha256;
    // Set before the file is written: if the write fails, the destructor removes the folder on
    // return.
    script->folder = pattern;
    script->file = script->folder / "install.sh";
    if (auto written = Files::writeAtomically(script->file, fetched.body, Files::secretMode);
        !written)
        return "Could not keep the Grok install script: " + written.error().message;
    return script;
}

// Whole minutes are given as minutes, anything else as seconds with fractions dropped: 600000 ms
// reads "10 minutes", 90000 ms reads "90 seconds".
std::string durationText(std::chrono::milliseconds d) {
    using namespace std::chrono;
    if (d >= minutes(1) && d % minutes(1) == milliseconds(0))
        return std::to_string(duration_cast<minutes>(d).count()) + " minutes";
    return std::to_string(duration_cast<std::chrono::seconds>(d).count()) + " seconds";
}

} // namespace

LiveGrokSetupExecutor::LiveGrokSetupExecutor(QuarryEnvironment environment,
                                             std::optional<std::string> shellPath)
    : LiveGrokSetupExecutor(
          Options{.shellPath = std::move(shellPath), .environment = std::move(environment)}) {}

// Members are initialised in the order of their declaration, so shellPath_ must be declared before
// options_, or it would read options already moved from. An empty shell path counts as none.
LiveGrokSetupExecutor::LiveGrokSetupExecutor(Options options)
    : shellPath_(options.shellPath && !options.shellPath->empty()
                     ? *options.shellPath
                     : LoginShell::defaultPath(options.environment)),
      options_(std::move(options)), state_(std::make_shared<State>()) {
    if (!options_.shellPath || options_.shellPath->empty()) options_.shellPath = shellPath_;
}

// Adds the end of the output to the message, at most tailCharacters long. The cut falls between
// characters, not inside a UTF-8 sequence: with a limit of 3, abcde would start at index 2 and
// give cde.
ErrorEnvelope LiveGrokSetupExecutor::runFailedEnvelope(const std::string& message,
                                                       std::string_view tail) {
    std::string text = message;
    auto trimmed = Text::trimWhitespaceAndNewlines(tail);
    if (!trimmed.empty()) {
        auto characters = Text::characters(trimmed);
        std::size_t from =
            characters.size() > tailCharacters ? characters.size() - tailCharacters : 0;
        text += '\n';
        text += trimmed.substr(static_cast<std::size_t>(characters[from].data() - trimmed.data()));
    }
    auto envelope = ErrorEnvelope::fromCatalog("GROK_RUN_FAILED", text);
    envelope.requiresManual = false;
    return envelope;
}

// Carriage returns end a line too, so progress redrawn with them shows as separate lines. Blank
// pieces are dropped, including the empty one inside a CR LF pair: "a\r\n  \nb" gives a and b.
std::vector<std::string> LiveGrokSetupExecutor::splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        auto piece = text.substr(start, end - start);
        if (piece.find_first_not_of(" \t") != std::string_view::npos) lines.emplace_back(piece);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return lines;
}

GrokInstallPreparation LiveGrokSetupExecutor::prepareInstall(const std::string& command) {
    auto form = GrokInstallScript::classify(command);
    // A plain command has no script to show, so the preparation is empty and carries no error.
    if (form.form == GrokInstallScript::Form::plain) return {};
    if (form.form == GrokInstallScript::Form::refused)
        return {
            {}, {}, runFailedEnvelope("Refusing to pipe a download into a shell: " + command, "")};
    std::optional<std::string> pinned;
    // The pin's form is checked before the download, so that a mistyped one is reported rather
    // than ignored.
    if (options_.pinnedSHA256) {
        pinned = GrokInstallScript::normalizedSHA256(*options_.pinnedSHA256);
        if (!pinned)
            return {form.url,
                    {},
                    runFailedEnvelope("The pinned SHA-256 of the Grok install script must be 64 "
                                      "hexadecimal digits; nothing was downloaded.",
                                      "")};
    }
    auto fetched = GrokInstallScript::fetch(form.url, pinned, options_.downloadTimeout);
    if (auto* message = std::get_if<std::string>(&fetched))
        return {form.url, {}, runFailedEnvelope(*message, "")};
    auto sha = std::get<GrokInstallScript::Fetched>(fetched).sha256;
    auto saved =
        saveScript(command, form.url, std::move(std::get<GrokInstallScript::Fetched>(fetched)),
                   QuarryPaths::temporary(options_.environment));
    if (auto* message = std::get_if<std::string>(&saved))
        return {form.url, sha, runFailedEnvelope(*message, "")};
    std::lock_guard guard(state_->lock);
    // Replaces the script of an earlier preparation, whose folder goes with its last owner.
    state_->prepared = std::get<std::shared_ptr<PreparedScript>>(saved);
    return {form.url, sha, std::nullopt};
}

GrokInstallResult LiveGrokSetupExecutor::runInstall(const std::string& command,
                                                    const ProgressCallback& onProgress,
                                                    std::stop_token stop) {
    auto report = [&](SetupProgressLine line) {
        if (onProgress) onProgress(line);
    };
    report(SetupProgressLine::status("Starting install\u2026"));

    std::string shellCommand = command;
    std::shared_ptr<PreparedScript> script;
    auto form = GrokInstallScript::classify(command);
    if (form.form == GrokInstallScript::Form::refused)
        return GrokInstallResult::failure(
            runFailedEnvelope("Refusing to pipe a download into a shell: " + command, ""));
    if (form.form == GrokInstallScript::Form::pipedDownload) {
        {
            // The waiting script is taken out, so it serves one install only; one fetched for a
            // different command is dropped.
            std::lock_guard guard(state_->lock);
            if (state_->prepared && state_->prepared->command == command)
                script = std::move(state_->prepared);
            state_->prepared.reset();
        }
        if (script) {
            // What runs must be what consent was given for.
            auto now = Files::read(script->file);
            // A file that can no longer be read counts as changed.
            if (!now.ok() || Crypto::sha256Hex(now.bytes) != script->sha256)
                return GrokInstallResult::failure(runFailedEnvelope(
                    "The downloaded Grok install script changed after it was shown; it was not "
                    "run.",
                    ""));
        } else {
            // prepareInstall takes the state's lock itself, so it must be called without it; the
            // script is then collected from the state.
            auto prepared = prepareInstall(command);
            if (prepared.error) return GrokInstallResult::failure(*prepared.error);
            std::lock_guard guard(state_->lock);
            script = std::move(state_->prepared);
            state_->prepared.reset();
        }
        // Null when another call took the script in between.
        if (!script)
            return GrokInstallResult::failure(
                runFailedEnvelope("The Grok install script could not be kept.", ""));
        report(SetupProgressLine::status("Install script SHA-256: " + script->sha256));
        // The shell named in the command gets the saved file as its argument instead of a pipe, so
        // the script is not downloaded a second time.
        shellCommand = shellWord(form.shell) + " " + shellWord(script->file.string());
    }

    auto tail = std::make_shared<LineTail>();
    auto reader = [&](SetupProgressLine::Stream stream) {
        // `stream` is copied because the parameter is gone when a chunk arrives; the rest is
        // captured by reference and outlives Subprocess::run.
        return [&, stream](std::string_view chunk) {
            if (chunk.empty() || !Text::isValidUTF8(chunk)) return;
            for (auto& line : splitLines(chunk)) {
                // The tail gets its copy first, because the next statement moves the text away.
                tail->append(line);
                report({stream, std::move(line)});
            }
        };
    };
    Subprocess::Options process;
    process.executable = shellPath_;
    // A login shell reads the user's profile, so a PATH set there applies.
    process.arguments = {"-lc", shellCommand};
    // A script fetched from the network, and the Grok CLI it installs, never see our secrets.
    process.environment = GrokChildEnvironment::make(options_.environment);
    Subprocess::RunOptions run;
    run.timeout = options_.installTimeout;
    run.stopToken = stop;
    // Only the tail is kept; the lines go to the callback as they come.
    run.maxCapturedBytes = 0;
    run.onStandardOutput = reader(SetupProgressLine::Stream::standardOutput);
    run.onStandardError = reader(SetupProgressLine::Stream::standardError);
    auto result = Subprocess::run(process, run);

    if (result.launchError)
        return GrokInstallResult::failure(
            runFailedEnvelope("Could not launch installer: " + result.launchError->message, ""));
    // A stop and a time-out are tested before the exit status, which would not say why the
    // installer ended.
    if (result.cancelled) {
        auto envelope = ErrorEnvelope::fromCatalog("GROK_CANCELLED", "Grok install was cancelled.");
        envelope.requiresManual = false;
        return GrokInstallResult::failure(envelope);
    }
    if (result.timedOut)
        return GrokInstallResult::failure(
            runFailedEnvelope("Grok install took longer than " +
                                  durationText(options_.installTimeout) + " and was stopped.",
                              tail->joined()));
    // Without an exit code the signal number is shown, and -1 when there is neither: an end by
    // signal 9 reads "exited 9". Only 0 counts as success.
    int status = result.exit.exitCode ? *result.exit.exitCode : result.exit.signal.value_or(-1);
    if (status != 0)
        return GrokInstallResult::failure(runFailedEnvelope(
            "Grok install exited " + std::to_string(status) + ".", tail->joined()));
    report(SetupProgressLine::status("Install finished."));
    return GrokInstallResult::success();
}

bool LiveGrokSetupExecutor::launchSignIn(const std::string& command) {
    Subprocess::Options process;
    process.executable = shellPath_;
    // nohup and the ampersand let the sign-in outlive this shell, and its output goes to
    // /dev/null, so it does not depend on our pipes. The command is inserted as shell text and may
    // carry arguments.
    process.arguments = {"-lc", "nohup " + command + " >/dev/null 2>&1 &"};
    process.environment = GrokChildEnvironment::make(options_.environment);
    auto spawned = Subprocess::spawn(process);
    // Only a failure to start the shell gives false; whether the sign-in itself succeeds is not
    // known here.
    if (!spawned.ok()) return false;
    Subprocess* child = &spawned.value();
    child->closeStandardOutput();
    child->closeStandardError();
    // The shell only starts the sign-in in the background and ends at once; it is reaped so
    // that no zombie stays, and the sign-in itself is left running.
    if (!child->wait(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
        child->terminate(std::chrono::milliseconds(500));
    return true;
}

} // namespace quarry
