#include "features/clients/sync_patrimoine_sheet.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/bottom_sheet.h"
#include "shared/material_icons.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"

BottomSheet* showSyncPatrimoineModal(QWidget* context) {
  auto* content = new QWidget;
  content->setObjectName("syncPatrimoineSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(24, 8, 24, 16);
  col->setSpacing(12);
  col->addWidget(new SheetHeader(
      "sync", [](const AppTheme& t) { return t.semantic.info; }, QStringLiteral("Synchroniser patrimoine"),
      QStringLiteral("Échangez clients et biens entre vos appareils via Google Drive (TARVELINKO/Patrimoine). "
                     "Fusion par date de modification.")));
  const AppTheme& theme = appTheme();
  QWidget* window = context ? context->window() : nullptr;
  for (const auto& [text, icon] : {std::pair{"Exporter vers Drive", "cloud_upload"},
                                   std::pair{"Importer depuis Drive", "cloud_download"}}) {
    auto* button = new QPushButton(QString::fromUtf8(text), content);
    button->setProperty("variant", "filled");
    button->setIcon(MaterialIcons::icon(icon, 18, theme.scheme.onPrimary));
    QObject::connect(button, &QPushButton::clicked, content, [window] {
      SnackBar::showMessage(window, QStringLiteral("Connexion Google Drive en cours de portage — arrive avec le Tableau de bord."),
                            4000);
    });
    col->addWidget(button);
  }
  auto* close = new QPushButton(QStringLiteral("Fermer"), content);
  close->setProperty("variant", "text");
  col->addWidget(close);
  BottomSheet* sheet = BottomSheet::open(context, content);
  QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->done(0); });
  return sheet;
}
