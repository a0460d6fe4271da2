#pragma once

#include <QAbstractButton>

#include "services/drive_status.h"

// The cloud-drive state as a white pill on the page header; a tap asks the page to act.
class DriveBadge : public QAbstractButton {
  Q_OBJECT
 public:
  explicit DriveBadge(DriveStatus status, QWidget* parent = nullptr);
  void setStatus(DriveStatus status);
  DriveStatus status() const { return status_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  DriveStatus status_;
};
