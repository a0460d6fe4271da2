#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "features/diagnostiqueur/diag_annuaire_entry.h"

// Reading and searching the directory file (";"-separated, one line per certificate).
namespace annuaire_csv {

constexpr int kMinFields = 15;
constexpr int kMaxPersons = 20;

// The fields of one line: ";" separates, a double quote toggles a quoted part and is
// never kept, each field is trimmed.
QStringList parseLine(const QString& line);
// Lower case with the French accents of a, e, i, o, u and c removed.
QString fold(const QString& text);
// "yyyy/mm/dd" (at least 10 characters, three parts, a 4-character first one) becomes
// "dd/mm/yyyy"; any other text is kept.
QString reformatDate(const QString& text);
// The non-blank lines of the file, header included.
QStringList splitLines(const QString& text);
// The lines of the file with, for each, the folded "family given company" text it is
// searched by (empty for the header and for lines with too few fields). Built once.
struct Index {
  QStringList lines;
  QStringList keys;
  static Index build(const QStringList& lines);
};

// The persons whose "family given company" names contain the folded query, in order of
// first appearance, at most kMaxPersons; lines[0] is the header.
QList<DiagAnnuaireEntry> search(const Index& index, const QString& query);
QList<DiagAnnuaireEntry> search(const QStringList& lines, const QString& query);

}  // namespace annuaire_csv
