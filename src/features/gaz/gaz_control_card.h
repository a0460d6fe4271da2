#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/shared/control_card_parts.h"
#include "features/shared/control_help.h"

class FilterChips;
class MicTextField;
class StatusButtonRow;
namespace survey_widgets {
class PhotoStripSlot;
}

// One control of the gas installation grid or of an appliance: its answer, severity,
// photos, rooms and observations. Holds no data: every change goes to a callback.
class GazControlCard : public QFrame {
  Q_OBJECT
 public:
  struct Data {
    QString code;
    QString titre;
    std::optional<QString> type;  // severity
    std::optional<QString> sensAnomalie;
    std::optional<QString> statut;
    QStringList pieces;
    QStringList photos;
    QString observations;
    QStringList rooms;
    std::optional<ControlHelp> help;
    QString unite;
    std::optional<QString> seuil;
  };
  using Callbacks = ControlCallbacks;

  GazControlCard(const Data& data, const Callbacks& callbacks, QWidget* parent = nullptr);
  bool isAnomalie() const { return anomalie_; }
  const Data& data() const { return data_; }
  // Shows the control as stored after a change of its own, in place: the answer, the
  // anomaly accent and badge, the rooms ticked, the photos and the observations (not
  // while they are typed in).
  void setControl(const std::optional<QString>& statut, const QStringList& pieces, const QStringList& photos,
                  const QString& observations);

 private:
  Data data_;
  bool anomalie_;
  StatusButtonRow* statusRow_;
  QWidget* anomalieRow_;
  survey_widgets::PhotoStripSlot* photos_;
  QPointer<FilterChips> rooms_;
  MicTextField* observations_;
};
