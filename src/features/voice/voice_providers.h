#pragma once

#include "app/provider_scope.h"
#include "app/text_notifier.h"

// The last dictated text sent to the assistant; a null text while nothing was sent.
extern const Provider<TextNotifier> lastVoiceTranscriptProvider;
