#pragma once

#include <memory>
#include <vector>

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/sqlite_db.h"
#include "data/db/written_rows.h"
#include "features/diagnostiqueur/tarif.h"

class TarifsRepository;
class TarifEditorDialog;
class RefreshWhenShown;

// "Tarifs & Produits": the global price list, its editor and its deletions. A write
// patches, adds or removes only the cards of the prices it names; not shown, the page
// waits until shown again.
class TarifsScreen : public PageScaffold {
  Q_OBJECT
 public:
  using Rows = LiveQuery<std::vector<SqlRow>>;
  TarifsScreen(std::shared_ptr<TarifsRepository> repo, std::shared_ptr<Rows> rows, QWidget* parent = nullptr);

  // Opens the editor on a row, or on a new one; the dialog is returned for tests.
  TarifEditorDialog* openEditor(const std::optional<Tarif>& tarif = std::nullopt);
  // Asks "Supprimer ce tarif ?" and soft-deletes on confirmation.
  void askDelete(const QString& id);
  // How many times the list was made whole, and how many cards were made, patched or
  // removed for the prices written, for tests.
  int builds() const { return builds_; }
  int patches() const { return patches_; }

 private:
  void rebuild();
  void followWrites();
  QWidget* card(const Tarif& t);
  static void showTarif(QWidget* card, const Tarif& t);
  std::optional<Tarif> tarif(const QString& id) const;
  void report(const std::exception& e);

  std::shared_ptr<TarifsRepository> repo_;
  std::shared_ptr<Rows> rows_;
  RefreshWhenShown* refresh_ = nullptr;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> cards_;
  WrittenRows written_;
  int builds_ = 0;
  int patches_ = 0;
};
