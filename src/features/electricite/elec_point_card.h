#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/shared/control_card_parts.h"
#include "features/shared/control_help.h"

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
  };
  using Callbacks = ControlCallbacks;

  ElecPointCard(const Data& data, const Callbacks& callbacks, QWidget* parent = nullptr);
};
