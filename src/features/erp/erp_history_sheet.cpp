/*
 * Lists the PDF files of one folder as rows that open or delete them, for display in a bottom
 * sheet. The folder on disk is the reference: reload() reads it again and rebuilds the whole list,
 * at construction and after a confirmed deletion, so no row is ever patched in place. The static
 * helpers turn a file into its texts and hold no state. Each row's handlers keep their own copy of
 * the file information, because files_ is replaced at every reload.
 */
#include "features/erp/erp_history_sheet.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "features/rapports/pdf_conversion.h"
#include "shared/bottom_sheet.h"
#include "shared/confirm_dialog.h"
#include "shared/material_icons.h"
#include "shared/theme.h"
#include "shared/window_overlay.h"

ErpHistorySheet::ErpHistorySheet(QString folder, QWidget* parent) : QWidget(parent), folder_(std::move(folder)) {
  setObjectName("erpHistorySheet");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 16);
  auto* title = new QLabel(QStringLiteral("ERP générés"));
  title->setProperty("textStyle", "titleLarge");
  column->addWidget(title);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* listHolder = new QWidget;
  list_ = new QVBoxLayout(listHolder);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  scroll->setWidget(listHolder);
  column->addWidget(scroll, 1);
  // Needs list_ and folder_ to be set, so it comes last.
  reload();
}

BottomSheet* ErpHistorySheet::open(QWidget* context, const QString& folder) {
  auto* content = new ErpHistorySheet(folder);
  // The cap follows the window's height at opening time: a window 1000 pixels high allows 700.
  // Without a window the sheet has no cap of its own.
  if (QWidget* window = WindowOverlay::windowOf(context))
    content->setMaximumHeight(int(window->height() * kMaxHeightFraction));
  return BottomSheet::open(context, content);
}

QString ErpHistorySheet::label(const QString& fileName) {
  // Ten digits or more at the very end count as a stamp, so a short number of the address
  // survives: "ERP_rue_12_1718000000000.pdf" gives "rue 12".
  static const QRegularExpression stamp(QStringLiteral("_\\d{10,}$"));
  QString name = QFileInfo(fileName).completeBaseName();
  // Only the first "ERP_" goes, wherever it stands; text before it is kept.
  if (const qsizetype i = name.indexOf(QLatin1String("ERP_")); i >= 0) name.remove(i, 4);
  name.remove(stamp);
  return name.replace('_', ' ').trimmed();
}

QString ErpHistorySheet::meta(const QFileInfo& file) {
  // The division drops the remainder: 1536 bytes print as 1 Ko, and a file under 1024 bytes as 0
  // Ko.
  return file.lastModified().toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" · ") +
         QString::number(file.size() / 1024) + QStringLiteral(" Ko");
}

QFileInfoList ErpHistorySheet::pdfFiles(const QString& folder) {
  QFileInfoList files;
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
    if (file.fileName().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) files << file;
  // Files with the same modification time keep the order of the directory listing, so rows don't
  // swap between two reloads.
  std::stable_sort(files.begin(), files.end(),
                   [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
  return files;
}

void ErpHistorySheet::reload() {
  files_ = pdfFiles(folder_);
  while (QLayoutItem* item = list_->takeAt(0)) {
    // Deferred, since a reload can start from a handler of the very row being removed. The layout
    // item is no QObject and is deleted at once; the final stretch is an item without a widget.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  if (files_.isEmpty()) {
    auto* none = new QLabel(QStringLiteral("Aucun ERP généré pour l'instant."));
    none->setProperty("muted", true);
    none->setContentsMargins(0, 16, 0, 16);
    list_->addWidget(none);
    list_->addStretch(1);
    return;
  }
  const AppTheme& theme = appTheme();
  for (const QFileInfo& file : files_) {
    // The layout was just emptied, so a count of 0 means the first row, which gets no divider
    // above it.
    if (list_->count() > 0) {
      auto* divider = new QFrame;
      divider->setProperty("divider", true);
      divider->setFixedHeight(1);
      list_->addWidget(divider);
    }
    auto* row = new QPushButton;
    row->setObjectName("erpHistoryRow");
    row->setProperty("variant", "text");
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(52);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap("picture_as_pdf", 24, theme.scheme.error));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(label(file.fileName()));
    title->setObjectName("erpHistoryLabel");
    title->setWordWrap(true);
    // Room for two lines of wrapped text; a longer label is cut there.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    auto* subtitle = new QLabel(meta(file));
    subtitle->setProperty("textStyle", "bodySmall");
    subtitle->setProperty("muted", true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto* openButton = new QToolButton;
    openButton->setProperty("variant", "icon");
    openButton->setToolTip(QStringLiteral("Ouvrir / Partager"));
    openButton->setIcon(MaterialIcons::icon("open_in_new", 20, theme.scheme.onSurface));
    auto* deleteButton = new QToolButton;
    deleteButton->setObjectName("erpHistoryDelete");
    deleteButton->setProperty("variant", "icon");
    deleteButton->setToolTip(QStringLiteral("Supprimer"));
    deleteButton->setIcon(MaterialIcons::icon("delete", 20, semanticColors().danger));
    line->addWidget(openButton);
    line->addWidget(deleteButton);
    connect(row, &QPushButton::clicked, this, [this, file] { openFile(file); });
    connect(openButton, &QToolButton::clicked, this, [this, file] { openFile(file); });
    connect(deleteButton, &QToolButton::clicked, this, [this, file] { askDelete(file); });
    list_->addWidget(row);
  }
  // Takes the spare height, so that a short list stays at the top.
  list_->addStretch(1);
}

void ErpHistorySheet::openFile(const QFileInfo& file) { openWithDefaultApp(file.absoluteFilePath()); }

void ErpHistorySheet::askDelete(const QFileInfo& file) {
  // The path is copied into the callback because file belongs to the row's handler, which goes
  // away with the row when the list is rebuilt.
  confirmAction(
      this, QStringLiteral("Supprimer cet ERP ?"), QStringLiteral("Supprimer"),
      [this, path = file.absoluteFilePath()] {
        QFile::remove(path);  // a file that will not go stays listed
        reload();
      },
      label(file.fileName()), true);
}
