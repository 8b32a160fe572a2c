// The search command: one X search, shown as cards or as the whole result.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "cli/CLIOutput.h"
#include "cli/CommandWords.h"
#include "cli/Options.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace {

constexpr std::string_view searchUsage =
    "usage: quarryctl search \"<query>\" [--limit 5] [--context-id id] [--model grok-build] "
    "[--cwd path] [--json]";

// Optional fields shrink the card instead of leaving gaps: a missing count is left out of the
// metrics line, and with none of the three that line is not printed at all. The blank line at the
// end keeps one card apart from the next.
void printSearchCard(const XPost& post) {
    std::string head = "@" + post.handle;
    if (post.verified.value_or(false)) head += " \u2713";
    head += "  " + post.postedAt.value_or("");
    CLIOutput::line(head);
    CLIOutput::line("  " + post.text);
    std::vector<std::string> metrics;
    if (post.replies) metrics.push_back("replies " + *post.replies);
    if (post.views) metrics.push_back("views " + *post.views);
    if (post.likes) metrics.push_back("likes " + *post.likes);
    // The separator goes only between counts that are present: replies 3 and likes 10 without
    // views give "replies 3 · likes 10".
    if (!metrics.empty()) {
        std::string line = "  ";
        for (std::size_t i = 0; i < metrics.size(); ++i) {
            if (i > 0) line += " \u00b7 ";
            line += metrics[i];
        }
        CLIOutput::line(line);
    }
    if (post.url) CLIOutput::line("  " + *post.url);
    CLIOutput::line("");
}

} // namespace

int QuarryCLI::runXSearch(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto query = options.positionalOr("query");
    // usageLine must not return, as *query is read right below.
    if (!query) usageLine(searchUsage);

    XSearchRequest request{};
    request.query = *query;
    // Without a --limit that wholeNumber can read, 5 posts are asked for. The trimming below
    // applies only to a limit above 0.
    request.limit = CommandWords::wholeNumber(options.value("limit")).value_or(5);
    request.contextId = options.value("context-id").value_or("x-search");
    request.model = options.value("model").value_or(std::string(GrokDefaults::defaultGrokModel));
    request.workingDir = options.value("cwd");
    request.fresh = !options.flag("resume");
    // The model goes onto the Grok command line as one word.
    if (!GrokModelId::isPlain(request.model))
        failUsage(std::string(GrokModelId::refusalMessage), options);

    // Not const, because the posts may be cut. The cut comes before either form of output, so
    // cards and JSON hold the same posts: with limit 5 and 8 posts returned, the first 5 stay.
    auto result = backend.grok().searchX(request);
    // Grok may answer with more posts than asked for; the command shows the number it was given.
    if (request.limit > 0 && result.posts.size() > static_cast<std::size_t>(request.limit))
        result.posts.resize(static_cast<std::size_t>(request.limit));
    // A blank query is refused by the search itself: a slip in the words all the same, status 2.
    const bool slip = result.error && result.error->code == "CLI_USAGE_ERROR";
    // Matters only when the search did not succeed; both output forms return this same status.
    const int failed = slip ? 2 : 1;
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return result.success ? 0 : failed;
    }
    // With --json the failure has already gone out inside the result. Here a failure that carries
    // no error still gets a code and a message.
    if (!result.success) {
        if (slip)
            CLIOutput::failure(result.error->code, result.error->message, CLIOutput::usageFix());
        else if (result.error)
            CLIOutput::failure(result.error->code, result.error->message);
        else
            CLIOutput::failure("X_SEARCH_ERROR", "unknown error");
        return failed;
    }
    if (result.posts.empty()) CLIOutput::line("(no posts found for \"" + *query + "\")");
    for (const auto& post : result.posts) printSearchCard(post);
    // The second number is taken after the cut, so it counts the cards printed rather than the
    // posts Grok sent.
    if (result.sampled)
        CLIOutput::errorLine("[search sampled " + std::to_string(*result.sampled) + ", returned " +
                             std::to_string(result.posts.size()) + "]");
    return 0;
}

} // namespace quarry
