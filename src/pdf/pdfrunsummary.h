#pragma once

#include "pdfconversionstatus.h"

#include <QString>
#include <QStringList>

class QLabel;

// What a status panel says once a run of rows has ended: "Completed" when
// every file went through and was saved, otherwise how many failed and why,
// and how many were not saved; the bar of a run that ended is full, failed
// files or not.
class PdfRunSummary
{
public:
    // One row's end; rows that did not end (idle) are not counted. A row
    // that completed but whose result did not reach the disk is not saved.
    void add(PdfConversionStatus status, const QString& errorText, bool saved = true);

    bool isEmpty() const { return m_completed + m_failed + m_notSaved == 0; }
    QString text() const;
    int progress() const;

    // Lets a panel's status label wrap the longer texts within the panel.
    static void prepareLabel(QLabel* label);

private:
    int m_completed = 0;
    int m_failed = 0;
    int m_notSaved = 0;
    QStringList m_reasons; // each once, in row order
};
