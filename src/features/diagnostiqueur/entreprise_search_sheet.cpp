/*
 * Lets the user search for a company and hands the choice back through a callback. search() turns
 * each result into a card, a click emits chosen(), and open() stores that company and closes the
 * sheet. The callback runs when the sheet has finished, whether or not something was chosen.
 */
#include "features/diagnostiqueur/entreprise_search_sheet.h"

#include <QStringList>

#include <memory>

#include "shared/bottom_sheet.h"

EntrepriseSearchSheet::EntrepriseSearchSheet(CompanySearchService service, QWidget* parent)
    : SearchSheet(QStringLiteral("Rechercher une entreprise"),
                  QStringLiteral("Par nom, SIREN ou SIRET (Annuaire des Entreprises)."), QString(),
                  QStringLiteral("Ex : TARVELINKO ou 90123456700012"), QString(), parent),
      service_(std::move(service)) {
  setObjectName("entrepriseSheet");
}

// Empty parts are left out together with their separator, so a closed company with only a SIRET
// reads "SIRET … · ⚠ Établissement fermé".
QString EntrepriseSearchSheet::cardSubtitle(const EntrepriseResult& r) {
  QStringList parts;
  if (!r.siret.isEmpty()) parts << "SIRET " + r.siret;
  if (!r.activityCode.isEmpty()) parts << "APE " + r.activityCode;
  if (!r.address.isEmpty()) parts << r.address;
  if (!r.active) parts << QStringLiteral("⚠ Établissement fermé");
  return parts.join(" · ");
}

void EntrepriseSearchSheet::search(const QString& query) {
  service_.searchEntreprises(query, this, [this](QList<EntrepriseResult> results) {
    QList<QWidget*> cards;
    // Each card keeps its own copy of the result, as the list is gone by the time a card is
    // clicked.
    for (const EntrepriseResult& r : results)
      cards << makeCard(r.name, cardSubtitle(r), [this, r] { Q_EMIT chosen(r); });
    showResults(cards);
  });
}

EntrepriseSearchSheet* EntrepriseSearchSheet::open(QWidget* context,
                                                   std::function<void(std::optional<EntrepriseResult>)> done,
                                                   CompanySearchService service) {
  auto* content = new EntrepriseSearchSheet(std::move(service));
  // Shared by the two handlers below, since it has to outlive this function. It stays empty when
  // the sheet is dismissed.
  auto choice = std::make_shared<std::optional<EntrepriseResult>>();
  connect(content, &EntrepriseSearchSheet::chosen, content, [content, choice](const EntrepriseResult& r) {
    *choice = r;
    // The choice is stored first because finishing the sheet leads to the handler that reads it.
    content->finish();
  });
  BottomSheet* sheet = content->present(context);
  // Tied to context: if that widget is destroyed before the sheet finishes, done is not called.
  connect(sheet, &BottomSheet::finished, context, [choice, done](int) { done(*choice); });
  return content;
}
