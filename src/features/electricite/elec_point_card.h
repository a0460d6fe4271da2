#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/shared/control_card_parts.h"
#include "features/shared/control_help.h"
#include "features/shared/point_controle.h"

class FilterChips;
class QLabel;
class MicTextField;
class StatusButtonRow;
namespace survey_widgets {
class PhotoStripSlot;
}

// One control point of an electricity domain. The rooms, photos and observations of a
// point show only while it is answered "N"; they stay stored otherwise.
class ElecPointCard : public QFrame {
  Q_OBJECT
 public:
  struct Data {
    QString code;
    QString titre;
    bool isMesureCompensatoire = false;
    std::optional<QString> statut;
    QStringList pieces;
    QStringList photos;
    QString observations;
    QStringList rooms;
    QColor color;
    std::optional<ControlHelp> help;
    // The measure in place that compensates the point answered "N", and its wording.
    QString compenseePar;
    // The longest such text of the measures that could compensate the point: its line
    // is kept while nothing is said, so that a measure answered below does not move.
    QString compenseeReserve;
    // The operator gave the stored answer to this point itself (PointControle::confirme).
    bool confirme = false;
    // An answer "O" not counted until the operator gives it here (elecAConfirmer): the
    // buttons show no answer and a line says why.
    bool aConfirmer() const;
  };
  using Callbacks = ControlCallbacks;

  ElecPointCard(const Data& data, const Callbacks& callbacks, QWidget* parent = nullptr);

  const QString& code() const { return data_.code; }
  const Data& data() const { return data_; }
  static constexpr const char* kAConfirmer =
      "« O » enregistré sans avoir été confirmé sur ce point (le « Tout Conforme » d'une version antérieure le "
      "donnait sans contrôle) : les rapports ne le comptent pas. Touchez « O » pour le confirmer.";
  // Shows the point as stored, in place: the answer buttons stay, the anomaly details come
  // or go with "N", the rooms ticked, the photos and the observations (unless typed in) follow.
  void setPoint(const PointControle& point);
  // The dossier's rooms the anomaly's chips offer, those ticked staying ticked; false when
  // the chips would come or go (the card is then made again).
  bool setRooms(const QStringList& rooms);
  // Says which measure compensates the point, or nothing.
  void setCompenseePar(const QString& text);

 private:
  QWidget* details();

  Data data_;
  Callbacks callbacks_;
  StatusButtonRow* statusRow_;
  QPointer<QWidget> details_;
  QPointer<FilterChips> rooms_;
  QPointer<survey_widgets::PhotoStripSlot> photos_;
  QPointer<MicTextField> observations_;
  QLabel* compensee_ = nullptr;
  QLabel* aConfirmer_ = nullptr;
};
