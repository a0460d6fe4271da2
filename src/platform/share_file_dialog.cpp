#include "platform/share_file_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

#include <stdexcept>

#include "platform/default_app_opener.h"
#include "platform/file_error_text.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "platform/error_text.h"

ShareFileDialog::ShareFileDialog(const ShareRequest& request, QWidget* parent)
    : QDialog(parent), request_(request), status_(new QLabel) {
  setObjectName("shareFileDialog");
  const QFileInfo info(request.path);
  setWindowTitle(request.subject.isEmpty() ? QStringLiteral("Fichier enregistré") : request.subject);
  setMinimumWidth(420);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(windowTitle());
  heading->setWordWrap(true);
  heading->setProperty("dialogTitle", true);
  column->addWidget(heading);
  auto* name = new QLabel(info.fileName());
  name->setObjectName("shareFileName");
  name->setWordWrap(true);
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  name->setProperty("fontPx", 15);
  name->setProperty("semibold", true);
  column->addWidget(name);
  QString where = info.absolutePath();
  if (info.isFile()) where += " · " + QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
  auto* folder = new QLabel(where);
  folder->setObjectName("shareFileFolder");
  folder->setWordWrap(true);
  folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  folder->setProperty("muted", true);
  column->addWidget(folder);

  auto* open = new QPushButton(QStringLiteral("Ouvrir"));
  open->setProperty("variant", "filled");
  open->setDefault(true);
  auto* show = new QPushButton(QStringLiteral("Afficher dans le dossier"));
  auto* copy = new QPushButton(QStringLiteral("Enregistrer une copie sous…"));
  for (QPushButton* b : {open, show, copy}) column->addWidget(b);
  status_->setObjectName("shareStatus");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  column->addWidget(status_);

  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Fermer"));
  close->setProperty("variant", "text");
  closeRow->addWidget(close);
  column->addLayout(closeRow);

  connect(open, &QPushButton::clicked, this, &ShareFileDialog::openFile);
  connect(show, &QPushButton::clicked, this, &ShareFileDialog::showFolder);
  connect(copy, &QPushButton::clicked, this, &ShareFileDialog::saveCopy);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QPushButton* ShareFileDialog::button(const QString& text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QString ShareFileDialog::status() const { return status_->isHidden() ? QString() : status_->text(); }

void ShareFileDialog::setStatus(const QString& text, bool error) {
  status_->setText(text);
  if (status_->property("tone").isValid() != error) {
    status_->setProperty("tone", error ? QVariant(QStringLiteral("error")) : QVariant());
    status_->style()->unpolish(status_);
    status_->style()->polish(status_);
  }
  status_->show();
}

void ShareFileDialog::openFile() {
  if (!QFileInfo(request_.path).isFile())
    return setStatus(QStringLiteral("Le fichier n'existe plus : ") + request_.path, true);
  if (Platform::defaultAppOpener().open(request_.path))
    status_->hide();
  else
    setStatus(QStringLiteral("Aucune application n'a pu ouvrir ce fichier."), true);
}

void ShareFileDialog::showFolder() {
  if (Platform::urlLauncher().showInFolder(request_.path))
    status_->hide();
  else
    setStatus(QStringLiteral("Le dossier n'a pas pu être affiché."), true);
}

void ShareFileDialog::saveCopy() {
  QPointer<ShareFileDialog> self(this);
  Platform::filePicker().pickSaveFile(this, QFileInfo(request_.path).fileName(), [self](std::optional<QString> to) {
    if (!self || !to) return;
    try {
      copyFile(self->request_.path, *to);
      self->setStatus(QStringLiteral("Copie enregistrée dans ") + *to, false);
    } catch (const std::exception& e) {
      self->setStatus(QStringLiteral("Copie impossible : ") + userErrorText(e), true);
    }
  });
}

void ShareFileDialog::copyFile(const QString& from, const QString& to) {
  const QFileInfo source(from);
  const QFileInfo target(to);
  if (!source.isFile()) throw std::runtime_error("le fichier d'origine est introuvable");
  if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath()) return;
  if (target.isDir()) throw std::runtime_error("un dossier porte déjà ce nom");
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(fileErrorText(in).toStdString());
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(fileErrorText(out).toStdString());
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError) throw std::runtime_error(fileErrorText(in).toStdString());
    if (out.write(chunk) != chunk.size()) throw std::runtime_error(fileErrorText(out).toStdString());
  }
  if (!out.commit()) throw std::runtime_error(fileErrorText(out).toStdString());
}
