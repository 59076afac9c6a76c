/*
 * Builds the engine's services, where component registration runs the system's registration
 * program through a fresh RegistrationHelper on each call.
 */
#include "system/engine_services.h"

#include "system/registration.h"

namespace sys {

install::EngineServices ProductEngineServices() {
  install::EngineServices services;
  services.runRegsvr32 = [](const char* path, bool unregister) {
    RegistrationHelper helper;
    return helper.RunRegsvr32(path, unregister);
  };
  return services;
}

}  // namespace sys
