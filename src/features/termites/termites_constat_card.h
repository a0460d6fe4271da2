#pragma once

#include <QFrame>
#include <QVariantMap>

#include <functional>

#include "data/dossier/survey_table.h"
#include "shared/json.h"

class Chip;
class DossierPage;
class FilterChips;
class MicTextField;
class QComboBox;
class QLabel;
class QStackedWidget;
class SegmentedSelector;
namespace survey_widgets {
class PhotoStripSlot;
}

// One finding: its element, material, result and, for a sign of infestation, the
// termite category, the signs seen and where; a comment and photos. Every edit goes to
// onChange as the columns it changes; typing asks for no refresh of the dossier screens.
// It shows a stored change in place (showConstat): the block of an infestation comes or
// goes below the result, the field being typed in is left as it is.
class TermitesConstatCard : public QFrame {
  Q_OBJECT
 public:
  TermitesConstatCard(const QVariantMap& constat, DossierPage* page, const Json& categories,
                      std::function<void(const ColumnValues&, bool bump)> onChange, std::function<void()> onDelete,
                      QWidget* parent = nullptr);

  // Shows the finding as stored now.
  void showConstat(const QVariantMap& constat);

  // The signs of a category, one chip each: made when the finding is first of that
  // category (the others only keep their place's height, without chips).
  struct Category {
    QString id;
    QStringList signs;
  };

 private:
  void addPhoto();
  FilterChips* signsOf(const QString& categorie);

  QVariantMap constat_;
  DossierPage* page_;
  std::function<void(const ColumnValues&, bool bump)> onChange_;
  QLabel* element_;
  MicTextField* materiau_;
  SegmentedSelector* selector_;
  // Under the result: the note on an old default absence, or the block of an infestation.
  QStackedWidget* below_;
  QWidget* note_;
  QLabel* hint_;
  QWidget* block_;
  QComboBox* categorie_;
  QList<Category> categories_;
  QStackedWidget* signs_;  // the place of the tallest category, then the signs of those made
  MicTextField* localisation_;
  MicTextField* commentaire_;
  QLabel* photosLabel_;
  survey_widgets::PhotoStripSlot* photos_;
};
