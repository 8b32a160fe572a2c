/*
 * Rebuilds a ModelSetupStatus from the flat JSON object that qyEncodeJSON writes. The "kind"
 * member is decoded first, and its value decides which payload member, if any, is read next and
 * moved into the matching factory. A value that is not an object goes to json::fail together with
 * its path.
 */
#include "QuarryCore/Setup/ModelSetupStatus.h"

namespace quarry {

ModelSetupStatus ModelSetupStatus::qyDecodeJSON(const boost::json::value& v,
                                                const json::PathFrame* path) {
    const auto* obj = v.if_object();
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(v));
    Kind kind{};
    json::decodeMember(*obj, "kind", kind, path);
    // Only the payload key of the kind is read; `ready` and `installedNotProbed` share "version".
    switch (kind) {
    case Kind::notInstalled:
        return notInstalled();
    case Kind::shimmedNeedsConfirm: {
        ToolResolution r;
        json::decodeMember(*obj, "resolution", r, path);
        return shimmedNeedsConfirm(std::move(r));
    }
    case Kind::installedNotSignedIn: {
        LoginFlow f;
        json::decodeMember(*obj, "loginFlow", f, path);
        return installedNotSignedIn(std::move(f));
    }
    case Kind::probeFailed: {
        std::string reason;
        json::decodeMember(*obj, "reason", reason, path);
        return probeFailed(std::move(reason));
    }
    case Kind::ready:
    case Kind::installedNotProbed: {
        std::string version;
        json::decodeMember(*obj, "version", version, path);
        return kind == Kind::ready ? ready(std::move(version))
                                   : installedNotProbed(std::move(version));
    }
    }
    // Reached only when `kind` holds a value outside the enumerators, because every case above
    // returns.
    return notInstalled();
}

} // namespace quarry
