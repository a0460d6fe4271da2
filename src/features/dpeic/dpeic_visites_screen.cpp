/*
 * Lists the dwellings of a building survey in two groups, still to visit and visited, under a
 * progress bar, with a button at the bottom that goes back to the building page. The first display
 * reads the building and its dwellings in full into held_; a later write makes held_ follow just
 * the changes, and both paths end in showHeld(). That method creates the widgets when the content
 * has to be new and otherwise sets values into those standing. A click on a card pushes the
 * dwelling's own visit page.
 */
#include "features/dpeic/dpeic_visites_screen.h"

#include "data/db/sqlite_db.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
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

// A dwelling's storey badge, filled in the success colour once visited; the visits' progress bar.
const AppStyleRules visitesRules([](const AppTheme& theme) {
  // The selector compares the badge's dynamic property with the text "true" or "false", which is
  // how a style sheet sees the bool set in visitesCard().
  const QString badge("QLabel#etageBadge[visite=\"%1\"] { background: %2; color: %3; border-radius: 20px; font-weight: 700; }\n");
  return badge.arg("false", theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name()) +
         badge.arg("true", theme.semantic.success.name(), theme.semantic.onSuccess.name()) +
         QString("QProgressBar#progressionBar { border: none; border-radius: 4px; background: %1; }\n"
                 "QProgressBar#progressionBar::chunk { border-radius: 4px; background: %2; }\n")
             .arg(theme.cardLine.name(), theme.semantic.success.name());
});

// A missing value reads "?" so that a card never shows an unexplained gap; a decimal value goes
// through the French number format instead of being shown as stored.
QString visitesOrNull(const QVariant& v, bool decimal = false) {
  if (v.isNull()) return "?";
  return decimal ? text_format::frenchShort(v.toDouble(), 3) : v.toString();
}

// What a dwelling's card shows.
struct VisitesCardTexts {
  bool visite = false;
  QString badge;
  QString title;
  QString subtitle;
  // Compared by KeyedWidgets to decide whether a card must be made again. The separator keeps a
  // text that moves from title to subtitle from giving the same key; the leading flag needs none,
  // being one character long.
  QString shown() const { return (visite ? "1" : "0") + badge + '\x1f' + title + '\x1f' + subtitle; }
};

// With no surface stored and "terre-plein" as lower floor, the subtitle is "? m² · ", the
// position, then " · PB Terre-plein". An empty floor adds nothing, and a key the table lacks
// appears as stored.
VisitesCardTexts visitesCardTexts(const SqlRow& l, const QString& position, bool visite) {
  QString subtitle = visitesOrNull(l.value("surface"), true) + " m² · " + position;
  const QString bas = l.value("plancher_bas").toString();
  const QString haut = l.value("plancher_haut").toString();
  if (!bas.isEmpty()) subtitle += " · PB " + dpeic::labelOf(dpeic::planchersBas(), bas);
  if (!haut.isEmpty()) subtitle += " · PH " + dpeic::labelOf(dpeic::planchersHauts(), haut);
  return {visite, visite ? QString("✓") : visitesOrNull(l.value("etage")), DpeicVisite::titre(l), subtitle};
}

// A dwelling of the list: its storey (or a check mark once visited), title and position.
ClickableCard* visitesCard(const QString& id, const VisitesCardTexts& texts) {
  auto* card = new ClickableCard;
  card->setObjectName("logementCard");
  card->setProperty("logementId", id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  auto* badge = new QLabel(texts.badge);
  badge->setObjectName("etageBadge");
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(40, 40);
  // Set once and never changed: a dwelling that becomes visited leaves one list for the other and
  // gets a new card there, so this badge needs no restyling.
  badge->setProperty("visite", texts.visite);
  row->addWidget(badge);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(form_fields::text(texts.title, "titleSmall"));
  QLabel* sub = form_fields::text(texts.subtitle, "bodySmall");
  sub->setObjectName("logementSubtitle");
  column->addWidget(sub);
  row->addLayout(column, 1);
  return card;
}

}  // namespace

// rebuild() is called from this constructor because a virtual call made while the base is being
// constructed would not reach the build() of this class.
DpeicVisitesScreen::DpeicVisitesScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeicVisitesScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

DpeicVisitesScreen::~DpeicVisitesScreen() = default;

void DpeicVisitesScreen::openLogement(const QString& logementId) {
  // The visit's writes reach this page by the dossier counter: it follows them once shown again.
  if (Router* router = Router::of(this)) router->push("/missions/" + missionId_ + "/dpeic/visites/" + logementId);
}

// Creates the widgets without their data; showHeld() fills them right after. The order of the
// additions to col is the order on the page, while the button goes to the bottom bar, outside col.
void DpeicVisitesScreen::makeContent(QVBoxLayout* col) {
  QVBoxLayout* progressCol = nullptr;
  col->addWidget(survey_widgets::card("progressionCard", &progressCol));
  progression_ = form_fields::text({}, "titleSmall");
  progression_->setObjectName("progression");
  progressCol->addWidget(progression_);
  bar_ = new QProgressBar;
  bar_->setObjectName("progressionBar");
  // The bar counts in thousandths so that it moves smoothly whatever the number of dwellings.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(8);
  progressCol->addWidget(bar_);

  aVisiterHeader_ = new SectionHeader({});
  aVisiterHeader_->setObjectName("aVisiterHeader");
  col->addWidget(aVisiterHeader_);
  empty_ = KeyedWidgets::inColumn(col, "aucunAVisiter", 0);
  aVisiter_ = KeyedWidgets::inColumn(col, "aVisiterCards", 10);
  visitesHeader_ = new SectionHeader({});
  visitesHeader_->setObjectName("visitesHeader");
  col->addWidget(visitesHeader_);
  visites_ = KeyedWidgets::inColumn(col, "visitesCards", 10);
  col->addStretch(1);

  terminer_ = new QPushButton;
  terminer_->setObjectName("terminerButton");
  connect(terminer_, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->go("/missions/" + missionId_ + "/dpeic");
  });
  auto* barBox = new QWidget;
  auto* barRow = new QHBoxLayout(barBox);
  barRow->setContentsMargins(16, 8, 16, 8);
  barRow->addWidget(terminer_);
  setBottomBar(barBox);
}

void DpeicVisitesScreen::build() {
  held_.read(*scope_.read(dpeicRepoProvider, missionId_));
  showHeld();
}

// Refuses when the widgets were never made or when the body shows something other than this
// content, since there would be nothing to update in place.
bool DpeicVisitesScreen::patch(const TableChanges& changes) {
  if (!aVisiter_ || body() != content_.widget()) return false;
  held_.follow(*scope_.read(dpeicRepoProvider, missionId_), changes);
  showHeld();
  return true;
}

void DpeicVisitesScreen::showHeld() {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  const SqlRow& immeuble = held_.immeuble();
  const DpeicVisite::Listes listes = DpeicVisite::listes(held_.logements());
  const int nbVisites = int(listes.visites.size());
  // The total is the sum of the two lists, so a dwelling that is in neither does not weigh on the
  // progress.
  const int nbSelection = nbVisites + int(listes.aVisiter.size());
  const int reste = int(listes.aVisiter.size());
  setTitle(kTitle);

  // A null column means the widgets already stand and must be kept; a column means new content,
  // which has to be filled before anything below touches its widgets.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 10, this);
  if (col) makeContent(col);
  progression_->setText(QString::number(nbVisites) + " / " + QString::number(nbSelection) + " visités");
  // 3 visited of 8 gives 3000 / 8 = 375. The division rounds down, so the bar is full only when
  // nothing remains; an empty selection is kept away from a division by zero.
  bar_->setValue(nbSelection == 0 ? 0 : nbVisites * 1000 / nbSelection);
  aVisiterHeader_->setTitle("À visiter (" + QString::number(reste) + ")");
  visitesHeader_->setTitle("Visités (" + QString::number(nbVisites) + ")");
  if (listes.aVisiter.empty())
    empty_->place("", {}, [] {
      return new EmptyState("check_circle_outline", "Aucun logement à visiter.", "Retourne au plan pour en sélectionner.");
    });
  // Called even when nothing was placed, so that the placeholder goes once a dwelling is there to
  // visit.
  empty_->finish();
  auto placeCards = [&](KeyedWidgets& cards, const std::vector<SqlRow>& rows, bool visite) {
    for (const SqlRow& l : rows) {
      const QString id = l.value("id").toString();
      const VisitesCardTexts texts = visitesCardTexts(l, repo->positionEtage(l, immeuble), visite);
      // The factory captures by reference and so must run inside place(); the click handler
      // outlives the loop and therefore holds its own copy of id.
      cards.place(id, texts.shown(), [&] {
        ClickableCard* card = visitesCard(id, texts);
        connect(card, &ClickableCard::clicked, this, [this, id] { openLogement(id); });
        return card;
      });
    }
    cards.finish();
  };
  placeCards(*aVisiter_, listes.aVisiter, false);
  placeCards(*visites_, listes.visites, true);

  terminer_->setText(reste == 0 ? QString("Terminer") : "Terminer (" + QString::number(reste) + ")");
  const QString variant = reste == 0 ? "filled" : "outlined";
  // Qt does not reapply a style sheet when a dynamic property changes, hence the unpolish and
  // polish, done just when the variant really differs.
  if (terminer_->property("variant").toString() != variant) {
    terminer_->setProperty("variant", variant);
    terminer_->style()->unpolish(terminer_);
    terminer_->style()->polish(terminer_);
  }
  // New content becomes the body once it is filled; widgets updated in place are there already.
  if (col) setBody(content_.widget(), true);
}

// The building's table counts too, because a card's position text is worked out from the building
// row.
bool DpeicVisitesScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"immeubles_dpeic", "logements_dpeic"});
}
