#pragma once

#include <QImage>
#include <QString>

// The folder of downloaded and captured vuza pictures (the first
// application-local data location followed by "/images") and the PNG files
// in it. Safe from any thread.
class ImageFolder
{
public:
    // The folder, created with its parents when missing; an empty text
    // (after an error line) when there is no data location or the folder
    // cannot be made.
    static QString path();

    // A path in the folder for a new file: a fresh UUID without braces and
    // dashes, ".png", never the name of an existing file. Empty when the
    // folder is missing.
    static QString newFilePath();

    // Saves the image as PNG under a new name and returns the path; empty
    // (after an error line) when nothing could be written.
    static QString saveNewPng(const QImage& image);

    // Saves the image as PNG at that path, whole or not at all (a reader
    // never finds half a file), readable by the user alone; false (after
    // an error line, with no file left) when it could not be written.
    static bool savePng(const QImage& image, const QString& file);
};
