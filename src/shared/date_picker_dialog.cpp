#include "shared/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLocale>
#include <QVBoxLayout>

std::optional<QDate> pickDate(QWidget* parent, const QString& title, const QDate& initial, const QDate& first,
                              const QDate& last) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  auto* v = new QVBoxLayout(&dialog);
  auto* calendar = new QCalendarWidget(&dialog);
  calendar->setLocale(QLocale(QLocale::French, QLocale::France));
  calendar->setFirstDayOfWeek(Qt::Monday);
  calendar->setMinimumDate(first);
  calendar->setMaximumDate(last);
  calendar->setSelectedDate(initial);
  calendar->setGridVisible(false);
  v->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  v->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return calendar->selectedDate();
}
