/*
 * Turns a manifest's argument templates and command strings into the arguments for one call. The
 * member functions pick a template from the invoke, streaming or session block and hand it to
 * resolve, which fills it from the ResolveContext. Command strings take a separate path on which
 * only the model is filled in. Nothing here runs a process or changes the manifest.
 */
#include "QuarryCore/Driver/DriverManifest.h"

#include "QuarryCore/Driver/ShellWords.h"

namespace quarry {

namespace {

std::string replacingModel(const std::string& element, std::string_view model) {
    constexpr std::string_view token = "{{model}}";
    std::string out;
    std::size_t from = 0;
    // The search moves on through `element`, not `out`, so a model name that itself contains
    // "{{model}}" is copied once and cannot make the loop run on.
    for (std::size_t at = element.find(token); at != std::string::npos;
         at = element.find(token, from)) {
        out.append(element, from, at - from);
        out.append(model);
        from = at + token.size();
    }
    // Copies what follows the last token, or the whole element when it holds none.
    out.append(element, from);
    return out;
}

} // namespace

std::vector<std::string> DriverManifest::resolve(const std::vector<std::string>& argTemplate,
                                                 const ResolveContext& context) {
    std::vector<std::string> out;
    out.reserve(argTemplate.size());
    for (const auto& element : argTemplate) {
        // Only an element equal to a whole token matches its case; everything else falls to the
        // model case, where plain text passes unchanged. With model "x", "--m={{model}}" gives
        // "--m=x", while "--out={{outputFile}}" stays as written.
        switch (enumFromRaw<Token>(element).value_or(Token::model)) {
        // Adds no argument, so the result can be shorter than the template.
        case Token::effortArgs:
            break;
        case Token::prompt:
            out.push_back(context.prompt);
            break;
        case Token::workingDir:
            // An absent value still gives an empty argument, which keeps later arguments in their
            // positions.
            out.push_back(context.workingDir.value_or(""));
            break;
        case Token::outputFile:
            out.push_back(context.outputFile.value_or(""));
            break;
        case Token::sessionId:
            out.push_back(context.resumeSessionId.value_or(""));
            break;
        case Token::model:
            // The only token also replaced inside a longer element.
            out.push_back(replacingModel(element, context.model));
            break;
        }
    }
    return out;
}

std::vector<std::string> DriverManifest::resolvedArgs(const ResolveContext& context) const {
    if (!invoke) return {};
    return resolve(invoke->args, context);
}

std::vector<std::string>
DriverManifest::resolvedStreamingArgs(const ResolveContext& context) const {
    if (streaming && !streaming->args.empty()) return resolve(streaming->args, context);
    return resolvedArgs(context);
}

std::optional<std::vector<std::string>>
DriverManifest::resolvedSessionArgs(const ResolveContext& context, bool resuming) const {
    if (!session || session->continuity != Session::Continuity::vendorSession) return std::nullopt;
    if (resuming) {
        if (!session->resumeArgs) return std::nullopt;
        return resolve(*session->resumeArgs, context);
    }
    // Without an acquire value of `set`, a first turn gets no arguments here even if the manifest
    // lists firstTurnArgs.
    if (session->acquire == Session::Acquire::set && session->firstTurnArgs)
        return resolve(*session->firstTurnArgs, context);
    return std::nullopt;
}

std::optional<std::string> DriverManifest::stdinPrompt(const ResolveContext& context) const {
    if (invoke && invoke->promptVia == Invoke::PromptVia::stdin) return context.prompt;
    return std::nullopt;
}

std::optional<std::string>
DriverManifest::resolvedCommandString(const std::optional<std::string>& command,
                                      const std::string& model) {
    if (!command) return std::nullopt;
    return replacingModel(*command, shellWord(model));
}

std::vector<std::string> DriverManifest::resolvedCommandWords(const std::string& command,
                                                              const std::string& model) {
    auto words = ShellWords::split(command);
    for (auto& word : words) word = replacingModel(word, model);
    return words;
}

} // namespace quarry
