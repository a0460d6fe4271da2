#include "features/amiante/amiante_conclusion_screen.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/shared/survey_conclusion.h"
#include "shared/info_banner.h"
#include "shared/mic_text_field.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

AmianteConclusionScreen::AmianteConclusionScreen(ProviderScope& scope, const QString& missionId,
                                                 const QString& typeMission, QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent) {
  setObjectName("amianteConclusionScreen");
  rebuild();
}

void AmianteConclusionScreen::build() {
  AmianteRepository& r = repo();
  const QVariantMap diag = r.diag();
  const bool amiante = r.hasAmiante();
  const AppTheme& theme = appTheme();
  setTitle("Conclusions Amiante");

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);
  // Absence is stated only once zones were examined.
  auto* banner = amiante             ? new InfoBanner("Des matériaux et produits contenant de l'amiante ont été repérés.",
                                                      BannerKind::warning)
                 : r.zpsos().isEmpty() ? new InfoBanner(QString::fromUtf8(survey_conclusion::kAmianteNonRealise),
                                                        BannerKind::warning)
                                       : new InfoBanner("Aucun matériau ou produit contenant de l'amiante n'a été repéré.",
                                                        BannerKind::success);
  banner->setObjectName("conclusionBanner");
  col->addWidget(banner);

  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column) {
    auto* field = new MicTextField(label, hint, lines, diag.value(column).toString(), [this, column](const QString& t) {
      write([&] { repo().updateDiag({{column, t}}); });
    });
    field->setObjectName("field_" + column);
    (lines == 1 ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit())->setObjectName(column);
    col->addWidget(field);
  };
  text("Laboratoire d'analyses", "Ex: Eurofins, LER…", 1, "laboratoire");
  text("Programme et périmètre de repérage", "Locaux et ouvrages inspectés (NF X 46-020 D.1.4)", 3,
       "perimetre_reperage");
  text("Conditions de réalisation", "Écarts vs norme, parties inaccessibles… (D.4)", 3, "conditions_realisation");
  text("Notes Générales / Conclusions", "Observations sur l'ensemble de la mission Amiante…", 5, "notes_generales");

  auto* cloturer = new QPushButton(diag.value("is_finished").toInt() == 1 ? "Diagnostic clôturé ✔"
                                                                           : "Clôturer le diagnostic");
  cloturer->setObjectName("cloturer");
  cloturer->setMinimumHeight(44);
  cloturer->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                                  " font-weight: 600; padding: 0 20px; }")
                              .arg(theme.semantic.success.name()));
  connect(cloturer, &QPushButton::clicked, this, &AmianteConclusionScreen::cloturer);
  col->addSpacing(8);
  col->addWidget(cloturer);
  col->addStretch(1);
  setBody(page, true);
}

void AmianteConclusionScreen::cloturer() {
  if (!write([&] { repo().updateDiag({{"is_finished", 1}}); })) return;
  bump();
  SnackBar::showMessage(this, "Diagnostic Amiante terminé !");
  close();
}
