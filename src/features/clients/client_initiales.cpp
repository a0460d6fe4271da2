/*
 * Takes the first letters of the surname and first name, and falls back on up to three words of
 * the full name when both are blank; a surname alone therefore gives a single letter.
 */
#include "features/clients/client_initiales.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString initialOf(const QString& text) {
  const QString t = text.trimmed();
  return t.isEmpty() ? QString() : QString(t.front()).toUpper();
}

}  // namespace

QString computeInitiales(const QString& name, const QString& nom, const QString& prenom) {
  const QString person = initialOf(nom) + initialOf(prenom);
  if (!person.isEmpty()) return person;
  static const QRegularExpression spaces("\\s+", QRegularExpression::UseUnicodePropertiesOption);
  const QStringList words = name.trimmed().split(spaces, Qt::SkipEmptyParts);
  QString out;
  for (const QString& w : words.mid(0, 3)) out += initialOf(w);
  return out;
}
