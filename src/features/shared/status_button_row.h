#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

// The four answers of a survey control, "O", "N", "SO" and "NV", as a row of small
// buttons; the current one is filled in its colour. The anomalous answer shows in the
// danger colour, "O" and "N" otherwise in the success colour, "SO" in amber and "NV"
// in the info colour. A tap hands onTap the answer to show next: the one tapped, or
// none when it was the current one; the caller's write decides what shows.
class StatusButtonRow : public QWidget {
  Q_OBJECT
 public:
  static const QStringList& statuses();

  StatusButtonRow(const std::optional<QString>& statut, const std::optional<QString>& sensAnomalie,
                  std::function<void(const std::optional<QString>&)> onTap, QWidget* parent = nullptr);

  QPushButton* button(const QString& status) const;
  // Shows another answer (or none) as current, the buttons kept.
  void setStatut(const std::optional<QString>& statut);
  static QColor colorFor(const QString& status, const std::optional<QString>& sensAnomalie);

 private:
  std::optional<QString> statut_;
  std::optional<QString> sensAnomalie_;
  QList<QPushButton*> buttons_;
};
