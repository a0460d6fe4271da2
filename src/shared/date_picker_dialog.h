#pragma once

#include <QDate>
#include <QString>

#include <optional>

class QWidget;

// A calendar in a dialog, from 1 January 2020 to 1 January 2035; nothing when cancelled.
std::optional<QDate> pickDate(QWidget* parent, const QString& title, const QDate& initial);
