#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

#include "data/dossier/survey_table.h"

class DossierPage;
class MicTextField;
class QToolButton;
namespace survey_widgets {
class PhotoStripSlot;
}

// The "Compteur & Contrat" card of the gas and electricity dashboards: the meter number
// (typed or scanned), a wide and a close photo of the meter, the delivery point numbers
// and the contract holder, filled by hand or from the mission's client. Texts are
// written as typed; scans, photos and the owner's copy also refresh the dossier screens.
// showStored() follows the survey row in place.
class CompteurContratCard : public QFrame {
  Q_OBJECT
 public:
  struct Field {
    QString label;
    QString hint;
    QString column;
  };
  struct Labels {
    QString compteurHint;    // "N° du compteur gaz"
    QString scanTooltip;     // "Scanner compteur gaz"
    QString scanTitle;       // "Scanner le compteur gaz"
    QList<Field> livraison;  // the delivery point fields under the meter
  };
  // write stores columns of the survey row; bump asks the dossier screens to refresh.
  using Write = std::function<void(const ColumnValues& values, bool bump)>;

  CompteurContratCard(const Labels& labels, const QVariantMap& row, DossierPage* page, Write write,
                      QWidget* top = nullptr);
  // Shows the stored row: texts (not the one being typed in), photo buttons and strip.
  void showStored(const QVariantMap& row);

 private:
  QVariantMap row_;
  QList<MicTextField*> texts_;
  QList<QToolButton*> photoButtons_;
  survey_widgets::PhotoStripSlot* strip_;
};
