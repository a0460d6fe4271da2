// The settings screens of the profiles, the price list and the naming masks, as the routes build them.
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"
#include "features/diagnostiqueur/diagnostiqueurs_list_screen.h"
#include "features/diagnostiqueur/naming_mask_screen.h"
#include "features/diagnostiqueur/tarifs_screen.h"

namespace {

// The constant registers the screen as it is constructed, before main() uses it. Providers are
// read inside the builder, so no database is needed at that point.
const ScreenRegistration listScreen("DiagnostiqueursListScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new DiagnostiqueursListScreen(c.scope.read(diagnostiqueursListProvider), c.parent);
});

const ScreenRegistration formScreen("DiagnostiqueurFormScreen", [](const ScreenContext& c, const RouteArgs& a) {
  // Presence of the argument decides, not its content: without it the form receives no id and has
  // no stored profile to name.
  const std::optional<QString> id =
      a.has("diagnostiqueurId") ? std::optional<QString>(a.text("diagnostiqueurId")) : std::nullopt;
  return new DiagnostiqueurFormScreen(c.scope.read(diagnostiqueurRepositoryProvider), id, {},
                                      std::make_unique<QtSaveTimer>(), c.parent);
});

// The list provider watches through the same repository provider, so the rows shown and the writes
// made here share one database.
const ScreenRegistration tarifsScreen("TarifsScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new TarifsScreen(c.scope.read(tarifsRepositoryProvider), c.scope.read(tarifsListProvider), c.parent);
});

const ScreenRegistration namingMaskScreen("NamingMaskScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new NamingMaskScreen(c.scope.read(appSettingsProvider), c.parent);
});

}  // namespace
