#pragma once

#include <QHash>
#include <QString>

#include <optional>

class DpeicRepository;
class SqliteDb;

// The lot numbers of the firm's buildings. The approved software files every dwelling of a
// building under the building's lot number ("<lot>_0007"), so no two buildings may share
// one. Each building keeps its number in its own dossier (immeubles_dpeic.numero_lot); the
// numbers of the others are read from the dossiers of every mission, deleted ones included.
class DpeicNumerosLot {
 public:
  static constexpr int kLongueurMax = 50;

  // mainDb holds the missions; their dossiers lie under documentsDir.
  DpeicNumerosLot(SqliteDb& mainDb, QString documentsDir);

  // The numbers held by the buildings of the other missions, by comparison key (lower
  // case), each with the reference of its mission.
  QHash<QString, QString> autres(const QString& missionId);

  // The building's number. When none is stored yet, the first free one is stored: the
  // digits of the mission reference (cut to 4, "0001" without any) when no other building
  // holds them, else the first free of 0001, 0002…
  QString assurer(DpeicRepository& repo, const QString& missionId, const QString& missionReference);
  // The same against the other buildings' numbers already read.
  static QString assurer(DpeicRepository& repo, const QString& missionReference, const QHash<QString, QString>& autres);
  // The number an export goes by: assurer, and refused (thrown) when another building holds
  // the stored one, as surveys made on two devices and synchronised may.
  QString pourExport(DpeicRepository& repo, const QString& missionId, const QString& missionReference);

  // Why a typed number cannot be the building's (a French sentence), or nothing.
  static std::optional<QString> refus(const QString& numero, const QHash<QString, QString>& autres);
  // Two numbers that differ only by case are the same for the software's file names.
  static QString cle(const QString& numero) { return numero.trimmed().toLower(); }

  // Stores a typed number (trimmed); throws the refusal.
  void definir(DpeicRepository& repo, const QString& missionId, const QString& numero);

 private:
  SqliteDb& mainDb_;
  QString documentsDir_;
};
