#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "data/db/tables/diagnostiqueurs_table.h"
#include "shared/json.h"

// Turns the diagnostician form's state into the partial row it saves, and reads the
// JSON columns of a stored profile back for the form.
class DiagnostiqueursCompanionBuilder {
 public:
  // The 23 text columns of the form, in form order.
  static const QStringList& textColumns();

  // texts: column name -> trimmed text (a missing column is empty). Writes civility,
  // legal form, the text columns (some upper-cased, the IBAN without spaces), the two
  // start numbers (1 when not a whole number) and the three JSON columns; the images,
  // the country and the e-mail settings stay absent.
  static DiagnostiqueursCompanion build(const QString& civilite, const QString& formeJuridique,
                                        const QMap<QString, QString>& texts, const Json& certifications,
                                        const Json& assurance, const Json& appareilXrf);

  // The stored text of a text column, the start numbers as decimal integers.
  static QString textOf(const Diagnostiqueur& row, const QString& column);

  // Each JSON column on its own: a value of the wrong kind gives an empty list or map.
  static Json decodeCertifications(const QString& text);
  static Json decodeObject(const std::optional<QString>& text);
};
