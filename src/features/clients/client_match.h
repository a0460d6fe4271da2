#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

class SqliteDb;

// Whether a client that comes from another machine (a mission bundle) is one of the
// clients here: the same name (surname, first name, company name) and the same
// address, e-mail or phone. A name alone is no proof: two people may share one.
class ClientMatch {
 public:
  // Two client rows (column names as keys).
  static bool same(const Json& a, const Json& b);
  // The same surname, first name and company name (case and spacing aside).
  static bool sameName(const Json& a, const Json& b);
  // The first live client here that is the same as incoming, by rowid.
  static std::optional<QString> find(SqliteDb& main, const Json& incoming);

  // The contact details of the same client here and from elsewhere: what `here` lacks,
  // taken from `incoming` (column -> value; phones and e-mails it lacks are added to its
  // lists), and the details both hold with different values, named in French
  // ("rue « 5 rue Neuve » ici, « place Bellecour » dans le fichier").
  struct Details {
    Json fill = Json::object();
    QStringList filled;  // what fill completes, in French
    QStringList differing;
  };
  static Details compareDetails(const Json& here, const Json& incoming);
};
