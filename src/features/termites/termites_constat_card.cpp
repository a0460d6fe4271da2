#include "features/termites/termites_constat_card.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_page.h"
#include "features/shared/survey_widgets.h"
#include "features/shared/survey_conclusion.h"
#include "features/termites/termites_repository.h"
#include "shared/chips.h"
#include "shared/form_fields.h"
#include "shared/mic_text_field.h"
#include "shared/segmented_selector.h"
#include "shared/theme.h"

namespace {

// A text column of the finding, absent or null counting as fallback.
QString textOf(const QVariantMap& row, const char* column, const QString& fallback = {}) {
  const QVariant v = row.value(column);
  return v.isNull() ? fallback : v.toString();
}

}  // namespace

TermitesConstatCard::TermitesConstatCard(const QVariantMap& constat, DossierPage* page, const Json& categories,
                                         std::function<void(const ColumnValues&, bool)> onChange,
                                         std::function<void()> onDelete, QWidget* parent)
    : QFrame(parent), constat_(constat), page_(page), onChange_(std::move(onChange)) {
  const AppTheme& theme = appTheme();
  QVBoxLayout* col = nullptr;
  QFrame* frame = survey_widgets::card("constatFrame", &col);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  setObjectName("constatCard");
  setProperty("constatId", constat.value("id"));
  col->setSpacing(10);

  auto* head = new QHBoxLayout;
  auto* element = new QLabel(textOf(constat, "element"));
  element->setObjectName("constatElement");
  element->setWordWrap(true);
  element->setStyleSheet("font-weight: 700;");
  head->addWidget(element, 1);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerConstat");
  connect(del, &QToolButton::clicked, this, [onDelete] { onDelete(); });
  head->addWidget(del);
  col->addLayout(head);

  auto text = [&](const QString& label, const char* column, QVBoxLayout* into) {
    auto* field = new MicTextField(label, {}, 1, textOf(constat, column),
                                   [this, column = QString(column)](const QString& t) { onChange_({{column, t}}, false); });
    field->lineEdit()->setObjectName(QString(column) + "_" + constat_.value("id").toString());
    into->addWidget(field);
  };
  text("Matériau (ex : bois, PVC, pierre…)", "materiau", col);

  const QString resultat = textOf(constat, "resultat");
  using survey_conclusion::ResultatTermite;
  const ResultatTermite lu =
      survey_conclusion::resultatTermite(resultat, constat.value("resultat_saisi").toInt() == 1);
  auto* selector = new SegmentedSelector({{survey_conclusion::kTermiteAExaminer, "À examiner"},
                                          {"absence", "Absence d'indice"},
                                          {"indice", "Indice d'infestation"}});
  selector->setObjectName("resultat");
  selector->setValue(lu == ResultatTermite::indice    ? QStringLiteral("indice")
                     : lu == ResultatTermite::absence ? QStringLiteral("absence")
                                                      : QString::fromLatin1(survey_conclusion::kTermiteAExaminer));
  connect(selector, &SegmentedSelector::chosen, this, [this](const QString& v) { onChange_({{"resultat", v}}, true); });
  col->addWidget(selector);

  // Below the selector, a place as tall as the block an infestation opens with its
  // longest list of signs: the block or a note comes and goes in it, and the comment
  // and the next findings stay under the pointer.
  auto* below = new QStackedWidget;
  below->setObjectName("apresResultat");
  auto* note = new QWidget;
  auto* noteCol = form_fields::column(note, 0);
  if (lu == ResultatTermite::aExaminer && resultat == QLatin1String("absence")) {
    // Stored before "À examiner" existed, this absence may be the old default.
    QLabel* hint = form_fields::text("« Absence d'indice » enregistrée par défaut avant vérification : à confirmer.",
                                     "bodySmall");
    hint->setObjectName("resultatAConfirmer");
    hint->setWordWrap(true);
    noteCol->addWidget(hint);
  }
  noteCol->addStretch(1);
  below->addWidget(note);

  auto* block = new QWidget;
  block->setObjectName("blocIndice");
  QVBoxLayout* blockCol = form_fields::column(block, 10);
  const QString categorie = textOf(constat, "categorie_termite");
  auto* combo = new QComboBox;
  combo->setObjectName("categorie_termite");
  // The signs of the chosen category; those of the others only give the place its height.
  auto* signs = new QStackedWidget;
  signs->addWidget(new QWidget);
  for (const Json& c : categories) {
    const QString id = json::getString(c, "id");
    combo->addItem(json::getString(c, "label"), id);
    QStringList names;
    if (auto it = c.find("indices"); it != c.end() && it->is_array())
      for (const Json& n : *it) names << json::textForm(n);
    auto* chips = new FilterChips(names);
    signs->addWidget(chips);
    if (id != categorie || categorie.isEmpty()) {
      chips->setObjectName("indicesAutreCategorie");
      continue;
    }
    chips->setObjectName("indices");
    const QStringList current = TermitesRepository::parseIndices(textOf(constat, "indices_json", "[]"));
    chips->setSelected(current);
    connect(chips, &FilterChips::toggled, this, [this, current](const QString& name, bool) {
      QStringList next = current;
      if (!next.removeAll(QString(name).remove('"'))) next << name;
      onChange_({{"indices_json", TermitesRepository::encodeIndices(next)}}, true);
    });
    signs->setCurrentWidget(chips);
  }
  combo->setCurrentIndex(combo->findData(categorie));
  connect(combo, &QComboBox::activated, this, [this, combo](int index) {
    // Signs belong to a category: a new one starts without any.
    onChange_({{"categorie_termite", combo->itemData(index).toString()}, {"indices_json", "[]"}}, true);
  });
  blockCol->addWidget(form_fields::labelled("Catégorie de termites en cause", combo));
  blockCol->addWidget(signs);
  text("Localisation (ex : partie centrale, côté nord)", "localisation", blockCol);
  below->addWidget(block);
  // A page not shown still counts in the height of its stack.
  for (QStackedWidget* stack : {below, signs})
    for (int i = 0; i < stack->count(); ++i) form_fields::keepSpaceWhenHidden(stack->widget(i));
  below->setCurrentWidget(resultat == QLatin1String("indice") ? block : note);
  col->addWidget(below);
  text("Commentaire", "commentaire", col);

  const QStringList photos = TermitesRepository::parseIndices(textOf(constat, "photos", "[]"));
  auto* photosRow = new QHBoxLayout;
  auto* photosLabel = new QLabel(QString("Photos (%1)").arg(photos.size()));
  photosLabel->setObjectName("photosLabel");
  photosRow->addWidget(photosLabel, 1);
  QToolButton* add = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary, 20);
  add->setObjectName("ajouterPhoto");
  connect(add, &QToolButton::clicked, this, &TermitesConstatCard::addPhoto);
  photosRow->addWidget(add);
  col->addLayout(photosRow);
  if (QWidget* strip = survey_widgets::photoStrip(photos, [this, photos](const QString& path) {
        QStringList next = photos;
        next.removeAll(path);
        onChange_({{"photos", TermitesRepository::encodePhotos(next)}}, true);
      }))
    col->addWidget(strip);
}

void TermitesConstatCard::addPhoto() {
  const QStringList photos = TermitesRepository::parseIndices(textOf(constat_, "photos", "[]"));
  auto onChange = onChange_;
  pickDossierPhoto(page_, "termites", [photos, onChange](const QString& path) {
    onChange({{"photos", TermitesRepository::encodePhotos(QStringList(photos) << path)}}, true);
  });
}
