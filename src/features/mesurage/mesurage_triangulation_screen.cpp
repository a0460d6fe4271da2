/*
 * Takes a room's area from a hand-drawn sketch in three steps: points are placed and the outline
 * closed, a length is typed for each segment asked, then the rebuilt plan is shown with its zones,
 * adjustment and notes. The handlers write into model_ and then call refresh(), or a narrower
 * method such as refreshNette(), which redraws from the model and ends in follow(). follow() tells
 * the edit session whether something is unsaved. Writing goes through that session, whose callback
 * is store(): the save button reaches it after asking for the ceiling height, and leaving a stored
 * room can reach it without one, so height_ tells the two cases apart.
 */
#include "features/mesurage/mesurage_triangulation_screen.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/mesurage/mesurage_repository.h"
#include "shared/navigation/router.h"
#include "features/mesurage/mesurage_parts.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/piece_name_fields.h"
#include "features/mesurage/triangulation_canvas.h"
#include "features/termites/termites_providers.h"
#include "shared/alert_dialog.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/number_field.h"
#include "shared/info_banner.h"
#include "shared/leica_disto.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/wrap_push_button.h"
#include "shared/theme.h"

namespace {

using Step = TriangulationModel::Step;

// The steps' names (the current one bold in the primary colour), the sketch's frame and the
// way out of the measures.
const AppStyleRules triangulationRules([](const AppTheme& theme) {
  // The selectors work only while the object names and the "current" property match those set in
  // the constructor and in refresh(). The four colours fill %1 to %4 in the order given to arg().
  return QStringLiteral(
             "#mesurageTriangulationScreen QLabel#etape { font-size: 13px; font-weight: 400; color: %1; }\n"
             "#mesurageTriangulationScreen QLabel#etape[current=\"true\"] { font-weight: 700; color: %2; }\n"
             "#mesurageTriangulationScreen QFrame#cadreCroquis { border: 1px solid %3; border-radius: 12px; }\n"
             "#mesurageTriangulationScreen QPushButton#annulerMesure { color: %4; }")
      .arg(theme.scheme.onSurfaceVariant.name(), theme.scheme.primary.name(), theme.cardLine.name(),
           theme.semantic.danger.name());
});

// The keys are compared as text with mesurage_parts::kFlags, both when a chip is toggled and when
// refresh() selects the chips. A key spelt differently here would show a chip that changes no
// flag.
const ChipOptions kFlagChips{{"inclure_habitable", "Habitable"},
                             {"inclure_carrez", "Carrez"},
                             {"inclure_reference", QStringLiteral("Référence")},
                             {"inclure_au_sol", "Au Sol"}};

QString m2(double v) { return text_format::french(v, 2) + QStringLiteral(" m²"); }

QLabel* help(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setProperty("muted", true);
  label->setProperty("fontPx", 11);
  return label;
}

void bigBold(QLabel* label) {
  label->setProperty("bold", true);
  label->setProperty("fontPx", 16);
}

// Its icon is given by the caller, in the theme's colours.
QToolButton* iconButton(const QString& tip, const QString& name, int size = 22) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setProperty("variant", "icon");
  button->setToolTip(tip);
  button->setIconSize(QSize(size, size));
  return button;
}

QPushButton* textButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setProperty("variant", "text");
  return button;
}

}  // namespace

// The order matters: buildResult() makes the result fields, the stored room fills them, and only
// then is the session created and the loaded state recorded. Filling the fields fires their
// handlers, and follow() ignores those calls as long as there is no session, so opening a room
// does not count as editing it.
MesurageTriangulationScreen::MesurageTriangulationScreen(ProviderScope& scope, const QString& missionId,
                                                         std::optional<QString> pieceId, QWidget* parent)
    : PageScaffold(pieceId ? QStringLiteral("Modifier Triangulation") : QStringLiteral("Nouvelle Triangulation"),
                   parent),
      scope_(scope),
      missionId_(missionId),
      pieceId_(std::move(pieceId)) {
  setObjectName("mesurageTriangulationScreen");
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 8, 16, 12);
  col->setSpacing(8);

  auto* steps = new QHBoxLayout;
  steps->setSpacing(6);
  const QStringList stepNames{"1. Croquis", "2. Mesures", QStringLiteral("3. Résultat")};
  // A label's position in stepLabels_ must equal the numeric value of its Step, because refresh()
  // compares the two to find the current one.
  for (int i = 0; i < stepNames.size(); ++i) {
    if (i > 0) {
      auto* chevron = new QLabel;
      chevrons_ << chevron;
      steps->addWidget(chevron);
    }
    auto* label = new QLabel(stepNames[i]);
    label->setObjectName("etape");
    stepLabels_ << label;
    steps->addWidget(label);
  }
  steps->addStretch(1);
  col->addLayout(steps);

  // Sketch step: its header and tools.
  croquisBar_ = new QWidget;
  auto* croquisRow = new QHBoxLayout(croquisBar_);
  croquisRow->setContentsMargins(0, 0, 0, 0);
  pointCount_ = form_fields::text({}, "titleSmall");
  pointCount_->setObjectName("nombrePoints");
  croquisRow->addWidget(pointCount_);
  // Beside the point count and three tools, a narrow window leaves them less than their
  // text on one line: it goes onto two.
  close_ = new WrapPushButton(QStringLiteral("Fermer la pièce"));
  close_->setObjectName("fermer");
  close_->setProperty("variant", "filled");
  validate_ = new WrapPushButton(QStringLiteral("Valider et mesurer"));
  validate_->setObjectName("valider");
  validate_->setProperty("variant", "filled");
  croquisRow->addWidget(close_);
  croquisRow->addWidget(validate_);
  croquisRow->addStretch(1);
  recentre_ = iconButton("Recentrer", "recentrer");
  undo_ = iconButton("Annuler le dernier point", "annulerPoint");
  clear_ = iconButton("Effacer", "effacer", 20);
  for (QToolButton* b : {recentre_, undo_, clear_}) croquisRow->addWidget(b);
  col->addWidget(croquisBar_);
  croquisBanner_ = new InfoBanner(QStringLiteral("1 doigt = poser un point · 2 doigts = zoomer / déplacer"));
  col->addWidget(croquisBanner_);

  // Measures step: the segment asked and the ways back.
  mesuresBar_ = new QWidget;
  auto* mesuresRow = new QHBoxLayout(mesuresBar_);
  mesuresRow->setContentsMargins(0, 0, 0, 0);
  measureHeader_ = form_fields::text({}, "titleSmall");
  measureHeader_->setObjectName("enteteMesure");
  mesuresRow->addWidget(measureHeader_, 1);
  QPushButton* cancel = textButton(QStringLiteral("Annuler"), "annulerMesure");
  QPushButton* toSketch = textButton(QStringLiteral("Croquis"), "retourCroquis");
  mesuresRow->addWidget(cancel);
  mesuresRow->addWidget(toSketch);
  col->addWidget(mesuresBar_);

  canvasFrame_ = new QFrame;
  canvasFrame_->setObjectName("cadreCroquis");
  auto* frameLayout = new QVBoxLayout(canvasFrame_);
  frameLayout->setContentsMargins(2, 2, 2, 2);
  canvas_ = new TriangulationCanvas(model_);
  frameLayout->addWidget(canvas_);
  // The sketch and the result both stretch, but refresh() shows only one of them at a time, so the
  // visible one takes the spare height.
  col->addWidget(canvasFrame_, 1);

  inputRow_ = new QWidget;
  auto* inputLayout = new QHBoxLayout(inputRow_);
  inputLayout->setContentsMargins(0, 0, 0, 0);
  auto* fieldBox = new QVBoxLayout;
  measure_ = new NumberField(NumberField::Kind::Length, "longueur");
  measure_->setPlaceholderText(QStringLiteral("0.00"));
  measure_->setUnit(QStringLiteral("m"));
  measure_->acceptLaserReadings();
  fieldBox->addWidget(form_fields::labelled(QStringLiteral("Longueur en mètres"), measure_));
  leica_ = form_fields::caption(QStringLiteral("Leica Disto actif"));
  leica_->setObjectName("leicaActif");
  fieldBox->addWidget(leica_);
  inputLayout->addLayout(fieldBox, 1);
  next_ = new QPushButton;
  next_->setObjectName("suivant");
  next_->setProperty("variant", "filled");
  inputLayout->addWidget(next_, 0, Qt::AlignBottom);
  col->addWidget(inputRow_);

  result_ = new QScrollArea;
  result_->setObjectName("resultat");
  result_->setWidgetResizable(true);
  result_->setFrameShape(QFrame::NoFrame);
  result_->setWidget(buildResult());
  col->addWidget(result_, 1);
  setBody(page);

  connect(canvas_, &ZoomPanView::tapped, this, [this](QPointF p) {
    model_.addPoint(p);
    refresh();
  });
  connect(close_, &QPushButton::clicked, this, [this] {
    model_.closeSketch();
    refresh();
  });
  // The previous text is cleared before the first segment is asked. The row holding the field is
  // shown by refresh(), so the focus is requested after it.
  connect(validate_, &QPushButton::clicked, this, [this] {
    model_.validateCroquis();
    measure_->fill(QString());
    refresh();
    measure_->setFocus();
  });
  // Recentring changes the view and not the model, so no refresh() is needed.
  connect(recentre_, &QToolButton::clicked, canvas_, &ZoomPanView::resetView);
  connect(undo_, &QToolButton::clicked, this, [this] {
    model_.undoPoint();
    refresh();
  });
  connect(clear_, &QToolButton::clicked, this, [this] {
    model_.clearCanvas();
    refresh();
  });
  // The model may hand back a length to put in the field again. When it returns none, the field
  // keeps what was typed.
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (const auto text = model_.cancelMeasure()) measure_->fill(*text);
    refresh();
  });
  connect(toSketch, &QPushButton::clicked, this, [this] {
    model_.backToSketch();
    refresh();
  });
  // The Enter key and the button share one slot, so a length is checked the same way by either.
  connect(measure_->lineEdit(), &QLineEdit::returnPressed, this, &MesurageTriangulationScreen::nextMeasure);
  connect(next_, &QPushButton::clicked, this, &MesurageTriangulationScreen::nextMeasure);
  // Follows each keystroke, because a length still being typed already counts as input for a new
  // room.
  connect(measure_->lineEdit(), &QLineEdit::textChanged, this, &MesurageTriangulationScreen::follow);

  if (pieceId_) {
    try {
      // A room that is not found leaves the model as it was made; saveWithHeight() looks for it
      // again before writing. A read that throws ends the constructor with a message, before any
      // session exists, which is why follow() and holdsInput() test edits_.
      if (const auto room = scope_.read(mesurageRepoProvider, missionId_)->byId(*pieceId_)) model_.load(*room);
    } catch (const std::exception& e) {
      setBodyMessage(QStringLiteral("Erreur : ") + userErrorText(e));
      return;
    }
    if (nom_) nom_->setText(model_.nom);
    if (description_) description_->setText(model_.description);
    // The chips, zones and totals are not filled here: refresh() takes them from the model further
    // down.
    ajustement_->setText(model_.ajustement);
    mode_->setValue(model_.mode);
    notes_->setPlainText(model_.notes);
  }
  // Every way out (back, the router, the window) goes through the session.
  edits_ = new EditSession(this, [this] { store(); });
  // Taken once the fields are filled, so anything their handlers wrote back into the model belongs
  // to the loaded state and is not seen as an edit.
  loaded_ = signature();
  paintIcons();
  refresh();
  // The desktop may switch between light and dark while the sketch is drawn.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    paintIcons();
    // The icon of the next button and the bins of the zone rows are coloured in refresh() and
    // refreshZones(), not in paintIcons(), so a theme change needs both calls.
    refresh();
  });
}

// The icons are drawn in a fixed theme colour and must be made again when the theme changes.
// another_ is created by buildResult(), so this can only run after it.
void MesurageTriangulationScreen::paintIcons() {
  const AppTheme& theme = appTheme();
  for (QLabel* chevron : std::as_const(chevrons_))
    chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 16, theme.scheme.onSurfaceVariant));
  recentre_->setIcon(MaterialIcons::icon("center_focus_strong", 22, theme.scheme.onSurface));
  undo_->setIcon(MaterialIcons::icon("undo", 22, theme.scheme.onSurface));
  clear_->setIcon(MaterialIcons::icon("delete", 20, theme.semantic.danger));
  another_->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
}

// Builds the third step once; it stays hidden until the model reaches that step. Each handler
// copies its field into the model first, then calls the narrowest update that covers the change:
// follow() when no figure shown here is recomputed, refreshNette() for the net surface, refresh()
// when the step or the zones change.
QWidget* MesurageTriangulationScreen::buildResult() {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 4, 0, 24);
  col->setSpacing(10);

  col->addWidget(new SectionHeader(QStringLiteral("Plan Géométrique Reconstruit")));
  plan_ = new TriangulationPlanView(model_);
  col->addWidget(plan_);
  QPushButton* correct = textButton(QStringLiteral("Corriger les mesures"), "corriger");
  col->addWidget(correct, 0, Qt::AlignLeft);
  connect(correct, &QPushButton::clicked, this, [this] {
    model_.correctMeasures();
    // Puts back the length already held for the segment the model returns to, so it can be
    // corrected rather than typed again. The emptiness test protects the indexing by current().
    if (!model_.measures().isEmpty()) measure_->fill(model_.measures()[model_.current()].value);
    refresh();
  });

  col->addWidget(new SectionHeader(QStringLiteral("Affectation (Types de surface concernés)")));
  col->addWidget(help(QStringLiteral("Coche les surfaces dans lesquelles cette pièce doit être comptée.")));
  flags_ = new FilterChips(kFlagChips);
  flags_->setObjectName("affectation");
  col->addWidget(flags_);
  col->addWidget(help(QString::fromUtf8(kCarrezSousHauteur)));
  connect(flags_, &FilterChips::toggled, this, [this](const QString& value, bool on) {
    // Finds the flag by its key, since the chip gives a name and the model keeps flags by
    // position. A key that matches none changes nothing.
    for (size_t i = 0; i < model_.flags.size(); ++i)
      if (value == QLatin1String(mesurage_parts::kFlags[i])) model_.flags[i] = on;
    follow();
  });

  col->addWidget(new SectionHeader(QStringLiteral("Surface de la pièce")));
  col->addWidget(help(QStringLiteral("Si la pièce a une forme complexe (en L, en T, alcôve, etc.), tu peux mesurer "
                                     "plusieurs zones — leurs surfaces s'additionnent.")));
  auto* card = new QFrame;
  card->setObjectName("zones");
  card->setProperty("card", true);
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(16, 10, 8, 12);
  // Only the layout is kept; its rows are thrown away and rebuilt by refreshZones().
  zonesLayout_ = new QVBoxLayout;
  zonesLayout_->setSpacing(4);
  cardCol->addLayout(zonesLayout_);
  auto* divider = new QFrame;
  divider->setProperty("divider", true);
  divider->setFixedHeight(1);
  cardCol->addWidget(divider);
  auto* totalRow = new QHBoxLayout;
  auto* totalLabel = new QLabel(QStringLiteral("Surface totale"));
  bigBold(totalLabel);
  total_ = new QLabel;
  total_->setObjectName("surfaceTotale");
  bigBold(total_);
  totalRow->addWidget(totalLabel, 1);
  totalRow->addWidget(total_);
  totalRow->addSpacing(8);
  cardCol->addLayout(totalRow);
  col->addWidget(card);
  another_ = new QPushButton(QStringLiteral("Mesurer une zone supplémentaire"));
  another_->setObjectName("zoneSupplementaire");
  col->addWidget(another_);
  connect(another_, &QPushButton::clicked, this, [this] {
    model_.zoneSupplementaire();
    // The next zone is drawn from the reset view, not from the pan and zoom left by the previous
    // one.
    canvas_->resetView();
    refresh();
  });

  // Only a new room is named here. For a stored one nom_ and description_ are not created, so code
  // using them must test for null, and save() requires a name only when there is no pieceId_.
  if (!pieceId_) {
    col->addWidget(new SectionHeader(QStringLiteral("Identification")));
    const PieceNameFields fields =
        addPieceNameFields(col, QStringLiteral("Ex: Salon..."), QStringLiteral("Ex: Fissure sur muret..."));
    nom_ = fields.nom;
    description_ = fields.description;
    connect(nom_, &QLineEdit::textChanged, this, [this](const QString& t) {
      model_.nom = t;
      follow();
    });
    connect(description_, &QLineEdit::textChanged, this, [this](const QString& t) {
      model_.description = t;
      follow();
    });
  }

  col->addWidget(new SectionHeader(QStringLiteral("Ajustement & Retranchement")));
  mode_ = new SegmentedSelector({{"ajouter", "Ajouter"}, {"retrancher", "Retrancher"}});
  mode_->setObjectName("mode");
  col->addWidget(mode_);
  ajustement_ = new NumberField(NumberField::Kind::Surface, "ajustement");
  col->addWidget(form_fields::labelled(QStringLiteral("Valeur absolue (m²)"), ajustement_));
  nette_ = new QLabel;
  nette_->setObjectName("surfaceNette");
  bigBold(nette_);
  col->addWidget(nette_);
  connect(mode_, &SegmentedSelector::chosen, this, [this](const QString& mode) {
    model_.mode = mode;
    refreshNette();
  });
  connect(ajustement_, &NumberField::valueEdited, this, [this](std::optional<double> v) {
    // The model keeps the adjustment as text, so the number is converted by NumberField::textOf(),
    // as are the measures and the ceiling height.
    model_.ajustement = NumberField::textOf(v);
    refreshNette();
  });

  col->addWidget(new SectionHeader(QStringLiteral("Notes")));
  notes_ = new QPlainTextEdit;
  notes_->setObjectName("notes");
  // Room for three lines plus 26 pixels around them: with a line spacing of 17, the height is 3 ×
  // 17 + 26 = 77.
  notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 3 + 26);
  col->addWidget(notes_);
  connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
    model_.notes = notes_->toPlainText();
    follow();
  });

  auto* save = new QPushButton(QStringLiteral("Enregistrer la pièce"));
  save->setObjectName("enregistrer");
  save->setProperty("variant", "filled");
  col->addSpacing(4);
  col->addWidget(save);
  connect(save, &QPushButton::clicked, this, &MesurageTriangulationScreen::save);
  col->addStretch(1);
  return box;
}

// Brings the whole page in line with the model; call it after any change to the step, points,
// measures or zones. It leaves the typed fields alone, so a handler that wants one cleared or
// refilled does it itself.
void MesurageTriangulationScreen::refresh() {
  const Step step = model_.step();
  for (int i = 0; i < stepLabels_.size(); ++i) {
    QLabel* label = stepLabels_[i];
    const bool current = int(step) == i;
    // Labels whose state has not changed are skipped, which avoids restyling them on every point
    // placed.
    if (label->property("current").toBool() == current) continue;
    label->setProperty("current", current);
    // A style sheet rule on a property is not evaluated again when the property changes, so the
    // label is polished anew. One that has not been polished yet will pick up the property when it
    // first is.
    if (label->testAttribute(Qt::WA_WState_Polished)) {
      label->style()->unpolish(label);
      label->style()->polish(label);
    }
  }
  croquisBar_->setVisible(step == Step::Croquis);
  croquisBanner_->setVisible(step == Step::Croquis);
  mesuresBar_->setVisible(step == Step::Mesures);
  // The sketch stays visible while measuring, since the lengths asked are those of its segments.
  canvasFrame_->setVisible(step != Step::Resultat);
  inputRow_->setVisible(step == Step::Mesures);
  result_->setVisible(step == Step::Resultat);

  const qsizetype n = model_.points().size();
  pointCount_->setText(QStringLiteral("Dessin (%1 pts)").arg(n));
  // At most one of the two buttons shows: with 2 points neither, with 4 points and an open outline
  // the closing one, with the same 4 points closed the one that goes on to the measures.
  close_->setVisible(!model_.closed() && n >= 3);
  validate_->setVisible(model_.closed() && n >= 3);

  measureHeader_->setText(model_.measureHeader());
  const bool last = model_.onLastMeasure();
  next_->setText(last ? QStringLiteral("Calculer") : QStringLiteral("Suivant"));
  next_->setIcon(MaterialIcons::icon(last ? "check" : "arrow_forward", 20, appTheme().scheme.onPrimary));
  leica_->setVisible(LeicaDisto::enabled());

  QStringList on;
  // model_.flags and mesurage_parts::kFlags run in parallel: the flag at position i belongs to the
  // key at position i.
  for (size_t i = 0; i < model_.flags.size(); ++i)
    if (model_.flags[i]) on << mesurage_parts::kFlags[i];
  flags_->setSelected(on);
  refreshZones();
  canvas_->update();
  plan_->update();
  follow();
}

// Rebuilds the zone list from nothing: one row for each finished zone, then one for the zone being
// measured, then the total and the net surface.
void MesurageTriangulationScreen::refreshZones() {
  // takeAt() hands the item over, so it is deleted here. Its widget goes through deleteLater()
  // because this may be running inside the click of the bin button that the row contains.
  while (QLayoutItem* item = zonesLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const AppTheme& theme = appTheme();
  // removable is the zone's index in the model, or -1 for a row that cannot be removed.
  auto row = [&](const QString& name, double surface, int removable) {
    auto* line = new QWidget;
    line->setObjectName("zone");
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(name), 1);
    auto* value = new QLabel(m2(surface));
    value->setObjectName("zoneSurface");
    h->addWidget(value);
    if (removable >= 0) {
      QToolButton* remove = iconButton("Supprimer", "supprimerZone", 18);
      remove->setIcon(MaterialIcons::icon("delete_outline", 18, theme.semantic.danger));
      // The captured index holds only for the current list. Removing a zone shifts those after it,
      // so refresh() must rebuild the rows with new indexes before another click.
      connect(remove, &QToolButton::clicked, this, [this, removable] {
        model_.removeZone(removable);
        refresh();
      });
      h->addWidget(remove);
    } else {
      // Takes about the place of the bin button, to keep the figures of all rows aligned.
      h->addSpacing(34);
    }
    zonesLayout_->addWidget(line);
  };
  const QList<Json>& zones = model_.zones();
  for (int i = 0; i < zones.size(); ++i) {
    // Zones are JSON objects, so the surface may be absent or not a number; such a zone is listed
    // with 0.
    const auto s = zones[i].find("surface");
    row(QStringLiteral("Zone %1").arg(i + 1), s != zones[i].end() && s->is_number() ? s->get<double>() : 0.0, i);
  }
  // The zone in progress takes the number after the finished ones: with two finished zones it is
  // "Zone 3 (en cours)", and with none it is simply "Zone mesurée".
  row(zones.isEmpty() ? QStringLiteral("Zone mesurée") : QStringLiteral("Zone %1 (en cours)").arg(zones.size() + 1),
      model_.currentSurface(), -1);
  total_->setText(m2(model_.calculation().totalBrute));
  refreshNette();
}

// Enough when only the adjustment or its mode changes, as the zones and the gross total do not
// depend on them.
void MesurageTriangulationScreen::refreshNette() {
  nette_->setText(QStringLiteral("Surface Nette: ") + m2(model_.calculation().nette));
  follow();
}

// Turns what the user can change in the model into one text, to be compared with loaded_. An edit
// undone by hand gives the same text again and no longer counts. Lengths are compared as text, so
// "2.5" and "2.50" differ. The current step and a length not yet taken are left out; a new
// editable value in the model must be added here, or changing it alone in a stored room would go
// unnoticed.
QString MesurageTriangulationScreen::signature() const {
  Json points = Json::array();
  for (const QPointF& p : model_.points()) points.push_back(Json::array({p.x(), p.y()}));
  Json measures = Json::array();
  for (const TriangulationMeasure& m : model_.measures())
    measures.push_back(Json::array({m.a, m.b, m.value.toStdString(), m.done}));
  Json zones = Json::array();
  for (const Json& zone : model_.zones()) zones.push_back(zone);
  Json flags = Json::array();
  for (bool on : model_.flags) flags.push_back(on);
  const Json all = Json::array({points, model_.closed(), measures, zones, model_.nom.toStdString(),
                                model_.description.toStdString(), model_.ajustement.toStdString(),
                                model_.notes.toStdString(), model_.mode.toStdString(), flags});
  return json::dump(all);
}

// Called after every change, however small, since both the step and the content decide how leaving
// is handled. begin() receives true for a new room at any step and for a stored room still at its
// sketch or measures, and false for a stored room at its result.
void MesurageTriangulationScreen::follow() {
  if (!edits_) return;
  const bool unstored = holdsInput();
  // A stored room takes its edits on leaving only once its plan is rebuilt; a measurement
  // half done is a new one, which only the button stores.
  edits_->begin(!pieceId_ || model_.step() != Step::Resultat);
  if (unstored) edits_->changed();
}

// A stored room is compared with its loaded state. A new one holds input as soon as it has a
// point, a finished zone or a field with more than spaces in it; a flag or the adjustment mode
// changed alone does not count.
bool MesurageTriangulationScreen::holdsInput() const {
  // A length typed and not taken counts for a new room only: the stored one has it already.
  if (pieceId_) return edits_ && signature() != loaded_;
  if (!model_.points().isEmpty() || !model_.zones().isEmpty()) return true;
  for (const NumberField* field : {measure_, ajustement_})
    if (!field->text().trimmed().isEmpty()) return true;
  for (const QString* text : {&model_.nom, &model_.description, &model_.notes})
    if (!text->trimmed().isEmpty()) return true;
  return false;
}

void MesurageTriangulationScreen::alert(const TriangulationModel::Alert& a) { showAlert(this, a.title, a.message); }

void MesurageTriangulationScreen::nextMeasure() {
  if (model_.step() != Step::Mesures) return;
  // Read before the model moves on, because afterwards the answer would concern the next segment.
  const bool last = model_.onLastMeasure();
  // A refusal leaves the typed text in the field, to be corrected after the message.
  if (const auto refused = model_.nextMeasure(NumberField::textOf(measure_->value()))) {
    alert(*refused);
    refresh();
    return;
  }
  // The field is emptied for the next segment. After the last one there is nothing more to type,
  // so it gives up the keyboard focus instead.
  if (!last) measure_->fill(QString());
  else measure_->lineEdit()->clearFocus();
  refresh();
}

// Asks for the ceiling height and returns at once: open() does not wait, and the saving goes on in
// saveWithHeight() when the dialog is accepted. Cancelling it writes nothing and leaves the page
// as it was.
void MesurageTriangulationScreen::save() {
  if (!pieceId_ && model_.nom.trimmed().isEmpty()) {
    alert({QStringLiteral("Erreur"), QStringLiteral("Le nom de la pièce est requis.")});
    return;
  }
  QDialog* dialog = dialogFrame(this, QStringLiteral("Hauteur sous plafond"), "hauteurDialog");
  auto* field = new NumberField(NumberField::Kind::Length, "hauteur");
  field->setText(QStringLiteral("2.50"));
  dialog->layout()->addWidget(form_fields::labelled(QStringLiteral("Saisissez la hauteur sous plafond (m) :"), field));
  addDialogButtons(dialog, QStringLiteral("OK"), "filled");
  QPointer<MesurageTriangulationScreen> self(this);
  connect(dialog, &QDialog::accepted, this, [self, field] {
    if (self) self->saveWithHeight(NumberField::textOf(field->value()));
  });
  dialog->open();
  field->setFocus();
  // The proposed height is selected so that typing replaces it.
  field->lineEdit()->selectAll();
}

// The session's callback takes no argument, so the height travels to store() through height_,
// which is set only for the length of submit().
void MesurageTriangulationScreen::saveWithHeight(const QString& hauteur) {
  try {
    // A room deleted meanwhile is not recreated, and nothing claims it was saved.
    if (pieceId_ && !scope_.read(mesurageRepoProvider, missionId_)->byId(*pieceId_)) {
      SnackBar::showMessage(this, QStringLiteral("Pièce introuvable"));
      return;
    }
  } catch (const std::exception&) {
    SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + errorText(std::current_exception()));
    return;
  }
  height_ = hauteur;
  // A failed write says why and keeps the screen as it is.
  const bool stored = edits_->submit();
  // Cleared whether or not the write succeeded, so that a later write on leaving does not take
  // this height for one just entered.
  height_.reset();
  if (!stored) return;
  // The page closes only once the room is stored, and only if a router holds it.
  if (Router* router = Router::of(this)) router->pop(this);
}

// Writes the room from the model, either from the save button with height_ set or when the user
// leaves a stored room, with height_ empty.
void MesurageTriangulationScreen::store() {
  auto repo = scope_.read(mesurageRepoProvider, missionId_);
  ColumnValues values = model_.columns(height_.value_or(QString()));
  if (!pieceId_) {
    // The name is trimmed as in the check made by save(). A new room starts on level "RDC", and
    // the model's columns are added after these two.
    ColumnValues row{{"nom", model_.nom.trimmed()}, {"niveau", "RDC"}};
    row << values;
    repo->insert(row);
    return;
  }
  const std::optional<SqlRow> room = repo->byId(*pieceId_);
  if (!room) {
    // Left while the room was deleted elsewhere: there is nothing left to write to, and
    // the page must not hold the user.
    SnackBar::showMessage(this, QStringLiteral("Pièce introuvable : les modifications ne sont pas enregistrées."));
    return;
  }
  // Without a height asked, the columns were built with an empty one, which would erase the stored
  // value. If the room has 2.70 and only its notes were edited before leaving, 2.70 is put back
  // here.
  if (!height_) setColumn(values, QStringLiteral("hauteur_sous_plafond"), room->value("hauteur_sous_plafond"));
  repo->update(*pieceId_, values);
}
