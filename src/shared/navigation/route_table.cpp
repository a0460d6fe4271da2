/*
 * Declares the application's routes and turns location strings into matches. match() cuts off the
 * query, splits the path into segments, tries every pattern through fit() and keeps the one with
 * the lowest rank; argsFor() then reads the screen's arguments from the decoded parameters, the
 * query and the navigation's extra. chain() starts from such a match and rebuilds the routes above
 * it, which Router::go() stacks as pages. A RouteMatch points into the table's own list, so the
 * table has to outlive its matches. location() goes the other way and writes an encoded string
 * that match() can read back.
 */
#include "shared/navigation/route_table.h"

#include <QUrl>

namespace {

using S = RouteArgDef::Source;
using N = RouteNavigator;

RouteArgDef path(const QString& name, const QString& key) { return {name, S::Path, key, {}}; }
// Without a fallback the QVariant is invalid, and argsFor() then leaves the argument out when the
// key is missing, so has() is false for the screen.
RouteArgDef query(const QString& name, const QString& key, const QVariant& fallback = {}) {
  return {name, S::Query, key, fallback};
}

const RouteArgDef kMission = path("missionId", "id");

// The order of the entries decides only between patterns of equal rank, so a literal route may
// stand after a parameter one. What must agree is the branch number, an index into branchRoots(),
// and the parameter names of a route and its parents, which chain() compares as text.
QList<RouteDef> appRoutes() {
  // Every mission page below the mission detail opens above the shell, except
  // the mission form and the property selector.
  auto mission = [](const QString& sub, const QString& screen, QList<RouteArgDef> more = {}) {
    // kMission comes first and the route's own arguments after it: "mesurage/simple" becomes
    // "/missions/:id/mesurage/simple" with missionId and pieceId.
    QList<RouteArgDef> args{kMission};
    args += more;
    return RouteDef{"/missions/:id/" + sub, screen, 2, N::Root, args};
  };
  // As a fallback this makes the argument present even when the query lacks its key, because a
  // QVariant holding a string is valid whatever the text.
  const QString empty = QStringLiteral("");
  return {
      {"/dashboard", "DashboardScreen", 0, N::Branch, {}},

      {"/clients", "ClientsScreen", 1, N::Branch, {}},
      {"/clients/nouveau", "ClientEditScreen", 1, N::Branch, {}},
      {"/clients/:id", "ClientDetailScreen", 1, N::Branch, {path("clientId", "id")}},
      {"/clients/:id/modifier", "ClientEditScreen", 1, N::Branch, {path("clientId", "id")}},
      {"/clients/:id/batiments", "ClientBatimentsScreen", 1, N::Branch, {path("clientId", "id")}},

      {"/missions", "MissionsScreen", 2, N::Branch, {}},
      {"/missions/nouvelle", "MissionFormScreen", 2, N::Branch,
       {query("clientId", "client"), query("bienId", "bien")}},
      {"/missions/corbeille", "CorbeilleScreen", 2, N::Branch, {}},
      {"/missions/:id", "MissionDetailScreen", 2, N::Branch, {kMission}},
      {"/missions/:id/modifier", "MissionFormScreen", 2, N::Branch, {kMission}},
      {"/missions/:id/biens", "BienSelectorScreen", 2, N::Branch,
       {kMission, query("clientId", "client", empty)}},
      mission("dpe", "DpeDashboardScreen"),
      mission("dpe/generalites", "DpeGeneralitesScreen"),
      mission("dpe/resultats", "DpeResultatsScreen"),
      mission("dpe/saisie-rapide", "DpeQuickScreen"),
      mission("dpe/audit", "AuditScreen"),
      mission("dpe/:section", "DpeSectionScreen", {path("section", "section")}),
      mission("dpeic", "DpeicCreationScreen"),
      mission("dpeic/inventaire", "DpeicInventaireScreen"),
      mission("dpeic/validation", "DpeicValidationScreen"),
      mission("dpeic/visites", "DpeicVisitesScreen"),
      mission("dpeic/visites/:logementId", "DpeicVisiteDetailScreen", {path("logementId", "logementId")}),
      mission("mesurage", "MesurageDashboardScreen"),
      mission("mesurage/simple", "MesurageSimpleScreen", {query("pieceId", "piece")}),
      mission("mesurage/triangulation", "MesurageTriangulationScreen", {query("pieceId", "piece")}),
      mission("mesurage/lidar-resultat/:pieceId", "LidarResultScreen",
              {path("pieceId", "pieceId"), {"scanData", S::ExtraMap, {}, QVariantMap{}}}),
      mission("mesurage/dictee", "VoiceInputScreen"),
      mission("mesurage/dictee/apercu", "VoiceResultPreviewScreen",
              {{"pieces", S::ExtraList, {}, QVariantList{}}}),
      mission("mesurage/piece/:pieceId", "MesuragePieceDetailScreen", {path("pieceId", "pieceId")}),
      mission("mesurage/piece/:pieceId/descriptif", "PieceDescriptifScreen", {path("pieceId", "pieceId")}),
      mission("croquis", "CroquisListScreen", {query("diag", "diag", "BASE")}),
      // The sketch editor takes the sketch and its layer only.
      {"/missions/:id/croquis/:croquisId", "CroquisEditorScreen", 2, N::Root,
       {path("croquisId", "croquisId"), query("diag", "diag", "BASE")}},
      mission("metre-laser", "MetreLaserPlanScreen"),
      mission("metre-laser/tap", "MetreLaserTapScreen",
              {query("niveauId", "niveauId", empty), {"count", S::QueryInt, "count", 0}}),
      mission("metre-laser/archi", "MetreLaserArchiScreen",
              {query("niveauId", "niveauId", empty), query("bienId", "bienId", empty)}),
      mission("metre-laser/assembly", "MetreLaserAssemblyScreen",
              {query("bienId", "bienId", empty), query("niveauId", "niveauId", empty)}),
      mission("erp", "ErpScreen"),
      mission("hap", "HapDashboardScreen"),
      mission("hap/carte", "HapMapScreen"),
      mission("amiante/:typeMission", "AmianteDashboardScreen", {path("typeMission", "typeMission")}),
      mission("amiante/:typeMission/zpso/:zpsoId", "AmianteZpsoScreen",
              {path("typeMission", "typeMission"), path("zpsoId", "zpsoId")}),
      mission("amiante/:typeMission/prelevement/:prelevementId", "AmiantePrelevementScreen",
              {path("typeMission", "typeMission"), path("prelevementId", "prelevementId")}),
      mission("amiante/:typeMission/conclusion", "AmianteConclusionScreen", {path("typeMission", "typeMission")}),
      mission("plomb/:typeMission", "CrepDashboardScreen", {path("typeMission", "typeMission")}),
      mission("plomb/:typeMission/piece/:pieceNom", "CrepPieceScreen",
              {path("typeMission", "typeMission"), path("pieceNom", "pieceNom")}),
      mission("gaz", "GazDashboardScreen"),
      mission("gaz/scope/:scope", "GazSectionScreen", {path("scope", "scope")}),
      mission("gaz/appareil/nouveau", "GazAppareilScreen"),
      mission("gaz/appareil/:appareilId", "GazAppareilScreen", {path("appareilId", "appareilId")}),
      mission("gaz/appareil/:appareilId/controle", "GazAppareilControleScreen", {path("appareilId", "appareilId")}),
      mission("electricite", "ElecDashboardScreen"),
      mission("electricite/domaine/:domaineId", "ElecSectionScreen", {path("domaineId", "domaineId")}),
      mission("termites", "TermitesHomeScreen"),
      mission("termites/descriptif", "DescriptifBienScreen"),
      mission("termites/piece/:pieceId", "TermitesConstatsScreen",
              {path("pieceId", "pieceId"), {"zone", S::Constant, {}, "batiment"}}),
      mission("termites/zone/:zone", "TermitesConstatsScreen", {path("zone", "zone")}),

      {"/biens", "BiensScreen", 3, N::Branch, {}},
      {"/biens/nouveau", "BienEditScreen", 3, N::Branch, {query("clientId", "client"), query("pick", "choix")}},
      {"/biens/:id", "BienDetailScreen", 3, N::Branch, {path("bienId", "id")}},
      {"/biens/:id/modifier", "BienEditScreen", 3, N::Branch, {path("bienId", "id")}},

      {"/ca", "RevenueScreen", 4, N::Branch, {}},

      {"/reglages", "ReglagesScreen", 5, N::Branch, {}},
      {"/reglages/ia", "IaSettingsScreen", 5, N::Branch, {}},
      {"/reglages/smtp", "SmtpSettingsScreen", 5, N::Branch, {}},
      {"/reglages/leica", "LeicaSettingsScreen", 5, N::Branch, {}},
      {"/reglages/diagnostiqueurs", "DiagnostiqueursListScreen", 5, N::Branch, {}},
      {"/reglages/diagnostiqueurs/nouveau", "DiagnostiqueurFormScreen", 5, N::Branch, {}},
      {"/reglages/diagnostiqueurs/:id", "DiagnostiqueurFormScreen", 5, N::Branch,
       {path("diagnostiqueurId", "id")}},
      {"/reglages/sauvegarde", "BackupScreen", 5, N::Branch, {}},
      {"/reglages/tarifs", "TarifsScreen", 5, N::Branch, {}},
      {"/reglages/nommage", "NamingMaskScreen", 5, N::Branch, {}},
      {"/reglages/audit", "AuditLogScreen", 5, N::Branch, {}},
      {"/reglages/templates-email", "EmailTemplatesScreen", 5, N::Branch, {}},
      {"/reglages/patrimoine", "PatrimoineSyncScreen", 5, N::Branch, {}},
      {"/reglages/localsend", "LocalSendScreen", 5, N::Branch, {}},
  };
}

// Drops at most one empty part at each end, so "/clients/" and "/clients" give the same single
// segment and "/" gives none. An empty part inside stays: "/missions//gaz" has three segments, and
// fit() refuses the empty one for a parameter.
QStringList segmentsOf(const QString& path) {
  QStringList parts = path.split('/');
  if (!parts.isEmpty() && parts.first().isEmpty()) parts.removeFirst();
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  return parts;
}

// Works on the UTF-8 bytes and leaves "+" alone; parseQuery() turns that into a space itself, as
// it means one only in a query.
QString decode(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

QList<QPair<QString, QString>> parseQuery(const QString& text) {
  QList<QPair<QString, QString>> items;
  for (const QString& part : text.split('&', Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf('=');
    QString key = eq < 0 ? part : part.left(eq);
    QString value = eq < 0 ? QString() : part.mid(eq + 1);
    // Before decoding, or an encoded plus would be lost too: "a+b%2Bc" has to give "a b+c", not "a
    // b c".
    key.replace('+', ' ');
    value.replace('+', ' ');
    items.append({decode(key), decode(value)});
  }
  return items;
}

std::optional<QString> queryValue(const QList<QPair<QString, QString>>& query, const QString& key) {
  std::optional<QString> found;
  for (const auto& [k, v] : query)
    if (k == key) found = v;  // the last one wins
  return found;
}

// The route's parameters when its pattern fits the segments; a literal-first
// rank for choosing between several fitting patterns.
std::optional<QVariantMap> fit(const QStringList& pattern, const QStringList& segments, QString* rank) {
  // Patterns match whole paths, never a prefix. This also lets the loop index both lists with one
  // counter, and chain() relies on it.
  if (pattern.size() != segments.size()) return std::nullopt;
  QVariantMap params;
  rank->clear();
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i].startsWith(':')) {
      if (segments[i].isEmpty()) return std::nullopt;
      // Decoded after the path was split, so an encoded slash stays inside its segment: "a%2Fb" is
      // one parameter with the value "a/b".
      params.insert(pattern[i].mid(1), decode(segments[i]));
      // One digit per segment, 0 for a literal and 1 for a parameter, makes plain string
      // comparison favour the leftmost literal. For "/missions/nouvelle", the pattern of the same
      // text ranks "00" and "/missions/:id" ranks "01", so the first wins.
      rank->append('1');
    } else {
      if (pattern[i] != segments[i]) return std::nullopt;
      rank->append('0');
    }
  }
  return params;
}

RouteArgs argsFor(const RouteDef& route, const QVariantMap& params,
                  const QList<QPair<QString, QString>>& query, const QVariant& extra) {
  QVariantMap args;
  for (const RouteArgDef& a : route.args) {
    switch (a.source) {
      case S::Path:
        args.insert(a.name, params.value(a.key));
        break;
      case S::Query: {
        const auto v = queryValue(query, a.key);
        if (v)
          args.insert(a.name, *v);
        else if (a.fallback.isValid())
          args.insert(a.name, a.fallback);
        break;
      }
      case S::QueryInt: {
        const auto v = queryValue(query, a.key);
        bool ok = false;
        const int n = v ? v->toInt(&ok) : a.fallback.toInt();
        // The argument is set in every case: a missing key gives the fallback, "count=12" gives
        // 12, and text that is no integer or overflows int gives 0 and not the fallback.
        args.insert(a.name, ok || !v ? n : 0);
        break;
      }
      case S::ExtraMap:
        // An extra that cannot become a map is treated like a missing one, and the route's
        // fallback is handed over instead.
        args.insert(a.name, extra.canConvert<QVariantMap>() && extra.isValid() ? extra.toMap() : a.fallback);
        break;
      case S::ExtraList:
        args.insert(a.name, extra.canConvert<QVariantList>() && extra.isValid() ? extra.toList() : a.fallback);
        break;
      case S::Constant:
        // Lets two routes share a screen: under "termites/piece/" the zone is fixed, under
        // "termites/zone/" it comes from the path.
        args.insert(a.name, a.fallback);
        break;
    }
  }
  return RouteArgs(args);
}

}  // namespace

// The position in this list is the branch number used by RouteDef::branch and by Router, so the
// order cannot change on its own.
const QStringList& RouteTable::branchRoots() {
  static const QStringList roots{"/dashboard", "/clients", "/missions", "/biens", "/ca", "/reglages"};
  return roots;
}

const RouteTable& RouteTable::app() {
  static const RouteTable table(appRoutes());
  return table;
}

RouteTable::RouteTable(QList<RouteDef> routes) : routes_(std::move(routes)) {}

const RouteDef* RouteTable::find(const QString& pattern) const {
  for (const RouteDef& r : routes_)
    if (r.pattern == pattern) return &r;
  return nullptr;
}

std::optional<RouteMatch> RouteTable::match(const QString& location, const QVariant& extra) const {
  const qsizetype q = location.indexOf('?');
  const QString path = q < 0 ? location : location.left(q);
  const QString queryText = q < 0 ? QString() : location.mid(q + 1);
  const QStringList segments = segmentsOf(path);

  const RouteDef* best = nullptr;
  QVariantMap bestParams;
  QString bestRank;
  for (const RouteDef& r : routes_) {
    QString rank;
    auto params = fit(segmentsOf(r.pattern), segments, &rank);
    // Strictly smaller, so of two patterns with the same rank the earlier in the table stays.
    if (params && (!best || rank < bestRank)) {
      best = &r;
      bestParams = *params;
      bestRank = rank;
    }
  }
  if (!best) return std::nullopt;
  RouteMatch m;
  m.route = best;
  m.location = location;
  m.path = path;
  m.pathParams = bestParams;
  m.query = parseQuery(queryText);
  m.args = argsFor(*best, bestParams, m.query, extra);
  return m;
}

// Tries each shorter prefix of the pattern as a route of its own and skips those that are not. For
// "/missions/x/gaz/scope/y" it finds "/missions", "/missions/:id" and "/missions/:id/gaz", finds
// nothing for "/missions/:id/gaz/scope", and ends with the match.
QList<RouteMatch> RouteTable::chain(const RouteMatch& match) const {
  QList<RouteMatch> out;
  if (!match.route) return out;
  const QStringList pattern = segmentsOf(match.route->pattern);
  const QStringList segments = segmentsOf(match.path);
  for (qsizetype n = 1; n < pattern.size(); ++n) {
    const RouteDef* parent = find("/" + pattern.mid(0, n).join('/'));
    if (!parent) continue;
    RouteMatch m;
    m.route = parent;
    // Built from the segments still encoded and without the query, so a parent has the same
    // location whatever the query was, and Router::go() can recognise its page as already open.
    m.path = "/" + segments.mid(0, n).join('/');
    m.location = m.path;
    for (qsizetype i = 0; i < n; ++i)
      if (pattern[i].startsWith(':')) m.pathParams.insert(pattern[i].mid(1), decode(segments[i]));
    m.query = match.query;
    // Parents get no extra; an argument read from it takes its fallback here.
    m.args = argsFor(*parent, m.pathParams, m.query, {});
    out.append(m);
  }
  out.append(match);
  return out;
}

// Encoding covers "/", "?", "&" and "+" as well, so any of them in a raw value comes back from
// match() as part of that value. With no segments the path is "/".
QString RouteTable::location(const QStringList& segments, const QList<QPair<QString, QString>>& query) {
  QString out;
  for (const QString& s : segments) out += '/' + QString::fromUtf8(QUrl::toPercentEncoding(s));
  if (out.isEmpty()) out = "/";
  QStringList items;
  for (const auto& [k, v] : query)
    items << QString::fromUtf8(QUrl::toPercentEncoding(k)) + '=' + QString::fromUtf8(QUrl::toPercentEncoding(v));
  if (!items.isEmpty()) out += '?' + items.join('&');
  return out;
}
