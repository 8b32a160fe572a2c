#include "cli/Manual/ManualCommands.h"

#include <cstdlib>
#include <string_view>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Judge/JudgeSelection.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "cli/CLIOutput.h"
#include "cli/Manual/CompletionScripts.h"
#include "cli/Manual/ManualPage.h"
#include "cli/Manual/VersionReport.h"
#include "cli/Options.h"

namespace quarry {

namespace {

VersionReport versionReport(const QuarryEnvironment& environment) {
    const auto info = ProgramBuild::cliVersion();
    return {info.version, std::string(ProgramBuild::identifier()),
            QuarryPaths::support(environment).string(),
            ManualCommands::judgeBackendInEffect(environment)};
}

} // namespace

// The one place the judge backend is named for `version`; the judge settings will answer here.
// Read from the judge settings and the environment only: the stores stay closed, and the key is
// not needed to say who judges.
std::string ManualCommands::judgeBackendInEffect(const QuarryEnvironment& environment) {
    const auto selection = JudgeSelection::resolve(
        JudgeSettingsFile::load(JudgeSettingsFile::defaultFile(environment)),
        JudgeEnvironment::fromProcess(environment), std::nullopt);
    std::string out(rawValue(selection.effective));
    if (selection.effective == JudgeBackendKind::openai && selection.baseURL)
        out += " (" + ServiceURL::withoutUserInfo(*selection.baseURL) + ")";
    return out;
}

int ManualCommands::printVersion(const Words& words, const QuarryEnvironment& environment) {
    const Options options(words);
    const auto report = versionReport(environment);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(report));
        return 0;
    }
    CLIOutput::line("quarryctl " + report.version + " (build " + report.build + ")");
    CLIOutput::line("support folder: " + report.supportFolder);
    CLIOutput::line("judge backend: " + report.judgeBackend);
    return 0;
}

int ManualCommands::printCompletion(const Words& words) {
    const auto script = words.empty() ? std::nullopt : CompletionScripts::script(words.front());
    if (!script) usageLine("usage: quarryctl completion bash|zsh|fish");
    CLIOutput::text(*script);
    return 0;
}

// `__complete <index> <words...>`: the words the shell has, the index of the one being typed.
int ManualCommands::printCandidates(const Words& words, const QuarryEnvironment& environment) {
    if (words.empty()) return 2;
    std::size_t index = 0;
    for (char c : words.front()) {
        if (c < '0' || c > '9' || index > 1000) return 2;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    const Words typed(words.begin() + 1, words.end());
    for (const auto& candidate :
         CompletionScripts::candidates(typed, index, QuarryPaths::support(environment)))
        CLIOutput::line(candidate);
    return 0;
}

int ManualCommands::printManual(const Words&) {
    CLIOutput::text(ManualPage::roff());
    return 0;
}

} // namespace quarry
