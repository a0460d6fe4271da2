/*
 * Turns the directory's text into a searchable index and answers name queries from it.
 * Index::build parses each line to make its folded key; search compares the folded query with
 * those keys, parses again just the lines that match, and gathers the certificates of one person
 * into a single entry. The lines and keys of an Index share positions, so both lists must keep the
 * same length.
 */
#include "features/diagnostiqueur/annuaire_csv.h"

#include <QHash>

namespace annuaire_csv {

QStringList parseLine(const QString& line) {
  QStringList fields;
  QString current;
  bool quoted = false;
  for (const QChar c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      fields << current.trimmed();
      current.clear();
    } else {
      current += c;
    }
  }
  fields << current.trimmed();
  return fields;
}

QString fold(const QString& text) {
  QString out = text.toLower();
  for (QChar& c : out) {
    switch (c.unicode()) {
      case u'à': case u'â': case u'ä': c = 'a'; break;
      case u'é': case u'è': case u'ê': case u'ë': c = 'e'; break;
      case u'î': case u'ï': c = 'i'; break;
      case u'ô': case u'ö': c = 'o'; break;
      case u'û': case u'ü': c = 'u'; break;
      case u'ç': c = 'c'; break;
      default: break;
    }
  }
  return out;
}

// "2024/03/15" gives "15/03/2024", while "2024/3/5" has 8 characters and comes back unchanged.
QString reformatDate(const QString& text) {
  if (text.size() < 10) return text;
  const QStringList parts = text.split('/');
  if (parts.size() != 3 || parts[0].size() != 4) return text;
  return parts[2] + '/' + parts[1] + '/' + parts[0];
}

QStringList splitLines(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split('\n'))
    if (!line.trimmed().isEmpty()) lines << line;
  return lines;
}

Index Index::build(const QStringList& lines) {
  Index index;
  index.lines = lines;
  index.keys.reserve(lines.size());
  for (int i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      index.keys << QString();
      continue;
    }
    // The key doubles as a validity mark: a line with fewer than kMinFields gets an empty one,
    // which no non-empty query matches, so search can read up to f[14] without a size check.
    const QStringList f = parseLine(lines[i]);
    index.keys << (f.size() < kMinFields ? QString() : fold(f[0] + ' ' + f[1] + ' ' + f[2]));
  }
  return index;
}

QList<DiagAnnuaireEntry> search(const Index& index, const QString& query) {
  QList<DiagAnnuaireEntry> persons;
  const QString q = fold(query.trimmed());
  // Every string contains the empty one, so a blank query would otherwise match the short lines as
  // well and read fields they don't have.
  if (q.isEmpty()) return persons;
  QHash<QString, int> indexByKey;
  for (int i = 1; i < index.lines.size(); ++i) {
    if (persons.size() >= kMaxPersons) break;
    if (!index.keys[i].contains(q)) continue;
    const QStringList f = parseLine(index.lines[i]);
    const DiagAnnuaireCert cert{f[11], f[12], f[9], reformatDate(f[13]), reformatDate(f[14])};
    const QString key = (f[0] + '_' + f[1] + '_' + f[2]).toLower();
    auto it = indexByKey.constFind(key);
    if (it != indexByKey.constEnd()) {
      persons[*it].certifications << cert;
      continue;
    }
    indexByKey.insert(key, persons.size());
    persons << DiagAnnuaireEntry{f[0], f[1], f[2], f[4], f[5], f[8], {cert}};
  }
  return persons;
}

QList<DiagAnnuaireEntry> search(const QStringList& lines, const QString& query) {
  return search(Index::build(lines), query);
}

}  // namespace annuaire_csv
