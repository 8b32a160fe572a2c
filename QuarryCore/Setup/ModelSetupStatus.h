/*
 * Holds the outcome of a tool probe as a variant with one struct per outcome, so a payload exists
 * only beside the verdict it belongs to. The static factories build each alternative, and kind()
 * derives the verdict from the variant's index instead of storing it separately. Encoding writes
 * that kind and then the active payload into one object; decoding goes the other way, through the
 * same factories. Both directions rely on the enum and the variant listing their cases in the same
 * order.
 */
#pragma once

#include <string>
#include <variant>

#include <boost/json/value.hpp>

#include "QuarryCore/Driver/LoginFlow.h"
#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Setup/ToolResolution.h"

namespace quarry {

// A new case needs an enumerator here, an alternative at the same position in the variant, a
// branch in qyEncodeJSON if it has a payload, and a case in qyDecodeJSON.
QY_ENUM(ModelSetupStatusKind, (notInstalled, "notInstalled"),
        (shimmedNeedsConfirm, "shimmedNeedsConfirm"),
        (installedNotSignedIn, "installedNotSignedIn"), (probeFailed, "probeFailed"),
        (ready, "ready"), (installedNotProbed, "installedNotProbed"))

// The verdict of one probe of an agent command-line tool, with the payload each verdict needs.
struct ModelSetupStatus {
    using Kind = ModelSetupStatusKind;

    struct NotInstalled {
        bool operator==(const NotInstalled&) const = default;
    };
    struct ShimmedNeedsConfirm {
        ToolResolution resolution;
        bool operator==(const ShimmedNeedsConfirm&) const = default;
    };
    struct InstalledNotSignedIn {
        LoginFlow loginFlow;
        bool operator==(const InstalledNotSignedIn&) const = default;
    };
    struct ProbeFailed {
        std::string reason;
        bool operator==(const ProbeFailed&) const = default;
    };
    struct Ready {
        std::string version;
        bool operator==(const Ready&) const = default;
    };
    // Same field as Ready but a separate type, so two statuses with equal version text still
    // compare unequal when only one of them was probed.
    struct InstalledNotProbed {
        std::string version;
        bool operator==(const InstalledNotProbed&) const = default;
    };

    // Alternatives in the order of Kind.
    std::variant<NotInstalled, ShimmedNeedsConfirm, InstalledNotSignedIn, ProbeFailed, Ready,
                 InstalledNotProbed>
        value;

    static ModelSetupStatus notInstalled() { return {NotInstalled{}}; }
    static ModelSetupStatus shimmedNeedsConfirm(ToolResolution r) {
        return {ShimmedNeedsConfirm{std::move(r)}};
    }
    static ModelSetupStatus installedNotSignedIn(LoginFlow f) {
        return {InstalledNotSignedIn{std::move(f)}};
    }
    static ModelSetupStatus probeFailed(std::string reason) {
        return {ProbeFailed{std::move(reason)}};
    }
    static ModelSetupStatus ready(std::string version) { return {Ready{std::move(version)}}; }
    static ModelSetupStatus installedNotProbed(std::string version) {
        return {InstalledNotProbed{std::move(version)}};
    }

    // The cast is right only while positions agree: Ready is the fifth alternative, index 4, and
    // `ready` is the fifth enumerator. Swapping two alternatives would compile and mislabel every
    // status of those kinds.
    Kind kind() const { return static_cast<Kind>(value.index()); }
    // Only a passed smoke test counts; a found but unprobed tool is not ready.
    bool isReady() const { return kind() == Kind::ready; }

    bool operator==(const ModelSetupStatus&) const = default;

    // One flat object: "kind" and at most one payload key.
    template <class Sink> static void qyEncodeJSON(Sink& sink, const ModelSetupStatus& v) {
        sink.beginObject();
        sink.key("kind");
        sink.string(rawValue(v.kind()));
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                // NotInstalled matches no branch, so its object holds "kind" alone.
                if constexpr (std::is_same_v<C, ShimmedNeedsConfirm>) {
                    sink.key("resolution");
                    json::encodeValue(sink, c.resolution);
                } else if constexpr (std::is_same_v<C, InstalledNotSignedIn>) {
                    sink.key("loginFlow");
                    json::encodeValue(sink, c.loginFlow);
                } else if constexpr (std::is_same_v<C, ProbeFailed>) {
                    sink.key("reason");
                    sink.string(c.reason);
                } else if constexpr (std::is_same_v<C, Ready> ||
                                     std::is_same_v<C, InstalledNotProbed>) {
                    // Ready and InstalledNotProbed share this key, so a reader must look at "kind"
                    // to tell them apart.
                    sink.key("version");
                    sink.string(c.version);
                }
            },
            v.value);
        sink.endObject();
    }
    static ModelSetupStatus qyDecodeJSON(const boost::json::value& v, const json::PathFrame* path);
};

} // namespace quarry
