#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

struct Mission;
struct Client;
struct Bien;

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
};

MissionCardContent missionCardContent(const Mission& mission, const Client* client, const Bien* firstBien,
                                      const QDate& today);

// " · aujourd'hui", " · demain", " · hier", " · dans N j" (2 to 7 days), or nothing.
QString relativeDay(const QDate& date, const QDate& today);
