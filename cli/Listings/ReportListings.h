#pragma once

#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Help/HelpSearchResult.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "cli/Terminal/ListingText.h"

namespace quarry {

// The text bodies of a job, of Grok's health and of a help search.
struct ReportListings {
    /// What the job's legs came to, then the posts it found: @author, age, the text.
    static void job(ListingText& out, const JobSnapshot& snapshot, Timestamp now);
    /// The health state said in a sentence a person can act on.
    static void health(ListingText& out, const GrokHealthStatus& status);
    /// One topic a line: id, title, the answer's first line.
    static void help(ListingText& out, const HelpSearchResult& result);
};

} // namespace quarry
