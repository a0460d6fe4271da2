/*
 * Stands in front of a camera scanner made by a library loaded on demand: start() creates it once,
 * as a child, and relays its signals as its own.
 */
#include "platform/barcode_scanner.h"

#include <exception>

#include "platform/on_demand_library.h"
#include "platform/error_text.h"

extern "C" {
using CameraScannerNew = BarcodeScanner*(QObject* parent);
}

CameraBarcodeScanner::CameraBarcodeScanner(QObject* parent) : BarcodeScanner(parent) {}

CameraBarcodeScanner::~CameraBarcodeScanner() { stop(); }

void CameraBarcodeScanner::start() {
  if (!camera_) {
    try {
      camera_ = onDemandFunction<CameraScannerNew>("tarvelinko_barcode", "tarvelinko_camera_scanner_new")(this);
    } catch (const std::exception& error) {
      // camera_ stays null, so the next start() tries to load again.
      Q_EMIT failed(userErrorText(error));
      return;
    }
    // Connected before camera_->start(), so a failure emitted during that call is relayed too.
    connect(camera_, &BarcodeScanner::frame, this, &BarcodeScanner::frame);
    connect(camera_, &BarcodeScanner::detected, this, &BarcodeScanner::detected);
    connect(camera_, &BarcodeScanner::failed, this, &BarcodeScanner::failed);
  }
  camera_->start();
}

void CameraBarcodeScanner::stop() {
  if (camera_) camera_->stop();
}

void CameraBarcodeScanner::toggleTorch() {
  if (camera_) camera_->toggleTorch();
}
