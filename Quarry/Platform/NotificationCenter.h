#pragma once

// The notification centre's interface lives in the engine, whose delivery shows the notices.
#include "QuarryEngine/Platform/NotificationCenter.h"
