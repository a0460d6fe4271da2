/*
 * Lists the devices found on the local network, sends one of them a chosen mission, and puts the
 * questions of an incoming transfer to the user. The service starts just after construction; its
 * peersChanged signal feeds showPeers() and its handlers open messages or dialogs. Sending runs
 * from sendTo(), which picks the mission, to send(), which gathers its client and biens, with
 * promptPairing() when the service asks for a code. service_, sending_ and closing_ gate these
 * steps: nothing is sent before the service runs or during another sending, and a question that
 * comes while closing is declined at once.
 */
#include "features/localsend/local_send_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "features/sync/register_rows.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/documents_paths.h"
#include "shared/empty_state.h"
#include "platform/error_text.h"
#include "shared/icon_circle.h"
#include "shared/info_banner.h"
#include "shared/progress_dialog.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// The rules select by object name, under the screen, sheet or dialog that holds the widget, so a
// name changed in the code below must change here too.
const AppStyleRules localSendRules([](const AppTheme&) {
  return QStringLiteral(
      "#localSendScreen QLabel#peerName { font-weight: 600; }\n"
      "QWidget#missionSheet QLabel#missionSheetTitle { font-size: 16px; font-weight: 700; }\n"
      "QWidget#missionSheet QLabel#missionSheetReference { font-weight: 600; }\n"
      "QDialog#pairingDialog QLineEdit#pairingCode { font-size: 28px; font-weight: 600; letter-spacing: 8px;"
      " padding: 6px; }\n"
      "QDialog#incomingOfferDialog QLabel#offerReference { font-weight: 700; }\n"
      "QDialog#incomingOfferDialog QLabel#offerCode { font-size: 34px; font-weight: 800; letter-spacing: 10px; }");
});

// The tinted rounded box that holds the pairing code of an incoming offer.
class PairingCodeBox : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the smoothed edge inside the widget: a 200 by 80 box is filled
    // over 199 by 79, starting at 0.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, withOpacity(appTheme().scheme.primary, 0.12));
  }
};

// The match is exact and case-sensitive; anything else, "linux" or an empty text included, gets
// the computer icon.
QString platformIcon(const QString& platform) {
  if (platform == QLatin1String("ios") || platform == QLatin1String("macos")) return QStringLiteral("phone_iphone");
  if (platform == QLatin1String("android")) return QStringLiteral("phone_android");
  if (platform == QLatin1String("windows")) return QStringLiteral("desktop_windows");
  return QStringLiteral("computer");
}

// Only one prefix at the very start is removed, 11 characters long; the same words further on
// stay.
QString withoutExceptionPrefix(QString text) {
  if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
  return text;
}

}  // namespace

LocalSendScreen::LocalSendScreen(std::shared_ptr<DriftDb> db, QString documentsDir, DeviceIdentity identity,
                                 LocalSendOptions options, QWidget* parent)
    : PageScaffold(QString::fromUtf8(kTitle), parent),
      db_(std::move(db)),
      documentsDir_(std::move(documentsDir)),
      identity_(std::move(identity)),
      options_(std::move(options)) {
  setObjectName("localSendScreen");
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(12);
  // The banner and the devices each have their own layout, so either can be rebuilt later without
  // disturbing the order of the page.
  bannerBox_ = new QVBoxLayout;
  col->addLayout(bannerBox_);
  col->addWidget(new SectionHeader(QStringLiteral("Appareils détectés")));
  peersBox_ = new QVBoxLayout;
  peersBox_->setSpacing(8);
  col->addLayout(peersBox_);
  col->addStretch(1);
  setBody(body, true);
  showBanner();
  showPeers({});
  // Waits for the event loop, so the page is complete, with its starting banner and empty list,
  // before the service is created. With this as the context, the call is dropped if the screen is
  // destroyed first.
  QTimer::singleShot(0, this, &LocalSendScreen::startService);
}

LocalSendScreen::~LocalSendScreen() {
  // Set before anything else: the message handlers and the dialog openers test it, so whatever
  // fires during the teardown opens nothing on a screen that is going away.
  closing_ = true;
  // An offer still waiting is refused before the server goes.
  if (offerDialog_) offerDialog_->reject();
  if (newerDialog_) newerDialog_->reject();
  // Reset by hand, after the refusals above have used the answers and while the other members
  // still exist; left to member destruction, the order would depend on the declarations.
  service_.reset();
}

// Does nothing once a service is running or the screen is closing. The service is kept in a local
// until start() has succeeded, so service_ being set means that it is listening.
void LocalSendScreen::startService() {
  if (closing_ || service_) return;
  auto service = std::make_unique<LocalSendService>(db_, documentsDir_, identity_, options_);
  // Connected before start(), so that a device announced during the start is not missed.
  connect(service.get(), &LocalSendService::peersChanged, this, &LocalSendScreen::showPeers);
  LocalSendHandlers handlers;
  // Passes the answer callback on by move; onIncomingOffer() then has the duty to call it,
  // whatever the user does.
  handlers.onOffer = [this](const Json& offer, const QString& code, std::function<void(bool)> answer) {
    onIncomingOffer(offer, code, std::move(answer));
  };
  handlers.onReceived = [this](const TransferMergeResult& result) {
    if (!closing_) SnackBar::showMessage(this, result.receivedMessage());
  };
  handlers.onFailed = [this](const QString& message) {
    if (!closing_) SnackBar::showMessage(this, message);
  };
  handlers.onNewerHere = [this](const TransferMergeResult& kept, const QString& sender,
                                std::function<void(bool)> answer) { onNewerHere(kept, sender, std::move(answer)); };
  try {
    service->start(handlers);
  } catch (...) {
    // The local service is destroyed on return and service_ stays null, so the banner still shows
    // the start and sending stays disabled.
    SnackBar::showMessage(this, QStringLiteral("Erreur : ") + errorText(std::current_exception()));
    return;
  }
  service_ = std::move(service);
  deviceName_ = identity_.name;
  status_ = QStringLiteral("À l'écoute");
  // Both refreshes need service_ in place: it selects the success banner and enables the send
  // buttons of the cards being built.
  showBanner();
  showPeers(service_->peerList());
}

// Builds a new banner each time instead of editing the old one. service_ decides which of the two
// texts appears, so call this after that pointer changes.
void LocalSendScreen::showBanner() {
  if (banner_) banner_->deleteLater();
  // The two-argument form of arg() replaces both marks in one pass, so a device name that itself
  // contains "%2" is shown unchanged.
  banner_ = service_ ? new InfoBanner(QStringLiteral("Cet appareil « %1 » est visible sur le réseau local (%2). Les deux "
                                                     "appareils doivent être sur le même Wi-Fi.")
                                          .arg(deviceName_, status_),
                                      BannerKind::success)
                     : new InfoBanner(QStringLiteral("Démarrage du service…"), BannerKind::warning);
  banner_->setObjectName("localSendBanner");
  bannerBox_->addWidget(banner_);
}

QList<QPushButton*> LocalSendScreen::sendButtons() const { return sendButtons_; }

void LocalSendScreen::showPeers(const QList<DiscoveredPeer>& peers) {
  // Each announcement refreshes the list: the cards are rebuilt only when what they show changed.
  const auto shown = [](const DiscoveredPeer& a, const DiscoveredPeer& b) {
    // These are the fields a card shows or that reaching the device depends on; a change in any of
    // them rebuilds the list.
    return a.id == b.id && a.name == b.name && a.platform == b.platform && a.address == b.address && a.port == b.port;
  };
  // The count test lets the first call through: the constructor passes an empty list, equal to the
  // empty peers_, and the empty state still has to be built. The comparison covers length and
  // order, so the same devices in another order also cause a rebuild.
  if (peersBox_->count() > 0 && std::equal(peers.begin(), peers.end(), peers_.begin(), peers_.end(), shown)) {
    peers_ = peers;
    return;
  }
  peers_ = peers;
  // Emptied along with the cards, because setSending() walks this list and would otherwise reach
  // buttons that have been deleted.
  sendButtons_.clear();
  while (QLayoutItem* item = peersBox_->takeAt(0)) {
    // Taking an item out of the layout does not delete its widget, so both are released here. The
    // widget goes later, from the event loop, in case one of its signals is still being handled.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (peers.isEmpty()) {
    peersBox_->addWidget(new EmptyState(QStringLiteral("devices"), QStringLiteral("Aucun appareil détecté"),
                                        QStringLiteral("Ouvrez cet écran sur l'autre appareil, sur le même réseau Wi-Fi.")));
    return;
  }
  for (const DiscoveredPeer& peer : peers) {
    auto* card = new QFrame;
    card->setObjectName("peerCard");
    card->setProperty("card", true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(new IconCircle(platformIcon(peer.platform), [](const AppTheme& t) { return t.scheme.primary; }, 24, 0.12));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new QLabel(peer.name);
    name->setObjectName("peerName");
    auto* line = new QLabel(peer.platform + QStringLiteral(" · ") + peer.address);
    line->setObjectName("peerLine");
    line->setProperty("textStyle", "bodySmall");
    line->setProperty("muted", true);
    text->addWidget(name);
    text->addWidget(line);
    row->addLayout(text, 1);
    auto* send = new QPushButton(QStringLiteral("Envoyer"));
    send->setObjectName("sendButton");
    send->setProperty("variant", "filled");
    send->setEnabled(service_ && !sending_);
    // The click holds its own copy of the peer, so it stays valid when peers_ is replaced by a
    // later announcement.
    connect(send, &QPushButton::clicked, this, [this, peer] { sendTo(peer); });
    row->addWidget(send);
    sendButtons_ << send;
    peersBox_->addWidget(card);
  }
}

// Covers the cards that already exist; those built during a sending apply the same condition in
// showPeers(), so the two must stay in step.
void LocalSendScreen::setSending(bool sending) {
  sending_ = sending;
  for (QPushButton* b : sendButtons_) b->setEnabled(service_ && !sending);
}

// Keeps the order and any duplicates. For example [{"bien_id":"a"},{"bien_id":""},3] gives just
// "a"; an empty text, or one that holds no JSON array, gives an empty list.
QStringList LocalSendScreen::bienIdsOf(const QString& biensText) {
  QStringList ids;
  if (biensText.isEmpty()) return ids;
  const Json list = json::tryParse(biensText);
  if (!list.is_array()) return ids;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    const QString id = rowText(item, "bien_id");
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

// Offers the 100 most recently updated missions that are not deleted. They are read before any
// sheet is built, so a failed query shows its message and opens nothing.
void LocalSendScreen::sendTo(const DiscoveredPeer& peer) {
  if (!service_ || sending_) return;
  std::vector<Json> missions;
  try {
    for (const SqlRow& r : db_->db().select(
             QStringLiteral("SELECT * FROM missions WHERE deleted_at IS NULL ORDER BY updated_at DESC LIMIT 100")))
      missions.push_back(rowToJson(r));
  } catch (...) {
    SnackBar::showMessage(this, QStringLiteral("Erreur : ") + errorText(std::current_exception()));
    return;
  }
  auto* content = new QWidget;
  content->setObjectName("missionSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(8);
  auto* heading = new QLabel(QStringLiteral("Choisir une mission à envoyer"));
  heading->setObjectName("missionSheetTitle");
  col->addWidget(heading);
  // Rows are added in the order of missions, because the sheet reports a row number that is used
  // as an index into that list.
  QList<ClickableCard*> rows;
  for (const Json& mission : missions) {
    auto* card = new ClickableCard;
    card->setObjectName("missionSheetRow");
    auto* text = new QVBoxLayout(card);
    text->setContentsMargins(14, 10, 14, 10);
    text->setSpacing(2);
    const QString reference = rowText(mission, "reference");
    auto* title = new QLabel(reference.isEmpty() ? QStringLiteral("Brouillon") : reference);
    title->setObjectName("missionSheetReference");
    auto* subtitle = new QLabel(rowText(mission, "statut"));
    subtitle->setProperty("muted", true);
    text->addWidget(title);
    text->addWidget(subtitle);
    col->addWidget(card);
    rows << card;
  }
  BottomSheet* sheet = BottomSheet::open(this, content);
  for (int i = 0; i < rows.size(); ++i)
    connect(rows[i], &ClickableCard::clicked, sheet, [sheet, i] { sheet->done(i); });
  QPointer<LocalSendScreen> self(this);
  // The missions and the peer are copied into the handler, since the locals here are gone by the
  // time the user chooses. A negative result means that no row was chosen.
  connect(sheet, &BottomSheet::finished, this, [self, missions, peer](int chosen) {
    if (!self || chosen < 0 || chosen >= int(missions.size())) return;
    self->send(missions[size_t(chosen)], peer);
  });
}

void LocalSendScreen::send(const Json& mission, const DiscoveredPeer& peer) {
  // Tested again because the service or the sending state may have changed while the sheet was
  // open.
  if (!service_ || sending_) return;
  Json clients = Json::array();
  Json biens = Json::array();
  try {
    SqliteDb& db = db_->db();
    const QString clientId = rowText(mission, "client_id");
    if (!clientId.isEmpty())
      for (const SqlRow& r : db.select(QStringLiteral("SELECT * FROM clients WHERE id = ?"), {clientId}))
        clients.push_back(rowToJson(r));
    // Absent and null biens are both treated as an empty list, so the mission goes out without
    // any.
    const bool noBiens = !mission.contains("biens") || mission.at("biens").is_null();
    // An id with no matching row is skipped, so the list sent can be shorter than the one in the
    // mission.
    for (const QString& id : bienIdsOf(noBiens ? QStringLiteral("[]") : rowText(mission, "biens")))
      if (const auto r = db.selectOne(QStringLiteral("SELECT * FROM biens WHERE id = ?"), {id}))
        biens.push_back(rowToJson(*r));
  } catch (...) {
    SnackBar::showMessage(this, QStringLiteral("Échec : ") + errorText(std::current_exception()));
    return;
  }
  // Opened only once all the rows are read; a failure above therefore leaves no dialog to close
  // and no button to enable again.
  auto* progress = new ProgressDialog(this, QStringLiteral("Connexion…"), "sendProgress");
  progress_ = progress;
  progress->open();
  setSending(true);
  // The callbacks may come after the progress dialog is gone; the guarded pointer then reads as
  // null and they skip it.
  QPointer<ProgressDialog> step(progress);
  // The outcome callback is the one place that ends the sending state, so the send buttons stay
  // disabled until the service reports success or failure.
  service_->sendMission(
      mission, clients, biens,
      [step](const QString& text) {
        if (step) step->setText(text);
      },
      peer, [this](std::function<void(std::optional<QString>)> done) { promptPairing(std::move(done)); },
      [this, step](const SendMissionOutcome& outcome) {
        if (step) step->finish();
        setSending(false);
        SnackBar::showMessage(this, outcome.result ? outcome.result->sentMessage()
                                                   : QStringLiteral("Échec : ") + withoutExceptionPrefix(outcome.error));
      });
}

// Calls done once: with the typed text if the dialog is accepted, with no value if it is
// cancelled, destroyed, or asked for while the screen is closing.
void LocalSendScreen::promptPairing(std::function<void(std::optional<QString>)> done) {
  if (closing_) return done(std::nullopt);
  QDialog* dialog = dialogFrame(this, QStringLiteral("Code de pairing"), "pairingDialog");
  auto* hint = new QLabel(QStringLiteral("Saisissez le code à 4 chiffres affiché sur l'appareil du destinataire."));
  hint->setWordWrap(true);
  dialog->layout()->addWidget(hint);
  auto* code = new QLineEdit;
  code->setObjectName("pairingCode");
  code->setMaxLength(4);
  // Refuses anything but digits. The pattern also matches fewer than 4, even none, so the field
  // does not insist on a full code.
  code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), code));
  code->setAlignment(Qt::AlignCenter);
  code->setInputMethodHints(Qt::ImhDigitsOnly);
  dialog->layout()->addWidget(code);
  addDialogButtons(dialog, QStringLiteral("Valider"), "filled", QStringLiteral("Annuler"));
  // Shared, because both connections below hold a copy of finish and must see the same callback
  // being used up.
  auto once = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
  const auto finish = [once](std::optional<QString> value) {
    if (!*once) return;
    // The callback is emptied before it is called, so a second signal raised during the call finds
    // nothing left to run.
    auto callback = std::exchange(*once, {});
    callback(std::move(value));
  };
  connect(dialog, &QDialog::finished, dialog, [finish, code](int result) {
    finish(result == QDialog::Accepted ? std::optional<QString>(code->text().trimmed()) : std::nullopt);
  });
  // Covers a dialog that is deleted without finishing, for instance together with its parent.
  connect(dialog, &QObject::destroyed, [finish] { finish(std::nullopt); });
  dialog->open();
  code->setFocus();
}

void LocalSendScreen::onIncomingOffer(const Json& offer, const QString& pairingCode, std::function<void(bool)> answer) {
  if (closing_) return answer(false);
  // A summary or sender that is absent or not an object becomes an empty one, so an incomplete
  // offer still opens the dialog.
  const Json summary = offer.contains("mission_summary") && offer.at("mission_summary").is_object()
                           ? offer.at("mission_summary")
                           : Json::object();
  const Json sender = offer.contains("sender") && offer.at("sender").is_object() ? offer.at("sender") : Json::object();
  QDialog* dialog = dialogFrame(this, QStringLiteral("Mission entrante"), "incomingOfferDialog");
  const QString senderName = sender.contains("device_name") ? rowText(sender, "device_name") : QStringLiteral("Un appareil");
  auto* who = new QLabel(senderName + QStringLiteral(" souhaite vous envoyer :"));
  who->setWordWrap(true);
  // A QLabel detects rich text by default; plain text shows a name containing markup exactly as
  // the other device sent it.
  who->setTextFormat(Qt::PlainText);
  dialog->layout()->addWidget(who);
  auto* reference = new QLabel(QStringLiteral("Mission ") + rowText(summary, "reference"));
  reference->setObjectName("offerReference");
  reference->setTextFormat(Qt::PlainText);
  dialog->layout()->addWidget(reference);
  const QString count = summary.contains("biens_count") ? rowText(summary, "biens_count") : QStringLiteral("0");
  auto* detail = new QLabel(rowText(summary, "client_label") + QStringLiteral(" · ") + count + QStringLiteral(" logement(s)"));
  detail->setObjectName("offerDetail");
  detail->setTextFormat(Qt::PlainText);
  detail->setProperty("textStyle", "bodySmall");
  dialog->layout()->addWidget(detail);
  auto* box = new PairingCodeBox;
  auto* boxCol = new QVBoxLayout(box);
  boxCol->setContentsMargins(16, 14, 16, 14);
  boxCol->setSpacing(6);
  auto* tell = new QLabel(QStringLiteral("Communiquez ce code à l'expéditeur :"));
  tell->setAlignment(Qt::AlignCenter);
  // The code travels by word of mouth: it is shown here on the receiving device, and the sender
  // types it into the dialog of promptPairing().
  auto* code = new QLabel(pairingCode);
  code->setObjectName("offerCode");
  code->setAlignment(Qt::AlignCenter);
  boxCol->addWidget(tell);
  boxCol->addWidget(code);
  dialog->layout()->addWidget(box);
  addDialogButtons(dialog, QStringLiteral("Accepter"), "filled", QStringLiteral("Refuser"));
  // Attached before the dialog opens, so there is no moment when it could close without an answer.
  answerOnce(dialog, std::move(answer));
  // Remembered so that the destructor can refuse an offer still on screen.
  offerDialog_ = dialog;
  dialog->open();
}

// Asks whether the received copy may replace the mission on this device; true means replace. While
// the screen is closing the answer is false, so the local copy is kept without asking.
void LocalSendScreen::onNewerHere(const TransferMergeResult& kept, const QString& senderName,
                                  std::function<void(bool)> answer) {
  if (closing_) return answer(false);
  QDialog* dialog = dialogFrame(this, QStringLiteral("Mission modifiée sur cet appareil"), "newerHereDialog");
  // An empty sender name is replaced by the same general wording as in the offer dialog, so that
  // the question still reads as a sentence.
  auto* question = new QLabel(kept.replaceQuestion(senderName.isEmpty() ? QStringLiteral("Un appareil") : senderName));
  question->setObjectName("newerHereQuestion");
  question->setWordWrap(true);
  question->setTextFormat(Qt::PlainText);
  dialog->layout()->addWidget(question);
  // Keeping is the answer of every way out but the replace button.
  addDialogButtons(dialog, QStringLiteral("Remplacer par la copie reçue"), "danger",
                   QStringLiteral("Garder la copie de cet appareil"));
  answerOnce(dialog, std::move(answer));
  newerDialog_ = dialog;
  dialog->open();
}

// Ties an answer to the life of a dialog: accepting gives true, and every other end, deletion
// included, gives false. A dialog that finishes and is destroyed later raises both signals; the
// first one uses up the callback and the second does nothing.
void LocalSendScreen::answerOnce(QDialog* dialog, std::function<void(bool)> answer) {
  auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
  const auto finish = [once](bool accepted) {
    if (!*once) return;
    auto callback = std::exchange(*once, {});
    callback(accepted);
  };
  connect(dialog, &QDialog::finished, dialog, [finish](int result) { finish(result == QDialog::Accepted); });
  connect(dialog, &QObject::destroyed, [finish] { finish(false); });
}

static const ScreenRegistration localSendRegistration(
    "LocalSendScreen", [](const ScreenContext& c, const RouteArgs&) {
      // The database, folder, identity and options are all handed over here, so the screen looks
      // none of them up itself and can be built with others.
      return new LocalSendScreen(c.scope.read(driftDbProvider), DocumentsPaths::root(), DeviceIdentity::current(),
                                 LocalSendOptions::appDefaults(), c.parent);
    });
