#pragma once

#include <QDate>
#include <QString>

#include <optional>

class QCalendarWidget;
class QWidget;

// A calendar in French in a dialog, from 1 January 2020 to 1 January 2035 unless told;
// nothing when cancelled.
std::optional<QDate> pickDate(QWidget* parent, const QString& title, const QDate& initial,
                              const QDate& first = QDate(2020, 1, 1), const QDate& last = QDate(2035, 1, 1));
// The calendar of that dialog, readable in both themes (tests, screenshots).
QCalendarWidget* makeCalendar(QWidget* parent, const QDate& initial, const QDate& first = QDate(2020, 1, 1),
                              const QDate& last = QDate(2035, 1, 1));
