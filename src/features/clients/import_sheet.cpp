#include "features/clients/import_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/sheet_header.h"

ImportSheet::ImportSheet(const Texts& texts, ThemeColor accent, ThemeColor onAccent, QWidget* parent)
    : QWidget(parent),
      webPage_(new QPushButton("Ouvrir la page web")),
      import_(new QPushButton("Importer un fichier JSON")) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 8, 24, 16);
  column->setSpacing(16);
  column->addWidget(new SheetHeader(texts.icon, accent, texts.title, {}));
  if (!texts.banner.isEmpty()) column->addWidget(new InfoBanner(texts.banner, BannerKind::warning));

  auto* heading = new QLabel(texts.heading);
  heading->setStyleSheet("font-weight: 700;");
  column->addWidget(heading);
  auto* help = new QLabel;
  help->setTextFormat(Qt::RichText);
  help->setWordWrap(true);
  help->setStyleSheet("font-size: 13px;");
  help->setText("<div style=\"line-height: 150%\">" + texts.help.toHtmlEscaped().replace("\n", "<br>") + "</div>");
  help->setAccessibleName(texts.help);
  column->addWidget(help);

  webPage_->setProperty("variant", "filled");
  webPage_->setIcon(MaterialIcons::icon("open_in_new", 18, Qt::white));
  webPage_->setEnabled(false);
  column->addWidget(webPage_);

  const QColor background = accent.resolve();
  const QColor foreground = onAccent.resolve();
  import_->setProperty("variant", "filled");
  import_->setIcon(MaterialIcons::icon("upload_file", 18, foreground));
  import_->setStyleSheet(QString("QPushButton { background: %1; color: %2; }").arg(background.name(), foreground.name()));
  column->addWidget(import_);
  connect(import_, &QPushButton::clicked, this, &ImportSheet::importRequested);
}
