#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "features/plomb/crep_data.h"
#include "features/plomb/crep_repository.h"
#include "features/shared/dossier_page.h"

class QLabel;

// "CREP" is the exposure survey; any other type is the survey before works.
QString crepTitle(const QString& typeMission);
QColor crepAccent(const QString& typeMission);
// A wrapping label of that pixel size, with more style when given.
QLabel* crepLabel(const QString& text, int px, const QString& extra = {});
// A disc in the class colour with "NC" or the class number (radius in px).
QLabel* crepClassAvatar(int classement, int radius);

// A screen of the lead survey of one mission type of a mission.
class CrepPage : public DossierPage {
  Q_OBJECT
 public:
  const QString& typeMission() const { return typeMission_; }

 protected:
  CrepPage(ProviderScope& scope, const QString& missionId, QString typeMission, QWidget* parent = nullptr);

  CrepRepository& repo();
  const CrepData& data();
  // Runs a write of the units and refreshes every dossier screen; a list that did not
  // read and was kept aside is told. A failure redraws this page from what is stored.
  void changeUnits(const std::function<std::optional<QString>(CrepRepository&)>& fn);

  const QString typeMission_;
};
