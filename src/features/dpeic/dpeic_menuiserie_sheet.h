#pragma once

#include <QWidget>

class ProviderScope;
class QVBoxLayout;

// The edit form of one window or door type, shown in a bottom sheet. Each field writes
// its column at once; the form is drawn from a fresh read of the row.
class MenuiserieSheet : public QWidget {
  Q_OBJECT
 public:
  // Fixed option lists; the stored value is the text shown.
  static const QStringList& poses();
  static const QStringList& materiaux();
  static const QStringList& vitrages();
  static const QStringList& fermetures();
  static const QStringList& materiauxVolet();

  MenuiserieSheet(ProviderScope& scope, const QString& missionId, const QString& menuiserieId,
                  QWidget* parent = nullptr);

  // Reads the row again and draws the fields; a row gone leaves the form empty.
  void redraw();

 Q_SIGNALS:
  void closeRequested();

 private:
  void set(const QString& column, const QVariant& value);

  ProviderScope& scope_;
  const QString missionId_;
  const QString menuiserieId_;
  QVBoxLayout* column_;
};
