#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "data/dossier/survey_table.h"
#include "features/amiante/amiante_page.h"

class AmianteZpsoCard;
struct ZoneAmiante;
class KeyedWidgets;
class QFrame;
class QPushButton;
class SectionHeader;

// The asbestos survey of one mission type: the standard and the lists it covers, the
// zones of similar works with their samples and results, and the way to the conclusions
// once every zone is settled. It follows the dossier in place: its content is made once
// (again when the theme changes); a write whose rows are named reads those rows only and
// updates the cards that show them, a sample's line being made again only when what it
// shows changed.
class AmianteDashboardScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmianteDashboardScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                         QWidget* parent = nullptr);
  ~AmianteDashboardScreen() override;
  // The deleted zones, which can be brought back with their samples.
  void openTrash();

 private:
  void build() override;
  bool patch(const TableChanges& changes) override;
  bool concerns(const TableChanges& changes) const override;
  // The results tapped here and stored: shown in place as any other write.
  void wroteHere(const TableChanges& changes) override;
  void makeContent();
  // Shows the zones held: every card, or only those of the zones named.
  void showZones(const QSet<QString>* only);
  // The page's own write, shown like any other.
  AmianteZpsoCard* zpsoCard(const QString& id);
  void showZpso(AmianteZpsoCard* card, const ZoneAmiante& zone, const QList<QVariantMap>& prelevements);
  QWidget* prelevementTile(const QVariantMap& prelevement);
  // A result tapped on a sample's line, stored through the page's edits.
  void setResultat(const QString& id, const QString& resultat);
  // A stored sample as its line shows it: what waits laid over it.
  QVariantMap withWaiting(const QVariantMap& stored);
  void statuerSansPrelevement(const QString& zpsoId);
  void conclusions();
  void nouvelleZpso();
  void nouveauPrelevement(const QString& zpsoId);

  QString themeShown_;
  // What the page shows: the live zones in their order, and the live samples of each
  // zone (by zone id) in theirs; the survey's diagnostic row.
  QString diagId_;
  QList<QVariantMap> zpsos_;
  QHash<QString, QList<QVariantMap>> samples_;
  // The content and the widgets that show values; all die with the content.
  QPointer<QWidget> content_;
  QPointer<QPushButton> nouvelle_;
  QPointer<QWidget> presence_;
  SectionHeader* header_ = nullptr;
  std::unique_ptr<KeyedWidgets> zones_;
};
