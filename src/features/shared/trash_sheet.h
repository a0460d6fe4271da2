#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

// One deleted record as its trash shows it.
struct TrashItem {
  QString id;
  QString title;
  QString deletedAt;  // ISO-8601 UTC, as stored
};

// "Supprimé le dd/MM/yyyy à HH:mm" of a stored deletion instant (now when it does not read).
QString deletedOnLine(const std::optional<QString>& stored);

// The trash of one kind of record of a dossier, in a bottom sheet: its deleted records,
// most recently deleted first, each with "Restaurer", which brings it back at once. The
// list is read again after each restore.
class TrashSheet : public QWidget {
  Q_OBJECT
 public:
  using Read = std::function<QList<TrashItem>()>;
  // Restores one record; throws on failure.
  using Restore = std::function<void(const QString& id)>;

  static TrashSheet* open(QWidget* context, const QString& title, Read read, Restore restore);
  // The frame of a trash sheet on sheet: its title in bold, then the list it returns.
  static QVBoxLayout* frame(QWidget* sheet, const QString& title);

 Q_SIGNALS:
  void restored(const QString& id);

 private:
  TrashSheet(const QString& title, Read read, Restore restore);
  void refresh();
  void restore(const QString& id);

  Read read_;
  Restore restore_;
  QVBoxLayout* list_;
};
