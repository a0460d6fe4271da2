#pragma once

#include "shared/provider_scope.h"
#include "shared/text_notifier.h"

// The last dictated text sent to the assistant; a null text while nothing was sent.
extern const Provider<TextNotifier> lastVoiceTranscriptProvider;
