#pragma once

#include <QDate>
#include <QString>

#include <optional>

struct Mission;

// What the revenue screen reads of a mission.
struct RevenueMission {
  QString id;
  QString clientId;
  QString reference;
  QString statut;
  std::optional<QString> dateRdv;
  std::optional<double> prixHtTotal;
  double tva = 20;

  static RevenueMission fromMission(const Mission& m);

  double amount() const { return prixHtTotal.value_or(0); }
  // The appointment day: "dd/MM/yyyy" at the start of the text (anything after is
  // ignored), else an ISO-8601 date or date-time; nothing for any other text.
  std::optional<QDate> rdvDay() const;
  static std::optional<QDate> parseRdv(const std::optional<QString>& text);
};
