#include "shared/navigation/screen_registry.h"

ScreenRegistry& ScreenRegistry::global() {
  static ScreenRegistry registry;
  return registry;
}
