/*
 * Shows an electrical survey on one page: the meter and contract card, the progress of the control
 * domains, the anomalies, the answers kept under earlier codes and the rooms not visited. Both the
 * first display and later updates go through showRow(), which reads the survey row, lays the edits
 * still waiting over it and either creates the widgets or updates those standing. Edits made on
 * the page go to writeDiag(), which stores them and then shows the row again. Answers to the
 * control points are given on a domain's own page, and this one catches up when that page closes.
 */
#include "features/electricite/elec_dashboard_screen.h"

#include "features/shared/locaux_non_visites_card.h"
#include "features/shared/survey_conclusion.h"

#include "data/db/sqlite_db.h"

#include "shared/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/electricite/elec_providers.h"
#include "features/shared/compteur_contrat_card.h"
#include "features/shared/survey_widgets.h"
#include "shared/clickable_card.h"
#include "shared/elided_label.h"
#include "shared/impression_button.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/scroll_area.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/status_badge.h"
#include "shared/text_label.h"
#include "shared/theme.h"
#include "shared/theme_color.h"

namespace {

// The badges of the dashboard's points.
const survey_widgets::DeclaredLooks dashboardLooks([](const AppTheme& theme) {
  survey_widgets::Looks looks;
  // The two looks, colour and size, that anomalieCard() and anterieureCard() ask of solidBadge();
  // a change there has to be made here as well.
  looks.badges = {{theme.semantic.danger, 10}, {QColor("#64748B"), 10}};
  return looks;
});

// A domain's colours: its initials' square, its bar.
const AppStyleRules domaineRules([](const AppTheme&) {
  QString css;
  // One set of rules for each domain colour, picked by the domaineColor property. domaineCard()
  // sets that property with the same QColor::name() text, and a different spelling of the colour
  // would match no rule.
  for (const QColor& colour : domaineColors()) {
    const QString tint = cssColor(withOpacity(colour, 0.15));
    css += QString("QLabel[domaineBox=\"true\"][domaineColor=\"%1\"] { background: %2; border-radius: 10px; color: %1;"
                   " font-size: 12px; font-weight: 700; }\n"
                   "QProgressBar[domaineColor=\"%1\"] { background: %2; border: none; border-radius: 3px; }\n"
                   "QProgressBar[domaineColor=\"%1\"]::chunk { background: %1; border-radius: 3px; }\n")
               .arg(colour.name(), tint);
  }
  return css;
});

// Shows or hides a list's header with its title; whether that changed what it shows.
bool showHeader(SectionHeader* header, bool visible, const QString& title) {
  // isVisibleTo() asks whether the header would show if its parent did. isVisible() would be false
  // for the whole time the page is off screen and would report a change that did not happen. The
  // comparison has to come before the setters.
  const bool changed = header->isVisibleTo(header->parentWidget()) != visible || header->title() != title;
  header->setVisible(visible);
  header->setTitle(title);
  return changed;
}

QString evaluatedText(const ElecDomaineProgress& progress) {
  return QString("%1 / %2 points évalués").arg(progress.evaluated).arg(progress.total);
}

// A domain's progress set into its card: its counts, and its anomalies' badge and its check
// shown or hidden; false when the card is not one this page made.
bool showDomaineProgress(QWidget* card, const ElecDomaineProgress& progress) {
  // These object names are the ones given in domaineCard(); a renamed part makes the update fail
  // and the card is then made again.
  auto* badge = card->findChild<StatusBadge*>("anomaliesBadge");
  auto* bar = card->findChild<QProgressBar*>("domaineProgress");
  auto* count = card->findChild<QLabel*>("domaineCount");
  auto* check = card->findChild<QLabel*>("domaineComplete");
  // Checked before the first change, so a refused card is left as it was.
  if (!badge || !bar || !count || !check) return false;
  // The bar runs from 0 to 1000: a ratio of 0.25 sets 250.
  bar->setValue(int(progress.ratio() * 1000));
  count->setText(evaluatedText(progress));
  badge->setLabel(QString::number(progress.anomalies));
  badge->setVisible(progress.anomalies > 0);
  check->setVisible(progress.complete());
  return true;
}

}  // namespace

ElecDashboardScreen::ElecDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("elecDashboardScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

// Stores columns of the survey row through the edit session. When the write fails the values wait
// there under "diag", and showRow() lays them over the stored row, so what was entered stays
// visible; both places must use the same name. The bump argument says whether the page must be
// shown again after the write.
void ElecDashboardScreen::writeDiag(const ColumnValues& values, bool bump) {
  std::shared_ptr<ElecRepository> repo;
  if (!read(this, [&] { repo = scope_.read(elecRepoProvider, missionId_); })) return;
  // The writer holds its own share of the repository, so it does not depend on this function's
  // local variable.
  const bool stored = edits()->storeColumns("diag", values, [repo](const ColumnValues& set) { repo->updateDiag(set); });
  // The survey row stored: shown from one read of it (the other screens were told).
  if (!stored || !bump) return;
  TableChanges written;
  written.tables.insert(QStringLiteral("diag_electricite"));
  // The page is updated in place first; bump() is left for the case where its content is not there
  // to update. The explicit this-> is needed because the parameter hides the method of the same
  // name.
  if (!patch(written)) this->bump();
}

void ElecDashboardScreen::build() {
  setTitle("Diagnostic Électricité");
  showRow(*scope_.read(elecRepoProvider, missionId_));
}

// The changes are not looked at, since concerns() lets through a single table and its row is read
// whole anyway. compteur_ is created with the rest of the content, so a null pointer means there
// is nothing to update.
bool ElecDashboardScreen::patch(const TableChanges&) {
  if (!compteur_ || body() != content_.widget()) return false;
  showRow(*scope_.read(elecRepoProvider, missionId_));
  return true;
}

void ElecDashboardScreen::showRow(ElecRepository& repo) {
  const ElecGrid grid = *scope_.read(elecGridProvider);
  const QVariantMap storedRow = repo.diag();
  // The fields show row, with the waiting edits, while the points below are taken from storedRow:
  // the counts and anomalies speak of what is stored.
  const QVariantMap row = edits()->over("diag", storedRow);
  // As the repository last read or wrote them: parsed again only when another writer changed them.
  const QList<PointControleElec> points = repo.pointsOf(storedRow);

  // Null when the widgets already stand. The block that follows creates them empty or nearly so,
  // and the rest of the method fills them in both cases.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) {
    col->addWidget(survey_widgets::photoAnalysisButton(this));
    col->addWidget(survey_widgets::normeCard("Norme NFC 16-600", "Annexes B / C - Constatations"));
    compteur_ = compteurCard(row);
    col->addWidget(compteur_);
    col->addWidget(new SectionHeader("Points de contrôle — 11 domaines"));
    domaines_ = KeyedWidgets::inColumn(col, "domaines", 12);
    anomaliesHeader_ = new SectionHeader({});
    anomaliesHeader_->setObjectName("anomaliesHeader");
    col->addWidget(anomaliesHeader_);
    anomalies_ = KeyedWidgets::inColumn(col, "anomalies", 12);
    anomalies_->keepGone();
    // Answers under codes today's grid no longer holds: they count in the reports.
    anterieuresHeader_ = new SectionHeader({});
    anterieuresHeader_->setObjectName("anterieuresHeader");
    col->addWidget(anterieuresHeader_);
    anterieures_ = KeyedWidgets::inColumn(col, "anterieures", 12);
    // The parts of the dwelling not visited, each with its reason.
    nonVisites_ = new LocauxNonVisitesCard([this](const QList<survey_conclusion::LocalNonVisite>& locaux) {
      // The whole list goes into one column, so adding or removing a room rewrites all of it.
      writeDiag({{"locaux_non_visites", survey_conclusion::encodeLocauxNonVisites(locaux)}}, true);
    });
    col->addWidget(nonVisites_);
    col->addStretch(1);
  }
  nonVisites_->show(survey_conclusion::parseLocauxNonVisites(row.value("locaux_non_visites").toString()));
  compteur_->showStored(row);
  const QVariant stored = row.value("installation_alimentee");
  // The installation counts as powered unless a 0 is stored: null selects "OUI", like 1.
  const bool off = !stored.isNull() && stored.toInt() == 0;
  {
    // Showing a stored value must not be taken for a choice: with the signals blocked, setValue()
    // cannot reach the handler that calls writeDiag(). The braces end the block at once, so that
    // later clicks are heard.
    const QSignalBlocker quiet(alimentee_);
    alimentee_->setValue(off ? "0" : "1");
  }

  // The parts whose looks changed in a content already shown: laid out before the paint.
  QList<QWidget*> changed;
  // Worked out once from the whole set of points, then used for both the domain counts and the
  // anomaly list, so that the two agree.
  const ElecCompensations compensations = elecCompensations(grid, points);
  for (const ElecDomaine& d : grid) {
    const ElecDomaineProgress progress = elecDomaineProgress(grid, d, points, compensations);
    // 3 points evaluated of 8 with 1 anomaly gives "3/8/1"; this text is what tells whether the
    // card is out of date.
    const QString shown = QStringLiteral("%1/%2/%3").arg(progress.evaluated).arg(progress.total).arg(progress.anomalies);
    // The order of the tests matters: showDomaineProgress() changes the card, so it comes last,
    // once the card is known to exist and to show something else.
    if (QWidget* card = domaines_->widget(d.id);
        card && domainesShown_.value(d.id) != shown && showDomaineProgress(card, progress)) {
      // Records the new text as already shown, so that place() below finds nothing to do and keeps
      // the card. When the update was refused this is skipped, and place() makes a new card
      // instead.
      domaines_->setShown(d.id, shown);
      changed << card;
    }
    domainesShown_.insert(d.id, shown);
    domaines_->place(d.id, shown, [&] { return domaineCard(d, progress); });
  }
  domaines_->finish();

  QList<PointControleElec> anomalies;
  // Judged with the compensations, hence in the light of the other points, whereas
  // anterieureCard() judges an answer by itself.
  for (const PointControleElec& p : points)
    if (compensations.anomalie(p.code, p.domaine, p.statut)) anomalies << p;
  const bool anomaliesHeaderChanged =
      showHeader(anomaliesHeader_, !anomalies.isEmpty(), QString("Anomalies repérées (%1)").arg(anomalies.size()));
  // A picture of the list as displayed, code included. Being an ordered list, it also differs when
  // the same anomalies come in another order.
  QStringList anomaliesShown;
  for (const PointControleElec& p : anomalies) {
    const QString titre = elecTitreDuPoint(grid, p.code);
    const QString shown = titre + '\x1f' + p.observations;
    anomaliesShown << p.code + '\x1e' + shown;
    anomalies_->place(p.code, shown, [&] { return anomalieCard(p.code, titre, p.observations); });
  }
  anomalies_->finish();

  // The codes of today's grid gathered in a set, so that looking up a point does not walk through
  // the whole grid again.
  QSet<QString> codes;
  for (const ElecDomaine& d : grid)
    for (const ElecControleDef& c : d.controles) codes.insert(c.code);
  QStringList anterieuresShown;
  for (const PointControleElec& p : points) {
    // A point without an answer has nothing to show here, and this test is also what allows
    // *p.statut below and in anterieureCard().
    if (!p.statut || codes.contains(p.code)) continue;
    const QString shown = *p.statut + '\x1f' + p.domaine;
    anterieuresShown << p.code + '\x1e' + shown;
    // The card's button keeps the point for later, so it is passed by value.
    anterieures_->place(p.code, shown, [this, p] { return anterieureCard(p); });
  }
  anterieures_->finish();
  // The title takes its number from the list just filled, so the header comes after it.
  const bool anterieuresHeaderChanged =
      showHeader(anterieuresHeader_, !anterieuresShown.isEmpty(),
                 QString("Réponses sous des codes antérieurs (%1)").arg(anterieuresShown.size()));
  if (col) {
    // New content is laid out as a whole by setBody(), so the lists are merely remembered for the
    // next comparison and the changed parts are dropped.
    anomaliesShown_ = anomaliesShown;
    anterieuresShown_ = anterieuresShown;
    setBody(content_.widget(), true);
    return;
  }
  // Only the lists and headers that show something else are laid out again before the paint.
  if (anomaliesShown != anomaliesShown_) changed << anomalies_->holder();
  if (anterieuresShown != anterieuresShown_) changed << anterieures_->holder();
  if (anomaliesHeaderChanged) changed << anomaliesHeader_;
  if (anterieuresHeaderChanged) changed << anterieuresHeader_;
  anomaliesShown_ = anomaliesShown;
  anterieuresShown_ = anterieuresShown;
  for (QWidget* part : changed) ScrollArea::layOutNow(part);
}

CompteurContratCard* ElecDashboardScreen::compteurCard(const QVariantMap& row) {
  auto* alimentee = new QWidget;
  auto* alimenteeCol = new QVBoxLayout(alimentee);
  alimenteeCol->setContentsMargins(0, 0, 0, 0);
  auto* alimenteeLabel = new TextLabel("Installation alimentée");
  survey_widgets::textLook(alimenteeLabel, 12);
  alimenteeCol->addWidget(alimenteeLabel);
  alimentee_ = new SegmentedSelector({{"1", "OUI"}, {"0", "NON"}});
  alimentee_->setObjectName("segment_installation_alimentee");
  // The choice is stored as the number 1 or 0, the form showRow() reads back.
  connect(alimentee_, &SegmentedSelector::chosen, this,
          [this](const QString& value) { writeDiag({{"installation_alimentee", value.toInt()}}, true); });
  alimenteeCol->addWidget(alimentee_);
  return new CompteurContratCard(
      {"N° du compteur électrique", "Scanner compteur", "Scanner le compteur électrique",
       {{"N° PDL (Point De Livraison)", "Point de livraison", "numero_pdl"}}},
      row, this, [this](const ColumnValues& values, bool bump) { writeDiag(values, bump); }, alimentee);
}

QWidget* ElecDashboardScreen::domaineCard(const ElecDomaine& d, const ElecDomaineProgress& progress) {
  const AppTheme& theme = appTheme();
  const QColor color = domaineColor(d.id);
  auto* card = new ClickableCard;
  survey_widgets::styleAccentCard(card, "domaineCard", color, 5, 0.04);
  card->setProperty("domaineId", d.id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 10, 10);
  row->setSpacing(12);
  auto* box = new TextLabel(d.id);
  box->setFixedSize(40, 40);
  box->setAlignment(Qt::AlignCenter);
  box->setProperty("domaineBox", true);
  // Must be the exact text used in domaineRules, or the square and the bar lose their colours.
  box->setProperty("domaineColor", color.name());
  row->addWidget(box);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new ElidedLabel(d.shortNom(), 2);
  title->setObjectName("domaineTitle");
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  texts->addWidget(title);
  auto* bar = new QProgressBar;
  bar->setObjectName("domaineProgress");
  bar->setRange(0, 1000);
  bar->setValue(int(progress.ratio() * 1000));
  bar->setTextVisible(false);
  bar->setFixedHeight(5);
  bar->setProperty("domaineColor", color.name());
  texts->addWidget(bar);
  auto* count = new TextLabel(evaluatedText(progress));
  count->setObjectName("domaineCount");
  survey_widgets::textLook(count, 11);
  texts->addWidget(count);
  row->addLayout(texts, 1);
  // Made hidden when not due: an answer that brings or clears an anomaly, or completes the
  // domain, shows or hides them instead of making the card again.
  auto* badge = new StatusBadge(QString::number(progress.anomalies), [](const AppTheme& t) { return t.semantic.danger; });
  badge->setObjectName("anomaliesBadge");
  badge->setVisible(progress.anomalies > 0);
  row->addWidget(badge);
  auto* check = new QLabel;
  check->setObjectName("domaineComplete");
  // The pixmap takes the theme's colour at the moment the card is made, unlike the badge above,
  // which is given a function of the theme.
  check->setPixmap(MaterialIcons::pixmap("check_circle", 20, theme.semantic.success));
  check->setVisible(progress.complete());
  row->addWidget(check);
  auto* chevron = new QLabel;
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
  row->addWidget(chevron);
  // The id is copied because d belongs to the grid read in showRow(), which is gone by the time of
  // a click.
  connect(card, &ClickableCard::clicked, this, [this, id = d.id] { openDomaine(id); });
  return card;
}

QWidget* ElecDashboardScreen::anomalieCard(const QString& code, const QString& titre, const QString& observations) {
  QVBoxLayout* aCol = nullptr;
  QFrame* card = survey_widgets::card("anomalieCard", &aCol);
  auto* row = new QHBoxLayout;
  // This colour and size are declared in dashboardLooks.
  row->addWidget(survey_widgets::solidBadge(code, appTheme().semantic.danger, 10));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new ElidedLabel(titre, 1);
  title->setObjectName("anomalieTitre");
  texts->addWidget(title);
  // Without observations the card has the title alone. The observations are part of the text
  // compared in showRow(), so adding or clearing them makes the card again and this choice is
  // taken anew.
  if (!observations.isEmpty()) {
    auto* obs = new ElidedLabel(observations, 1);
    obs->setObjectName("anomalieObservations");
    texts->addWidget(obs);
  }
  row->addLayout(texts, 1);
  aCol->addLayout(row);
  return card;
}

void ElecDashboardScreen::openDomaine(const QString& id) {
  // The last argument runs when the domain's page returns: the answers given there are then
  // brought into this page.
  if (Router* router = Router::of(this))
    router->push("/missions/" + missionId_ + "/electricite/domaine/" + id, {}, this, [this](const QVariant&) { catchUp(); });
}

// The earlier answer goes to today's code once the operator agrees, then its domain opens.
void ElecDashboardScreen::askReprendre(const PointControleElec& p, const QString& actuel) {
  const ElecGrid grid = *scope_.read(elecGridProvider);
  // The earlier domain serves unless today's grid places the current code in another one; the page
  // opened at the end is the one that holds the moved answer.
  QString domaine = p.domaine;
  for (const ElecDomaine& d : grid)
    if (d.codes().contains(actuel)) domaine = d.id;
  // An answer already given under the current code would be replaced, so it is looked for first
  // and the operator is told of it in the question.
  std::optional<QString> deja;
  for (const PointControleElec& other : scope_.read(elecRepoProvider, missionId_)->points())
    if (other.code == actuel && other.statut) deja = other.statut;
  // The four texts are put in by a single arg() call, so a percent sign followed by a digit inside
  // an answer or a title is not taken for a place to fill.
  QString details = QStringLiteral("La réponse « %1 » au point %2, ses pièces, photos et observations passent au point "
                                   "%3 « %4 ». La réponse sous l'ancien code est retirée du relevé.")
                        .arg(p.statut.value_or(QStringLiteral("—")), p.code, actuel, elecTitreDuPoint(grid, actuel));
  if (deja) details += QStringLiteral(" Elle remplace la réponse « %1 » déjà donnée au point %2.").arg(*deja, actuel);
  confirmAction(this, QStringLiteral("Reprendre la réponse sous le code %1 ?").arg(actuel), QStringLiteral("Reprendre"),
                [this, code = p.code, domaine] {
                  std::shared_ptr<ElecRepository> repo;
                  std::shared_ptr<const ElecGrid> grid;
                  // The repository and the grid are read again at confirmation, so the move works
                  // on what is current then and not on what was there when the question was asked.
                  if (!read([&] {
                        repo = scope_.read(elecRepoProvider, missionId_);
                        grid = scope_.read(elecGridProvider);
                      }))
                    return;
                  // Shared by the write and by what follows it, both of which may run after this
                  // function has returned. It stays false unless the move reports success, and the
                  // domain then does not open.
                  auto done = std::make_shared<bool>(false);
                  // The page may be closed before the write ends; the pointer is then null and
                  // nothing is opened.
                  const QPointer<ElecDashboardScreen> self(this);
                  // Told at once, this page too: it shows the survey row from one read.
                  write(
                      "reprendre/" + code, [repo, grid, code, done] { *done = elecReprendreSousCodeActuel(*repo, *grid, code); },
                      [self, done, domaine] {
                        if (self && *done) self->openDomaine(domaine);
                      },
                      Shown::AsAnyWrite);
                },
                details);
}

// The point must have an answer, since it is dereferenced below; showRow() passes no other.
QWidget* ElecDashboardScreen::anterieureCard(const PointControleElec& p) {
  QVBoxLayout* aCol = nullptr;
  QFrame* card = survey_widgets::card("anterieureCard", &aCol);
  card->setProperty("code", p.code);
  auto* row = new QHBoxLayout;
  const bool anomalie = isElecAnomalie(p.code, p.domaine, p.statut);
  row->addWidget(survey_widgets::solidBadge(p.code, anomalie ? appTheme().semantic.danger : QColor("#64748B"), 10));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Asked with an empty grid: the code is one that today's grid does not hold.
  auto* title = new ElidedLabel(elecTitreDuPoint({}, p.code), 2);
  title->setObjectName("anterieureTitre");
  texts->addWidget(title);
  QStringList lines{QStringLiteral("Réponse « %1 »%2").arg(*p.statut, anomalie ? QStringLiteral(" : anomalie") : QString())};
  // Empty when no current code corresponds. It decides both the second line of the text and what
  // the button does.
  const QString actuel = elecCodeActuel(p.code);
  if (!actuel.isEmpty()) lines << QStringLiteral("Point actuel correspondant : %1").arg(actuel);
  auto* detail = new QLabel(lines.join('\n'));
  detail->setObjectName("anterieureDetail");
  detail->setProperty("muted", true);
  texts->addWidget(detail);
  row->addLayout(texts, 1);
  // Without a domain there is no page to open, so no button is offered.
  if (!p.domaine.isEmpty()) {
    auto* again = new QPushButton("Répondre sous les codes actuels");
    again->setObjectName("repondreAnterieure");
    again->setProperty("variant", "text");
    connect(again, &QPushButton::clicked, this, [this, p, actuel] {
      // With no corresponding code the answer cannot be moved, so the domain opens for a new one;
      // otherwise the operator is asked to confirm the move.
      if (actuel.isEmpty()) openDomaine(p.domaine);
      else askReprendre(p, actuel);
    });
    row->addWidget(again);
  }
  aCol->addLayout(row);
  return card;
}

bool ElecDashboardScreen::concerns(const TableChanges& changes) const {
  // The points come out of the same row as the other values, so this single table covers the whole
  // page.
  return touchesAny(changes, {"diag_electricite"});
}
