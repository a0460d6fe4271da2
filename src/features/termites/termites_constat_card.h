#pragma once

#include <QFrame>
#include <QVariantMap>

#include <functional>

#include "data/dossier/survey_table.h"
#include "shared/json.h"

class DossierPage;

// One finding: its element, material, result and, for a sign of infestation, the
// termite category, the signs seen and where; a comment and photos. Every edit goes to
// onChange as the columns it changes; typing asks for no refresh of the dossier screens.
class TermitesConstatCard : public QFrame {
  Q_OBJECT
 public:
  TermitesConstatCard(const QVariantMap& constat, DossierPage* page, const Json& categories,
                      std::function<void(const ColumnValues&, bool bump)> onChange, std::function<void()> onDelete,
                      QWidget* parent = nullptr);

 private:
  void addPhoto();

  QVariantMap constat_;
  DossierPage* page_;
  std::function<void(const ColumnValues&, bool bump)> onChange_;
};
