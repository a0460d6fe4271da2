#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/shared/control_card_parts.h"
#include "features/shared/control_help.h"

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

 private:
  bool anomalie_;
};
