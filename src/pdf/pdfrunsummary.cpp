#include "pdfrunsummary.h"

#include <QLabel>

void PdfRunSummary::add(PdfConversionStatus status, const QString& errorText)
{
    if (status == DownloadCompleted) {
        ++m_completed;
    } else if (status == Failed) {
        ++m_failed;
        const QString reason = errorText.trimmed();
        if (!reason.isEmpty() && !m_reasons.contains(reason))
            m_reasons.append(reason);
    }
}

QString PdfRunSummary::text() const
{
    if (m_failed == 0)
        return QStringLiteral("Completed");
    const int total = m_completed + m_failed;
    QString text = total == 1 ? QStringLiteral("The file failed")
                              : QStringLiteral("%1 of %2 files failed").arg(m_failed).arg(total);
    if (m_completed > 0)
        text.prepend(QStringLiteral("Completed; "));
    if (!m_reasons.isEmpty())
        text += QStringLiteral(": ") + m_reasons.join(QLatin1Char(' '));
    return text;
}

int PdfRunSummary::progress() const
{
    // A run that ended is over whatever became of its files: the text says
    // how many failed, the bar stands full.
    return isEmpty() ? 0 : 100;
}

void PdfRunSummary::prepareLabel(QLabel* label)
{
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}
