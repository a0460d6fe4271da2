/*
 * Declares the update strip, a widget that takes its configuration at construction and signals its
 * closing, leaving its removal to its owner.
 */
#pragma once

#include <QWidget>

#include "services/app_gatekeeper.h"

class QLabel;
class QPushButton;
class QToolButton;

// The strip above every page that announces a newer version.
class UpdateBanner : public QWidget {
  Q_OBJECT
 public:
  explicit UpdateBanner(const AppGateConfig& config, QWidget* parent = nullptr);
  QString text() const;
  QPushButton* actionButton() const { return action_; }
  QToolButton* closeButton() const { return close_; }

 Q_SIGNALS:
  void dismissed();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void paintIcons();
  AppGateConfig config_;
  QLabel* icon_;
  QLabel* text_;
  // Null when the configuration gives no address that can be opened.
  QPushButton* action_ = nullptr;
  QToolButton* close_;
};
