#include "features/termites/termites_constat_card.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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
#include "shared/text_label.h"

namespace {

// As tall and as wide as the chips of the category that needs most would be at a width,
// laid out as a row of chips wraps: the place of the signs is kept for every category
// without making their chips (22 a finding with the standard's three categories).
class SignsPlace : public QWidget {
 public:
  explicit SignsPlace(const QList<TermitesConstatCard::Category>& categories) : categories_(categories) {}

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    int tallest = 0;
    for (const QList<Measured>& chips : chipSizes()) tallest = std::max(tallest, rowsHeight(chips, width));
    return tallest;
  }
  QSize sizeHint() const override {
    QSize widest;
    for (const QList<Measured>& chips : chipSizes())
      for (const Measured& chip : chips) widest = widest.expandedTo(chip.size);
    return widest;
  }
  // A chip longer than the row wraps its label, down to its widest word.
  QSize minimumSizeHint() const override {
    QSize narrowest;
    for (const QList<Measured>& chips : chipSizes())
      for (const Measured& chip : chips) narrowest = narrowest.expandedTo({chip.narrowest, chip.size.height()});
    return narrowest;
  }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
      sizes_.clear();
      updateGeometry();
    }
    QWidget::changeEvent(event);
  }

 private:
  struct Measured {
    QString sign;
    QSize size;
    int narrowest;
  };

  // The height of chips in rows that wrap, spaced as a set of chips spaces them.
  int rowsHeight(const QList<Measured>& measured, int width) const {
    constexpr int kAcross = 6;
    constexpr int kDown = 4;
    int x = 0;
    int y = 0;
    int row = 0;
    for (const Measured& m : measured) {
      QSize chip = m.size;
      if (chip.width() > width && m.narrowest < chip.width()) {
        Chip measure(Chip::Kind::Filter, m.sign, const_cast<SignsPlace*>(this));
        measure.ensurePolished();
        chip.setWidth(std::max(width, m.narrowest));
        chip.setHeight(measure.heightForWidth(chip.width()));
      }
      if (x + chip.width() > width && row > 0) {
        x = 0;
        y += row + kDown;
        row = 0;
      }
      x += chip.width() + kAcross;
      row = std::max(row, chip.height());
    }
    return y + row;
  }

  // Measured once by one chip of this place, whose font is the one the chips would take.
  const QList<QList<Measured>>& chipSizes() const {
    if (sizes_.isEmpty() && !categories_.isEmpty()) {
      Chip measure(Chip::Kind::Filter, {}, const_cast<SignsPlace*>(this));
      measure.ensurePolished();
      for (const TermitesConstatCard::Category& c : categories_) {
        QList<Measured> chips;
        for (const QString& sign : c.signs) {
          measure.setText(sign);
          chips << Measured{sign, measure.sizeHint(), measure.minimumSizeHint().width()};
        }
        sizes_ << chips;
      }
    }
    return sizes_;
  }

  QList<TermitesConstatCard::Category> categories_;
  mutable QList<QList<Measured>> sizes_;
};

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
  element_ = new TextLabel;
  element_->setObjectName("constatElement");
  element_->setWordWrap(true);
  survey_widgets::textLook(element_, 0, 700);
  head->addWidget(element_, 1);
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
    return field;
  };
  materiau_ = text("Matériau (ex : bois, PVC, pierre…)", "materiau", col);

  selector_ = new SegmentedSelector({{survey_conclusion::kTermiteAExaminer, "À examiner"},
                                     {"absence", "Absence d'indice"},
                                     {"indice", "Indice d'infestation"}});
  selector_->setObjectName("resultat");
  connect(selector_, &SegmentedSelector::chosen, this, [this](const QString& v) { onChange_({{"resultat", v}}, true); });
  col->addWidget(selector_);

  // Below the selector, a place as tall as the block an infestation opens with its
  // longest list of signs: the block or a note comes and goes in it, and the comment
  // and the next findings stay under the pointer.
  below_ = new QStackedWidget;
  below_->setObjectName("apresResultat");
  note_ = new QWidget;
  auto* noteCol = form_fields::column(note_, 0);
  // Stored before "À examiner" existed, an absence may be the old default.
  hint_ = form_fields::text("« Absence d'indice » enregistrée par défaut avant vérification : à confirmer.",
                            "bodySmall");
  hint_->setObjectName("resultatAConfirmer");
  hint_->setWordWrap(true);
  noteCol->addWidget(hint_);
  noteCol->addStretch(1);
  below_->addWidget(note_);

  block_ = new QWidget;
  block_->setObjectName("blocIndice");
  QVBoxLayout* blockCol = form_fields::column(block_, 10);
  categorie_ = new QComboBox;
  categorie_->setObjectName("categorie_termite");
  // The signs of the chosen category, in a place kept as tall as any category's.
  signs_ = new QStackedWidget;
  signs_->setObjectName("signesTermites");
  for (const Json& c : categories) {
    Category category{json::getString(c, "id"), {}};
    categorie_->addItem(json::getString(c, "label"), category.id);
    if (auto it = c.find("indices"); it != c.end() && it->is_array())
      for (const Json& n : *it) category.signs << json::textForm(n);
    categories_ << category;
  }
  signs_->addWidget(new SignsPlace(categories_));
  connect(categorie_, &QComboBox::activated, this, [this](int index) {
    // Signs belong to a category: a new one starts without any.
    onChange_({{"categorie_termite", categorie_->itemData(index).toString()}, {"indices_json", "[]"}}, true);
  });
  blockCol->addWidget(form_fields::labelled("Catégorie de termites en cause", categorie_));
  blockCol->addWidget(signs_);
  localisation_ = text("Localisation (ex : partie centrale, côté nord)", "localisation", blockCol);
  below_->addWidget(block_);
  // A page not shown still counts in the height of its stack.
  for (QStackedWidget* stack : {below_, signs_})
    for (int i = 0; i < stack->count(); ++i) form_fields::keepSpaceWhenHidden(stack->widget(i));
  col->addWidget(below_);
  commentaire_ = text("Commentaire", "commentaire", col);

  auto* photosRow = new QHBoxLayout;
  photosLabel_ = new TextLabel;
  photosLabel_->setObjectName("photosLabel");
  photosRow->addWidget(photosLabel_, 1);
  QToolButton* add = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary, 20);
  add->setObjectName("ajouterPhoto");
  connect(add, &QToolButton::clicked, this, &TermitesConstatCard::addPhoto);
  photosRow->addWidget(add);
  col->addLayout(photosRow);
  photos_ = new survey_widgets::PhotoStripSlot({}, [this](const QString& path) {
    QStringList next = TermitesRepository::parseIndices(textOf(constat_, "photos", "[]"));
    next.removeAll(path);
    onChange_({{"photos", TermitesRepository::encodePhotos(next)}}, true);
  });
  col->addWidget(photos_);
  showConstat(constat);
}

void TermitesConstatCard::showConstat(const QVariantMap& constat) {
  constat_ = constat;
  element_->setText(textOf(constat, "element"));
  materiau_->showStored(textOf(constat, "materiau"));
  commentaire_->showStored(textOf(constat, "commentaire"));
  localisation_->showStored(textOf(constat, "localisation"));

  const QString resultat = textOf(constat, "resultat");
  using survey_conclusion::ResultatTermite;
  const ResultatTermite lu =
      survey_conclusion::resultatTermite(resultat, constat.value("resultat_saisi").toInt() == 1);
  selector_->setValue(lu == ResultatTermite::indice    ? QStringLiteral("indice")
                      : lu == ResultatTermite::absence ? QStringLiteral("absence")
                                                       : QString::fromLatin1(survey_conclusion::kTermiteAExaminer));
  hint_->setVisible(lu == ResultatTermite::aExaminer && resultat == QLatin1String("absence"));

  const QString categorie = textOf(constat, "categorie_termite");
  {
    const QSignalBlocker silent(categorie_);
    categorie_->setCurrentIndex(categorie_->findData(categorie));
  }
  const QStringList selected = TermitesRepository::parseIndices(textOf(constat, "indices_json", "[]"));
  FilterChips* chosen = categorie.isEmpty() ? nullptr : signsOf(categorie);
  for (int i = 1; i < signs_->count(); ++i) {
    auto* chips = static_cast<FilterChips*>(signs_->widget(i));
    const bool shown = chips == chosen;
    chips->setObjectName(shown ? QStringLiteral("indices") : QStringLiteral("indicesAutreCategorie"));
    chips->setSelected(shown ? selected : QStringList{});
  }
  // Each page shown lays out every block around it at once, up to the window: one page
  // each, set only when it changes (their heights are kept whichever shows).
  signs_->setCurrentWidget(chosen ? static_cast<QWidget*>(chosen) : signs_->widget(0));

  const QStringList photos = TermitesRepository::parseIndices(textOf(constat, "photos", "[]"));
  photosLabel_->setText(QString("Photos (%1)").arg(photos.size()));
  photos_->setPhotos(photos);
  // Last, so that the pass it starts lays out what changed above too.
  below_->setCurrentWidget(resultat == QLatin1String("indice") ? block_ : note_);
}

FilterChips* TermitesConstatCard::signsOf(const QString& categorie) {
  for (int i = 1; i < signs_->count(); ++i)
    if (signs_->widget(i)->property("categorie").toString() == categorie) return static_cast<FilterChips*>(signs_->widget(i));
  const auto category = std::find_if(categories_.begin(), categories_.end(),
                                     [&](const Category& c) { return c.id == categorie; });
  if (category == categories_.end()) return nullptr;
  auto* chips = new FilterChips(category->signs);
  chips->setProperty("categorie", categorie);
  form_fields::keepSpaceWhenHidden(chips);
  connect(chips, &FilterChips::toggled, this, [this](const QString& name, bool) {
    QStringList next = TermitesRepository::parseIndices(textOf(constat_, "indices_json", "[]"));
    if (!next.removeAll(QString(name).remove('"'))) next << name;
    onChange_({{"indices_json", TermitesRepository::encodeIndices(next)}}, true);
  });
  signs_->addWidget(chips);
  return chips;
}

void TermitesConstatCard::addPhoto() {
  const QStringList photos = TermitesRepository::parseIndices(textOf(constat_, "photos", "[]"));
  auto onChange = onChange_;
  pickDossierPhoto(page_, "termites", [photos, onChange](const QString& path) {
    onChange({{"photos", TermitesRepository::encodePhotos(QStringList(photos) << path)}}, true);
  });
}
