#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Driver/DriverKind.h"
#include "QuarryCore/Driver/SetupBlock.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

QY_ENUM(DriverPromptVia, (arg, "arg"), (stdin, "stdin"))
QY_ENUM(DriverOutputCapture, (stdout, "stdout"), (file, "file"))
QY_ENUM(DriverDoneSignal, (exitCode, "exit_code"), (sentinel, "sentinel"),
        (idleTimeout, "idle_timeout"))
QY_ENUM(DriverStreamingMode, (none, "none"), (plainStdout, "plain_stdout"),
        (jsonlStdout, "jsonl_stdout"), (jsonlStderr, "jsonl_stderr"))
QY_ENUM(DriverFinalAnswerSource, (stdout, "stdout"), (event, "event"),
        (parserAccumulator, "parser_accumulator"))
QY_ENUM(DriverSessionContinuity, (vendorSession, "vendor_session"),
        (promptContextOnly, "prompt_context_only"), (unsupported, "unsupported"))
QY_ENUM(DriverSessionAcquire, (set, "set"), (capture, "capture"), (create, "create"))
QY_ENUM(DriverSessionCaptureFrom, (streamJson, "stream_json"), (stdout, "stdout"),
        (outputFile, "output_file"), (sessionDir, "session_dir"))
// The placeholders of argument templates.
QY_ENUM(DriverManifestToken, (prompt, "{{prompt}}"), (model, "{{model}}"),
        (workingDir, "{{workingDir}}"), (outputFile, "{{outputFile}}"),
        (effortArgs, "{{effortArgs}}"), (sessionId, "{{sessionId}}"))

// How to detect, run, stream from and resume one headless agent command-line tool. Read strictly:
// nothing is defaulted or repaired, and no field is checked against another. Identified by `id`.
struct DriverManifest {
    using Token = DriverManifestToken;

    // The longest turn limit a manifest may set, as the command line's timeouts.
    static constexpr std::int64_t longestTimeoutSeconds = 3600;

    struct Invoke {
        using PromptVia = DriverPromptVia;
        std::string command;
        std::vector<std::string> args;
        PromptVia promptVia = PromptVia::arg;
        std::map<std::string, std::string> env;
        std::optional<std::string> workingDir;
        std::int64_t timeoutSeconds = 0;
        bool operator==(const Invoke&) const = default;
    };

    struct OutputSpec {
        using Capture = DriverOutputCapture;
        using DoneSignal = DriverDoneSignal;
        Capture capture = Capture::stdout;
        bool stripAnsi = false;
        DoneSignal doneSignal = DoneSignal::exitCode;
        std::optional<std::string> sentinel;
        bool operator==(const OutputSpec&) const = default;
    };

    struct Streaming {
        using Mode = DriverStreamingMode;
        using FinalAnswerSource = DriverFinalAnswerSource;
        bool supported = false;
        Mode mode = Mode::none;
        // When not empty, serves instead of invoke.args.
        std::vector<std::string> args;
        bool partialOutput = false;
        std::vector<std::string> answerDeltaPaths;
        FinalAnswerSource finalAnswerSource = FinalAnswerSource::stdout;
        bool stripAnsi = false;
        bool visibleReasoning = false;
        bool operator==(const Streaming&) const = default;
    };

    struct Session {
        using Continuity = DriverSessionContinuity;
        using Acquire = DriverSessionAcquire;
        struct Capture {
            using From = DriverSessionCaptureFrom;
            From from = From::streamJson;
            // Absent: no conversation id is captured.
            std::optional<std::string> field;
            std::optional<std::string> dir;
            bool operator==(const Capture&) const = default;
        };
        Continuity continuity = Continuity::unsupported;
        std::optional<Acquire> acquire;
        std::optional<std::vector<std::string>> firstTurnArgs;
        std::optional<std::vector<std::string>> resumeArgs;
        std::optional<std::vector<std::string>> createArgv;
        std::optional<Capture> capture;
        bool operator==(const Session&) const = default;
    };

    // The values of one call that fill the templates.
    struct ResolveContext {
        std::string prompt;
        std::string model;
        std::optional<std::string> workingDir;
        std::optional<std::string> outputFile;
        std::optional<std::string> resumeSessionId;
        bool operator==(const ResolveContext&) const = default;
    };

    std::string id;
    std::int64_t manifestVersion = 0;
    std::string displayName;
    DriverKind kind = DriverKind::headlessCLI;
    std::optional<std::string> detectCommand;
    std::optional<std::string> smokeTestCommand;
    std::optional<std::string> smokeTestExpect;
    std::optional<Invoke> invoke;
    std::optional<OutputSpec> output;
    std::optional<SetupBlock> setup;
    std::optional<Streaming> streaming;
    std::optional<Session> session;

    // Fills one template element by element. Each element gives at most one argument, so a
    // value holding blanks or quotes stays one argument; values are inserted verbatim and never
    // filled again.
    static std::vector<std::string> resolve(const std::vector<std::string>& argTemplate,
                                            const ResolveContext& context);
    // The invoke template filled; empty without `invoke`.
    std::vector<std::string> resolvedArgs(const ResolveContext& context) const;
    // The streaming template when it has elements, else the invoke template.
    std::vector<std::string> resolvedStreamingArgs(const ResolveContext& context) const;
    // Resume or first-turn arguments; absent unless the tool keeps conversations itself.
    std::optional<std::vector<std::string>> resolvedSessionArgs(const ResolveContext& context,
                                                                bool resuming) const;
    // The prompt to write to standard input when the tool reads it from there.
    std::optional<std::string> stdinPrompt(const ResolveContext& context) const;
    // A shell command line with every "{{model}}" filled. A model name that is not a plain word
    // is shell-quoted, so it can never add words or commands to the line.
    static std::optional<std::string>
    resolvedCommandString(const std::optional<std::string>& command, const std::string& model);
    // The command split into words first, then "{{model}}" filled into each word, so no model
    // text can add or change words.
    static std::vector<std::string> resolvedCommandWords(const std::string& command,
                                                         const std::string& model);

    bool operator==(const DriverManifest&) const = default;
};

QY_RECORD(DriverManifest::Invoke, command, args, promptVia, env, workingDir, timeoutSeconds)
QY_RECORD(DriverManifest::OutputSpec, capture, stripAnsi, doneSignal, sentinel)
QY_RECORD(DriverManifest::Streaming, supported, mode, args, partialOutput, answerDeltaPaths,
          finalAnswerSource, stripAnsi, visibleReasoning)
QY_RECORD(DriverManifest::Session::Capture, from, field, dir)
QY_RECORD(DriverManifest::Session, continuity, acquire, firstTurnArgs, resumeArgs, createArgv,
          capture)
QY_RECORD(DriverManifest, id, manifestVersion, displayName, kind, detectCommand, smokeTestCommand,
          smokeTestExpect, invoke, output, setup, streaming, session)

} // namespace quarry
