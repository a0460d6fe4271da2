#pragma once

#include <QHash>
#include <QString>

#include "shared/json.h"

// The help sheet of one control code: what it checks, the risk, how to check, the
// decision rule and the wording of the defect. Every text may be empty.
struct ControlHelp {
  QString fiche;
  QString nature;
  QString risque;
  QString methode;
  QString critere;
  QString defaut;

  static ControlHelp fromJson(const Json& j);
};

using ControlHelpSheets = QHash<QString, ControlHelp>;

// A bundled JSON asset decoded; throws a French message when it is missing or does not read.
Json assetDocument(const QString& asset);
// The value under key of a bundled JSON asset; throws a French message when the asset is
// missing, does not read, or lacks the key.
Json assetValue(const QString& asset, const char* key);

// The object under key of a help asset ({code: sheet}); throws a French message when
// the asset does not hold one.
ControlHelpSheets loadControlHelp(const QString& asset, const char* key);
