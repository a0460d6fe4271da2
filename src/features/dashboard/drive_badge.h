#pragma once

#include <QAbstractButton>

#include "services/drive_status.h"
#include "shared/laid_out_text.h"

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
  // The label laid out once for its size and its painting; nullptr when
  // QFontMetrics and QPainter must do both.
  const LaidOutText* label() const;
  DriveStatus status_;
  mutable LaidOutText label_;
};
