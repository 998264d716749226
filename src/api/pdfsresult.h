#pragma once

#include "result.h"
#include "velquorpdf.h"

#include <QString>
#include <QVector>

namespace VelquorAPI {

// One page of the user's PDFs and the cursor of the next, older page.
struct PdfsResult : Result
{
    bool isError() const override;
    // Every listed PDF has been read by the service (true for no PDFs).
    bool isCompleted() const override;

    QVector<VelquorPDFPtr> pdfs; // in the reply's order
    QString olderQuery;          // passed back as it stands; empty on the last page
};

} // namespace VelquorAPI
