#pragma once

#include <functional>
#include <optional>

#include "features/diagnostiqueur/company_search_service.h"
#include "features/diagnostiqueur/entreprise_result.h"
#include "features/diagnostiqueur/search_sheet.h"

// "Rechercher une entreprise": a company of the public company directory by name,
// SIREN or SIRET.
class EntrepriseSearchSheet : public SearchSheet {
  Q_OBJECT
 public:
  explicit EntrepriseSearchSheet(CompanySearchService service = {}, QWidget* parent = nullptr);

  // Opens the sheet; done receives the chosen company, or nothing when dismissed.
  static EntrepriseSearchSheet* open(QWidget* context, std::function<void(std::optional<EntrepriseResult>)> done,
                                     CompanySearchService service = {});
  // "SIRET … · APE … · address · ⚠ Établissement fermé"
  static QString cardSubtitle(const EntrepriseResult& r);

 Q_SIGNALS:
  void chosen(const EntrepriseResult& company);

 protected:
  void search(const QString& query) override;

 private:
  CompanySearchService service_;
};
