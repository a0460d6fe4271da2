#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/update_banner.h"
#include "services/app_gatekeeper.h"

class PageStack;
class ProviderScope;
class QVBoxLayout;
class Router;

// The root of the application: owns the provider scope and the router, asks the
// status gate once, and shows either the application or the gate page. Above
// every page stand the sync banner and, when a newer version exists, the
// update banner.
class TarvelinkoApp : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // How to reach the status document; from the settings when not given.
    std::optional<AppGateOptions> gate;
    bool checkGate = true;
    // A scope prepared by the caller (tests); the application takes it over.
    ProviderScope* scope = nullptr;
  };

  explicit TarvelinkoApp(QWidget* parent = nullptr);
  explicit TarvelinkoApp(Options options, QWidget* parent = nullptr);
  ~TarvelinkoApp() override;

  ProviderScope& scope() const { return *scope_; }
  Router& router() const { return *router_; }

  // The slot above the pages where the sync banner goes.
  void setSyncBanner(QWidget* banner);
  // Applies a gate answer (normally the one checkAppGate gives at start).
  void applyGateResult(const GateResult& result);

  bool isGated() const { return gateScreen_ != nullptr; }
  QWidget* gateScreen() const { return gateScreen_; }
  UpdateBanner* updateBanner() const { return updateBanner_; }

 Q_SIGNALS:
  // The start-up gate check answered (and was applied).
  void gateChecked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void goBack();
  void fadeThemeChange();

  ProviderScope* scope_;
  Router* router_;
  PageStack* stack_;
  QWidget* appView_;
  QVBoxLayout* appLayout_;
  QWidget* syncSlot_;
  QPointer<UpdateBanner> updateBanner_;
  QPointer<QWidget> gateScreen_;
  QPointer<QWidget> fadeOverlay_;
  bool bannerDismissed_ = false;
};
