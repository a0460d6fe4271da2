#pragma once

#include <QString>
#include <QStringList>

#include "features/amiante/amiante_repository.h"
#include "features/shared/dossier_page.h"

// A screen of the asbestos survey of one mission type of a mission.
class AmiantePage : public DossierPage {
  Q_OBJECT
 public:
  const QString& typeMission() const { return typeMission_; }

 protected:
  AmiantePage(ProviderScope& scope, const QString& missionId, QString typeMission, QWidget* parent = nullptr);

  AmianteRepository& repo();
  // The same, for an action that may run once the page is gone.
  std::shared_ptr<AmianteRepository> sharedRepo();
  // Opens a page under "amiante/<type>/" (its path segments); the dossier screens
  // refresh when it closes.
  void open(const QStringList& segments);
  // Stores columns of the page's row set together through the page's edit session: on
  // success the others refresh and this page shows what is stored; refused, they stay
  // shown (withWaiting) and are tried again. write owns what it needs.
  void storeChange(const ColumnValues& values, std::function<void(AmianteRepository&, const ColumnValues&)> write,
                   bool showAfter = true);
  // The page's row as read, with the columns set here whose write waits.
  QVariantMap withWaiting(const QVariantMap& read) const;
  // An edit of a JSON list column (rooms, photos) under key, made on the list as stored when
  // it is written: a stored text that did not read is kept aside first and the user told
  // where; refused, it waits and is tried again as write() does. fn owns what it needs.
  void saveList(const QString& key, std::function<std::optional<QString>(AmianteRepository&)> fn);
  // Shows the stored values after this page's own write; by default it builds again.
  virtual void showStored() { rebuild(); }
  // The sole guard for a zone or sample id that matches nothing: the page says so.
  void showMissing(const QString& text);

  const QString typeMission_;
};
