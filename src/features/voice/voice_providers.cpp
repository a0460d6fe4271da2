/*
 * Starts with a null text, which VoiceInputScreen replaces once rooms are found.
 */
#include "features/voice/voice_providers.h"

const Provider<TextNotifier> lastVoiceTranscriptProvider{
    "lastVoiceTranscript", [](ProviderScope&) { return std::make_shared<TextNotifier>(QString()); }};
