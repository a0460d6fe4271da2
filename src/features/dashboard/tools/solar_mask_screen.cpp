/*
 * Measures how distant obstacles shade a window bay: the user aims at their tops, captures each
 * one, and gets a factor Fe1 overall and per sector. The screen moves between intro, camera and
 * result through showStep, which builds a new body for the step. SolarMaskSensors supplies the
 * readings; its signals refresh whichever step needs them. Captures collect in captures_, and
 * finish turns them into result_, which has to be set before the result step is built. The
 * namespace above the class methods holds the style rules, small painted widgets and the
 * thresholds that grade a value.
 */
#include "features/dashboard/tools/solar_mask_screen.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

#include "shared/navigation/screen_registry.h"
#include "features/dashboard/tools/solar_mask_sensors.h"
#include "platform/platform.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace solar_mask_view {

const QColor kOrange(0xF9, 0x73, 0x16);
const QColor kGreen(0x10, 0xB9, 0x81);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGrey(0x9C, 0xA3, 0xAF);
const QColor kNight(0x11, 0x18, 0x27);

// White (or black) at an opacity, as a sheet reads rgba(255,255,255,alpha).
QString white(double alpha) { return cssColor(QColor(255, 255, 255, int(alpha * 255.))); }
// The conversion to int drops the fraction: 0.55 × 255 = 140.25 gives an alpha of 140.
QString black(double alpha) { return cssColor(QColor(0, 0, 0, int(alpha * 255.))); }

// A level of the measure: its colour in the quality line and the factors.
struct Level {
  // Also the value of the "niveau" property that the style rules select on, so widgets must be
  // given exactly this text.
  const char* name;
  QColor colour;
};
const Level kLevels[] = {{"aucune", kGrey}, {"basse", kRed}, {"moyenne", kAmber}, {"haute", kGreen}};

// The camera view is night-dark with white text whatever the theme. Its labels are named in
// the rules: a rule ending in a bare QLabel is tried on every label of the program.
const AppStyleRules solarMaskRules([](const AppTheme&) {
  const QString view = QStringLiteral("#solarMaskScreen QWidget#vueCapture");
  QStringList labels;
  for (const char* name : {"hudTitre", "hudValeur", "elevationVisee", "noteBoussole", "qualite", "pointQualite"})
    labels << view + QStringLiteral(" QLabel#") + QLatin1String(name);
  // One arg call with all nine texts replaces the markers in a single pass, so inserted text is
  // not searched for markers again. %9 is the joined label list, which already carries the view
  // prefix.
  QString css = QStringLiteral(
                    "%1 { background: %2; }\n"
                    "%9 { color: white; }\n"
                    "%1 QLabel#hudTitre { color: %3; font-size: 11px; font-weight: 700; letter-spacing: 1px; }\n"
                    "%1 QLabel#hudValeur { color: white; font-size: 22pt; font-weight: 800; }\n"
                    "%1 QLabel#hudValeur[accent=\"true\"] { color: %4; }\n"
                    "%1 QToolButton#fermerCapture { background: %5; border: none; border-radius: 22px; padding: 0; }\n"
                    "%1 QToolButton#fermerCapture:hover { background: %6; }\n"
                    "%1 QLabel#elevationVisee { background: %7; border-radius: 10px; padding: 4px 12px;"
                    " font-size: 16px; font-weight: 700; }\n"
                    "%1 QLabel#noteBoussole { font-size: 12pt; color: %8; }\n"
                    "%1 QLabel#qualite { font-size: 14px; font-weight: 600; }\n"
                    "%1 QLabel#pointQualite { border-radius: 5px; }\n")
                    .arg(view, kNight.name(), white(0.65), kOrange.name(), white(0.12), white(0.22), black(0.55),
                         white(0.85), labels.join(QStringLiteral(", ")));
  css += QStringLiteral(
             "%1 QPushButton#pastilleCapture, %1 QPushButton#pastilleAutres { background: %2; color: white;"
             " border: 1px solid %3; border-radius: 14px; min-width: 0; min-height: 28px; padding: 0 12px;"
             " font-size: 13px; font-weight: 600; }\n"
             "%1 QPushButton#pastilleCapture:hover, %1 QPushButton#pastilleAutres:hover { background: %4; }\n")
             .arg(view, white(0.14), white(0.3), white(0.26));
  // Writes the colour rules for each entry of kLevels, so a new level gets its text and dot
  // colours from the table alone.
  for (const Level& level : kLevels)
    css += QStringLiteral(
               "%1 QLabel#qualite[niveau=\"%2\"] { color: %3; }\n"
               "%1 QLabel#pointQualite[niveau=\"%2\"] { background: %3; }\n"
               "#solarMaskScreen QLabel#valeurFe1[niveau=\"%2\"] { color: %3; }\n")
               .arg(view, QLatin1String(level.name), level.colour.name());
  css += QStringLiteral(
      "#solarMaskScreen QLabel#titreFe1 { font-size: 14px; font-weight: 700; }\n"
      "#solarMaskScreen QLabel#valeurFe1 { font-size: 44pt; font-weight: 800; }\n"
      "#solarMaskScreen QLabel#baieOrientee { font-size: 14px; }\n"
      "#solarMaskScreen QLabel#verdictFe1 { font-size: 12pt; color: @onSurfaceVariant; }\n"
      "#solarMaskScreen QLabel#titreDetail { font-size: 16px; font-weight: 700; }\n"
      "#solarMaskScreen QLabel[ligne=\"secteur\"] { font-size: 13px; font-weight: 400; }\n"
      "#solarMaskScreen QLabel[ligne=\"secteur\"][facade=\"true\"] { font-weight: 800; }\n"
      "#solarMaskScreen QLabel[ligne=\"elevation\"] { font-size: 13px; }\n"
      "#solarMaskScreen QLabel[ligne=\"fe1\"] { font-size: 13px; font-weight: 700; }\n"
      "#solarMaskScreen QLabel#nombrePoints { font-size: 13px; color: @onSurfaceVariant; }\n");
  return css;
});

// Sets a property the application's sheet reads, styling the widget again only when it changes.
void setLook(QWidget* widget, const char* name, const QVariant& value) {
  // Refreshes run with every sensor change, and polishing is costly; an equal value therefore
  // stops here.
  if (widget->property(name) == value) return;
  widget->setProperty(name, value);
  // Qt does not evaluate property selectors again when a property changes, so the widget has to be
  // unpolished and polished to pick up the new rule.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// The white flash of a capture, over the whole view; touches go through it.
class FlashOverlay : public QWidget {
 public:
  explicit FlashOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("flash");
    fade_.setDuration(80);
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      shown_ = v.toDouble();
      update();
    });
  }
  // Starts from the opacity now on screen, not from an end point. If a fade in is cut off at 0.6,
  // the fade out runs from 0.6 to 0 without a jump.
  void follow(double target) {
    fade_.stop();
    fade_.setStartValue(shown_);
    fade_.setEndValue(target);
    fade_.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (shown_ <= 0) return;
    QPainter p(this);
    QColor white(Qt::white);
    white.setAlphaF(std::clamp(shown_, 0.0, 1.0));
    p.fillRect(rect(), white);
  }

 private:
  QVariantAnimation fade_;
  double shown_ = 0;
};

// Two orange strokes crossing at the centre of a 64 × 64 box and a small ring.
class Crosshair : public QWidget {
 public:
  Crosshair() {
    setObjectName("crosshair");
    setFixedSize(64, 64);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kOrange, 2.5));
    // The centre of the 64-pixel box. Strokes of 28 each way run from 4 to 60, which leaves room
    // for the pen width at the edges.
    const QPointF c(32, 32);
    p.drawLine(QPointF(c.x() - 28, c.y()), QPointF(c.x() + 28, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 28), QPointF(c.x(), c.y() + 28));
    p.drawEllipse(c, 4, 4);
  }
};

// The round white-bordered capture button, 76 × 76.
class ShutterButton : public QAbstractButton {
 public:
  ShutterButton() {
    setFixedSize(76, 76);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName("Capturer");
    setToolTip("Capturer");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4));
    // The fill is more opaque while the button is held down, which is its pressed look.
    p.setBrush(QColor(255, 255, 255, isDown() ? 115 : 46));
    // A 4-pixel pen is centred on the outline, so half of it lies outside; the inset of 2 keeps
    // the border within the widget.
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
  }
};

// A small label above a 22-point value; a tap runs onTap when set.
class HudColumn : public QWidget {
 public:
  HudColumn(const QString& name, const QString& objectName) {
    setObjectName(objectName);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(2);
    title_ = new QLabel(name);
    title_->setObjectName("hudTitre");
    title_->setAlignment(Qt::AlignCenter);
    value_ = new QLabel;
    value_->setObjectName("hudValeur");
    value_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    col->addWidget(value_);
  }
  // An accented value is orange.
  void set(const QString& title, const QString& value, bool accent = false) {
    title_->setText(title);
    value_->setText(value);
    setLook(value_, "accent", accent);
  }
  QString title() const { return title_->text(); }
  QString value() const { return value_->text(); }
  // Empty means the column does not react to taps; refreshHud sets and clears it as the compass
  // comes and goes.
  std::function<void()> onTap;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release inside the column, so sliding the finger off before lifting cancels the tap.
    if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap();
  }

 private:
  QLabel* title_;
  QLabel* value_;
};

// A bar of height 8 with round ends, filled to a fraction.
class Fe1Bar : public QWidget {
 public:
  // The fraction is clamped to 0 to 1, so the fill cannot be wider than the track.
  Fe1Bar(double fraction, const QColor& colour) : fraction_(std::clamp(fraction, 0.0, 1.0)), colour_(colour) {
    setFixedHeight(8);
    setMinimumWidth(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  double fraction() const { return fraction_; }
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor track = appTheme().scheme.onSurface;
    track.setAlphaF(0.12);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    // Zero leaves the bare track; without this, the minimum width below would draw a fill for it.
    if (fraction_ <= 0) return;
    p.setBrush(colour_);
    // The fill is at least 8 wide, enough for two round ends of radius 4. On a bar of 100, a
    // fraction of 0.02 would be 2 wide and is drawn as 8.
    p.drawRoundedRect(QRectF(0, 0, std::max(8.0, width() * fraction_), height()), 4, 4);
  }

 private:
  double fraction_;
  QColor colour_;
};

QString degrees1(double v) { return text_format::french(v, 1) + "°"; }

QString upper(OrientationSecteur s) { return sectorName(s).toUpper(); }

// A white icon of size 24 above its label; faded and inert while disabled.
class ActionButton : public QAbstractButton {
 public:
  ActionButton(const QString& objectName, const QString& icon, const QString& label) : icon_(icon) {
    setObjectName(objectName);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(96, 60);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    // In the 96 × 60 button the icon starts at x = (96 − 24) / 2 = 36 and covers y 6 to 30, above
    // the text that starts at 34.
    MaterialIcons::paint(&p, QRectF((width() - 24) / 2.0, 6, 24, 24), icon_, Qt::white);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 34, width(), 22), Qt::AlignCenter, text());
  }

 private:
  QString icon_;
};

// The caller gives both limits, and each limit belongs to the upper level. The overall value uses
// 0.8 and 0.5, the sector bars 0.7 and 0.4, so 0.75 is "moyenne" as the overall value but "haute"
// on a bar.
const char* fe1Level(double fe1, double high, double middle) {
  if (fe1 >= high) return "haute";
  if (fe1 >= middle) return "moyenne";
  return "basse";
}

QColor levelColour(const char* name) {
  for (const Level& level : kLevels)
    if (qstrcmp(level.name, name) == 0) return level.colour;
  // An unknown name gets the same grey as "aucune".
  return kGrey;
}

// These limits are separate from those of fe1Level: 0.85 is coloured "haute" as the overall value,
// yet reads as a moderate obstruction here.
QString verdict(double fe1) {
  if (fe1 >= 0.9) return QStringLiteral("Très peu d'obstruction solaire.");
  if (fe1 >= 0.7) return QStringLiteral("Obstruction modérée.");
  if (fe1 >= 0.4) return QStringLiteral("Obstruction significative.");
  return QStringLiteral("Forte obstruction, apports solaires très réduits.");
}

// Wraps by default, for sentences; callers with a short value that must stay on one line turn
// wrapping off afterwards.
QLabel* label(const QString& text, const QString& objectName) {
  auto* l = new QLabel(text);
  l->setObjectName(objectName);
  l->setWordWrap(true);
  return l;
}

}  // namespace solar_mask_view

using namespace solar_mask_view;

// Passes a null timer on to SolarMaskSensors.
SolarMaskScreen::SolarMaskScreen(QWidget* parent) : SolarMaskScreen(nullptr, parent) {}

// Ownership of compassWait passes to the sensors object. The signals are connected before detect
// is called, so an answer given during that call is not missed.
SolarMaskScreen::SolarMaskScreen(std::unique_ptr<SaveTimer> compassWait, QWidget* parent)
    : PageScaffold("Masques solaires", parent),
      sensors_(std::make_unique<SolarMaskSensors>(Platform::motionSensors(), Platform::deviceFeedback(),
                                                  std::move(compassWait))) {
  setObjectName("solarMaskScreen");
  connect(sensors_.get(), &SolarMaskSensors::detected, this, [this] {
    // The intro shows a spinner until detection is decided, and building it again swaps in the
    // banner or the start button. Later steps are left alone so that a measurement is not
    // interrupted.
    if (step_ == Step::intro) showStep(Step::intro);
  });
  connect(sensors_.get(), &SolarMaskSensors::changed, this, [this] {
    // The HUD labels belong to the camera view, so readings in other steps have nothing to update.
    if (step_ == Step::camera) refreshHud();
  });
  connect(sensors_.get(), &SolarMaskSensors::sensorFailed, this,
          [this](const QString& message) { SnackBar::showMessage(this, message); });
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    // Icons on the intro and result pages take their colours from the theme when built, so those
    // pages are built again. The camera view has fixed colours and keeps its widgets.
    if (step_ != Step::camera) showStep(step_);
  });
  // Shown before detection starts, so the page has a body while the answer is awaited.
  showStep(Step::intro);
  sensors_->detect();
}

// Defined here because destroying the unique_ptr needs the complete SolarMaskSensors type, whose
// header this file includes.
SolarMaskScreen::~SolarMaskScreen() = default;

void SolarMaskScreen::showStep(Step step) {
  // Stored first, so that the signal handlers, which test step_, already see the new step while
  // its body is being built.
  step_ = step;
  switch (step) {
    case Step::intro:
      setBody(buildIntro(), true);
      break;
    case Step::camera:
      setBody(buildCamera());
      // The build leaves the readings and the chips empty; these two calls fill them and so must
      // follow it.
      refreshHud();
      refreshCaptures();
      break;
    case Step::result:
      setBody(buildResult(), true);
      break;
  }
}

// Has three forms, tested in this order: a spinner while detection is undecided, a warning without
// an accelerometer, and otherwise the instructions with the start button. A missing compass does
// not block the start, as the camera view lets the user choose the sector.
QWidget* SolarMaskScreen::buildIntro() {
  auto* body = new QWidget;
  body->setObjectName("introMasques");
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(14);
  if (!sensors_->isDecided()) {
    col->addStretch(1);
    col->addWidget(new ProgressSpinner(36, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
    col->addStretch(1);
    return body;
  }
  if (!sensors_->accelerometerAvailable()) {
    col->addWidget(new InfoBanner(
        "Outil disponible uniquement sur Android et iOS équipés des capteurs (accéléromètre + boussole).",
        BannerKind::warning));
    col->addStretch(1);
    return body;
  }
  col->addWidget(new InfoBanner(
      "Visez le sommet de chaque obstacle lointain (bâtiment, relief, arbre) et capturez-le. Pour terminer, "
      "pointez l'appareil vers l'extérieur, dans l'axe de la baie."));
  auto* start = new QPushButton("Démarrer la mesure");
  start->setObjectName("demarrer");
  start->setProperty("variant", "filled");
  start->setIcon(MaterialIcons::icon("wb_sunny", 18, appTheme().scheme.onPrimary));
  connect(start, &QPushButton::clicked, this, &SolarMaskScreen::startMeasurement);
  col->addWidget(start, 0, Qt::AlignLeft);
  col->addStretch(1);
  return body;
}

// Makes the widgets and their connections but no values. The pointers kept in members are what
// refreshHud and refreshCaptures write to later, so a widget added here that shows live data must
// be filled there.
QWidget* SolarMaskScreen::buildCamera() {
  auto* view = new QWidget;
  view->setObjectName("vueCapture");
  view->setAttribute(Qt::WA_StyledBackground);
  auto* grid = new QGridLayout(view);
  grid->setContentsMargins(0, 0, 0, 0);

  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 12, 16, 20);
  col->setSpacing(12);

  auto* close = new QToolButton;
  close->setObjectName("fermerCapture");
  close->setToolTip("Fermer");
  close->setCursor(Qt::PointingHandCursor);
  close->setFixedSize(44, 44);
  close->setIcon(MaterialIcons::icon("close", 26, Qt::white));
  close->setIconSize(QSize(26, 26));
  connect(close, &QToolButton::clicked, this, &SolarMaskScreen::closeCamera);
  col->addWidget(close, 0, Qt::AlignLeft);

  col->addStretch(1);
  col->addWidget(new Crosshair, 0, Qt::AlignHCenter);
  aimElevation_ = label({}, "elevationVisee");
  // The aimed elevation is a short value in a pill, so it stays on one line.
  aimElevation_->setWordWrap(false);
  col->addWidget(aimElevation_, 0, Qt::AlignHCenter);
  col->addStretch(1);

  auto* hud = new QHBoxLayout;
  hud->setSpacing(8);
  hudElevation_ = new HudColumn("ÉLÉVATION", "hudElevation");
  hudAzimuth_ = new HudColumn("AZIMUT", "hudAzimut");
  hudSector_ = new HudColumn("SECTEUR", "hudSecteur");
  for (HudColumn* c : {hudElevation_.data(), hudAzimuth_.data(), hudSector_.data()}) hud->addWidget(c, 1);
  col->addLayout(hud);

  compassNote_ = label("Boussole indisponible sur cet appareil — touchez SECTEUR pour choisir l'orientation de la baie.",
                       "noteBoussole");
  compassNote_->setAlignment(Qt::AlignCenter);
  col->addWidget(compassNote_);

  auto* qualityRow = new QHBoxLayout;
  qualityRow->setSpacing(8);
  qualityRow->addStretch(1);
  qualityDot_ = new QLabel;
  qualityDot_->setObjectName("pointQualite");
  qualityDot_->setFixedSize(10, 10);
  quality_ = label({}, "qualite");
  quality_->setWordWrap(false);
  qualityRow->addWidget(qualityDot_);
  qualityRow->addWidget(quality_);
  qualityRow->addStretch(1);
  col->addLayout(qualityRow);

  chips_ = new QWidget;
  chips_->setObjectName("pastillesCaptures");
  auto* chipRow = new QHBoxLayout(chips_);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(8);
  col->addWidget(chips_);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(12);
  finishButton_ = new ActionButton("terminerMesure", "check_circle", "Terminer");
  connect(finishButton_, &QAbstractButton::clicked, this, &SolarMaskScreen::finish);
  auto* shoot = new ShutterButton;
  shoot->setObjectName("capturer");
  connect(shoot, &QAbstractButton::clicked, this, &SolarMaskScreen::capture);
  clearButton_ = new ActionButton("effacerCaptures", "delete_sweep", "Effacer");
  connect(clearButton_, &QAbstractButton::clicked, this, &SolarMaskScreen::clearCaptures);
  bottom->addStretch(1);
  bottom->addWidget(finishButton_);
  bottom->addWidget(shoot);
  bottom->addWidget(clearButton_);
  bottom->addStretch(1);
  col->addLayout(bottom);

  grid->addWidget(content, 0, 0);
  flashOverlay_ = new FlashOverlay(view);
  // Shares the grid cell of the content, so the flash covers the whole view and follows its size;
  // raise keeps it on top.
  grid->addWidget(flashOverlay_, 0, 0);
  flashOverlay_->raise();
  return view;
}

// Copies the current readings into the view. The heading, value and tap action of the sector
// column change together, because the compass can be found available or not between two calls.
void SolarMaskScreen::refreshHud() {
  if (!hudElevation_) return;
  const SolarMaskSensors& s = *sensors_;
  const bool compass = s.compassAvailable();
  aimElevation_->setText(degrees1(s.elevation()));
  hudElevation_->set("ÉLÉVATION", degrees1(s.elevation()));
  if (compass) {
    hudAzimuth_->set("AZIMUT", QString::number(std::lround(s.azimuth())) + "° " + azimuthToCardinal(s.azimuth()));
    // With a compass the sector follows the bearing, so the column is a plain display and gets no
    // tap action.
    hudSector_->set("SECTEUR", upper(azimuthToSector(s.azimuth())), true);
    hudSector_->onTap = nullptr;
    hudSector_->setCursor(Qt::ArrowCursor);
  } else {
    hudAzimuth_->set("AZIMUT", QStringLiteral("—"));
    hudSector_->set("SECTEUR (TAP)", upper(s.manualSectorOrSouth()), true);
    // Without a compass, each tap moves on to the next sector; finish later reads this same choice
    // as the facade.
    hudSector_->onTap = [this] { sensors_->nextManualSector(); };
    hudSector_->setCursor(Qt::PointingHandCursor);
  }
  // The note explains the manual choice, so it shows in exactly the case where tapping works.
  compassNote_->setVisible(!compass);
}

// Grades the measure by the number of points, then makes the chips and button states again. 1 to 3
// points are "Minimum", 4 to 7 "Bon", and 8 or more "Excellent". Every change to captures_ in the
// camera step must end here, or the chips would keep old indexes.
void SolarMaskScreen::refreshCaptures() {
  if (!quality_) return;
  const int n = int(captures_.size());
  QString grade = "Aucune mesure";
  const char* level = "aucune";
  if (n >= 8) {
    grade = "Excellent";
    level = "haute";
  } else if (n >= 4) {
    grade = "Bon";
    level = "moyenne";
  } else if (n >= 1) {
    grade = "Minimum";
    level = "basse";
  }
  quality_->setText(QString::number(n) + " point" + (n > 1 ? "s" : "") + " — " + grade);
  setLook(quality_, "niveau", QString::fromLatin1(level));
  setLook(qualityDot_, "niveau", QString::fromLatin1(level));

  // The cast relies on buildCamera giving chips_ a QHBoxLayout; change both together.
  auto* row = static_cast<QHBoxLayout*>(chips_->layout());
  form_fields::clearLater(row);
  row->addStretch(1);
  // Shows the last four captures. With 6 points i runs from 2 to 5 and the "+2" button below
  // stands for the others; with 3 points max keeps the start at 0.
  for (int i = std::max(0, n - 4); i < n; ++i) {
    const MaskCapture& c = captures_[i];
    auto* chip = new QPushButton(text_format::fixed(c.elevation, 0) + "° " + azimuthToCardinal(c.azimuth));
    chip->setObjectName("pastilleCapture");
    chip->setToolTip("Retirer ce point");
    chip->setCursor(Qt::PointingHandCursor);
    // The index is the position in captures_, not among the visible chips, and holds until the
    // next refresh replaces the chips.
    connect(chip, &QPushButton::clicked, this, [this, i] { removeCapture(i); });
    row->addWidget(chip);
  }
  if (n > 4) {
    auto* more = new QPushButton("+" + QString::number(n - 4));
    more->setObjectName("pastilleAutres");
    more->setFocusPolicy(Qt::NoFocus);
    row->addWidget(more);
  }
  row->addStretch(1);
  // Both actions need at least one point; finish and clearCaptures check this again themselves.
  finishButton_->setEnabled(n > 0);
  clearButton_->setEnabled(n > 0);
}

QWidget* SolarMaskScreen::buildResult() {
  const AppTheme& theme = appTheme();
  // Needs result_ to be set: finish assigns it before showing this step, and restart resets it
  // just before leaving for the camera.
  const SolarMaskResult& r = *result_;
  auto* body = new QWidget;
  body->setObjectName("resultatMasques");
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(14);

  auto* card = new QFrame;
  card->setObjectName("carteFe1");
  card->setProperty("card", true);
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(18, 16, 18, 16);
  cardCol->setSpacing(6);
  cardCol->addWidget(label("Facteur Fe1 (masques lointains)", "titreFe1"));
  QLabel* value = label(text_format::french(r.fe1, 2), "valeurFe1");
  // Set before the label is first styled, so the level's colour applies without setLook.
  value->setProperty("niveau", QString::fromLatin1(fe1Level(r.fe1, 0.8, 0.5)));
  cardCol->addWidget(value);
  cardCol->addWidget(label("Baie orientée " + sectorName(r.facade), "baieOrientee"));
  cardCol->addWidget(label(verdict(r.fe1), "verdictFe1"));
  col->addWidget(card);

  col->addWidget(label("Détail par orientation", "titreDetail"));
  auto* rows = new QGridLayout;
  rows->setHorizontalSpacing(12);
  rows->setVerticalSpacing(10);
  int line = 0;
  for (OrientationSecteur s : allSectors()) {
    // Lookups with at() do not add missing entries, so the result must hold a value for every
    // sector that allSectors lists, here and in the elevations below.
    const double fe1 = r.fe1BySector.at(s);
    const QString key = sectorName(s).toLower();
    auto* name = label(upper(s), "secteur_" + key);
    name->setProperty("ligne", "secteur");
    // Marks the row of the bay's own sector, which the style rules print in a heavier weight.
    name->setProperty("facade", s == r.facade);
    name->setWordWrap(false);
    auto* elevation = label(QString::number(std::lround(r.maxElevationBySector.at(s))) + "°", "elevation_" + key);
    elevation->setProperty("ligne", "elevation");
    elevation->setWordWrap(false);
    auto* bar = new Fe1Bar(fe1, levelColour(fe1Level(fe1, 0.7, 0.4)));
    bar->setObjectName("barre_" + key);
    auto* sectorValue = label(text_format::french(fe1, 2), "fe1_" + key);
    sectorValue->setProperty("ligne", "fe1");
    sectorValue->setWordWrap(false);
    rows->addWidget(name, line, 0);
    rows->addWidget(elevation, line, 1, Qt::AlignRight);
    rows->addWidget(bar, line, 2, Qt::AlignVCenter);
    rows->addWidget(sectorValue, line, 3, Qt::AlignRight);
    ++line;
  }
  // The bars take the spare width, while the name, elevation and value columns keep their natural
  // size.
  rows->setColumnStretch(2, 1);
  col->addLayout(rows);

  col->addWidget(label(QString::number(r.captures.size()) + " point(s) d'obstruction mesuré(s).", "nombrePoints"));
  col->addWidget(new InfoBanner(
      "Fe1 sera utilisé comme facteur d'ensoleillement dans le calcul des apports solaires (Sse) du DPE 3CL. "
      "1,00 = aucun masque, 0,00 = obstruction totale."));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* again = new QPushButton("Recommencer");
  again->setObjectName("recommencer");
  again->setIcon(MaterialIcons::icon("refresh", 18, theme.scheme.primary));
  connect(again, &QPushButton::clicked, this, &SolarMaskScreen::restart);
  auto* done = new QPushButton("Terminer");
  done->setObjectName("terminerResultat");
  done->setProperty("variant", "filled");
  done->setIcon(MaterialIcons::icon("check", 18, theme.scheme.onPrimary));
  connect(done, &QPushButton::clicked, this, &SolarMaskScreen::goBack);
  buttons->addWidget(again, 1);
  buttons->addWidget(done, 1);
  col->addLayout(buttons);
  col->addStretch(1);
  return body;
}

// Entry from both the intro and restart. It does not touch captures_, so points taken before
// closing the camera are still there on return.
void SolarMaskScreen::startMeasurement() {
  sensors_->resume();
  sensors_->setKeepScreenAwake(true);
  showStep(Step::camera);
}

void SolarMaskScreen::capture() {
  // The readings belong to the aiming view, so a call in another step records nothing.
  if (step_ != Step::camera) return;
  captures_.append(sensors_->captureNow());
  flash_ = 1;
  if (flashOverlay_) flashOverlay_->follow(1);
  sensors_->mediumImpact();
  // With this as its context, the call is dropped if the screen is destroyed first. The overlay is
  // tested again because the camera view may have been replaced in the meantime.
  QTimer::singleShot(kFlashMs, this, [this] {
    flash_ = 0;
    if (flashOverlay_) flashOverlay_->follow(0);
  });
  refreshCaptures();
}

// Ends the measurement with the device pointing out along the bay's axis, so the current bearing,
// and not that of a capture, gives the facade. Without a compass the hand-picked sector is used.
void SolarMaskScreen::finish() {
  if (captures_.isEmpty()) return;
  const SolarMaskSensors& s = *sensors_;
  const OrientationSecteur facade = s.compassAvailable() ? azimuthToSector(s.azimuth()) : s.manualSectorOrSouth();
  // Comes after the facade has been read, so the bearing is taken while the sensors still run.
  sensors_->pause();
  result_ = computeFe1FromCaptures(captures_, facade);
  showStep(Step::result);
}

void SolarMaskScreen::removeCapture(int index) {
  // Guards against an index that no longer exists; the chips pass positions that were valid when
  // they were made.
  if (index < 0 || index >= captures_.size()) return;
  captures_.removeAt(index);
  refreshCaptures();
}

void SolarMaskScreen::clearCaptures() {
  if (captures_.isEmpty()) return;
  captures_.clear();
  refreshCaptures();
}

// Leaves the camera without a result. The captures are kept, and starting again shows them as
// chips.
void SolarMaskScreen::closeCamera() {
  sensors_->pause();
  showStep(Step::intro);
}

void SolarMaskScreen::restart() {
  // Unlike closing the camera, this drops the points and the result, so the new measurement starts
  // from "Aucune mesure".
  captures_.clear();
  result_.reset();
  startMeasurement();
}

// Registers a factory under this name during static initialisation; it uses the constructor
// without a timer and ignores the route arguments.
static const ScreenRegistration solarMaskRegistration(
    "SolarMaskScreen", [](const ScreenContext& c, const RouteArgs&) { return new SolarMaskScreen(c.parent); });
