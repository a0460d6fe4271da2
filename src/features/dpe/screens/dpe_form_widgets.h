#pragma once

#include <QColor>
#include <QString>

#include <functional>

#include "shared/chips.h"
#include "shared/json.h"
#include "shared/number_field.h"

class ClickableCard;
class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// Building blocks of the DPE forms.
namespace dpe_widgets {

// A wrapping label, its size (px) and weight from the application's style sheet (0: as it is).
QLabel* label(const QString& text, int px = 0, int weight = 0);
// A card tinted with the primary container colour at half opacity, leading with an icon in the
// primary colour: the DPE's shortcuts (quick entry, audit). Its subtitle is the label "linkSubtitle".
ClickableCard* linkCard(const QString& objectName, const QString& icon, const QString& title, const QString& subtitle,
                        bool chevron);
// A bold 12 px caption.
QLabel* caption(const QString& text);
// Caption above a wrapping row of choice chips; the chip of selected is on. A stored value
// that is none of the options (one a published DPE brought) gets a chip of its own, so that
// it shows and stays.
QWidget* chips(const QString& objectName, const QString& label, ChipOptions options, const QString& selected,
               std::function<void(const QString&)> onChosen);
// Shows selected in chips made by chips() from options, silently; a chip is added or taken
// away only when a stored value none of the options is comes or goes.
void showChoice(ChoiceChips* chips, const ChipOptions& options, const QString& selected);
// The options of a catalogue map (key → label), in its order; none when it is missing.
ChipOptions catalogueOptions(const Json& catalogues, const char* catalogue, const char* map);
// A labelled text field; unit shown after it when given. onChanged gets every edit.
QLineEdit* textField(const QString& objectName, const QString& label, const QString& text,
                     std::function<void(const QString&)> onChanged, const QString& unit = {},
                     const QString& hint = {});
// A labelled number field showing text; unit shown after it when given. onValue gets each
// value the typed text reads as (none: emptied).
NumberField* numberField(const QString& objectName, const QString& label, const QString& text, NumberField::Kind kind,
                         std::function<void(std::optional<double>)> onValue, const QString& unit = {},
                         const QString& hint = {});
// The labelled field's holder (what goes into a layout).
QWidget* holder(QLineEdit* field);
QWidget* holder(NumberField* field);
// A card with a column layout, tinted by the application's style sheet: "primary" (the primary
// container at 40 %), "tertiary" (the tertiary container at 40 %) or "success" (at 12 %).
QFrame* tintedCard(const QString& objectName, const char* tint, QVBoxLayout** column);
// The tone of an information line: muted, or the success colour.
enum class InfoTone { muted, success };
// An icon and a 13 px text in a tone: the information lines under a field.
QWidget* infoLine(const QString& objectName, const QString& icon, const QString& text, InfoTone tone);
// Shows another icon, text and tone in a line infoLine() made.
void setInfoLine(QWidget* line, const QString& icon, const QString& text, InfoTone tone);

}  // namespace dpe_widgets
