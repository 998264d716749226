#pragma once

#include "pdfconversionstatus.h"

#include <QString>
#include <QStringList>

class QLabel;

// What a status panel says once a run of rows has ended: "Completed" when
// every file went through, otherwise how many failed and why; the bar of a
// run that ended is full, failed files or not.
class PdfRunSummary
{
public:
    // One row's end; rows that did not end (idle) are not counted.
    void add(PdfConversionStatus status, const QString& errorText);

    bool isEmpty() const { return m_completed + m_failed == 0; }
    QString text() const;
    int progress() const;

    // Lets a panel's status label wrap the longer texts within the panel.
    static void prepareLabel(QLabel* label);

private:
    int m_completed = 0;
    int m_failed = 0;
    QStringList m_reasons; // each once, in row order
};
