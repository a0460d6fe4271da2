#pragma once

#include <QMainWindow>

#include <memory>

#include "app/tarvelinko_app.h"
#include "shared/save_timer.h"

// The application's one window; the root widget lives inside it. Closing it
// first saves every form's pending edit, and stays open when one cannot be
// saved, so that the form can say why and nothing typed is lost, unless the
// user then chooses to quit anyway; a new element typed and not added is
// dropped only after "Abandonner ce nouvel élément ?". A close that waits on the keyring
// (which may be waiting for its own password) asks after a while whether to quit anyway.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(TarvelinkoApp::Options options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;
  TarvelinkoApp* app() const { return app_; }
  // How long a close waits for the keyring before asking; tests give a delay of their own.
  static constexpr int kKeyringPatienceMs = 10000;
  void setKeyringPatience(std::unique_ptr<SaveTimer> timer);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Closes without what is not stored.
  void quitUnsaved();
  // The keyring still has not answered the close: asks whether to quit without it.
  void askWhileKeyringSilent();
  TarvelinkoApp* app_;
  bool quitUnsaved_ = false;
  std::unique_ptr<SaveTimer> patience_;
};
