#include "shared/progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "shared/progress_spinner.h"
#include "shared/theme.h"

ProgressDialog::ProgressDialog(QWidget* parent, const QString& text, const QString& objectName)
    : QDialog(parent) {
  setObjectName(objectName);
  setModal(true);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 20, 24, 20);
  row->setSpacing(14);
  row->addWidget(new ProgressSpinner(24, [](const AppTheme& t) { return t.scheme.primary; }));
  text_ = new QLabel(text);
  text_->setObjectName("progressText");
  row->addWidget(text_, 1);
}

void ProgressDialog::setText(const QString& text) { text_->setText(text); }

QString ProgressDialog::text() const { return text_->text(); }

void ProgressDialog::finish() {
  finished_ = true;
  close();
}

void ProgressDialog::reject() {
  if (finished_) QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  if (finished_) return QDialog::closeEvent(event);
  event->ignore();
}
