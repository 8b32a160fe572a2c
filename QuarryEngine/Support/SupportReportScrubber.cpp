#include "QuarryEngine/Support/SupportReportScrubber.h"

#include <re2/re2.h>

#include <array>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>

namespace quarry {

namespace {

struct Rule {
    const char* pattern;
    const char* replacement;
};

// In this order: a secret's name keeps it from being read as anything else, and the home folder
// goes before addresses so that "~" is all that is left of it.
constexpr std::array secretRules{
    // Everything after the header's name, whatever the scheme.
    Rule{R"((?i)(\bauthorization\b["']?\s*[:=]\s*)[^\r\n]*)", "\\1[redacted]"},
    Rule{R"((?i)(\bbearer\s+)[A-Za-z0-9._~+/=-]+)", "\\1[redacted]"},
    // name=value, name: value, "name": "value".
    Rule{
        R"((?i)(\b(?:api[_-]?key|apikey|x-api-key|access[_-]?token|refresh[_-]?token|id[_-]?token|auth[_-]?token|token|secret|client[_-]?secret|password|passwd|pwd|passphrase)["']?\s*[:=]\s*["']?)[^\s"'&,;]+)",
        "\\1[redacted]"},
    // scheme://user:password@host
    Rule{R"((\b[A-Za-z][A-Za-z0-9+.-]*://)[^\s/@:]+:[^\s/@]+@)", "\\1[redacted]@"},
};

constexpr std::array addressRules{
    Rule{R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})", "[email]"},
    Rule{
        R"(\b(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\b)",
        "[ip]"},
    // IPv6: the full form, or a compressed one with a group beside its "::"; times such as
    // 12:30:05 have too few groups to be taken for one.
    Rule{R"(\b(?:[0-9A-Fa-f]{1,4}:){4,7}[0-9A-Fa-f]{1,4}\b)", "[ip]"},
    Rule{
        R"(\b(?:[0-9A-Fa-f]{1,4}:){1,6}:(?:[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){0,5})?|::(?:ffff:)?[0-9A-Fa-f]{1,4}\b)",
        "[ip]"},
};

using CompiledRules = std::vector<std::pair<std::unique_ptr<RE2>, const char*>>;

template <std::size_t N> CompiledRules* compile(const std::array<Rule, N>& rules) {
    auto* list = new CompiledRules;
    for (const auto& rule : rules)
        list->emplace_back(std::make_unique<RE2>(rule.pattern), rule.replacement);
    return list;
}

// Compiled once for the process; RE2 objects are safe to share between threads.
const CompiledRules& secretPatterns() {
    static const CompiledRules* const all = compile(secretRules);
    return *all;
}

const CompiledRules& addressPatterns() {
    static const CompiledRules* const all = compile(addressRules);
    return *all;
}

void apply(std::string& text, const CompiledRules& rules) {
    for (const auto& [pattern, replacement] : rules)
        RE2::GlobalReplace(&text, *pattern, replacement);
}

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '_' ||
           c == '-' || c == '=';
}

// A run of 32 or more token characters that looks generated: all hex digits, or letters of
// both cases with digits. A path (starting with "/") or a word joined by hyphens is not one.
bool looksSecret(std::string_view run) {
    if (run.size() < 32 || run.front() == '/') return false;
    bool hexOnly = true, lower = false, upper = false, digit = false;
    for (const char c : run) {
        const auto u = static_cast<unsigned char>(c);
        hexOnly = hexOnly && std::isxdigit(u);
        lower = lower || std::islower(u);
        upper = upper || std::isupper(u);
        digit = digit || std::isdigit(u);
    }
    return hexOnly || (lower && upper && digit);
}

std::string withoutLongSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isTokenChar(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isTokenChar(text[end])) ++end;
        const auto run = text.substr(i, end - i);
        if (looksSecret(run))
            out += "[redacted]";
        else
            out += run;
        i = end;
    }
    return out;
}

bool isPathChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// Every home folder at a path boundary becomes "~": this user's, then any /home/<name>.
std::string withHomeAsTilde(std::string_view text, std::string_view home) {
    std::string out(text);
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (home.size() > 1) {
        std::string replaced;
        std::size_t from = 0;
        for (std::size_t at = out.find(home); at != std::string::npos;
             at = out.find(home, at + 1)) {
            const std::size_t after = at + home.size();
            if (after < out.size() && isPathChar(out[after])) continue;
            replaced.append(out, from, at - from);
            replaced += "~";
            from = after;
            at = after - 1;
        }
        replaced.append(out, from, std::string::npos);
        out = std::move(replaced);
    }
    static const RE2 otherHomes(R"((^|[^A-Za-z0-9._-])/home/[^/\s"']+)");
    RE2::GlobalReplace(&out, otherHomes, "\\1~");
    return out;
}

} // namespace

std::string SupportReportScrubber::scrubbed(std::string_view text, std::string_view homeFolder) {
    std::string out(text);
    apply(out, secretPatterns());
    out = withHomeAsTilde(out, homeFolder);
    apply(out, addressPatterns());
    return withoutLongSecrets(out);
}

} // namespace quarry
