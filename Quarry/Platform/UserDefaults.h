#pragma once

// The user defaults live in the engine, since both background runners share their claims.
#include "QuarryEngine/Platform/UserDefaults.h"
