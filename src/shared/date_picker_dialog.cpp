/*
 * Builds a French calendar limited to a range of days and shows it in a window-modal dialog. The
 * dialog deletes itself once closed, so the chosen day comes back through the callback alone, read
 * from the calendar at the moment of acceptance.
 */
#include "shared/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/material_icons.h"
#include "shared/theme.h"

QCalendarWidget* makeCalendar(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last) {
  auto* calendar = new QCalendarWidget(parent);
  calendar->setLocale(QLocale(QLocale::French, QLocale::France));
  calendar->setFirstDayOfWeek(Qt::Monday);
  // The bounds are set before the selection, which is kept within them: with the default range, an
  // initial day in 2019 opens on 1 January 2020.
  calendar->setMinimumDate(first);
  calendar->setMaximumDate(last);
  calendar->setSelectedDate(initial);
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // The month arrows in the colour of the header text, as the month and year.
  const QColor onHeader = appTheme().scheme.onPrimary;
  // The arrows are Qt's own child buttons, found by their internal object names; where a name is
  // not found, Qt's icon stays.
  if (auto* prev = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
    prev->setIcon(MaterialIcons::icon(QStringLiteral("chevron_left"), 24, onHeader));
  if (auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
    next->setIcon(MaterialIcons::icon(QStringLiteral("chevron_right"), 24, onHeader));
  return calendar;
}

void pickDate(QWidget* parent, const QString& title, const QDate& initial, std::function<void(const QDate&)> picked,
              const QDate& first, const QDate& last) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("datePickerDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  auto* v = new QVBoxLayout(dialog);
  QCalendarWidget* calendar = makeCalendar(dialog, initial, first, last);
  v->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  v->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  // With parent as context, the connection goes when parent does. The calendar can still be read
  // here, because deletion on close waits for the event loop.
  QObject::connect(dialog, &QDialog::accepted, parent,
                   [calendar, picked = std::move(picked)] { picked(calendar->selectedDate()); });
  dialog->open();
}
