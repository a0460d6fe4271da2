#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

// A failure reported by the platform side of a message channel: a code and a message.
class PlatformChannelError : public std::runtime_error {
 public:
  PlatformChannelError(QString code, QString message)
      : std::runtime_error((code + ": " + message).toStdString()), code(std::move(code)), message(std::move(message)) {}
  QString code;
  QString message;
};

// The message channel "tarvelinko/roomplan" to the platform's room scanner. Methods
// "startScan" ({"titre"}: the scan map, or nothing when cancelled) and "openUsdz" ({"path"}).
class RoomPlanChannel {
 public:
  virtual ~RoomPlanChannel() = default;
  // The platform's answer, a null QVariant for none; throws PlatformChannelError.
  virtual QVariant invokeMethod(const QString& method, const QVariantMap& arguments) = 0;
};

// What a platform error of the room scanner tells the user, by method and code; nothing
// for a cancelled scan.
std::optional<QString> roomPlanErrorMessage(const QString& method, const QString& code, const QString& message);

// The depth-sensor room scan. This computer has no scanner: it is not supported, and the
// channel has no handler, so a 3D view fails with its cause.
class RoomPlanService {
 public:
  // Without a channel the host has no handler for it.
  explicit RoomPlanService(std::shared_ptr<RoomPlanChannel> channel = {}, bool supported = false)
      : channel_(std::move(channel)), supported_(supported) {}

  bool isSupported() const { return supported_; }
  // The scan map, or nothing when the scan was cancelled; throws std::runtime_error with
  // the user's message.
  std::optional<QVariantMap> startScan(const QString& titre);
  // Shows the 3D model of a scan; throws std::runtime_error with the user's message.
  void openUsdz(const QString& path);

 private:
  QVariant invoke(const QString& method, const QVariantMap& arguments);

  std::shared_ptr<RoomPlanChannel> channel_;
  bool supported_;
};

// Answers queued by hand (tests): each call takes the next answer, or throws the next
// error when one is queued instead.
class FakeRoomPlanChannel : public RoomPlanChannel {
 public:
  QVariant invokeMethod(const QString& method, const QVariantMap& arguments) override {
    calls << qMakePair(method, arguments);
    if (!errors.isEmpty()) {
      const PlatformChannelError error = errors.takeFirst();
      throw error;
    }
    return answers.isEmpty() ? QVariant() : answers.takeFirst();
  }

  QList<QVariant> answers;
  QList<PlatformChannelError> errors;
  QList<QPair<QString, QVariantMap>> calls;
};
