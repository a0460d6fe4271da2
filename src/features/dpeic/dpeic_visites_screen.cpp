#include "features/dpeic/dpeic_visites_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/shared/survey_widgets.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/section_header.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

QString visitesOrNull(const QVariant& v, bool decimal = false) {
  if (v.isNull()) return "?";
  return decimal ? text_format::compact(v.toDouble()) : v.toString();
}

// A dwelling of the list: its storey (or a check mark once visited), title and position.
ClickableCard* visitesCard(const SqlRow& l, const QString& position, bool visite) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName("logementCard");
  card->setProperty("logementId", l.value("id"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  auto* badge = new QLabel(visite ? QString("✓") : visitesOrNull(l.value("etage")));
  badge->setObjectName("etageBadge");
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(40, 40);
  const QColor fill = visite ? semanticColors().success : theme.scheme.primaryContainer;
  const QColor ink = visite ? semanticColors().onSuccess : theme.scheme.onPrimaryContainer;
  badge->setStyleSheet(QString("background: %1; color: %2; border-radius: 20px; font-weight: 700;")
                           .arg(fill.name(), ink.name()));
  row->addWidget(badge);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(form_fields::text(DpeicVisite::titre(l), "titleSmall"));
  QString subtitle = visitesOrNull(l.value("surface"), true) + " m² · " + position;
  const QString bas = l.value("plancher_bas").toString();
  const QString haut = l.value("plancher_haut").toString();
  if (!bas.isEmpty()) subtitle += " · PB " + dpeic::labelOf(dpeic::planchersBas(), bas);
  if (!haut.isEmpty()) subtitle += " · PH " + dpeic::labelOf(dpeic::planchersHauts(), haut);
  QLabel* sub = form_fields::text(subtitle, "bodySmall");
  sub->setObjectName("logementSubtitle");
  texts->addWidget(sub);
  row->addLayout(texts, 1);
  return card;
}

}  // namespace

DpeicVisitesScreen::DpeicVisitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeicVisitesScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

void DpeicVisitesScreen::openLogement(const QString& logementId) {
  if (Router* router = Router::of(this))
    router->push("/missions/" + missionId_ + "/dpeic/visites/" + logementId, {}, this, [this](const QVariant&) { bump(); });
}

void DpeicVisitesScreen::build() {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  const SqlRow immeuble = repo->immeuble();
  const DpeicVisite::Listes listes = DpeicVisite::listes(repo->logements());
  const int nbVisites = int(listes.visites.size());
  const int nbSelection = nbVisites + int(listes.aVisiter.size());
  setTitle(kTitle);

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(10);

  QVBoxLayout* progressCol = nullptr;
  col->addWidget(survey_widgets::card("progressionCard", &progressCol));
  QLabel* progression = form_fields::text(
      QString::number(nbVisites) + " / " + QString::number(nbSelection) + " visités", "titleSmall");
  progression->setObjectName("progression");
  progressCol->addWidget(progression);
  auto* bar = new QProgressBar;
  bar->setObjectName("progressionBar");
  bar->setRange(0, 1000);
  bar->setValue(nbSelection == 0 ? 0 : nbVisites * 1000 / nbSelection);
  bar->setTextVisible(false);
  bar->setFixedHeight(8);
  bar->setStyleSheet(QString("QProgressBar { border: none; border-radius: 4px; background: %1; }"
                             " QProgressBar::chunk { border-radius: 4px; background: %2; }")
                         .arg(appTheme().cardLine.name(), semanticColors().success.name()));
  progressCol->addWidget(bar);

  auto addCards = [&](const std::vector<SqlRow>& rows, bool visite) {
    for (const SqlRow& l : rows) {
      ClickableCard* card = visitesCard(l, repo->positionEtage(l, immeuble), visite);
      const QString id = l.value("id").toString();
      connect(card, &ClickableCard::clicked, this, [this, id] { openLogement(id); });
      col->addWidget(card);
    }
  };
  auto* aVisiter = new SectionHeader("À visiter (" + QString::number(listes.aVisiter.size()) + ")");
  aVisiter->setObjectName("aVisiterHeader");
  col->addWidget(aVisiter);
  if (listes.aVisiter.empty())
    col->addWidget(new EmptyState("check_circle_outline", "Aucun logement à visiter.",
                                  "Retourne au plan pour en sélectionner."));
  addCards(listes.aVisiter, false);
  auto* visites = new SectionHeader("Visités (" + QString::number(nbVisites) + ")");
  visites->setObjectName("visitesHeader");
  col->addWidget(visites);
  addCards(listes.visites, true);
  col->addStretch(1);
  setBody(page, true);

  const int reste = int(listes.aVisiter.size());
  auto* terminer = new QPushButton(reste == 0 ? QString("Terminer") : "Terminer (" + QString::number(reste) + ")");
  terminer->setObjectName("terminerButton");
  terminer->setProperty("variant", reste == 0 ? "filled" : "outlined");
  connect(terminer, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->go("/missions/" + missionId_ + "/dpeic");
  });
  auto* barBox = new QWidget;
  auto* barRow = new QHBoxLayout(barBox);
  barRow->setContentsMargins(16, 8, 16, 8);
  barRow->addWidget(terminer);
  setBottomBar(barBox);
}
