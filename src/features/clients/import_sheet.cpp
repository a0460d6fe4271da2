#include "features/clients/import_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/sheet_header.h"
#include "shared/theme.h"

namespace {

// Over the filled button's own hover, press and disabled looks, as the sheet's colour.
const AppStyleRules importRules([](const AppTheme& theme) {
  const QString rule = QStringLiteral("QPushButton#importFile[accent=\"%1\"] { background: %2; color: %3; }\n");
  return rule.arg(QStringLiteral("primary"), theme.scheme.primary.name(), theme.scheme.onPrimary.name()) +
         rule.arg(QStringLiteral("tertiary"), theme.scheme.tertiary.name(), theme.scheme.onTertiary.name());
});

}  // namespace

ImportSheet::ImportSheet(const Texts& texts, Accent accent, QWidget* parent)
    : QWidget(parent),
      webPage_(new QPushButton("Ouvrir la page web")),
      import_(new QPushButton("Importer un fichier JSON")) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 8, 24, 16);
  column->setSpacing(16);
  const bool tertiary = accent == Accent::tertiary;
  column->addWidget(new SheetHeader(
      texts.icon, ThemeColor([tertiary](const AppTheme& t) { return tertiary ? t.scheme.tertiary : t.scheme.primary; }),
      texts.title, {}));
  if (!texts.banner.isEmpty()) column->addWidget(new InfoBanner(texts.banner, BannerKind::warning));

  auto* heading = new QLabel(texts.heading);
  heading->setProperty("bold", true);
  column->addWidget(heading);
  auto* help = new QLabel;
  help->setTextFormat(Qt::RichText);
  help->setWordWrap(true);
  help->setProperty("fontPx", 13);
  help->setText("<div style=\"line-height: 150%\">" + texts.help.toHtmlEscaped().replace("\n", "<br>") + "</div>");
  help->setAccessibleName(texts.help);
  column->addWidget(help);

  webPage_->setProperty("variant", "filled");
  webPage_->setIcon(MaterialIcons::icon("open_in_new", 18, Qt::white));
  webPage_->setEnabled(false);
  column->addWidget(webPage_);

  import_->setObjectName("importFile");
  import_->setProperty("variant", "filled");
  import_->setProperty("accent", tertiary ? "tertiary" : "primary");
  const AppTheme& theme = appTheme();
  import_->setIcon(MaterialIcons::icon("upload_file", 18, tertiary ? theme.scheme.onTertiary : theme.scheme.onPrimary));
  column->addWidget(import_);
  connect(import_, &QPushButton::clicked, this, &ImportSheet::importRequested);
}
