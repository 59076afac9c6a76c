// The product's wiring of the update engine to the layer above it: the
// system's registration program (component registration); the product
// location the engine finds on its own.
#pragma once

#include "install/update_engine.h"

namespace sys {

// Returns the services every engine of the updater is made with.
install::EngineServices ProductEngineServices();

}  // namespace sys
