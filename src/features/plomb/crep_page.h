#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "features/plomb/crep_data.h"
#include "features/plomb/crep_repository.h"
#include "features/shared/dossier_page.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// "CREP" is the exposure survey; any other type is the survey before works.
QString crepTitle(const QString& typeMission);
QColor crepAccent(const QString& typeMission);
// The looks of the lead pages come from rules of the application's style sheet, named by
// dynamic properties: no widget carries a style sheet of its own (each would be parsed
// and matched again, widget by widget).
// A wrapping plain-text label of that pixel size (11 to 18) and weight (400, 600 or 700).
QLabel* crepLabel(const QString& text, int px, int weight = 400);
// A disc of radius 13 in the class colour with "NC" or the class number.
QLabel* crepClassAvatar(int classement);
// A label showing the class count in the class colour (1 to 3).
void showClassColour(QLabel* label, int classement);
// Makes frame a card with a left border 5 wide in the colour of the class, radius 12; the
// colour stays readable in its "accentColor" property. Again on a card shown paints it alone.
void styleClassCard(QFrame* frame, const QString& objectName, int classement);
// Shows another class on an avatar made by crepClassAvatar.
void showAvatarClass(QLabel* avatar, int classement);
// The floating button of a lead page, in the accent colour of the survey.
QPushButton* crepPill(const QString& text, const QString& icon, const QString& typeMission);

// A screen of the lead survey of one mission type of a mission.
class CrepPage : public DossierPage {
  Q_OBJECT
 public:
  const QString& typeMission() const { return typeMission_; }

 protected:
  CrepPage(ProviderScope& scope, const QString& missionId, QString typeMission, QWidget* parent = nullptr);

  CrepRepository& repo();
  const CrepData& data();

  const QString typeMission_;
};
