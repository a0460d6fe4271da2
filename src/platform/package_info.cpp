/*
 * Builds both strings from macros, which must expand to string literals.
 */
#include "platform/package_info.h"

QString PackageInfo::version() { return QStringLiteral(TARVELINKO_VERSION); }
QString PackageInfo::buildNumber() { return QStringLiteral(TARVELINKO_BUILD_NUMBER); }
