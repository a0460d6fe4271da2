#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "shared/json.h"

class SurveyTable;

// One answered control of a survey grid (gas installation, electricity), kept in the
// survey row's JSON list: {"code", "domaine", "statut", "pieces", "photos", "observations"},
// then "grille" and "confirme" only where they say something.
struct PointControle {
  QString code;
  QString domaine;
  std::optional<QString> statut;  // "O", "N", "SO", "NV", or not answered
  QStringList pieces;             // room names
  QStringList photos;             // paths relative to Documents
  QString observations;
  // The list of codes this answer was given under, kept only when the row's "grille"
  // reads its code otherwise (today's answer in a row of the previous list).
  QString grille;
  // The operator gave this answer to this point itself. Kept for the answers earlier
  // bulk answers also gave, where nothing else tells the two apart.
  bool confirme = false;

  Json toJson() const;
  // Missing keys read as their defaults; a value of the wrong kind throws.
  static PointControle fromJson(const Json& j);
  bool operator==(const PointControle&) const = default;
  // The stored list, or nothing when the text does not read as one.
  static std::optional<QList<PointControle>> tryParseList(const QString& text);
  static QString encodeList(const QList<PointControle>& points);
  // The list a survey row's "points_controle" holds; empty when it does not read.
  static QList<PointControle> listOfColumn(const QVariant& stored);
  // Carries the answer of code `ancien` over to `actuel` (appended with that domaine when
  // missing): the given answer, the rooms, photos and observations; the earlier point
  // leaves the list. False when no point has code `ancien`.
  static bool reprendre(QList<PointControle>& points, const QString& ancien, const QString& actuel,
                        const QString& domaine, const std::optional<QString>& statut);
  // An earlier answer under today's control: an anomaly stays an anomaly and an answer
  // without one stays without; "SO" and "NV" as they were.
  static std::optional<QString> statutReporte(const std::optional<QString>& statut, bool anomalie,
                                              const QString& sensAnomalieActuel);
  // The point of that code (whatever its domaine), appended with that domaine when missing.
  static PointControle& pointFor(QList<PointControle>& points, const QString& code, const QString& domaine);
  // Writes the list into the row's "points_controle", keeping unreadable text aside first.
  static std::optional<QString> saveList(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                                         const QList<PointControle>& points);

  // A stored code as read under a list of codes: a code an earlier list meant otherwise
  // is read as today's code of that meaning, or gets kMarqueListePrecedente where today's
  // lists have none. The same signature gives back the stored code of a code as read.
  using CodeLu = QString (*)(const QString& code, const QString& grille);
  // The domaine a point is read with when its code is read as another: a domaine that
  // the stored code begins with ("B7" of "B7.3 e") follows the code as read ("B8").
  static QString domaineLu(const QString& stored, const QString& lu, const QString& domaine);
  static constexpr const char* kMarqueListePrecedente = " (liste précédente)";
  // The finding of a control whose anomaly wording no source gives: said as an anomaly
  // on that control, never as the control's own (positive) title.
  static QString libelleNeutre(const QString& titre);
  // The same for points decoded elsewhere.
  static QList<Json> jsonCodesLus(const QList<Json>& stored, const QString& grille, CodeLu lu);
  // How many times a row's stored list was read (parsed) so far.
  static int storedListsRead();
};

// A survey row's "points_controle" as this program last read or wrote it. The stored
// text is parsed again only when it is not that text (another writer's), and a write
// makes anew only the text of the points that changed: answering one point of a long
// survey costs that point, not the survey.
class StoredPointList {
 public:
  // lu reads a stored code under a list of codes, stocke gives back the stored one.
  StoredPointList(PointControle::CodeLu lu, PointControle::CodeLu stocke);
  ~StoredPointList();
  StoredPointList(const StoredPointList&) = delete;
  StoredPointList& operator=(const StoredPointList&) = delete;

  // The row's list, each code read under its own "grille", else the row's; empty when
  // it does not read.
  QList<PointControle> listOf(const QVariantMap& row);
  // Writes points read by listOf back as stored: a code read otherwise goes back to its
  // stored code, an answer under `grille` to a code the row's list reads otherwise carries `grille`,
  // a point left as read keeps its stored JSON, and the row's "grille" is never changed.
  // Unreadable stored text is kept aside first (its path is returned).
  std::optional<QString> save(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                              const QList<PointControle>& points, const QString& grille);
  // listOf, edited, then written back as save() does.
  std::optional<QString> edit(SurveyTable& table, const QString& dossierDir, const QVariantMap& row,
                              const QString& grille, const std::function<void(QList<PointControle>&)>& edit);

 private:
  struct Held;
  // The row's text parsed, unless it is the one held.
  Held& hold(const QVariantMap& row);
  PointControle::CodeLu lu_;
  PointControle::CodeLu stocke_;
  std::unique_ptr<Held> held_;
};

// Reading helpers shared by the control records.
namespace control_json {
// A text member: absent or null gives fallback; another kind throws.
QString text(const Json& obj, const char* key, const QString& fallback = {});
std::optional<QString> optText(const Json& obj, const char* key);
// Any member as text (12 -> "12"); absent or null gives the empty text.
QString anyText(const Json& obj, const char* key);
// A list member whose elements read as texts (12 -> "12"); absent or null gives the empty list.
QStringList texts(const Json& obj, const char* key);
Json textsToJson(const QStringList& list);
Json optToJson(const std::optional<QString>& value);
}  // namespace control_json

// A stored point's "confirme" (PointControle::confirme); anything but true reads as false.
bool pointConfirme(const Json& point);
