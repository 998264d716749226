#pragma once

#include "velquorconversionoutput.h"

#include <QMetaType>
#include <QString>

// Where a PDF job row stands. 1 to 6 count as processing.
enum PdfConversionStatus {
    Idle = 0,
    Queued = 1,
    CheckingExistingPdf = 2,
    UploadingPdf = 3,
    TextRecognition = 4,
    ConvertingPdf = 5,
    DownloadingFile = 6,
    DownloadCompleted = 7,
    Failed = 8,
};

inline bool isProcessingStatus(PdfConversionStatus status)
{
    return status >= Queued && status <= DownloadingFile;
}

// A converted file a row of the Convert-PDF panel hands to the panel: the
// PDF's input file name as the service holds it, and the output unchanged,
// in the file it was downloaded to.
struct DownloadedFile
{
    QString fileName;
    VelquorConversionOutputPtr output;
};

// The same for a row of the PDF list, with the format key that was
// downloaded ("pdf" for the original document).
struct DownloadedFileWithFormat
{
    QString fileName;
    VelquorConversionOutputPtr output;
    QString format;
};

Q_DECLARE_METATYPE(PdfConversionStatus)
Q_DECLARE_METATYPE(DownloadedFile)
Q_DECLARE_METATYPE(DownloadedFileWithFormat)
