#include "shared/navigation/screen_registry.h"

const ScreenRegistration* ScreenRegistration::last_ = nullptr;

ScreenRegistry& ScreenRegistry::global() {
  static ScreenRegistry registry;
  // Registrations are added at the head: those before `read` are new.
  static const ScreenRegistration* read = nullptr;
  for (const ScreenRegistration* r = ScreenRegistration::last_; r != read; r = r->next_)
    registry.add(QString::fromUtf8(r->screen_), r->build_);
  read = ScreenRegistration::last_;
  return registry;
}
