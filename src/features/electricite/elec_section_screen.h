#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include "features/shared/dossier_page.h"

class ElecPointCard;
class QPushButton;
struct PointControle;

// The control points of one electricity domain, with the quick all-compliant answer.
class ElecSectionScreen : public DossierPage {
  Q_OBJECT
 public:
  ElecSectionScreen(ProviderScope& scope, const QString& missionId, const QString& domaineId,
                    QWidget* parent = nullptr);

  QPushButton* rasButton() const { return ras_; }
  void askRas();
  // Every point of the domain answered "O"; the page closes.
  void validerRas();

 private:
  void build() override;
  void change(const QString& code, const std::function<void(PointControle&)>& edit, bool bump);

  QString domaineId_;
  QPushButton* ras_;
  QHash<QString, QPointer<ElecPointCard>> cards_;
};
