#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

// An on/off switch (a checkable button drawn as a track and its thumb).
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A row with a title, an optional subtitle under it and a switch at its end; a click
// anywhere on the row flips the switch.
class SwitchTile : public QWidget {
  Q_OBJECT
 public:
  explicit SwitchTile(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
  ToggleSwitch* toggle() const { return switch_; }
  bool isChecked() const;
  void setChecked(bool on);
  QString title() const;

 Q_SIGNALS:
  void toggled(bool on);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* title_;
  ToggleSwitch* switch_;
};
