/*
 * Gives the survey's pages one repository keyed by mission and mission type, and shared ways to
 * navigate and write. Column writes go through the edit session and list writes through save; both
 * hold the repository by shared pointer, so the write itself does not need the page.
 */
#include "features/amiante/amiante_page.h"

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "features/amiante/amiante_providers.h"

AmiantePage::AmiantePage(ProviderScope& scope, const QString& missionId, QString typeMission, QWidget* parent)
    : DossierPage(scope, missionId, parent), typeMission_(std::move(typeMission)) {}

// The temporary pointer ends with this call, so the reference is valid only while another owner
// keeps the repository.
AmianteRepository& AmiantePage::repo() { return *sharedRepo(); }

std::shared_ptr<AmianteRepository> AmiantePage::sharedRepo() {
  return scope_.read(amianteRepoProvider, {missionId_, typeMission_});
}

void AmiantePage::open(const QStringList& segments) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push(RouteTable::location(QStringList{"missions", missionId_, "amiante", typeMission_} + segments), {},
               this, [this](const QVariant&) { catchUp(); });
}

void AmiantePage::storeChange(const ColumnValues& values,
                              std::function<void(AmianteRepository&, const ColumnValues&)> write, bool showAfter) {
  std::shared_ptr<AmianteRepository> shared = scope_.read(amianteRepoProvider, {missionId_, typeMission_});
  // When this returns false, neither the other screens nor this page are refreshed.
  if (!edits()->storeColumns(QStringLiteral("row"), values,
                             [shared, write](const ColumnValues& set) { write(*shared, set); }))
    return;
  bumpOthers();
  if (showAfter) showStored();
}

QVariantMap AmiantePage::withWaiting(const QVariantMap& read) const { return edits()->over(QStringLiteral("row"), read); }

void AmiantePage::saveList(const QString& key, std::function<std::optional<QString>(AmianteRepository&)> fn) {
  std::shared_ptr<AmianteRepository> r;
  if (!read([&] { r = sharedRepo(); })) return;
  // The callback may run after the page is destroyed; the QPointer then reads null and nothing is
  // shown.
  const QPointer<AmiantePage> self(this);
  if (!save(key, [r, fn = std::move(fn)] { return fn(*r); }, [self] {
        if (self) self->showStored();
      }))
    showStored();
}

void AmiantePage::showMissing(const QString& text) {
  setTitle({});
  setBodyMessage(text);
}
