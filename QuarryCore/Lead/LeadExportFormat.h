/*
 * Names the export formats and their text forms; csv is the sole value.
 */
#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

QY_ENUM(LeadExportFormat, (csv, "csv"))

} // namespace quarry
