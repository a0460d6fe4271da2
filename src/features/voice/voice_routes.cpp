// The dictation screens, as the routes build them.
#include "shared/navigation/screen_registry.h"
#include "features/voice/voice_input_screen.h"
#include "features/voice/voice_result_preview_screen.h"
#include "shared/json_variant.h"

namespace {

// Only the mission is needed from the route; the text starts empty.
const ScreenRegistration voiceInput("VoiceInputScreen", [](const ScreenContext& c, const RouteArgs& a) {
  return new VoiceInputScreen(c.scope, a.text("missionId"), c.parent);
});

const ScreenRegistration voicePreview("VoiceResultPreviewScreen", [](const ScreenContext& c, const RouteArgs& a) {
  QList<Json> pieces;
  // Undoes the conversion made by VoiceInputScreen before its push: each QVariant becomes JSON
  // again, in the same order. An empty list gives a preview without rooms.
  for (const QVariant& piece : a.list("pieces")) pieces << jsonFromVariant(piece);
  return new VoiceResultPreviewScreen(c.scope, a.text("missionId"), pieces, c.parent);
});

}  // namespace
