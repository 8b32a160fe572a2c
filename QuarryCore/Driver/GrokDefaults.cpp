/*
 * Builds the driver manifest for the Grok command-line tool from a JSON template compiled into the
 * program. The install command is composed first, then it and the documentation address are
 * written into the template as JSON strings, and the finished text is decoded and put into a
 * registry. Nothing is cached: each call starts from the template and the addresses passed in.
 */
#include "QuarryCore/Driver/GrokDefaults.h"

#include "QuarryCore/Driver/ShellWord.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry::GrokDefaults {

namespace {

// The markers between @ signs stand without quotes because jsonString supplies them; those in
// double braces stay in the text untouched. The session's resumeArgs repeat the invoke args and
// add --resume, so a flag changed in one list must be changed in the other. The raw literal ends
// at the first parenthesis followed by a double quote, so the JSON must not contain that pair.
constexpr std::string_view manifestTemplate = R"({
  "id": "grok",
  "manifestVersion": 1,
  "displayName": "Grok Build CLI",
  "kind": "headless_cli",
  "detectCommand": "grok --version",
  "smokeTestCommand": "grok -p \"Reply with the single token QUARRY_READY\" -m {{model}} --output-format plain",
  "smokeTestExpect": "QUARRY_READY",
  "invoke": {
    "command": "grok",
    "args": ["-p", "{{prompt}}", "-m", "{{model}}", "--output-format", "streaming-json",
             "--always-approve", "--no-wait-for-background", "--no-subagents",
             "--disable-web-search", "--cwd", "{{workingDir}}"],
    "promptVia": "arg",
    "env": {},
    "workingDir": null,
    "timeoutSeconds": 300
  },
  "output": {
    "capture": "stdout",
    "stripAnsi": true,
    "doneSignal": "exit_code",
    "sentinel": null
  },
  "streaming": {
    "supported": true,
    "mode": "jsonl_stdout",
    "args": [],
    "partialOutput": true,
    "answerDeltaPaths": ["$.data"],
    "finalAnswerSource": "parser_accumulator",
    "stripAnsi": true,
    "visibleReasoning": false
  },
  "setup": {
    "bins": ["grok"],
    "knownPaths": ["~/.local/bin", "~/.grok/bin", "/opt/homebrew/bin", "/usr/local/bin"],
    "installHint": @INSTALL_HINT@,
    "installCommand": @INSTALL_COMMAND@,
    "docsURL": @DOCS_URL@,
    "loginFlow": {
      "interactiveCommand": "grok login",
      "instructions": "Run `grok login` or `grok` once to sign in through the browser with your SuperGrok or X Premium+ account. The CLI caches its own token under ~/.grok/; Quarry does not store API keys.",
      "authErrorPatterns": ["not authenticated", "authentication required", "unauthorized",
                            "sign in", "log in", "login required", "401"],
      "docsURL": @DOCS_URL@
    }
  },
  "session": {
    "continuity": "vendor_session",
    "acquire": "capture",
    "resumeArgs": ["-p", "{{prompt}}", "-m", "{{model}}", "--output-format", "streaming-json",
                   "--always-approve", "--no-wait-for-background", "--no-subagents",
                   "--disable-web-search", "--cwd", "{{workingDir}}", "--resume", "{{sessionId}}"],
    "capture": {
      "from": "stream_json",
      "field": "sessionId"
    }
  }
})";

// The search resumes behind the inserted text, so a replacement that contains the marker is not
// expanded again. The marker must not be empty, or the loop would never end.
void replaceAll(std::string& text, std::string_view marker, const std::string& with) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + with.size()))
        text.replace(at, marker.size(), with);
}

std::string jsonString(std::string_view s) {
    std::string out;
    json::appendQuoted(out, s);
    return out;
}

} // namespace

// An address with a character such as "&" or "?" comes out in single quotes, so the shell keeps it
// as one argument of curl.
std::string installCommand(const Addresses& addresses) {
    return "curl -fsSL " + shellWord(addresses.installScriptURL) + " | bash";
}

std::string grokManifestText(const Addresses& addresses) {
    const std::string command = installCommand(addresses);
    std::string text(manifestTemplate);
    // The hint is joined before quoting, so the whole sentence becomes one JSON string.
    replaceAll(text, "@INSTALL_HINT@", jsonString("Install the Grok CLI with `" + command + "`."));
    replaceAll(text, "@INSTALL_COMMAND@", jsonString(command));
    replaceAll(text, "@DOCS_URL@", jsonString(addresses.docsURL));
    return text;
}

DriverManifest grokManifest(const Addresses& addresses) {
    return CoreJSON::decode<DriverManifest>(grokManifestText(addresses));
}

DriverRegistry registry(const Addresses& addresses) {
    return DriverRegistry::make({grokManifest(addresses)});
}

} // namespace quarry::GrokDefaults
