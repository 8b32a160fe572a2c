#include "cli/QuarryCLI.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/CLIOutput.h"
#include "cli/CommandCatalog.h"
#include "cli/CommandGrammar.h"
#include "cli/CommandValues.h"
#include "cli/Help/CommandHelp.h"
#include "cli/Help/PeopleHelp.h"
#include "cli/Options.h"

namespace quarry {

namespace {

namespace G = CommandGrammar;
using Words = QuarryCLI::Words;

bool isOptionWord(const std::string& word) {
    return word.starts_with("--");
}

// A hidden row that only hands its words to the listed rows after it ("monitor").
bool isFamily(const CommandEntry& row) {
    return row.hidden && row.words.find(' ') == std::string_view::npos &&
           !G::listedAfter(row.words).empty();
}

// The words after `first` that any row has, listed or not ("list", "audit preview").
std::vector<std::string_view> wordsAfter(std::string_view first) {
    std::vector<std::string_view> out;
    for (const auto& row : CommandCatalog::rows()) {
        const auto space = row.words.find(' ');
        if (space != std::string_view::npos && row.words.substr(0, space) == first)
            out.push_back(row.words.substr(space + 1));
    }
    return out;
}

[[noreturn]] void failUnknownCommand(const Words& words, const Options& options) {
    const std::string& first = words.front();
    if (first.starts_with("-")) {
        // "-v" is no command: the options that stand before any are named, not a command.
        failUsageWithFix("unknown option " + first +
                             " (before a command quarryctl takes --json, --quiet, --verbose, "
                             "--version and --help)",
                         "run `quarryctl help` for the list of commands", options);
    }
    if (G::beginsACommand(first)) {
        const bool named = words.size() > 1 && !isOptionWord(words[1]);
        const std::string fix = "run `quarryctl help " + first + "` for its commands";
        if (!named)
            failUsageWithFix("`" + first + "` needs one of its commands after it", fix, options);
        const auto guess = G::nearest(words[1], wordsAfter(first));
        failUsageWithFix("unknown command: " + first + " " + words[1] +
                             (guess.empty() ? "" : " (did you mean " + first + " " + guess + "?)"),
                         fix, options);
    }
    const auto guess = G::nearest(first, CommandCatalog::commands());
    failUsageWithFix("unknown command: " + first +
                         (guess.empty() ? "" : " (did you mean " + guess + "?)"),
                     "run `quarryctl help` for the list of commands", options);
}

// Help never runs the command it is about: it is answered here, before any store is opened.
std::optional<int> answerHelp(const Words& words) {
    if (words.empty()) {
        CLIOutput::text(CommandHelp::commandList());
        return 0;
    }
    Words asked;
    if (G::asksForHelp(words)) {
        asked = G::withoutHelpWords(words);
        // The completion scripts hand on whatever the shell holds, "-h" included.
        const auto match = G::longestRow(asked);
        if (match.row && match.row->openOptions) return std::nullopt;
    } else if (words.front() == "help") {
        // "help search <query>" and "help get --topic" search and read the help topics.
        if (words.size() > 1 && (words[1] == "get" || (words[1] == "search" && words.size() > 2)))
            return std::nullopt;
        asked.assign(words.begin() + 1, words.end());
        // "help" alone, or with options only ("--all"): the row's own answer.
        if (asked.empty() || isOptionWord(asked.front())) return std::nullopt;
    } else {
        return std::nullopt;
    }
    Words named;
    for (const auto& word : asked) {
        if (isOptionWord(word)) break;
        named.push_back(word);
    }
    if (named.empty()) {
        CLIOutput::text(CommandHelp::commandList());
        return 0;
    }
    const auto match = G::longestRow(named);
    const Options options(asked);
    // A row with no summary of its own only hands its words on ("monitor", "--version").
    const bool described = match.row && !match.row->summary.empty();
    if (described && match.used == named.size()) {
        CLIOutput::text(CommandHelp::commandHelp(*match.row));
        return 0;
    }
    if (named.size() == 1 && G::beginsACommand(named.front())) {
        CLIOutput::text(CommandHelp::familyHelp(named.front()));
        return 0;
    }
    // Words after a command's own are its free words ("monitor get <id> --help").
    if (described) {
        CLIOutput::text(CommandHelp::commandHelp(*match.row));
        return 0;
    }
    // "help setup_grok": a help topic, in the words written for people.
    if (const auto* topic = named.size() == 1 ? PeopleHelp::topic(named.front()) : nullptr) {
        CLIOutput::text(std::string(topic->title) + "\n\n" + topic->body + "\n");
        return 0;
    }
    failUnknownCommand(named, options);
}

// Words no command reads are refused before anything runs: nothing is done on a slip.
void refuseBadGrammar(const Words& words) {
    const Options options(words);
    const auto match = G::longestRow(words);
    if (!match.row) failUnknownCommand(words, options);
    if (match.row->openOptions) return;
    if (isFamily(*match.row)) {
        // The family's handler answers its words alone with its own usage line.
        if (match.used < words.size() && !isOptionWord(words[match.used]))
            failUnknownCommand(words, options);
        return;
    }
    const Words after(words.begin() + static_cast<std::ptrdiff_t>(match.used), words.end());
    if (const auto name = G::unknownOption(*match.row, after)) {
        std::vector<std::string_view> known = CommandEntry::wordsOf(match.row->options);
        const auto guess = G::nearest(*name, known);
        const std::string command(match.row->words);
        failUsageWithFix("unknown option --" + *name + " for " + command +
                             (guess.empty() ? "" : " (did you mean --" + guess + "?)"),
                         "run `quarryctl help " + command + "` for its options", options);
    }
    if (const auto stray = G::strayWord(*match.row, after))
        failUsageWithFix(
            *stray, "run `quarryctl help " + std::string(match.row->words) + "` for what it takes",
            options);
    const auto values = CommandValues::check(*match.row, after);
    if (values.refusal)
        failUsageWithFix(
            *values.refusal,
            "run `quarryctl help " + std::string(match.row->words) + "` for its options", options);
    // A note says how a value was read; "--quiet" keeps to results and errors.
    if (!options.flag("quiet"))
        for (const auto& note : values.notes) CLIOutput::errorLine(note);
}

// Whether the command only reads the lead store (and so fails with the store's cause when it
// cannot be read, instead of answering from an empty store). A write answers its own failure
// record; a scheduled pass says so itself, logs the cause and posts a notice.
bool readsLeadStore(const Words& words) {
    if (words.size() < 2) return false;
    static constexpr std::string_view reads[] = {
        "monitor get", "monitor list", "monitor feed", "monitor post", "monitor unseen",
        "leads inbox", "leads show",   "leads export", "store export", "leads pipeline"};
    const std::string command = words[0] + " " + words[1];
    if (std::find(std::begin(reads), std::end(reads), command) != std::end(reads)) return true;
    // The account commands that read: get and list.
    return command == "leads account" && words.size() > 2 &&
           (words[2] == "get" || words[2] == "list");
}

// A store that cannot be read fails the command with its cause: the envelope under --json, else
// "error: CODE: message" and the advice that fits the cause.
[[noreturn]] void failStoreRead(const ErrorEnvelope& failure, const Options& options) {
    if (options.json())
        CLIOutput::json("{\"success\":false,\"error\":" + CoreJSON::string(failure) + "}");
    else
        CLIOutput::failure(failure.code, failure.message,
                           failure.agentAction
                               ? std::optional<std::string_view>(*failure.agentAction)
                               : std::nullopt);
    throw CLIExit{1};
}

// Tells on standard error what the store found and did on its own, however the command ends.
struct StoreNotices {
    LeadStore& store;
    ~StoreNotices() {
        for (const auto& note : store.takeNotices()) CLIOutput::errorLine("note: " + note);
    }
};

} // namespace

bool QuarryCLI::copiesLogToStandardError(const Words& arguments, bool errorIsTerminal,
                                         bool debugLogging) {
    const auto given = [&](std::string_view word) {
        return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
    };
    if (given("--quiet")) return false;
    return !errorIsTerminal || debugLogging || given("--verbose");
}

const std::string& QuarryCLI::usageText() {
    return CommandCatalog::usageText();
}

int QuarryCLI::main(const Words& arguments, const QuarryEnvironment& environment) {
    const Words words = G::withGlobalsAfterCommand(arguments);
    {
        const auto match = G::longestRow(words);
        CLIOutput::setCommand(match.row ? match.row->words : std::string_view(),
                              Options(words).json());
    }
    // No result could be encoded around such a word: it is refused before anything runs.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!Text::isValidUTF8(arguments[i]))
            failUsage("Argument " + std::to_string(i + 1) +
                          " is not valid UTF-8: " + Text::sanitizedUTF8(arguments[i]),
                      Options(arguments));
    if (auto status = answerHelp(words)) return *status;
    refuseBadGrammar(words);

    using Stage = CommandHandler::Stage;
    if (auto status = CommandCatalog::run(words, Stage::beforeStores, nullptr, environment))
        return *status;

    const auto root = QuarryPaths::support(environment);
    auto leadStore = LeadStore::production(ProgramBuild::cliVersion(), root);
    // A write held up by an import says what it waits on rather than hanging silently.
    leadStore->setLockWaitNotice(
        [](const std::string& notice) { std::fprintf(stderr, "quarryctl: %s\n", notice.c_str()); });
    const std::shared_ptr<LeadStore> store = leadStore;
    const StoreNotices notices{*store};
    auto voiceStore = VoiceStore::production(ProgramBuild::cliVersion(), root);
    auto contactStore = ContactStore::production(ProgramBuild::cliVersion(), root);
    const QuarryBackend backend(QuarryBackendConfiguration{
        environment, std::move(leadStore), std::move(voiceStore), std::move(contactStore)});
    const bool reads = readsLeadStore(words);
    if (reads)
        if (auto failure = store->readFailure()) failStoreRead(*failure, Options(words));
    if (auto status = CommandCatalog::run(words, Stage::withStores, &backend, environment)) {
        // A fault found only as the records were read fails the command all the same.
        if (reads && *status == 0)
            if (auto failure = store->failureSeen()) failStoreRead(*failure, Options(words));
        return *status;
    }

    failUnknownCommand(words, Options(words));
}

} // namespace quarry
