#pragma once

#include <string>
#include <string_view>

namespace quarry {

// Takes out of outside text (log lines, error messages) what must not leave this computer in a
// report: sign-in secrets (bearer tokens, API keys, passwords, Authorization values, the user and
// password of an address, long hex or base64 runs) become "[redacted]", e-mail addresses
// "[email]", IP addresses "[ip]", and the home folder (and any /home/<name>) "~".
struct SupportReportScrubber {
    static std::string scrubbed(std::string_view text, std::string_view homeFolder);
};

} // namespace quarry
