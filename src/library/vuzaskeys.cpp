/*
 * Holds the one definition behind each extern key in the header; these are run-time globals, so
 * initialisers of globals in other source files must not rely on them.
 */
#include "vuzaskeys.h"

namespace vuzakeys {

const QString kVuzas = QStringLiteral("vuzas");
const QString kRemainingVuzas = QStringLiteral("remaining_vuzas");
const QString kModifiedAt = QStringLiteral("modified_at");
const QString kModifiedAfter = QStringLiteral("modified_after");
const QString kModifiedBefore = QStringLiteral("modified_before");
const QString kIncludeDeleted = QStringLiteral("include_deleted");
const QString kId = QStringLiteral("id");
const QString kDeleted = QStringLiteral("deleted");

} // namespace vuzakeys
