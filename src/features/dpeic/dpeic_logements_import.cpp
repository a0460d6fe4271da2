/*
 * Turns a sheet into dwelling lines, then inserts them in the repository. linesOf() finds the
 * columns by words in the first row and normalises each cell; importInto() writes its result in
 * one transaction.
 */
#include "features/dpeic/dpeic_logements_import.h"

#include "features/dpeic/dpeic_repository.h"
#include "shared/text_format.h"

namespace {

// The first column whose header holds one of the words, or -1.
int importHeaderColumn(const QStringList& headers, std::initializer_list<const char*> words) {
  // Headers come first in the search, so the leftmost matching column wins whichever word it
  // holds. They must already be in lower case.
  for (int i = 0; i < headers.size(); ++i)
    for (const char* w : words)
      if (headers[i].contains(QString::fromUtf8(w))) return i;
  return -1;
}

// A column that was not found reads as empty text, so a missing header only leaves its values
// blank.
QString importCell(const SpreadsheetSheet& sheet, int row, int column) {
  return column < 0 ? QString() : sheet.cell(row, column).trimmed();
}

}  // namespace

QString DpeicLogementsImport::typologieOf(const QString& text) {
  // Upper case first, so that "f" and "F" are both replaced.
  QString t = text.toUpper().replace('F', 'T');
  if (!t.isEmpty() && !t.startsWith('T')) t.prepend('T');
  return t;
}

std::optional<double> DpeicLogementsImport::surfaceOf(const QString& text) {
  QString t;
  // Spaces go wherever they stand, since they may separate thousands: "1 024.5" is parsed as
  // "1024.5".
  for (const QChar c : text)
    if (!c.isSpace()) t += c;
  return text_format::parseDecimal(t);
}

QList<DpeicLogementsImport::Ligne> DpeicLogementsImport::linesOf(const SpreadsheetSheet& sheet) {
  QStringList headers;
  for (const QString& h : sheet.row(0)) headers << h.trimmed().toLower();
  const int lot = importHeaderColumn(headers, {"lot"});
  const int porte = importHeaderColumn(headers, {"porte"});
  const int etage = importHeaderColumn(headers, {"étage", "etage", "niveau"});
  const int type = importHeaderColumn(headers, {"typo", "type"});
  const int surface = importHeaderColumn(headers, {"surf"});
  QList<Ligne> lignes;
  for (const int r : sheet.filledRows()) {
    if (r == 0) continue;
    Ligne l{importCell(sheet, r, lot), importCell(sheet, r, porte), importCell(sheet, r, etage),
            typologieOf(importCell(sheet, r, type)), surfaceOf(importCell(sheet, r, surface))};
    // A line with only a storey, type or area names no dwelling and is left out.
    if (l.lot.isEmpty() && l.porte.isEmpty()) continue;
    lignes << l;
  }
  return lignes;
}

int DpeicLogementsImport::importInto(DpeicRepository& repo, const QList<Ligne>& lignes) {
  SqliteTransaction tx(repo.db());
  const int first = int(repo.logements().size());
  // With 12 dwellings present, three lines get ordre 12, 13 and 14, and 3 is returned.
  int ordre = first;
  for (const Ligne& l : lignes) {
    const auto niveau = parseEtageToNiveau(l.etage);
    repo.insert(DpeicRepository::kLogements,
                {{"numero_lot", l.lot},
                 {"numero_porte", l.porte},
                 {"etage", l.etage},
                 {"typologie", l.typologie},
                 {"surface", l.surface ? QVariant(*l.surface) : QVariant()},
                 {"niveau_numerique", niveau ? QVariant(*niveau) : QVariant()},
                 {"ordre", ordre++}});
  }
  tx.commit();
  return ordre - first;
}
