#pragma once

#include <memory>
#include <vector>

#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/tables/diagnostiqueurs_table.h"

// "Paramètres entreprise": the live profiles, leading to their form.
class DiagnostiqueursListScreen : public PageScaffold {
  Q_OBJECT
 public:
  using Profiles = LiveQuery<RowList<Diagnostiqueur>>;
  explicit DiagnostiqueursListScreen(std::shared_ptr<Profiles> profiles, QWidget* parent = nullptr);

 Q_SIGNALS:
  // A location to show instead of this page ("/reglages/diagnostiqueurs/nouveau", ...).
  void navigate(const QString& location);

 private:
  void rebuild();
  std::shared_ptr<Profiles> profiles_;
};
