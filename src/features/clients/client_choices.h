#pragma once

#include <QStringList>

#include <memory>

#include "data/db/live_query.h"
#include "data/db/row_map.h"
#include "shared/keyed_choices_model.h"

struct Client;

// The live clients as the choices of a drop-down: each shown by clientDisplayName, the
// id as its data. One model serves every form that offers them: sorted once, then a
// client written moves its own item, read alone by the live map it follows.
class ClientChoices : public KeyedChoicesModel {
 public:
  // What the names and the order read of a client.
  static const QStringList& columns();

  // `rows`: the live clients with at least columns(). By name, or the most recently
  // written first.
  ClientChoices(std::shared_ptr<LiveQuery<RowMap<Client>>> rows, Order order);

 private:
  void follow();
  void resetAll();
  static Item itemOf(const Client& client);

  std::shared_ptr<LiveQuery<RowMap<Client>>> rows_;
};
