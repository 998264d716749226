#include "editorpage.h"

namespace utils {

QUrl editorPageUrl()
{
    return QUrl(QStringLiteral("qrc:/html/velquor_quarvint_editor.html"), QUrl::TolerantMode);
}

} // namespace utils
