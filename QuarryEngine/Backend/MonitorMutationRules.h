#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorUpdateRequest.h"

// Pure rules of the monitor mutations: ids, mutation ids and request fingerprints. The
// fingerprints are stored with each client mutation record, so their field order and rendering
// are part of the monitor store's format.
namespace quarry::MonitorMutationRules {

// Lower-cased; each run of characters other than Unicode letters, marks and digits becomes one
// "-"; "-" trimmed from both ends; "monitor" when nothing is left.
std::string slug(std::string_view text);

// The given id trimmed when it holds more than blanks, else "monitor-" and the slug of the name.
std::string monitorId(const MonitorCreateRequest& request);

// Trimmed of white space and line breaks; blank counts as none.
std::optional<std::string> normalizedMutationId(const std::optional<std::string>& id);

// id|templateId|name|find|language|tweetType|operators|scheduleKind|notify|emailDelivery|breadth
std::string createRequestFingerprint(const MonitorCreateRequest& request);

// id|name|find|operators|clear|live|scheduleKind|notify|emailDelivery|breadth
std::string updateRequestFingerprint(const MonitorUpdateRequest& request);

// Whether a create may name the template: none named, or one of the catalogue.
bool templateExists(const std::optional<std::string>& templateId);

} // namespace quarry::MonitorMutationRules
