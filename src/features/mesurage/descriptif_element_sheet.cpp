#include "features/mesurage/descriptif_element_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/suggest_field.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/edit_session.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/theme.h"

using descriptif::Element;

namespace {

QLabel* sectionLabel(const QString& text) {
  auto* l = new QLabel(text);
  l->setProperty("semibold", true);
  return l;
}

}  // namespace

DescriptifElementSheet* DescriptifElementSheet::open(QWidget* context, std::shared_ptr<MesurageRepository> repo,
                                                     const QString& pieceId, const std::optional<Element>& edited,
                                                     std::function<void()> onSaved) {
  auto* content = new DescriptifElementSheet(std::move(repo), pieceId, edited);
  BottomSheet* sheet = BottomSheet::open(context, content);
  sheet->setDraggableHeight(0.85, 0.25, 0.95);
  connect(content, &DescriptifElementSheet::saved, sheet, [sheet] { sheet->done(1); });
  connect(sheet, &BottomSheet::finished, sheet, [onSaved](int result) {
    if (result == 1 && onSaved) onSaved();
  });
  return content;
}

DescriptifElementSheet::DescriptifElementSheet(std::shared_ptr<MesurageRepository> repo, QString pieceId,
                                               std::optional<Element> edited)
    : repo_(std::move(repo)), pieceId_(std::move(pieceId)), edited_(std::move(edited)) {
  setObjectName("descriptifElementSheet");
  kind_ = edited_ ? edited_->kind : QStringLiteral("sol");
  if (edited_) {
    mark_ = edited_->mark;
    valueText_ = edited_->value;
    if (edited_->kind == QLatin1String("extras")) labelText_ = edited_->typeLabel;
  }
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(12);
  col->addWidget(new SheetHeader("texture", [](const AppTheme& t) { return t.scheme.primary; },
                                 edited_ ? "Modifier l'élément" : "Ajouter un élément", {}));
  col->addWidget(sectionLabel("Type"));
  ChipOptions kinds;
  for (const descriptif::Kind& k : descriptif::kinds()) kinds << ChipOption(k.key, k.label);
  auto* types = new ChoiceChips(kinds);
  types->setObjectName("types");
  types->setSelected(kind_);
  connect(types, &ChoiceChips::chosen, this, &DescriptifElementSheet::setKind);
  col->addWidget(types);
  auto* part = new QWidget;
  kindPart_ = new QVBoxLayout(part);
  kindPart_->setContentsMargins(0, 0, 0, 0);
  kindPart_->setSpacing(12);
  col->addWidget(part);

  auto* annuler = new QPushButton("Annuler");
  annuler->setProperty("variant", "outlined");
  connect(annuler, &QPushButton::clicked, this, [this] {
    edits_->revert();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* sheet = qobject_cast<BottomSheet*>(w)) return sheet->done(BottomSheet::kDismissed);
  });
  save_ = new QPushButton(edited_ ? "Enregistrer" : "Ajouter");
  save_->setObjectName("enregistrerElement");
  save_->setProperty("variant", "filled");
  connect(save_, &QPushButton::clicked, this, &DescriptifElementSheet::save);
  col->addWidget(form_fields::row({{annuler, 0}, {save_, 0}}));
  edits_ = new EditSession(this, [this] { store(); });
  edits_->begin(!edited_);
  buildKindPart();
}

void DescriptifElementSheet::setKind(const QString& kind) {
  if (kind == kind_) return;
  kind_ = kind;
  edits_->changed();
  // Another kind starts afresh.
  valueText_.clear();
  labelText_.clear();
  queued_.clear();
  buildKindPart();
}

void DescriptifElementSheet::buildKindPart() {
  form_fields::clearLater(kindPart_);
  label_ = nullptr;
  markChoice_ = nullptr;
  queueBox_ = nullptr;
  const bool extras = kind_ == QLatin1String("extras");
  if (extras) {
    label_ = new QLineEdit(labelText_);
    label_->setObjectName("libelle");
    label_->setPlaceholderText("Ex : VMC, Cheminée, Radiateur…");
    connect(label_, &QLineEdit::textEdited, this, [this](const QString& t) {
      labelText_ = t;
      edits_->changed();
    });
    kindPart_->addWidget(form_fields::labelled("Libellé", label_));
  }
  if (descriptif::takesMarks(kind_)) {
    kindPart_->addWidget(sectionLabel(edited_ ? "Repère (optionnel)"
                                              : "Repère — tapez plusieurs fois pour créer plusieurs éléments"));
    if (edited_) {
      markChoice_ = new ChoiceChips(descriptif::marks());
      markChoice_->setObjectName("reperes");
      markChoice_->setSelected(mark_.isEmpty() ? QString(descriptif::kNoMark) : mark_);
      connect(markChoice_, &ChoiceChips::chosen, this, &DescriptifElementSheet::tapMark);
      kindPart_->addWidget(markChoice_);
    } else {
      auto* actions = new ChipWrap;
      actions->setObjectName("reperes");
      for (const QString& m : descriptif::marks())
        connect(actions->addAction(m), &Chip::clicked, this, [this, m] { tapMark(m); });
      kindPart_->addWidget(actions);
      queueBox_ = new QWidget;
      new QHBoxLayout(queueBox_);
      kindPart_->addWidget(queueBox_);
      refreshQueue();
    }
  }
  const QString hint = extras ? QStringLiteral("Ex : Simple flux, en bois…")
                              : "Description " + descriptif::kind(kind_).label + "…";
  description_ = new SuggestField(hint, descriptif::suggestions(kind_), valueText_);
  description_->lineEdit()->setObjectName("description");
  connect(description_, &SuggestField::changed, this, [this](const QString& t) {
    valueText_ = t;
    edits_->changed();
  });
  kindPart_->addWidget(form_fields::labelled("Description / Matériau", description_));
}

void DescriptifElementSheet::tapMark(const QString& mark) {
  edits_->changed();
  if (edited_) {
    mark_ = mark;
    if (markChoice_) markChoice_->setSelected(mark);
    return;
  }
  queued_ << mark;
  refreshQueue();
}

void DescriptifElementSheet::refreshQueue() {
  if (!queueBox_) return;
  auto* row = static_cast<QHBoxLayout*>(queueBox_->layout());
  form_fields::clearLater(row);
  queueBox_->setVisible(!queued_.isEmpty());
  if (queued_.isEmpty()) return;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* count = new QLabel(QString::number(queued_.size()) + " élément(s) : ");
  count->setObjectName("queueCount");
  row->addWidget(count);
  for (const QString& m : queued_) row->addWidget(new StatusBadge(m, [](const AppTheme& t) { return t.semantic.info; }));
  row->addStretch(1);
  auto* clear = new QPushButton("Effacer");
  clear->setObjectName("viderReperes");
  clear->setProperty("variant", "text");
  connect(clear, &QPushButton::clicked, this, [this] {
    queued_.clear();
    refreshQueue();
  });
  row->addWidget(clear);
}

bool DescriptifElementSheet::save() { return edits_->submit(); }

void DescriptifElementSheet::store() {
  Q_EMIT storing();
  const std::optional<SqlRow> room = repo_->byId(pieceId_);
  if (!room) throw failure("la pièce a été supprimée entre-temps.");
  Json d = descriptif::parseDescriptif(room->value("descriptif_json"));
  descriptif::saveElement(d, edited_, {kind_, labelText_, valueText_, mark_, queued_});
  repo_->update(pieceId_, {{"descriptif_json", json::dump(d)}});
  Q_EMIT saved();
}
