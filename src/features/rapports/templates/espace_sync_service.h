#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "features/rapports/templates/template_type.h"

class HttpClient;
class TemplateStorage;

// How long each request to the template space may take.
struct EspaceLimits {
  int loginMs = 20000;
  int registerMs = 25000;
  int listMs = 20000;
  int downloadMs = 40000;
  int uploadMs = 60000;
};

// The template space: an account on the vendor's web service that keeps the
// user's Word templates, shares them between devices and edits them online.
// The account (token and e-mail) lives in the secure store; every call reads it.
//
// Failures reach the callbacks as a French message; screens show it in its text
// form (errorText). Nothing is retried.
class EspaceSyncService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kTokenKey = "espace_sync_token";
  static constexpr const char* kEmailKey = "espace_sync_email";

  using Limits = EspaceLimits;

  using ValueDone = std::function<void(std::optional<QString> value)>;
  // An empty error on success.
  using Done = std::function<void(QString error)>;
  using ListDone = std::function<void(QMap<QString, QDateTime> list, QString error)>;
  using SyncDone = std::function<void(QString summary, QString error)>;

  explicit EspaceSyncService(QObject* parent = nullptr, Limits limits = {}, HttpClient* http = nullptr);

  // The vendor's service address + "/espace".
  static QUrl baseUrl();
  static QUrl editorUrl(TemplateType type);
  // https, or http on this machine only.
  static bool baseAcceptable();
  // Names the platform the application runs on ("linux Tarvelinko").
  static QString deviceName();
  // How a failure reads in the screen's messages.
  static QString errorText(const QString& message) { return "Exception: " + message; }
  // Dates of the space's list: ISO 8601, local time without a zone.
  static std::optional<QDateTime> parseRemoteDate(const QString& text);
  // The local date of a type without a file, and of an unreadable remote date.
  static QDateTime epoch();

  void token(ValueDone done);
  void email(ValueDone done);
  void login(const QString& email, const QString& password, Done done);
  void registerAccount(const QString& nom, const QString& prenom, const QString& email, const QString& mobile,
                       const QString& password, Done done);
  void logout(Done done);
  // Space code -> last change of each stored template.
  void remoteList(ListDone done);
  // The stored copy replaces the local file only when it is a readable Word file.
  void download(const TemplateStorage& store, TemplateType type, Done done);
  // Nothing is sent when the type has no file.
  void upload(const TemplateStorage& store, TemplateType type, Done done);
  // Brings both sides to the newer copy of each template; the summary counts
  // what was sent and received. Stops at the first failure.
  void syncAll(const TemplateStorage& store, SyncDone done);

 private:
  void authenticate(const QString& path, const QByteArray& body, int timeoutMs, const QString& email,
                    const QString& refusal, Done done);
  void withToken(std::function<void(QString token)> next, std::function<void(QString error)> fail);

  Limits limits_;
  HttpClient* http_;
};

// Opens the online editor of the type in the browser; false when nothing opens it.
bool openOnlineEditor(TemplateType type);
