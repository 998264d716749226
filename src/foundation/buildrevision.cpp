/*
 * Turns the revision macro into a QString, with a fixed fallback text.
 */
#include "buildrevision.h"

#ifndef VELQUOR_REVISION
#define VELQUOR_REVISION "unknown-00000000-0-0000000"
#endif

namespace utils {

QString revisionText()
{
    return QStringLiteral(VELQUOR_REVISION);
}

} // namespace utils
