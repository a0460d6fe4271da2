#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "features/amiante/amiante_page.h"
#include "features/shared/dossier_rooms.h"
#include "shared/keyed_widgets.h"

struct OuvrageNorme;
class FilterChips;
class ChoiceChips;
class InfoBanner;
class MicTextField;
class QComboBox;
class QVBoxLayout;
namespace survey_widgets {
class PhotoStripSlot;
}

// The form of one zone of similar works: what it is (from table A.1 or a saved
// material), where, its conservation status, rooms, photos, and the basis of the
// decision on asbestos. It follows the zone in place: its widgets are made once (again
// when the theme changes) and set to the stored values at each write, the field being
// typed in keeping its text.
class AmianteZpsoScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmianteZpsoScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                    const QString& zpsoId, QWidget* parent = nullptr);

  // The guidance of the works item picked last; shown on site, never stored.
  const std::optional<QString>& aide() const { return aide_; }

 private:
  void build() override;
  // A write of its row alone is shown in the form, the building tree not read again.
  bool patch(const TableChanges& changes) override;
  bool concerns(const TableChanges& changes) const override;
  void showStored() override;
  void makeContent(QVBoxLayout* col);
  // Sets the widgets to the zone; the rooms offered change only when given.
  void showZpso(const QVariantMap& read, const QList<DossierRoom>* rooms);
  void writeText(const QString& column, const QString& text);
  void writeZpso(const ColumnValues& values);
  // A room of "Locaux Associés" ticked or not, stored through the page's edits.
  void setRoom(const QString& room, bool on);
  static constexpr const char* kRooms = "pieces_concernees";
  void writeList(const QString& column, const QString& key, std::function<QStringList(QStringList)> edit);
  void normeSelector();
  void presetSelector();
  void pickNorme(const OuvrageNorme& item);

  const QString zpsoId_;
  std::optional<QString> aide_;
  InPlaceContent content_;
  // The widgets that show values; all die with the content.
  QHash<QString, QPointer<MicTextField>> fields_;
  QPointer<QWidget> aideHolder_;
  InfoBanner* aideBanner_ = nullptr;
  QComboBox* conservation_ = nullptr;
  QWidget* noRooms_ = nullptr;
  FilterChips* rooms_ = nullptr;
  QList<std::pair<QString, QString>> roomsShown_;
  survey_widgets::PhotoStripSlot* photos_ = nullptr;
  QWidget* jugement_ = nullptr;
  ChoiceChips* decisions_ = nullptr;
};
