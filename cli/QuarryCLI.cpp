#include "cli/QuarryCLI.h"

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/CLIOutput.h"
#include "cli/CommandCatalog.h"
#include "cli/Options.h"

namespace quarry {

const std::string& QuarryCLI::usageText() {
    return CommandCatalog::usageText();
}

int QuarryCLI::main(const Words& arguments, const QuarryEnvironment& environment) {
    // No result could be encoded around such a word: it is refused before anything runs.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!Text::isValidUTF8(arguments[i]))
            failUsage("Argument " + std::to_string(i + 1) +
                          " is not valid UTF-8: " + Text::sanitizedUTF8(arguments[i]),
                      Options(arguments));
    // No word at all asks for the usage text.
    const Words words = arguments.empty() ? Words{"help"} : arguments;
    using Stage = CommandHandler::Stage;
    if (auto status = CommandCatalog::run(words, Stage::beforeStores, nullptr, environment))
        return *status;

    const auto root = QuarryPaths::support(environment);
    auto leadStore = LeadStore::production(ProgramBuild::cliVersion(), root);
    auto voiceStore = VoiceStore::production(ProgramBuild::cliVersion(), root);
    auto contactStore = ContactStore::production(ProgramBuild::cliVersion(), root);
    const QuarryBackend backend(QuarryBackendConfiguration{
        environment, std::move(leadStore), std::move(voiceStore), std::move(contactStore)});
    if (auto status = CommandCatalog::run(words, Stage::withStores, &backend, environment))
        return *status;

    CLIOutput::errorLine("unknown command: " + words.front());
    CLIOutput::line(usageText());
    return 2;
}

} // namespace quarry
