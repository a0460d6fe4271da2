#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct Mission;
struct Client;
struct Bien;
struct MissionBiensSummary;

// What decides how tall a card is: which parts it has, not their texts (long
// texts are elided, only the chips wrap).
struct MissionCardShape {
  bool transferred = false;
  int linesBeforeChips = 0;
  QStringList chips;
  int linesAfterChips = 0;
  bool hasPrice = false;
  bool showClore = false;

  bool operator==(const MissionCardShape&) const = default;
};

// What one card of the missions list shows, worked out from the mission, its
// client and its first property (either may be unknown).
struct MissionCardContent {
  struct Line {
    QString icon;  // Material Icons name
    QString text;
  };
  QString missionId;
  bool transferred = false;
  QString transferBanner;  // "Transférée à <device>" on a transferred mission
  QString title;  // the reference, or "Brouillon"
  QString statut;
  QList<Line> linesBeforeChips;  // client, address, property detail, property count
  QStringList chips;  // every diagnostic of every property, duplicates kept
  QList<Line> linesAfterChips;  // appointment, ordering party
  QString priceText;  // "150 € HT"; empty when no price
  bool showClore = false;

  MissionCardShape shape() const;
};

MissionCardContent missionCardContent(const Mission& mission, const Client* client, const Bien* firstBien,
                                      const QDate& today);

// The shape of the card missionCardContent makes, without writing its texts;
// `biens` sums up the mission's property list, `readDate` reads a stored date
// as timestamps::parseIsoDate does (a caller may keep what it read).
MissionCardShape missionCardShape(const Mission& mission, const Client* client, const Bien* firstBien,
                                  const MissionBiensSummary& biens,
                                  const std::function<QDate(const QString&)>& readDate);

// " · aujourd'hui", " · demain", " · hier", " · dans N j" (2 to 7 days), or nothing.
QString relativeDay(const QDate& date, const QDate& today);
