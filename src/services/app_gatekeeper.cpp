/*
 * Fetches a JSON status document and turns it into a verdict: the application may run, may run
 * with a notice, or is refused with a text to show. checkAppGate sends the request with the values
 * held in AppGateOptions and passes a 200 answer to interpretAppStatus, which needs no network.
 * The small readers below throw Unreadable on a member of the wrong type, and interpretAppStatus
 * catches it. Every failure path ends in the allowed result, so an outage does not lock users out.
 */
#include "services/app_gatekeeper.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include "platform/package_info.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"
#include "shared/json.h"

namespace {

const char* kMarkerKey = "app_gate_marker";
const char* kDefaultMarker = "tvk-gate-7Q2m9XcR4pLz";
const char* kStatusPath = "/application/app-status.json";

// Thrown across the readers so that one member of the wrong type discards the whole document, not
// just that member.
struct Unreadable {};

// A text member, absent when missing or null; any other type makes the document unreadable.
std::optional<QString> text(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Unreadable{};
  return json::qstr(it->get<std::string>());
}

// A missing or null member gives a null Json, which both readers accept. Without "platforms", the
// platform lookups in interpretAppStatus therefore come back absent and the general members are
// used.
Json object(const Json& obj, const char* key) {
  if (!obj.is_object()) return Json();
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Json();
  if (!it->is_object()) throw Unreadable{};
  return *it;
}

// An empty string counts as present and hides later values. The arguments are all evaluated first,
// so a badly typed fallback throws even when an earlier value exists.
template <class T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> values) {
  for (const auto& v : values)
    if (v) return v;
  return std::nullopt;
}

// Matching is exact and case-sensitive: a missing or unknown name, or "Blocked" with a capital,
// gives Ok.
AppStatus statusNamed(const std::optional<QString>& name) {
  if (name == QStringLiteral("update")) return AppStatus::Update;
  if (name == QStringLiteral("blocked")) return AppStatus::Blocked;
  if (name == QStringLiteral("message")) return AppStatus::Message;
  return AppStatus::Ok;
}

// A suffix spoils its whole part: in "2.5-beta" the second part reads 0, so that version ranks
// below "2.1".
qint64 versionPart(const QStringList& parts, int i) {
  if (i >= parts.size()) return 0;
  bool ok = false;
  const qint64 n = parts[i].trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

}  // namespace

AppGateConfig AppGateConfig::copyWith(std::optional<QString> newMessage, std::optional<QString> newTitle,
                                      std::optional<QString> newActionLabel,
                                      std::optional<AppStatus> newStatus) const {
  AppGateConfig c = *this;
  // An absent argument erases the text here, so callers that want to keep the current one pass it
  // back through value_or.
  c.message = std::move(newMessage);
  c.title = std::move(newTitle);
  if (newActionLabel) c.actionLabel = std::move(newActionLabel);
  if (newStatus) c.status = *newStatus;
  return c;
}

AppGateOptions AppGateOptions::fromSettings() {
  AppGateOptions o;
  o.baseUrl = VendorService::baseUrl();
  o.version = PackageInfo::version();
  o.platform = currentGatePlatform();
  o.marker = Platform::preferences().getString(kMarkerKey).value_or(QString::fromLatin1(kDefaultMarker));
  return o;
}

QString currentGatePlatform() {
#ifdef Q_OS_MACOS
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

bool isVersionBelow(const QString& current, const QString& other) {
  const QStringList a = current.split('.');
  const QStringList b = other.split('.');
  for (int i = 0; i < 3; ++i) {
    const qint64 x = versionPart(a, i);
    const qint64 y = versionPart(b, i);
    // The first differing part decides, as numbers: "1.10.0" is not below "1.9.3", since 10 > 9.
    if (x != y) return x < y;
  }
  return false;
}

GateResult interpretAppStatus(const QByteArray& body, const QString& version, const QString& platform,
                              const QString& marker) {
  const Json doc = json::tryParse(body);
  if (doc.is_discarded() || !doc.is_object()) return GateResult::allowedResult();
  try {
    // A missing token never equals the marker, so such a document stops here before its status is
    // read.
    if (text(doc, "token") != marker) return GateResult::allowedResult();
    const Json platforms = object(doc, "platforms");
    const Json p = object(platforms, platform.toStdString().c_str());

    AppGateConfig c;
    c.status = statusNamed(text(doc, "status"));
    c.minVersion = text(doc, "min_version");
    c.latestVersion = firstOf({text(p, "version"), text(doc, "latest_version")});
    c.url = firstOf({text(p, "url"), text(doc, "download_url"), text(doc, "action_url")});
    c.title = text(doc, "title");
    c.message = firstOf({text(p, "message"), text(doc, "message")});
    c.actionLabel = firstOf({text(p, "action_label"), text(doc, "action_label")});
    c.actionUrl = text(doc, "action_url");

    const bool newer = c.latestVersion && isVersionBelow(version, *c.latestVersion);
    // Checked before the status, so the minimum wins over it: with 1.9.5 installed and a minimum
    // of 2.0.0, even an "ok" document refuses and the status becomes Update.
    if (c.minVersion && isVersionBelow(version, *c.minVersion)) {
      const QString message = QStringLiteral("Une nouvelle version (%1) est disponible. Veuillez mettre à jour "
                                              "l'application pour continuer.")
                                   .arg(*c.minVersion);
      return {false,
              c.copyWith(c.message.value_or(message), c.title.value_or(QStringLiteral("Mise à jour requise")),
                         c.actionLabel.value_or(QStringLiteral("Mettre à jour")), AppStatus::Update),
              false};
    }
    switch (c.status) {
      case AppStatus::Ok:
        // The config is handed over only when there is an update to announce: 1.4.0 against a
        // latest 1.5.0 gives it, 1.5.0 against 1.5.0 does not.
        return {true, newer ? std::optional(c) : std::nullopt, newer};
      case AppStatus::Update:
        return {false,
                c.copyWith(c.message.value_or(QStringLiteral("Une nouvelle version est disponible. Veuillez "
                                                             "mettre à jour.")),
                           c.title.value_or(QStringLiteral("Mise à jour requise")),
                           c.actionLabel.value_or(QStringLiteral("Mettre à jour"))),
                false};
      case AppStatus::Blocked:
        // No default action label here: it stays absent unless the document gives one.
        return {false,
                c.copyWith(c.message.value_or(QStringLiteral("L'application est temporairement indisponible.")),
                           c.title.value_or(QStringLiteral("Application désactivée"))),
                false};
      case AppStatus::Message:
        return {true, c, newer};
    }
  } catch (const Unreadable&) {
  } catch (const std::exception&) {
  }
  return GateResult::allowedResult();
}

void checkAppGate(const AppGateOptions& options, const QObject* context,
                  std::function<void(const GateResult&)> done) {
  // No request goes to a refused base. Without a context the answer is queued on the application
  // object, which must then exist.
  if (!VendorService::isAcceptableBase(options.baseUrl)) {
    // Answer on the next turn, as a fetched answer would.
    QMetaObject::invokeMethod(
        const_cast<QObject*>(context ? context : QCoreApplication::instance()),
        [done] { done(GateResult::allowedResult()); }, Qt::QueuedConnection);
    return;
  }
  const QUrl url = VendorService::resolve(options.baseUrl, QString::fromLatin1(kStatusPath));
  // One client per check, released with its answer even when the caller is gone.
  auto* client = new HttpClient();
  QPointer<const QObject> guard(context);
  // A null guard alone could mean "no context given" or "context destroyed"; only the second drops
  // the answer.
  const bool hasContext = context != nullptr;
  client->get(
      url, options.timeoutMs, nullptr,
      [client, options, done, guard, hasContext](const HttpResponse& r) {
        // Deferred deletion, because the client may still be running the code that called this
        // callback.
        client->deleteLater();
        if (hasContext && !guard) return;
        if (r.status != 200) {
          done(GateResult::allowedResult());
          return;
        }
        done(interpretAppStatus(r.body, options.version, options.platform, options.marker));
      },
      {{"Cache-Control", "no-cache"},
       {"X-App-Version", options.version.toUtf8()},
       {"X-Platform", options.platform.toUtf8()}});
}

bool isOpenableGateUrl(const std::optional<QString>& url) {
  if (!url) return false;
  const QUrl u(*url);
  return u.isValid() && (u.scheme() == "http" || u.scheme() == "https") && !u.host().isEmpty();
}
