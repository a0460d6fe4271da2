#include "features/termites/termites_home_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/date_picker_dialog.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/number_field.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

namespace {

const QList<std::pair<QString, QString>> kArretes{
    {"oui", "Oui — zone sous arrêté"}, {"non", "Non"}, {"non_communique", "Non communiqué"}};

QDate today() { return Clock::nowDateTime().date(); }

// A visit, even of a large building, is over within a week.
constexpr double kMaxVisitMinutes = 7 * 24 * 60;

// A card that opens the findings of a room or zone: title, count, optional badge, chevron.
ClickableCard* findingsCard(const QString& title, int count, QWidget* badge) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName("constatsCard");
  card->setProperty("title", title);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 10, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(form_fields::text(title, "titleSmall"));
  QLabel* subtitle = form_fields::text(QString::number(count) + " élément(s) examiné(s)", "bodySmall");
  subtitle->setObjectName("constatsCount");
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  if (badge) row->addWidget(badge);
  auto* chevron = new QLabel;
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
  row->addWidget(chevron);
  return card;
}

}  // namespace

TermitesHomeScreen::TermitesHomeScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("termitesHomeScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

void TermitesHomeScreen::writeDiag(const ColumnValues& values, bool bump) {
  if (write([&] { scope_.read(termitesRepoProvider, missionId_)->updateDiag(values); }) && bump) this->bump();
}

void TermitesHomeScreen::open(const QString& subPath) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push("/missions/" + missionId_ + "/termites/" + subPath, {}, this, [this](const QVariant&) { bump(); });
}

void TermitesHomeScreen::importDescriptif() {
  int count = 0;
  if (!write([&] { count = scope_.read(termitesRepoProvider, missionId_)->importDescriptifBien(); })) return;
  QPointer<TermitesHomeScreen> self(this);
  bump();
  if (!self) return;
  SnackBar::showMessage(this, count > 0 ? QString::number(count) +
                                              " élément(s) importé(s) depuis le descriptif du bien."
                                        : QString(kAucunDescriptif));
}

void TermitesHomeScreen::addNonVisitee() {
  QDialog* dialog = dialogFrame(this, "Partie non visitée", "nonVisiteeDialog");
  auto* partie = new QLineEdit;
  partie->setObjectName("partie");
  partie->setPlaceholderText("Partie (ex : combles, cave…)");
  auto* justification = new QLineEdit;
  justification->setObjectName("justification");
  justification->setPlaceholderText("Justification (ex : trappe inaccessible)");
  dialog->layout()->addWidget(partie);
  dialog->layout()->addWidget(justification);
  addDialogButtons(dialog, "Ajouter", "filled");
  QPointer<TermitesHomeScreen> self(this);
  connect(dialog, &QDialog::accepted, this, [this, partie, justification] {
    const QString p = partie->text().trimmed();
    if (p.isEmpty()) return;
    const QString j = justification->text().trimmed();
    if (write([&] { scope_.read(termitesRepoProvider, missionId_)->addNonVisitee(p, j); })) bump();
  });
  dialog->open();
}

void TermitesHomeScreen::build() {
  auto repo = scope_.read(termitesRepoProvider, missionId_);
  const Json norme = *scope_.read(normeTermitesProvider);
  auto tree = scope_.read(descriptifRepoProvider, missionId_);
  const QVariantMap diag = repo->diag();
  const QList<QVariantMap> constats = repo->constats();
  const AppTheme& theme = appTheme();
  setTitle(kTitle);

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  auto* banner = repo->hasInfestation()
                     ? new InfoBanner(
                           "Indices d'infestation de termites relevés — déclaration en mairie obligatoire "
                           "(L 133-4 / R 133-3 CCH).",
                           BannerKind::warning)
                     : new InfoBanner("Absence d'indice d'infestation de termites à ce stade de la visite.",
                                      BannerKind::success);
  banner->setObjectName("infestationBanner");
  col->addWidget(banner);

  // General data.
  QVBoxLayout* info = nullptr;
  col->addWidget(survey_widgets::card("informationsCard", &info, "Informations générales"));
  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column,
                  const QString& initial) {
    auto* field = new MicTextField(label, hint, lines, initial,
                                   [this, column](const QString& t) { writeDiag({{column, t}}, false); });
    (lines > 1 ? static_cast<QWidget*>(field->textEdit()) : field->lineEdit())->setObjectName(column);
    field->labelWidget()->setWordWrap(true);
    info->addWidget(field);
  };
  {
    const QVariant stored = diag.value("date_visite");
    QString label = "Date de visite";
    if (!stored.isNull()) {
      QDate date = QDate::fromString(stored.toString(), "yyyy-MM-dd");
      if (!date.isValid()) date = today();
      label = date.toString("dd/MM/yyyy");
    }
    auto* dateButton = new QPushButton(label);
    dateButton->setObjectName("dateVisite");
    dateButton->setProperty("variant", "outlined");
    dateButton->setIcon(MaterialIcons::icon("event", 18, theme.scheme.primary));
    connect(dateButton, &QPushButton::clicked, this, [this] {
      if (const auto picked = pickDate(this, "Date de visite", today()))
        writeDiag({{"date_visite", picked->toString("yyyy-MM-dd")}}, true);
    });
    auto* todayButton = new QPushButton("Aujourd'hui");
    todayButton->setObjectName("aujourdhui");
    todayButton->setProperty("variant", "text");
    connect(todayButton, &QPushButton::clicked, this,
            [this] { writeDiag({{"date_visite", today().toString("yyyy-MM-dd")}}, true); });
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(dateButton);
    dateRow->addWidget(todayButton);
    dateRow->addStretch(1);
    info->addLayout(dateRow);
  }
  {
    const QVariant minutes = diag.value("temps_passe_minutes");
    auto* field = new NumberField(NumberField::Kind::Count, "temps_passe_minutes");
    field->setRange(0, kMaxVisitMinutes);
    field->setText(minutes.isNull() ? QString() : minutes.toString());
    connect(field, &NumberField::valueEdited, this, [this](std::optional<double> v) {
      writeDiag({{"temps_passe_minutes", v ? QVariant(qlonglong(*v)) : QVariant()}}, false);
    });
    info->addWidget(form_fields::labelled("Temps passé (min)", field));
  }
  QString arrete = diag.value("arrete_prefectoral").toString();
  if (diag.value("arrete_prefectoral").isNull()) arrete = "non_communique";
  {
    auto* combo = new QComboBox;
    combo->setObjectName("arrete_prefectoral");
    for (const auto& [value, label] : kArretes) combo->addItem(label, value);
    combo->setCurrentIndex(combo->findData(arrete));
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
      writeDiag({{"arrete_prefectoral", combo->itemData(index).toString()}}, true);
    });
    info->addWidget(form_fields::labelled("Zone contaminée (arrêté préfectoral L133-5)", combo));
  }
  if (arrete == QLatin1String("oui"))
    text("Référence de l'arrêté", "ex : Arrêté préfectoral n° 2015-360 du 12/06/2015", 1, "arrete_reference",
         diag.value("arrete_reference").toString());
  text("Traitements antérieurs (déclarés par le donneur d'ordre)", {}, 1, "traitements_anterieurs",
       diag.value("traitements_anterieurs").toString());
  {
    auto* presence = new SwitchTile("Présence de termites déclarée dans le bâtiment");
    presence->setObjectName("presence_termites_declaree");
    presence->setChecked(diag.value("presence_termites_declaree").toInt() == 1);
    connect(presence, &SwitchTile::toggled, this,
            [this](bool on) { writeDiag({{"presence_termites_declaree", on ? 1 : 0}}, true); });
    info->addWidget(presence);
  }
  {
    // The reference text stands in until the user writes the survey's own.
    QString moyens = diag.value("moyens_investigation").toString();
    if (moyens.isEmpty()) moyens = json::getString(norme, "moyens_investigation_defaut");
    text("Moyens d'investigation", {}, 3, "moyens_investigation", moyens);
  }

  auto* importer = new QPushButton("Importer le descriptif du bien");
  importer->setObjectName("importerDescriptif");
  importer->setProperty("variant", "outlined");
  importer->setIcon(MaterialIcons::icon("download", 18, theme.scheme.primary));
  connect(importer, &QPushButton::clicked, this, &TermitesHomeScreen::importDescriptif);
  col->addWidget(importer);

  // Rooms of the building tree.
  col->addWidget(new SectionHeader("Constats par pièce"));
  const std::vector<SqlRow> batiments = tree->batiments();
  if (batiments.empty()) {
    auto* hint = new InfoBanner("Créez d'abord le descriptif (bâtiments/niveaux/pièces).", BannerKind::info);
    hint->setObjectName("sansDescriptif");
    col->addWidget(hint);
  }
  for (const SqlRow& batiment : batiments)
    for (const SqlRow& niveau : tree->niveaux(batiment.value("id").toString())) {
      auto* header = new QLabel(batiment.value("nom").toString() + " — " + niveau.value("nom").toString());
      header->setObjectName("niveauHeader");
      header->setStyleSheet("font-size: 12px; font-weight: 600;");
      col->addWidget(header);
      for (const SqlRow& piece : tree->pieces(niveau.value("id").toString())) {
        const QString id = piece.value("id").toString();
        int count = 0;
        int indices = 0;
        for (const QVariantMap& c : constats)
          if (c.value("piece_id").toString() == id) {
            ++count;
            if (c.value("resultat").toString() == QLatin1String("indice")) ++indices;
          }
        StatusBadge* badge = nullptr;
        if (indices > 0)
          badge = new StatusBadge(QString::number(indices) + " indice(s)",
                                  [](const AppTheme& t) { return t.semantic.danger; });
        else if (count > 0)
          badge = new StatusBadge("Absence d'indice", [](const AppTheme& t) { return t.semantic.success; });
        if (badge) badge->setObjectName("constatsBadge");
        ClickableCard* card = findingsCard(piece.value("nom").toString(), count, badge);
        card->setProperty("pieceId", id);
        connect(card, &ClickableCard::clicked, this, [this, id] { open("piece/" + id); });
        col->addWidget(card);
      }
    }

  // Outdoor zones.
  col->addWidget(new SectionHeader("Abords (10 m) & divers"));
  for (const auto& [zone, title] : QList<std::pair<QString, QString>>{{"abords", "Abords du bâtiment"},
                                                                      {"divers", "Divers (ameublement, stockage…)"}}) {
    int count = 0;
    for (const QVariantMap& c : constats)
      if (c.value("zone").toString() == zone) ++count;
    ClickableCard* card = findingsCard(title, count, nullptr);
    card->setProperty("zone", zone);
    connect(card, &ClickableCard::clicked, this, [this, zone = zone] { open("zone/" + zone); });
    col->addWidget(card);
  }

  // Parts not visited.
  auto* ajouter = new QPushButton("Ajouter");
  ajouter->setObjectName("ajouterNonVisitee");
  ajouter->setProperty("variant", "text");
  ajouter->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(ajouter, &QPushButton::clicked, this, &TermitesHomeScreen::addNonVisitee);
  col->addWidget(new SectionHeader("Parties non visitées / non examinées", {ajouter}));
  for (const QVariantMap& part : repo->nonVisitees()) {
    QVBoxLayout* partCol = nullptr;
    QFrame* card = survey_widgets::card("nonVisiteeCard", &partCol);
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(form_fields::text(part.value("partie").toString(), "titleSmall"));
    texts->addWidget(form_fields::text("Justification : " + part.value("justification").toString(), "bodySmall"));
    row->addLayout(texts, 1);
    QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
    del->setObjectName("supprimerNonVisitee");
    connect(del, &QToolButton::clicked, this,
            [this, id = part.value("id").toString(), partie = part.value("partie").toString()] {
              confirmAction(
                  this, QStringLiteral("Supprimer la partie non visitée ?"), QStringLiteral("Supprimer"),
                  [this, id] {
                    if (write([&] { scope_.read(termitesRepoProvider, missionId_)->removeNonVisitee(id); })) bump();
                  },
                  QStringLiteral("« %1 » et sa justification seront supprimées.").arg(partie), true);
            });
    row->addWidget(del);
    partCol->addLayout(row);
    col->addWidget(card);
  }

  // Other observations.
  col->addWidget(survey_widgets::card("constatationsCard", &info, "Constatations diverses"));
  text("Indices d'autres agents de dégradation biologique du bois (situés par partie de bâtiment)", {}, 3,
       "constatations_diverses", diag.value("constatations_diverses").toString());
  text("Indices d'infestation aux abords immédiats", {}, 2, "indices_abords", diag.value("indices_abords").toString());
  text("Signes de traitement antérieur", {}, 2, "signes_traitement_anterieur",
       diag.value("signes_traitement_anterieur").toString());
  col->addStretch(1);
  setBody(page, true);
}
