#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class ProviderScope;
class ProgressSpinner;
class QGraphicsOpacityEffect;
class QLabel;
class QTimer;
class QVariantAnimation;
class Router;
class SyncController;

// The strip above every page that keeps the user's devices in step. It asks
// the synchronisation controller for an automatic pass every 180 s, when the
// application comes back to the foreground and when the network comes back.
// When this device's changes could not be sent, it says why and a tap sends them
// again. When another device published changes, or both sides changed, it blinks and
// a tap starts the merge: the controller downloads the other copy, the
// comparison page opens above everything, and closing it ends the merge.
class SyncBanner : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 180'000;
  static constexpr int kBlinkMs = 700;
  // The comparison page, built from the screen registry with the downloaded copy
  // as its "mergeSource" argument.
  static constexpr const char* kCompareScreen = "BackupCompareScreen";

  SyncBanner(ProviderScope& scope, Router& router, QWidget* parent = nullptr, int periodMs = kPeriodMs);

  bool isBusy() const { return busy_; }
  bool isBlinking() const;
  bool isConflict() const { return conflict_; }
  // This device's changes could not be sent: a tap sends them again.
  bool isNotSent() const { return notSent_; }
  QString text() const;
  QColor stripColor() const;
  // The strip's opacity now, between 0.45 and 1.
  double opacity() const;
  int periodMs() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void trigger();
  void syncNow();
  void finishSync(const QString& failure = {});
  void refresh();

  std::shared_ptr<SyncController> controller_;
  Router& router_;
  QVariantAnimation* blink_;
  QGraphicsOpacityEffect* fade_;
  QTimer* timer_;
  QLabel* icon_;
  QLabel* label_;
  QLabel* arrow_;
  ProgressSpinner* spinner_;
  bool busy_ = false;
  bool conflict_ = false;
  bool notSent_ = false;
};
