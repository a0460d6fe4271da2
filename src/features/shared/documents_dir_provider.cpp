/*
 * Supplies the Documents root as a shared string through a provider.
 */
#include "features/shared/documents_dir_provider.h"

#include "shared/documents_paths.h"

const Provider<QString> documentsDirProvider{
    "documentsDir", [](ProviderScope&) { return std::make_shared<QString>(DocumentsPaths::root()); }};
