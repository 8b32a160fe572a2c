#pragma once

// The identity key of the records that have one. Records that merely hold a field named `id`
// (run summaries, create and update requests, template overrides, the inbox's named filters)
// carry no identity and have no key here. A key is read, never stored on its own.

#include <string>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Monitor/MonitorNotification.h"
#include "QuarryCore/Monitor/MonitorTemplate.h"
#include "QuarryCore/Monitor/ScheduledMonitor.h"
#include "QuarryCore/Monitor/ScheduledMonitorRun.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/RelevanceDecision.h"
#include "QuarryCore/Post/TweetMedia.h"
#include "QuarryCore/Run/MonitorRun.h"

namespace quarry {

template <class T> struct IdentityKey;

#define QY_IDENTITY_KEY_(T, expr)                                                                  \
    template <> struct IdentityKey<T> {                                                            \
        static const std::string& of(const T& v) { return expr; }                                  \
    };

QY_IDENTITY_KEY_(Monitor, v.id)
QY_IDENTITY_KEY_(TweetMedia, v.id)
QY_IDENTITY_KEY_(CaughtPost, v.id)
QY_IDENTITY_KEY_(MonitorRun, v.id)
QY_IDENTITY_KEY_(MonitorNotification, v.id)
QY_IDENTITY_KEY_(MonitorTemplate, v.id)
QY_IDENTITY_KEY_(HarvestedLead, v.id)
QY_IDENTITY_KEY_(LeadAccount, v.id)
QY_IDENTITY_KEY_(Contact, v.id)
QY_IDENTITY_KEY_(RelevanceDecision, v.postId)
QY_IDENTITY_KEY_(MonitorFeedItem, v.caughtPost.id)
QY_IDENTITY_KEY_(ScheduledMonitor, v.monitorId)
QY_IDENTITY_KEY_(ScheduledMonitorRun, v.result.run.id)

#undef QY_IDENTITY_KEY_

template <class T>
concept Identifiable = requires(const T& v) {
    { IdentityKey<T>::of(v) } -> std::convertible_to<const std::string&>;
};

// The record's identity key.
template <Identifiable T> const std::string& recordId(const T& value) {
    return IdentityKey<T>::of(value);
}

} // namespace quarry
