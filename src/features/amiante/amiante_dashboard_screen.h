#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "features/amiante/amiante_page.h"

class QFrame;

// The asbestos survey of one mission type: the standard and the lists it covers, the
// zones of similar works with their samples and results, and the way to the conclusions
// once every zone is settled.
class AmianteDashboardScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmianteDashboardScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                         QWidget* parent = nullptr);

 private:
  void build() override;
  QFrame* zpsoCard(const QVariantMap& zpso, const QList<QVariantMap>& prelevements);
  QWidget* prelevementTile(const QVariantMap& prelevement);
  void statuerSansPrelevement(const QString& zpsoId);
  void conclusions();
  void nouvelleZpso();
  void nouveauPrelevement(const QString& zpsoId);
};
