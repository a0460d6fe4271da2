/*
 * Shows the directory search as a sheet and hands the chosen person back to the caller. A query
 * goes to the service, whose persons become cards; a card's callback emits chosen, which open
 * records before finishing the sheet. The sheet's finished signal then delivers what was recorded.
 */
#include "features/diagnostiqueur/annuaire_search_sheet.h"

#include <QStringList>

#include <memory>

#include "shared/bottom_sheet.h"

AnnuaireSearchSheet::AnnuaireSearchSheet(AnnuaireService service, QWidget* parent)
    : SearchSheet(QStringLiteral("Annuaire des diagnostiqueurs"),
                  QStringLiteral("Recherchez votre nom pour importer vos certifications (data.gouv.fr)."),
                  QStringLiteral("Votre nom / société"), QString(), QStringLiteral("Chargement de l'annuaire…"),
                  parent),
      service_(std::move(service)) {
  setObjectName("annuaireSheet");
}

QString AnnuaireSearchSheet::cardTitle(const DiagAnnuaireEntry& e) { return (e.nom + ' ' + e.prenom).trimmed(); }

QString AnnuaireSearchSheet::cardSubtitle(const DiagAnnuaireEntry& e) {
  QStringList parts;
  if (!e.raisonSociale.isEmpty()) parts << e.raisonSociale;
  parts << QStringLiteral("%1 certification(s)").arg(e.certifications.size());
  if (!e.ville.isEmpty()) parts << e.ville;
  return parts.join(" · ");
}

void AnnuaireSearchSheet::search(const QString& query) {
  service_.searchDiagnostiqueur(query, this, [this](AnnuaireService::Outcome outcome) {
    QList<QWidget*> cards;
    // The person is captured by copy, because the outcome is gone by the time a card is used.
    for (const DiagAnnuaireEntry& person : outcome.persons)
      cards << makeCard(cardTitle(person), cardSubtitle(person), [this, person] { Q_EMIT chosen(person); });
    showResults(cards);
  });
}

AnnuaireSearchSheet* AnnuaireSearchSheet::open(QWidget* context,
                                               std::function<void(std::optional<DiagAnnuaireEntry>)> done,
                                               AnnuaireService service) {
  auto* content = new AnnuaireSearchSheet(std::move(service));
  // Shared by the two lambdas below, which outlive this function: one writes the choice, the other
  // reads it when the sheet has finished. It starts empty, and that is what done gets on
  // dismissal.
  auto choice = std::make_shared<std::optional<DiagAnnuaireEntry>>();
  connect(content, &AnnuaireSearchSheet::chosen, content, [content, choice](const DiagAnnuaireEntry& person) {
    *choice = person;
    content->finish();
  });
  BottomSheet* sheet = content->present(context);
  // With context as receiver, Qt drops this connection if context is destroyed first, and done
  // isn't called.
  connect(sheet, &BottomSheet::finished, context, [choice, done](int) { done(*choice); });
  return content;
}
