#pragma once

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/dashboard/tools/solar_mask_service.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class SaveTimer;
class SolarMaskSensors;

namespace solar_mask_view {
class FlashOverlay;
class HudColumn;
}  // namespace solar_mask_view

// "Masques solaires": the user aims at the top of each distant obstacle and captures
// it; the highest obstacle of each sector gives the bay's Fe1. Needs an accelerometer
// and a compass; without the accelerometer only a warning shows. Nothing is stored.
class SolarMaskScreen : public PageScaffold {
  Q_OBJECT
 public:
  enum class Step { intro, camera, result };
  static constexpr int kFlashMs = 90;

  explicit SolarMaskScreen(QWidget* parent = nullptr);
  // The compass wait replaced (tests).
  explicit SolarMaskScreen(std::unique_ptr<SaveTimer> compassWait, QWidget* parent = nullptr);
  ~SolarMaskScreen() override;

  Step step() const { return step_; }
  const QList<MaskCapture>& captures() const { return captures_; }
  const std::optional<SolarMaskResult>& result() const { return result_; }
  SolarMaskSensors& sensors() const { return *sensors_; }
  double flash() const { return flash_; }

  // Intro → capture view: sensors listening, screen kept awake.
  void startMeasurement();
  void capture();
  // With captures: the result for the bay the device points along (or the sector
  // chosen by hand).
  void finish();
  void removeCapture(int index);
  void clearCaptures();
  // Back to the intro with the sensors paused.
  void closeCamera();
  // From the result: a new series.
  void restart();

 private:
  void showStep(Step step);
  QWidget* buildIntro();
  QWidget* buildCamera();
  QWidget* buildResult();
  void refreshHud();
  void refreshCaptures();

  std::unique_ptr<SolarMaskSensors> sensors_;
  Step step_ = Step::intro;
  QList<MaskCapture> captures_;
  std::optional<SolarMaskResult> result_;
  double flash_ = 0;

  // Capture view, while shown.
  QPointer<solar_mask_view::FlashOverlay> flashOverlay_;
  QPointer<QLabel> aimElevation_;
  QPointer<solar_mask_view::HudColumn> hudElevation_;
  QPointer<solar_mask_view::HudColumn> hudAzimuth_;
  QPointer<solar_mask_view::HudColumn> hudSector_;
  QPointer<QLabel> compassNote_;
  QPointer<QLabel> qualityDot_;
  QPointer<QLabel> quality_;
  QPointer<QWidget> chips_;
  QPointer<QAbstractButton> finishButton_;
  QPointer<QAbstractButton> clearButton_;
};
