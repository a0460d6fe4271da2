#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "features/amiante/amiante_page.h"
#include "features/shared/dossier_rooms.h"
#include "shared/keyed_widgets.h"

class ChoiceChips;
class MicTextField;
class QVBoxLayout;
namespace survey_widgets {
class PhotoStripSlot;
}

// The form of one sample: the room, the component and material, its list, the
// laboratory result, its state and accessibility, and its photos. It follows the sample
// in place: its widgets are made once (again when the theme changes) and set to the
// stored values at each write, the field being typed in keeping its text.
class AmiantePrelevementScreen : public AmiantePage {
  Q_OBJECT
 public:
  AmiantePrelevementScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                           const QString& prelevementId, QWidget* parent = nullptr);

 private:
  void build() override;
  // A write of its row alone is shown in the form, the building tree not read again.
  bool patch(const TableChanges& changes) override;
  bool concerns(const TableChanges& changes) const override;
  void showStored() override;
  void makeContent(QVBoxLayout* col);
  // Sets the widgets to the sample; the rooms offered change only when given.
  void showPrelevement(const QVariantMap& read, const QList<DossierRoom>* rooms);
  void writePrelevement(const ColumnValues& values);
  void writePhotos(const QString& key, std::function<QStringList(QStringList)> edit);

  const QString prelevementId_;
  InPlaceContent content_;
  // The widgets that show values; all die with the content.
  QHash<QString, QPointer<MicTextField>> fields_;
  QWidget* noRooms_ = nullptr;
  ChoiceChips* rooms_ = nullptr;
  QList<std::pair<QString, QString>> roomsShown_;
  ChoiceChips* listes_ = nullptr;
  ChoiceChips* resultats_ = nullptr;
  survey_widgets::PhotoStripSlot* photos_ = nullptr;
};
