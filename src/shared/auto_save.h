#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// The delay before an automatic save, replaceable in tests.
class SaveTimer {
 public:
  virtual ~SaveTimer() = default;
  virtual void start(int ms) = 0;  // restarts when already running
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  std::function<void()> onTimeout;
};

// A one-shot QTimer.
class QtSaveTimer : public SaveTimer {
 public:
  QtSaveTimer();
  void start(int ms) override;
  void stop() override;
  bool isActive() const override;

 private:
  QTimer timer_;
};

// Saves a form some time after its last change, and never loses an edit: a save
// asked for while one runs runs again right after it; flush() saves what is
// pending (call it whenever the page is left); a failed save is reported with
// "Enregistrement impossible : <cause>" and the edit stays pending.
class AutoSave : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 1500;
  // save() throws on failure (std::exception: its what() is the cause).
  explicit AutoSave(std::function<void()> save, QObject* parent = nullptr,
                    std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>());
  ~AutoSave() override;

  // An edit: (re)starts the delay.
  void changed();
  // Drops the pending delay without saving.
  void cancel();
  // While deferred, an edit waits for saveNow() instead of the delay (a new
  // element is made only by its own button).
  void setDeferred(bool deferred);
  // Saves at once. True when everything is written (false after a failure).
  bool saveNow();
  // Saves when an edit is waiting (timer running or an earlier failure).
  bool flush();

  bool pending() const { return dirty_; }
  bool saving() const { return saving_; }
  SaveTimer& timer() { return *timer_; }

 Q_SIGNALS:
  void savingChanged(bool saving);
  void saved();
  void failed(const QString& message);

 private:
  std::function<void()> save_;
  std::unique_ptr<SaveTimer> timer_;
  bool dirty_ = false;
  bool deferred_ = false;
  bool saving_ = false;
  bool rerun_ = false;
};
