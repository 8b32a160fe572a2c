#include "Quarry/App/AppEvents.h"
