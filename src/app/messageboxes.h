#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// The application's message boxes (one OK button each), replaceable so that
// tests can see and answer them instead of a modal loop.
namespace messageboxes {

enum class Kind { Information, Warning, Critical, Notice };

using Handler = std::function<void(Kind kind, QWidget* parent, const QString& title, const QString& text)>;

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);

// An information box that does not wait for its answer: it stays until its
// OK or until the caller closes it. Null while a handler answers the boxes.
QPointer<QWidget> notice(QWidget* parent, const QString& title, const QString& text);

// An empty handler restores the real boxes.
void setHandler(Handler handler);

} // namespace messageboxes
