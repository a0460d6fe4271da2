// The backup screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/sauvegarde/backup_compare_screen.h"
#include "features/sauvegarde/backup_screen.h"

namespace {

// The synchronisation hands another device's snapshot as "mergeSource"; the
// backup screen hands the archive the user picked the same way.
const ScreenRegistration backupCompareScreen("BackupCompareScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new BackupCompareScreen(c.scope, a.text("mergeSource"), c.parent);
});

const ScreenRegistration backupScreen("BackupScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new BackupScreen(c.scope, c.parent);
});

}  // namespace
