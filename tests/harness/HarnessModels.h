#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry::testing {

// A view whose properties are typed takes a real model, not a fixture's map. A member of the
// fixture of the form
//   {"$liveModel": "LeadInboxViewModel", "now": SECONDS, "set": {PROPERTY: VALUE, ...}}
// becomes that model over the stores of `environment`'s support folder, its clock standing at
// SECONDS since 1970, its properties set and its first list shown (unless "wait" is false: then the
// view opens while it loads). Members of other forms are left as they are. The models are children
// of `owner`. False, with the reason on standard error, when a model is unknown or did not load in
// time.
bool replaceLiveModels(QVariantMap& initial, const QuarryEnvironment& environment, QObject* owner);

} // namespace quarry::testing
