/*
 * Counts how the rows of a run ended and words the result for a status panel. Rows are fed in one
 * by one through add, and text and progress are then worked out from the counts on each call, so
 * more rows may be added in between.
 */
#include "pdfrunsummary.h"

#include <QLabel>

void PdfRunSummary::add(PdfConversionStatus status, const QString& errorText, bool saved)
{
    // The saved flag matters only for a completed row; a failed one counts as failed either way.
    if (status == DownloadCompleted && !saved) {
        ++m_notSaved;
    } else if (status == DownloadCompleted) {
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
    // An empty summary also reads "Completed", so callers test isEmpty() first when that matters.
    if (m_failed == 0 && m_notSaved == 0)
        return QStringLiteral("Completed");
    const int total = m_completed + m_failed + m_notSaved;
    QStringList parts;
    if (m_completed > 0)
        parts.append(QStringLiteral("Completed"));
    if (m_notSaved > 0)
        parts.append(total == 1 ? QStringLiteral("The file was not saved")
                                : QStringLiteral("%1 of %2 files %3 not saved")
                                      .arg(m_notSaved)
                                      .arg(total)
                                      .arg(m_notSaved == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    // The reasons of the failures come last, after the count they explain.
    if (m_failed > 0) {
        QString failed = total == 1 ? QStringLiteral("The file failed")
                                    : QStringLiteral("%1 of %2 files failed").arg(m_failed).arg(total);
        // With two files completed and one failed for "Timeout", total is 3 and the whole text
        // becomes "Completed; 1 of 3 files failed: Timeout".
        if (!m_reasons.isEmpty())
            failed += QStringLiteral(": ") + m_reasons.join(QLatin1Char(' '));
        parts.append(failed);
    }
    return parts.join(QStringLiteral("; "));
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
