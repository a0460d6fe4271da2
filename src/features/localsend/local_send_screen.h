#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/localsend/local_send_service.h"

class DriftDb;
class InfoBanner;
class QDialog;
class QPushButton;
class QVBoxLayout;

// "Transfert local (LocalSend)": while it is open this device is visible on the local
// network, lists the devices it hears, sends them a chosen mission and answers the
// missions they offer. Closing it stops the transfer service.
class LocalSendScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Transfert local (LocalSend)";
  LocalSendScreen(std::shared_ptr<DriftDb> db, QString documentsDir, DeviceIdentity identity,
                  LocalSendOptions options, QWidget* parent = nullptr);
  ~LocalSendScreen() override;

  // The property ids of a mission's "biens" text (a JSON list of {"bien_id": ...}).
  static QStringList bienIdsOf(const QString& biensText);

  LocalSendService* service() const { return service_.get(); }
  QString status() const { return status_; }
  InfoBanner* banner() const { return banner_; }
  QList<QPushButton*> sendButtons() const;
  // Chooses a mission in a sheet, then sends it to the peer.
  void sendTo(const DiscoveredPeer& peer);
  // The offer callback of the service (public for the closing case).
  void onIncomingOffer(const Json& offer, const QString& pairingCode, std::function<void(bool)> answer);
  // A received mission whose copy here holds what the sent one lacks: asks whether to
  // replace it (true) or keep it.
  void onNewerHere(const TransferMergeResult& kept, const QString& senderName, std::function<void(bool)> answer);

 private:
  void startService();
  void showBanner();
  void showPeers(const QList<DiscoveredPeer>& peers);
  void send(const Json& mission, const DiscoveredPeer& peer);
  void promptPairing(std::function<void(std::optional<QString>)> done);
  void setSending(bool sending);
  // Calls `answer` once, with whether the dialog was accepted (a dialog destroyed unanswered: no).
  void answerOnce(QDialog* dialog, std::function<void(bool)> answer);

  std::shared_ptr<DriftDb> db_;
  QString documentsDir_;
  DeviceIdentity identity_;
  LocalSendOptions options_;
  std::unique_ptr<LocalSendService> service_;
  QString status_ = QStringLiteral("Arrêté");
  QString deviceName_;
  QList<DiscoveredPeer> peers_;
  bool sending_ = false;
  bool closing_ = false;
  QVBoxLayout* bannerBox_;
  InfoBanner* banner_ = nullptr;
  QVBoxLayout* peersBox_;
  QList<QPushButton*> sendButtons_;
  QPointer<QDialog> offerDialog_;
  QPointer<QDialog> newerDialog_;
  QPointer<QDialog> progress_;
};
