#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

#include "data/db/row_map.h"
#include "data/db/tables/clients_table.h"

// What the clients list shows of the live clients: the type chips, the type
// filter, the text under each name and the title of an empty list.
namespace clients_list {

struct TypeChip {
  QString label;
  QString value;  // the filter value it selects
};

inline const QString kTous = QStringLiteral("Tous");

// "Tous", "Particulier", "Professionnel", "Agence" (for "Agence immobilière"), "Notaire".
const QList<TypeChip>& typeChips();

// The clients of the ids, in their order, whose type equals the filter exactly;
// all of them for "Tous". An id without a client is skipped. The rows are the
// map's own (no copies: it may hold thousands).
std::vector<RowMap<Client>::Ptr> filterByType(const RowMap<Client>& clients, const QStringList& ids,
                                              const QString& filter);
// The same for one client: it is listed under the filter.
bool keptByType(const Client& client, const QString& filter);

// "Syndic · Lyon · 1 bien": the type, the town when there is one, the property count.
QString cardSubtitle(const Client& client, int biensCount);

// "Aucun résultat" while searching, else "Aucun client".
QString emptyTitle(const QString& search);
inline const QString kEmptyHint = QStringLiteral("Appuyez sur + pour créer votre premier client.");

}  // namespace clients_list
