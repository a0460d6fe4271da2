#pragma once

#include <functional>
#include <optional>

#include "features/diagnostiqueur/annuaire_service.h"
#include "features/diagnostiqueur/diag_annuaire_entry.h"
#include "features/diagnostiqueur/search_sheet.h"

// "Annuaire des diagnostiqueurs": finds the user in the public directory to import
// identity and certifications.
class AnnuaireSearchSheet : public SearchSheet {
  Q_OBJECT
 public:
  explicit AnnuaireSearchSheet(AnnuaireService service = {}, QWidget* parent = nullptr);

  // Opens the sheet; done receives the chosen person, or nothing when dismissed.
  static AnnuaireSearchSheet* open(QWidget* context, std::function<void(std::optional<DiagAnnuaireEntry>)> done,
                                   AnnuaireService service = {});
  // "LEROY Jeanne", "Diag Ouest · 2 certification(s) · Nantes"
  static QString cardTitle(const DiagAnnuaireEntry& e);
  static QString cardSubtitle(const DiagAnnuaireEntry& e);

 Q_SIGNALS:
  void chosen(const DiagAnnuaireEntry& person);

 protected:
  void search(const QString& query) override;

 private:
  AnnuaireService service_;
};
