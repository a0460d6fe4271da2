#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class DiagnostiqueurRepository;
class DpeicRepository;
class QWidget;
struct SqlRow;

// The operator named in the package: the diagnostician and the certification.
struct DpeicOperateur {
  QString nom;
  QString prenom;
  QString societe;
  QString telephone;
  QString organismeCertification;
  QString numeroCertification;
  QString dateObtention;
  QString dateExpiration;

  // The current profile with its certification (a DPE one first); nothing without a
  // profile. The telephone is the mobile, else the landline.
  static std::optional<DpeicOperateur> fromCurrentProfile(const DiagnostiqueurRepository& profiles);
};

// The collective building survey of a mission as the ZIP package that approved DPE
// calculation software imports: XML tables (LiTable_/LiItem_/LiColonne_, Windows-1252)
// for the building, one homogeneous zone per dwelling, the window sampling patterns,
// the component library, the operator, the other diagnoses, the version and a print
// list with one document per dwelling.
class DpeicLogicielExport {
 public:
  static constexpr const char* kShareSubject = "Export logiciel DPE-IC";

  DpeicLogicielExport(DpeicRepository& repository, QString missionReference, QString version,
                      std::optional<DpeicOperateur> operateur);

  // Writes Documents/exports/Export_Logiciel_Valide_<address>_<lot>_<YYYY-MM-DD>.zip, or
  // Export_Logiciel_Valide_<lot>_<YYYY-MM-DD>.zip without an address (replacing a file of
  // that name), and returns its path. The lot number, which no two buildings share, keeps
  // two buildings at one address from taking each other's file. Reading the zones creates the
  // dwellings' missing visit records. Database and file errors are thrown, and so is
  // conflitLots: dwellings sharing a lot would be mixed up in the software.
  QString exportZip();
  // Where exportZip writes today; the screen asks before an export replaces an earlier one.
  QString targetPath();
  // The building as the screen names it: "« 3 rue Zola », lot 2024", or "lot 2024".
  QString designation();
  // Hands the package over to the user.
  static void share(QWidget* parent, const QString& path, std::function<void()> done = {});

  // The eight entries after "Dossier_Terrain.xml", in package order, as text.
  QList<QPair<QString, QString>> buildEntries();

  // The lot number of a building without one of its own: the reference's digits (the
  // first 4 when more), "0001" without any.
  static QString numLot(const QString& missionReference);
  static QString pad4(const QVariant& value);
  // The software tells dwellings apart by pad4 of their lot (7 and 0007 are one lot there).
  // The dwellings that share one, by id; a French sentence saying which lots, or nothing.
  static QSet<QString> logementsEnConflit(const std::vector<SqlRow>& logements);
  static std::optional<QString> conflitLots(const std::vector<SqlRow>& logements);
  // The number with that many decimals and a decimal comma; empty for null or not a number.
  static QString frNumber(const QVariant& value, int decimals = 2);
  static QString frDate(const QDate& date);
  static QString orientationLabel(const QString& orientation);
  static QString typologieToId(const QString& typologie);
  static QString sanitizeRef(const QString& text);
  // A row key unique within the run: local time to the second, then the microseconds
  // within the millisecond and a counter kept for the life of the process.
  static QString genClef();
  // numLot is the building's lot number, already a safe file-name part.
  static QString fileName(const QString& adresse, const QString& numLot, const QDate& date);

 private:
  // The building's own lot number (DpeicNumerosLot), else numLot of the reference.
  QString lotOf(const SqlRow& immeuble) const;

  DpeicRepository& repository_;
  QString missionReference_;
  QString version_;
  std::optional<DpeicOperateur> operateur_;
};
