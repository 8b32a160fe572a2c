#pragma once

// The app's windowless work logs under the same category as the engine's delivery.
#include "QuarryEngine/Delivery/DeliveryLog.h"
