#pragma once

#include <QMainWindow>

#include "app/tarvelinko_app.h"

// The application's one window; the root widget lives inside it. Closing it
// first saves every form's pending edit, and stays open when one cannot be
// saved, so that the form can say why and nothing typed is lost, unless the
// user then chooses to quit anyway; a new element typed and not added is
// dropped only after "Abandonner ce nouvel élément ?".
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(TarvelinkoApp::Options options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;
  TarvelinkoApp* app() const { return app_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TarvelinkoApp* app_;
  bool quitUnsaved_ = false;
};
