#include "features/gaz/gaz_dashboard_screen.h"

#include "data/db/sqlite_db.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/compteur_contrat_card.h"
#include "features/shared/locaux_non_visites_card.h"
#include "features/shared/survey_conclusion.h"
#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/elided_label.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/scroll_area.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/status_badge.h"
#include "shared/json.h"
#include "shared/theme.h"
#include "shared/text_label.h"
#include "shared/theme_color.h"
#include "shared/wrap_check_box.h"
#include "shared/stacking_row.h"

namespace {

// The badges of the anomalies' gravity.
const survey_widgets::DeclaredLooks dashboardLooks([](const AppTheme&) {
  survey_widgets::Looks looks;
  for (const QColor& colour : GazRepository::graviteColors()) looks.badges.append({colour, 10});
  return looks;
});

const AppStyleRules scopeRules([](const AppTheme&) {
  QString css;
  for (const GazScope& scope : gazScopes())
    css += QString("QLabel[gazScopeColor=\"%1\"] { font-weight: 700; color: %1; }\n").arg(scope.color.name());
  return css;
});

const ChipOptions kTypesBatiment{{"maison", "Maison"}, {"appartement", "Appartement"}};
const ChipOptions kTypesGaz{{"naturel", "Gaz naturel"}, {"gpl", "GPL"}};
const ChipOptions kRecipients{{"bouteille", "Bouteille"}, {"citerne", "Citerne"}, {"nourrice", "Nourrice"}};
const ChipOptions kFermeturesDgi{{"totale", "Totale"}, {"partielle", "Partielle"}, {"non_realisee", "Non réalisée"}};

// The miscellaneous findings an operator usually records; any other is typed.
const QStringList kConstatationsUsuelles{
    "Justificatif d'entretien de moins d'un an de la chaudière non présenté.",
    "Attestation de contrôle de moins d'un an de la vacuité du conduit de fumée non présentée.",
    "Le conduit de raccordement n'est pas visitable.",
};

QStringList storedConstatations(const QVariant& column) {
  const Json list = json::tryParse(column.toString());
  QStringList out;
  if (list.is_discarded() || !list.is_array()) return out;
  for (const Json& item : list)
    if (item.is_string()) out << json::qstr(item.get<std::string>());
  return out;
}

QLabel* bold(const QString& text) {
  auto* l = new TextLabel(text);
  l->setProperty("bold", true);
  return l;
}

QLabel* muted(const QString& text) {
  auto* l = new TextLabel(text);
  l->setProperty("muted", true);
  l->setWordWrap(true);
  return l;
}

// A selector shows the stored value, the first option when it is none of them.
void showChoice(SegmentedSelector* selector, const QString& stored) {
  if (selector->segments().isEmpty()) return;
  const QString value =
      selector->segment(stored) ? stored : selector->segments().first()->property("segmentValue").toString();
  if (selector->value() != value) selector->setValue(value);
}

QWidget* dangerBadge(const QString& text) {
  auto* badge = new StatusBadge(text, [](const AppTheme& t) { return t.semantic.danger; });
  badge->setObjectName("anomaliesBadge");
  return badge;
}

QString scopeCount(const GazScopeProgress& progress) {
  return QString("%1 / %2 points évalués").arg(progress.evaluated).arg(progress.total);
}

// A scope's progress set into its card: its counts, its anomalies' badge and its check or
// percentage, each there or hidden. False when the card is not one of this page's.
bool showScopeProgress(QWidget* card, const GazScopeProgress& progress) {
  auto* badge = card->findChild<StatusBadge*>("anomaliesBadge");
  auto* percent = card->findChild<QLabel*>("scopePercent");
  auto* check = card->findChild<QLabel*>("scopeComplete");
  auto* count = card->findChild<QLabel*>("scopeCount");
  if (!count || !badge || !percent || !check) return false;
  count->setText(scopeCount(progress));
  badge->setLabel(QString::number(progress.anomalies));
  badge->setVisible(progress.anomalies > 0);
  percent->setText(QString::number(progress.percent()) + "%");
  percent->setVisible(!progress.complete());
  check->setVisible(progress.complete());
  return true;
}

}  // namespace

GazDashboardScreen::GazDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("gazDashboardScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

GazDashboardScreen::~GazDashboardScreen() = default;

void GazDashboardScreen::writeDiag(const ColumnValues& values, bool bump) {
  std::shared_ptr<GazRepository> repo;
  if (!read(this, [&] { repo = scope_.read(gazRepoProvider, missionId_); })) return;
  const bool stored = edits()->storeColumns("diag", values, [repo](const ColumnValues& set) { repo->updateDiag(set); });
  // The survey row stored: shown from one read of it (the other screens were told).
  if (stored && bump) showOwnWrite({GazRepository::kDiagTable});
}

void GazDashboardScreen::showOwnWrite(std::initializer_list<const char*> tables) {
  TableChanges written;
  for (const char* table : tables) written.tables.insert(QString::fromLatin1(table));
  if (!patch(written)) this->bump();
}

void GazDashboardScreen::open(const QString& subPath) {
  Router* router = Router::of(this);
  if (!router) return;
  // What the page over this one wrote is shown here once it closes.
  router->push("/missions/" + missionId_ + "/gaz/" + subPath, {}, this, [this](const QVariant&) { catchUp(); });
}

void GazDashboardScreen::build() {
  setTitle("Diagnostic Gaz");
  state_.read(*scope_.read(gazRepoProvider, missionId_));
  showState();
}

bool GazDashboardScreen::patch(const TableChanges& changes) {
  if (!compteur_ || body() != content_.widget() || !state_.follow(*scope_.read(gazRepoProvider, missionId_), changes))
    return false;
  showState();
  // An anomaly come or gone changes the page's height: laid out before the window paints,
  // the page is painted once, not again when its height follows.
  ScrollArea::layOutNow(anomalies_->holder());
  return true;
}

void GazDashboardScreen::showState() {
  const GazGrid grid = *scope_.read(gazGridProvider);
  const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
  const QVariantMap row = edits()->over("diag", state_.diag());
  const QList<PointControleGaz>& points = state_.points();
  const QList<GazAnomalie> anomalies = gazAnomalies(points, state_.appareils(), grid, defs);
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) makePage(col, row);

  showType(row);
  compteur_->showStored(row);

  aucunAppareil_->setVisible(state_.appareils().isEmpty());
  for (const GazAppareilLu& lu : state_.appareils()) {
    const QVariantMap& a = lu.row;
    const QString id = a.value("id").toString();
    const GazAppareilProgress progress =
        gazAppareilProgress(findAppareilDef(defs, a.value("type_appareil").toString()), lu.controles);
    const QString shown = QStringList{a.value("type_appareil").toString(), a.value("marque").toString(),
                                      a.value("modele").toString(), progress.status,
                                      QString::number(progress.evaluated), QString::number(progress.total),
                                      QString::number(progress.anomalies)}
                              .join('\x1f');
    appareils_->place(id, shown, [this, a, progress] { return appareilCard(a, progress); });
  }
  appareils_->finish();

  const bool gpl = isGazGpl(row.value("type_gaz").toString());
  for (const GazScope& scope : gazScopes()) {
    if (!isScopeShown(scope.id, gpl)) continue;
    const GazScopeProgress progress = gazScopeProgress(scope.id, grid, points, anomalies);
    const QString shown = QStringList{QString::number(progress.evaluated), QString::number(progress.total),
                                      QString::number(progress.anomalies)}
                              .join('\x1f');
    if (QWidget* card = scopes_->widget(scope.id); card && showScopeProgress(card, progress))
      scopes_->setShown(scope.id, shown);
    scopes_->place(scope.id, shown, [this, scope, progress] { return scopeCard(scope, progress); });
  }
  scopes_->finish();

  anomaliesHeader_->setTitle(QString("Anomalies repérées (%1)").arg(anomalies.size()));
  anomaliesHeader_->setVisible(!anomalies.isEmpty());
  // An anomaly is known by its source and code; the same twice by its rank among them.
  QHash<QString, int> seen;
  for (const GazAnomalie& a : anomalies) {
    const QString key = a.source + '\x1f' + a.code;
    const int rank = seen[key]++;
    anomalies_->place(key + '\x1f' + QString::number(rank), a.gravite.value_or(QStringLiteral("\x1e")),
                      [this, a] { return anomalieCard(a); });
  }
  anomalies_->finish();

  const QList<GazReponseAnterieure> anterieures = gazReponsesAnterieures(points, state_.appareils(), grid, defs);
  anterieuresHeader_->setTitle(QString("Réponses sous des codes antérieurs (%1)").arg(anterieures.size()));
  anterieuresHeader_->setVisible(!anterieures.isEmpty());
  for (const GazReponseAnterieure& r : anterieures)
    anterieures_->place(r.appareilId + '\x1f' + r.code,
                        QStringList{r.statut, r.gravite.value_or(QString()), r.source}.join('\x1f'),
                        [this, r] { return anterieureCard(r); });
  anterieures_->finish();
  showConstatations(row);
  showDgi(row, std::any_of(anomalies.begin(), anomalies.end(), [](const GazAnomalie& a) {
            return a.gravite == QStringLiteral("DGI");
          }));
  nonVisites_->show(survey_conclusion::parseLocauxNonVisites(row.value("locaux_non_visites").toString()));
  // A new page is shown once whole, its cards in.
  if (col) setBody(content_.widget(), true);
}

void GazDashboardScreen::makePage(QVBoxLayout* col, const QVariantMap& row) {
  const AppTheme& theme = appTheme();
  col->addWidget(survey_widgets::photoAnalysisButton(this));
  col->addWidget(survey_widgets::normeCard("Norme NF P 45-500", "Annexe B - Constatations Gaz"));

  // Installation kind; the GPL part is there for a GPL installation only.
  QVBoxLayout* typeCol = nullptr;
  col->addWidget(survey_widgets::card("typeInstallationCard", &typeCol, "Type d'installation"));
  segments_ = {segmented(typeCol, "Type de bâtiment", "type_batiment", kTypesBatiment),
               segmented(typeCol, "Nature du gaz", "type_gaz", kTypesGaz)};
  // Recorded by the operator, never inferred: nothing is selected until then.
  alimentee_ = new SegmentedSelector({{"1", "Oui"}, {"0", "Non"}});
  alimentee_->setObjectName("segment_installation_alimentee");
  connect(alimentee_, &SegmentedSelector::chosen, this,
          [this](const QString& value) { writeDiag({{"installation_alimentee", value.toInt()}}, true); });
  typeCol->addWidget(new TextLabel("Installation alimentée en gaz"));
  typeCol->addWidget(alimentee_);
  gplHolder_ = new QWidget;
  typeCol->addWidget(gplHolder_);
  gpl_ = KeyedWidgets::inColumn(gplHolder_, typeCol->spacing());

  // Meter and contract.
  compteur_ = new CompteurContratCard(
      {"N° du compteur gaz", "Scanner compteur gaz", "Scanner le compteur gaz",
       {{"N° PCE", "Point de Comptage et d'Estimation", "numero_pce"},
        {"N° Point de livraison", {}, "numero_point_livraison"}}},
      row, this, [this](const ColumnValues& values, bool bump) { writeDiag(values, bump); });
  col->addWidget(compteur_);

  // Appliances.
  auto* ajouter = new QPushButton("Ajouter");
  ajouter->setObjectName("ajouterAppareil");
  ajouter->setProperty("variant", "text");
  ajouter->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(ajouter, &QPushButton::clicked, this, [this] { open("appareil/nouveau"); });
  col->addWidget(new SectionHeader("Inventaire des Appareils", {ajouter}));
  aucunAppareil_ = new InfoBanner("Aucun appareil recensé pour ce bien.", BannerKind::info);
  aucunAppareil_->setObjectName("aucunAppareil");
  col->addWidget(aucunAppareil_);
  appareils_ = KeyedWidgets::inColumn(col, "appareils", col->spacing());

  // Installation scopes.
  col->addWidget(new SectionHeader("Contrôles de l'installation"));
  scopes_ = KeyedWidgets::inColumn(col, "scopes", col->spacing());

  // Miscellaneous findings: only what the operator records here is reported.
  col->addWidget(constatationsCard());
  // The supply cut on a grave and immediate danger, shown while one is found.
  col->addWidget(dgiCard());
  // The parts of the dwelling not visited, each with its reason.
  nonVisites_ = new LocauxNonVisitesCard([this](const QList<survey_conclusion::LocalNonVisite>& locaux) {
    writeDiag({{"locaux_non_visites", survey_conclusion::encodeLocauxNonVisites(locaux)}}, true);
  });
  col->addWidget(nonVisites_);

  // Anomalies.
  anomaliesHeader_ = new SectionHeader(QString());
  col->addWidget(anomaliesHeader_);
  anomalies_ = KeyedWidgets::inColumn(col, "anomalies", col->spacing());
  anomalies_->keepGone();

  // Answers under codes today's lists no longer hold: they count in the reports.
  anterieuresHeader_ = new SectionHeader(QString());
  anterieuresHeader_->setObjectName("anterieuresHeader");
  col->addWidget(anterieuresHeader_);
  anterieures_ = KeyedWidgets::inColumn(col, "anterieures", col->spacing());
  col->addStretch(1);
}

SegmentedSelector* GazDashboardScreen::segmented(QVBoxLayout* into, const QString& label, const QString& column,
                                                 const ChipOptions& choices) {
  auto* selector = new SegmentedSelector(choices);
  selector->setObjectName("segment_" + column);
  selector->setProperty("column", column);
  connect(selector, &SegmentedSelector::chosen, this,
          [this, column](const QString& value) { writeDiag({{column, value}}, true); });
  into->addWidget(new TextLabel(label));
  into->addWidget(selector);
  return selector;
}

QWidget* GazDashboardScreen::gplPart(const QVariantMap& row) {
  auto* part = new QWidget;
  auto* partCol = new QVBoxLayout(part);
  partCol->setContentsMargins(0, 0, 0, 0);
  partCol->setSpacing(gplHolder_->layout()->spacing());
  segmented(partCol, "Récipient GPL", "gpl_recipient", kRecipients);
  const auto text = [&](const QString& label, const QString& hint, const QString& column) {
    auto* field = new MicTextField(label, hint, 1, row.value(column).toString(),
                                   [this, column](const QString& t) { writeDiag({{column, t}}, false); });
    field->lineEdit()->setObjectName(column);
    partCol->addWidget(field);
  };
  text("Distributeur", "Nom du distributeur (ex: Antargaz, Primagaz…)", "gpl_distributeur");
  text("N° du point de livraison", {}, "gpl_numero_livraison");
  return part;
}

void GazDashboardScreen::showType(const QVariantMap& row) {
  for (SegmentedSelector* selector : segments_)
    showChoice(selector, row.value(selector->property("column").toString()).toString());
  const QVariant alimentee = row.value("installation_alimentee");
  alimentee_->setValue(alimentee.isNull() ? QString() : QString::number(alimentee.toInt() == 0 ? 0 : 1));
  if (row.value("type_gaz").toString() == QLatin1String("gpl"))
    gpl_->place("gpl", {}, [this, &row] { return gplPart(row); });
  gpl_->finish();
  gplHolder_->setVisible(gpl_->count() > 0);
  if (QWidget* part = gpl_->widget("gpl")) {
    for (auto* selector : part->findChildren<SegmentedSelector*>())
      showChoice(selector, row.value("gpl_recipient").toString());
    for (auto* field : part->findChildren<MicTextField*>())
      field->showStored(row.value(field->lineEdit()->objectName()).toString());
  }
}

QWidget* GazDashboardScreen::appareilCard(const QVariantMap& a, const GazAppareilProgress& progress) {
  const AppTheme& theme = appTheme();
  const QString id = a.value("id").toString();
  const QString type = a.value("type_appareil").toString();
  const QColor statusColor = progress.status == QStringLiteral("Vérifié")           ? theme.semantic.success
                             : progress.status == QStringLiteral("Contrôle partiel") ? QColor("#F59E0B")
                                                                                    : theme.semantic.danger;
  auto* card = new ClickableCard;
  survey_widgets::styleAccentCard(card, "appareilCard", statusColor, 5);
  card->setProperty("appareilId", id);
  // In a narrow window the buttons go below the texts, at the right, rather than be squeezed.
  auto* row = new StackingRow(card);
  row->setContentsMargins(14, 10, 10, 10);
  auto* actions = new QHBoxLayout;
  // Stacked, the row's room left of the buttons; side by side, none.
  actions->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
  actions->setStretch(0, 1);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(bold(type));
  QStringList lines;
  const QString marqueModele = (a.value("marque").toString() + " " + a.value("modele").toString()).trimmed();
  if (!marqueModele.isEmpty()) lines << marqueModele;
  lines << QString("%1 · %2/%3").arg(progress.status).arg(progress.evaluated).arg(progress.total);
  QLabel* subtitle = muted(lines.join('\n'));
  subtitle->setObjectName("appareilSubtitle");
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  if (progress.anomalies > 0)
    actions->addWidget(dangerBadge(
        QString("%1 %2").arg(progress.anomalies).arg(progress.anomalies >= 2 ? "anomalies" : "anomalie")));
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerAppareil");
  connect(del, &QToolButton::clicked, this, [this, id, type] {
    confirmAction(
        this, QStringLiteral("Supprimer l'appareil ?"), QStringLiteral("Supprimer"),
        [this, id] {
          std::shared_ptr<GazRepository> repo;
          if (!read([&] { repo = scope_.read(gazRepoProvider, missionId_); })) return;
          // Told at once, this page too: it shows the rows the write names.
          write("deleteAppareil/" + id, [repo, id] { repo->deleteAppareil(id); }, {}, Shown::AsAnyWrite);
        },
        QStringLiteral("« %1 » et ses contrôles seront supprimés.").arg(type.isEmpty() ? "Appareil" : type), true);
  });
  actions->addWidget(del);
  auto* controler = new QPushButton("Contrôler");
  controler->setObjectName("controler");
  controler->setProperty("variant", "filled");
  connect(controler, &QPushButton::clicked, this, [this, id] { open("appareil/" + id + "/controle"); });
  actions->addWidget(controler);
  row->addLayout(actions);
  connect(card, &ClickableCard::clicked, this, [this, id] { open("appareil/" + id); });
  return card;
}

QWidget* GazDashboardScreen::scopeCard(const GazScope& scope, const GazScopeProgress& progress) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  survey_widgets::styleAccentCard(card, "scopeCard", scope.color, 5, 0.04);
  card->setProperty("scopeId", scope.id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 10, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(bold(scope.titre));
  // The subtitle over the count, each a label of one line: a new count is measured alone,
  // from the one layout its label keeps (a text of two lines is shaped at every measure).
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  QLabel* subtitle = muted(scope.sousTitre);
  subtitle->setObjectName("scopeSubtitle");
  lines->addWidget(subtitle);
  QLabel* count = muted(scopeCount(progress));
  count->setObjectName("scopeCount");
  lines->addWidget(count);
  texts->addLayout(lines);
  row->addLayout(texts, 1);
  // The badge and the check or percentage are all there, those not shown hidden: a new
  // count shows in the card as it is.
  row->addWidget(dangerBadge(QString::number(progress.anomalies)));
  auto* check = new QLabel;
  check->setObjectName("scopeComplete");
  check->setPixmap(MaterialIcons::pixmap("check_circle", 22, theme.semantic.success));
  row->addWidget(check);
  QLabel* percent = bold(QString::number(progress.percent()) + "%");
  percent->setObjectName("scopePercent");
  percent->setProperty("gazScopeColor", scope.color.name());
  row->addWidget(percent);
  showScopeProgress(card, progress);
  auto* chevron = new QLabel;
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
  row->addWidget(chevron);
  connect(card, &ClickableCard::clicked, this, [this, id = scope.id] { open("scope/" + id); });
  return card;
}

QWidget* GazDashboardScreen::anomalieCard(const GazAnomalie& a) {
  QVBoxLayout* aCol = nullptr;
  QFrame* card = survey_widgets::card("anomalieCard", &aCol);
  auto* row = new QHBoxLayout;
  const QString label = GazRepository::graviteLabel(a.gravite);
  row->addWidget(
      survey_widgets::solidBadge(label.isEmpty() ? a.code : label, GazRepository::graviteColor(a.gravite), 10));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(bold(a.code));
  auto* source = new ElidedLabel(a.source, 2);
  source->setObjectName("anomalieSource");
  texts->addWidget(source);
  row->addLayout(texts, 1);
  aCol->addLayout(row);
  return card;
}

QWidget* GazDashboardScreen::anterieureCard(const GazReponseAnterieure& r) {
  QVBoxLayout* aCol = nullptr;
  QFrame* card = survey_widgets::card("anterieureCard", &aCol);
  card->setProperty("code", r.code);
  auto* row = new QHBoxLayout;
  const QString label = GazRepository::graviteLabel(r.gravite);
  row->addWidget(survey_widgets::solidBadge(label.isEmpty() ? QStringLiteral("Sans classe") : label,
                                            GazRepository::graviteColor(r.gravite), 10));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* titre = bold(r.code + QStringLiteral(" — ") + r.titre);
  titre->setWordWrap(true);
  texts->addWidget(titre);
  QStringList lines{QStringLiteral("Réponse « %1 »%2 · %3")
                        .arg(r.statut, r.anomalie ? QStringLiteral(" : anomalie") : QString(), r.source)};
  if (!r.actuel.isEmpty()) lines << QStringLiteral("Point actuel correspondant : %1").arg(r.actuel);
  QLabel* detail = muted(lines.join('\n'));
  detail->setObjectName("anterieureDetail");
  texts->addWidget(detail);
  row->addLayout(texts, 1);
  const QString target = !r.appareilId.isEmpty() ? "appareil/" + r.appareilId + "/controle"
                         : !r.scope.isEmpty()    ? "scope/" + r.scope
                                                 : QString();
  if (!target.isEmpty()) {
    auto* again = new QPushButton("Répondre sous les codes actuels");
    again->setObjectName("repondreAnterieure");
    again->setProperty("variant", "text");
    if (!r.actuel.isEmpty() && r.appareilId.isEmpty())
      connect(again, &QPushButton::clicked, this, [this, r, target] { askReprendre(r, target); });
    else
      connect(again, &QPushButton::clicked, this, [this, target] { open(target); });
    // Under the texts: beside them it would not fit a narrow window.
    texts->addWidget(again, 0, Qt::AlignLeft);
  }
  aCol->addLayout(row);
  return card;
}

// The earlier answer goes to today's code once the operator agrees, then its screen opens.
void GazDashboardScreen::askReprendre(const GazReponseAnterieure& r, const QString& target) {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazGrid grid = *scope_.read(gazGridProvider);
  QString titre;
  std::optional<QString> deja;
  for (const GazSection& section : grid)
    for (const GazControleDef& c : section.controles)
      if (c.code == r.actuel) titre = c.titre;
  for (const PointControleGaz& p : repo->points())
    if (p.code == r.actuel && p.statut) deja = p.statut;
  QString details = QStringLiteral("La réponse « %1 »%2 au point %3, ses pièces, photos et observations passent au "
                                   "point %4 « %5 ». La réponse sous l'ancien code est retirée du relevé.")
                        .arg(r.statut, r.anomalie ? QStringLiteral(" (anomalie)") : QString(), r.code, r.actuel, titre);
  if (deja) details += QStringLiteral(" Elle remplace la réponse « %1 » déjà donnée au point %2.").arg(*deja, r.actuel);
  confirmAction(this, QStringLiteral("Reprendre la réponse sous le code %1 ?").arg(r.actuel), QStringLiteral("Reprendre"),
                [this, r, target] {
                  std::shared_ptr<GazRepository> repo;
                  std::shared_ptr<const GazGrid> grid;
                  if (!read([&] {
                        repo = scope_.read(gazRepoProvider, missionId_);
                        grid = scope_.read(gazGridProvider);
                      }))
                    return;
                  auto done = std::make_shared<bool>(false);
                  const QPointer<GazDashboardScreen> self(this);
                  write(
                      "reprendre/" + r.code, [repo, grid, r, done] { *done = gazReprendreSousCodeActuel(*repo, *grid, r); },
                      [self, done, target] {
                        if (self && *done) self->open(target);
                      },
                      Shown::AsAnyWrite);
                },
                details);
}

QWidget* GazDashboardScreen::constatationsCard() {
  QVBoxLayout* cCol = nullptr;
  QFrame* card = survey_widgets::card("constatationsCard", &cCol, "Constatations diverses");
  cCol->addWidget(muted("Seules les constatations cochées ou écrites ici figurent au rapport."));
  // The boxes of a page made anew (another theme) replace those it deletes.
  constatations_.clear();
  for (const QString& text : kConstatationsUsuelles) {
    auto* box = new WrapCheckBox(text);
    box->setProperty("constatation", text);
    connect(box, &QCheckBox::toggled, this, [this] { saveConstatations(); });
    cCol->addWidget(box);
    constatations_ << box;
  }
  autresConstatations_ = new MicTextField("Autres constatations", "Une constatation par ligne", 3, {},
                                          [this](const QString&) { saveConstatations(); });
  autresConstatations_->setObjectName("autresConstatations");
  cCol->addWidget(autresConstatations_);
  return card;
}

QWidget* GazDashboardScreen::dgiCard() {
  QVBoxLayout* dCol = nullptr;
  dgiCard_ = survey_widgets::card("dgiCard", &dCol, "Mise en sécurité (DGI)");
  dCol->addWidget(muted("Fermeture de l'alimentation en gaz sur un Danger Grave et Immédiat : ce qui est saisi ici "
                        "figure au rapport."));
  dgiFermeture_ = segmented(dCol, "Fermeture", "dgi_fermeture", kFermeturesDgi);
  dgiFields_.clear();
  const auto text = [&](const QString& label, const QString& hint, const QString& column) {
    auto* field = new MicTextField(label, hint, 1, {},
                                   [this, column](const QString& t) { writeDiag({{column, t}}, false); });
    field->lineEdit()->setObjectName(column);
    dCol->addWidget(field);
    dgiFields_.insert(column, field);
  };
  text("Partie condamnée", "Ex : alimentation de la cuisinière", "dgi_partie");
  dgiChecks_.clear();
  for (const auto& [column, label] : {std::pair<const char*, const char*>{"dgi_etiquetee", "Partie condamnée étiquetée"},
                                      {"dgi_distributeur_informe", "Distributeur informé (fiche informative)"}}) {
    auto* box = new WrapCheckBox(QString::fromUtf8(label));
    box->setObjectName(column);
    const QString name = QString::fromLatin1(column);
    connect(box, &QCheckBox::toggled, this, [this, name](bool on) { writeDiag({{name, on ? 1 : 0}}, false); });
    dCol->addWidget(box);
    dgiChecks_ << box;
  }
  text("Motif si la fermeture n'a pas été réalisée", {}, "dgi_motif");
  return dgiCard_;
}

void GazDashboardScreen::showDgi(const QVariantMap& row, bool dgi) {
  // Shown with a DGI found, or once something was recorded (it stays visible to be undone).
  dgiCard_->setVisible(dgi || !row.value("dgi_fermeture").toString().isEmpty());
  // Nothing selected until the operator records what was done.
  dgiFermeture_->setValue(row.value("dgi_fermeture").toString());
  for (auto it = dgiFields_.begin(); it != dgiFields_.end(); ++it)
    (*it)->showStored(row.value(it.key()).toString());
  for (QCheckBox* box : dgiChecks_) {
    const QSignalBlocker quiet(box);
    box->setChecked(row.value(box->objectName()).toInt() == 1);
  }
}

void GazDashboardScreen::showConstatations(const QVariantMap& row) {
  const QStringList stored = storedConstatations(row.value("constatations_diverses"));
  QStringList autres;
  for (const QString& item : stored)
    if (!kConstatationsUsuelles.contains(item)) autres << item;
  for (QCheckBox* box : constatations_) {
    const QSignalBlocker quiet(box);
    box->setChecked(stored.contains(box->property("constatation").toString()));
  }
  autresConstatations_->showStored(autres.join('\n'));
}

void GazDashboardScreen::saveConstatations() {
  Json list = Json::array();
  for (QCheckBox* box : constatations_)
    if (box->isChecked()) list.push_back(json::str(box->property("constatation").toString()));
  for (const QString& line : autresConstatations_->text().split('\n'))
    if (!line.trimmed().isEmpty()) list.push_back(json::str(line.trimmed()));
  writeDiag({{"constatations_diverses", QString::fromStdString(list.dump())}}, false);
}

bool GazDashboardScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_gaz", "gaz_appareils"});
}
