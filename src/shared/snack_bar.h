#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;

// The floating message at the bottom of the window, above any open sheet. A new
// message replaces the one shown, in the same bar; it goes away by itself after the
// duration of its last message. It takes no clicks: what lies under it stays usable.
class SnackBar : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kDefaultDurationMs = 4000;

  static SnackBar* showMessage(QWidget* context, const QString& message, int durationMs = kDefaultDurationMs);
  // The message shown over the window of context, or null.
  static SnackBar* current(QWidget* context);

  QString message() const;
  int durationMs() const { return durationMs_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  SnackBar(QWidget* window, const QString& message, int durationMs);
  void setMessage(const QString& message, int durationMs);
  void place();

  QPointer<QWidget> window_;
  QLabel* label_;
  QTimer* closing_;
  int durationMs_ = 0;
};
