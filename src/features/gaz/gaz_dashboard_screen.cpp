#include "features/gaz/gaz_dashboard_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/compteur_contrat_card.h"
#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/elided_label.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/status_badge.h"
#include "shared/theme.h"

namespace {

const ChipOptions kTypesBatiment{{"maison", "Maison"}, {"appartement", "Appartement"}};
const ChipOptions kTypesGaz{{"naturel", "Gaz naturel"}, {"gpl", "GPL"}};
const ChipOptions kRecipients{{"bouteille", "Bouteille"}, {"citerne", "Citerne"}, {"nourrice", "Nourrice"}};

QLabel* bold(const QString& text, int pixelSize = 0) {
  auto* l = new QLabel(text);
  l->setStyleSheet(pixelSize > 0 ? QString("font-weight: 700; font-size: %1px;").arg(pixelSize)
                                 : QString("font-weight: 700;"));
  return l;
}

QLabel* muted(const QString& text) {
  auto* l = new QLabel(text);
  l->setProperty("muted", true);
  l->setWordWrap(true);
  return l;
}

QWidget* dangerBadge(const QString& text) {
  auto* badge = new StatusBadge(text, [](const AppTheme& t) { return t.semantic.danger; });
  badge->setObjectName("anomaliesBadge");
  return badge;
}

}  // namespace

GazDashboardScreen::GazDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("gazDashboardScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

void GazDashboardScreen::writeDiag(const ColumnValues& values, bool bump) {
  if (write([&] { scope_.read(gazRepoProvider, missionId_)->updateDiag(values); }) && bump) this->bump();
}

void GazDashboardScreen::open(const QString& subPath, bool bumpOnClose) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push("/missions/" + missionId_ + "/gaz/" + subPath, {}, this, [this, bumpOnClose](const QVariant&) {
    if (bumpOnClose) bump();
  });
}

void GazDashboardScreen::build() {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazGrid grid = *scope_.read(gazGridProvider);
  const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
  const QVariantMap row = repo->diag();
  const QList<PointControleGaz> points = repo->points();
  const QList<GazAnomalie> anomalies = gazAnomalies(*repo, grid, defs);
  const AppTheme& theme = appTheme();
  setTitle("Diagnostic Gaz");

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);
  col->addWidget(survey_widgets::photoAnalysisButton(this));
  col->addWidget(survey_widgets::normeCard("Norme NF P 45-500", "Annexe B - Constatations Gaz"));

  // Installation kind.
  QVBoxLayout* typeCol = nullptr;
  col->addWidget(survey_widgets::card("typeInstallationCard", &typeCol, "Type d'installation"));
  auto segmented = [&](const QString& label, const QString& column, const ChipOptions& choices) {
    auto* selector = new SegmentedSelector(choices);  // the first option when the stored value is none of them
    selector->setObjectName("segment_" + column);
    if (selector->segment(row.value(column).toString())) selector->setValue(row.value(column).toString());
    connect(selector, &SegmentedSelector::chosen, this,
            [this, column](const QString& value) { writeDiag({{column, value}}, true); });
    typeCol->addWidget(new QLabel(label));
    typeCol->addWidget(selector);
  };
  segmented("Type de bâtiment", "type_batiment", kTypesBatiment);
  segmented("Nature du gaz", "type_gaz", kTypesGaz);
  const bool gpl = row.value("type_gaz").toString() == QLatin1String("gpl");
  if (gpl) {
    segmented("Récipient GPL", "gpl_recipient", kRecipients);
    auto text = [&](const QString& label, const QString& hint, const QString& column) {
      auto* field = new MicTextField(label, hint, 1, row.value(column).toString(),
                                     [this, column](const QString& t) { writeDiag({{column, t}}, false); });
      field->lineEdit()->setObjectName(column);
      typeCol->addWidget(field);
    };
    text("Distributeur", "Nom du distributeur (ex: Antargaz, Primagaz…)", "gpl_distributeur");
    text("N° du point de livraison", {}, "gpl_numero_livraison");
  }

  // Meter and contract.
  col->addWidget(new CompteurContratCard(
      {"N° du compteur gaz", "Scanner compteur gaz", "Scanner le compteur gaz",
       {{"N° PCE", "Point de Comptage et d'Estimation", "numero_pce"},
        {"N° Point de livraison", {}, "numero_point_livraison"}}},
      row, this, [this](const ColumnValues& values, bool bump) { writeDiag(values, bump); }));

  // Appliances.
  auto* ajouter = new QPushButton("Ajouter");
  ajouter->setObjectName("ajouterAppareil");
  ajouter->setProperty("variant", "text");
  ajouter->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(ajouter, &QPushButton::clicked, this, [this] { open("appareil/nouveau", true); });
  col->addWidget(new SectionHeader("Inventaire des Appareils", {ajouter}));
  const QList<QVariantMap> appareils = repo->appareils();
  if (appareils.isEmpty()) col->addWidget(new InfoBanner("Aucun appareil recensé pour ce bien.", BannerKind::info));
  for (const QVariantMap& a : appareils) {
    const QString id = a.value("id").toString();
    const QString type = a.value("type_appareil").toString();
    const GazAppareilProgress progress = gazAppareilProgress(findAppareilDef(defs, type), repo->controlesAppareil(id));
    const QColor statusColor = progress.status == QStringLiteral("Vérifié")         ? theme.semantic.success
                               : progress.status == QStringLiteral("Contrôle partiel") ? QColor("#F59E0B")
                                                                                      : theme.semantic.danger;
    auto* card = new ClickableCard;
    survey_widgets::styleAccentCard(card, "appareilCard", statusColor, 5);
    card->setProperty("appareilId", id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 10, 10);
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
      row->addWidget(dangerBadge(QString("%1 %2").arg(progress.anomalies).arg(progress.anomalies >= 2 ? "anomalies"
                                                                                                      : "anomalie")));
    QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
    del->setObjectName("supprimerAppareil");
    connect(del, &QToolButton::clicked, this, [this, id, type] {
      confirmAction(
          this, QStringLiteral("Supprimer l'appareil ?"), QStringLiteral("Supprimer"),
          [this, id] {
            if (write([&] { scope_.read(gazRepoProvider, missionId_)->deleteAppareil(id); })) bump();
          },
          QStringLiteral("« %1 » et ses contrôles seront supprimés.").arg(type.isEmpty() ? "Appareil" : type), true);
    });
    row->addWidget(del);
    auto* controler = new QPushButton("Contrôler");
    controler->setObjectName("controler");
    controler->setProperty("variant", "filled");
    connect(controler, &QPushButton::clicked, this, [this, id] { open("appareil/" + id + "/controle", false); });
    row->addWidget(controler);
    connect(card, &ClickableCard::clicked, this, [this, id] { open("appareil/" + id, false); });
    col->addWidget(card);
  }

  // Installation scopes.
  col->addWidget(new SectionHeader("Contrôles de l'installation"));
  for (const GazScope& scope : gazScopes()) {
    if (scope.id == QLatin1String("gpl_1ere_detente") && !gpl) continue;
    const GazScopeProgress progress = gazScopeProgress(scope.id, grid, points, anomalies);
    auto* card = new ClickableCard;
    survey_widgets::styleAccentCard(card, "scopeCard", scope.color, 5, 0.04);
    card->setProperty("scopeId", scope.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 10, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(bold(scope.titre));
    QLabel* subtitle = muted(scope.sousTitre + "\n" +
                             QString("%1 / %2 points évalués").arg(progress.evaluated).arg(progress.total));
    subtitle->setObjectName("scopeSubtitle");
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    if (progress.anomalies > 0) row->addWidget(dangerBadge(QString::number(progress.anomalies)));
    if (progress.complete()) {
      auto* check = new QLabel;
      check->setObjectName("scopeComplete");
      check->setPixmap(MaterialIcons::pixmap("check_circle", 22, theme.semantic.success));
      row->addWidget(check);
    } else {
      QLabel* percent = bold(QString::number(progress.percent()) + "%");
      percent->setObjectName("scopePercent");
      percent->setStyleSheet("font-weight: 700; color: " + scope.color.name() + ";");
      row->addWidget(percent);
    }
    auto* chevron = new QLabel;
    chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
    row->addWidget(chevron);
    connect(card, &ClickableCard::clicked, this, [this, id = scope.id] { open("scope/" + id, true); });
    col->addWidget(card);
  }

  // Anomalies.
  if (!anomalies.isEmpty()) {
    col->addWidget(new SectionHeader(QString("Anomalies repérées (%1)").arg(anomalies.size())));
    for (const GazAnomalie& a : anomalies) {
      QVBoxLayout* aCol = nullptr;
      QFrame* card = survey_widgets::card("anomalieCard", &aCol);
      auto* row = new QHBoxLayout;
      const QString label = GazRepository::graviteLabel(a.gravite);
      row->addWidget(survey_widgets::solidBadge(label.isEmpty() ? a.code : label,
                                                GazRepository::graviteColor(a.gravite), 10));
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      texts->addWidget(bold(a.code));
      auto* source = new ElidedLabel(a.source, 2);
      source->setObjectName("anomalieSource");
      texts->addWidget(source);
      row->addLayout(texts, 1);
      aCol->addLayout(row);
      col->addWidget(card);
    }
  }
  col->addStretch(1);
  setBody(page, true);
}
