/*
 * Supplies the drafting log that hands each category and message to the shared QYLog.
 */
#include "QuarryEngine/Drafting/DraftingHooks.h"

#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

DraftingLog defaultDraftingLog() {
    return [](std::string_view category, std::string_view message) {
        QYLog::shared().log(category, message);
    };
}

} // namespace quarry
