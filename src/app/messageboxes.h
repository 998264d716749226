#pragma once

#include <QString>

#include <functional>

class QWidget;

// The application's message boxes (one OK button each), replaceable so that
// tests can see and answer them instead of a modal loop.
namespace messageboxes {

enum class Kind { Information, Warning, Critical };

using Handler = std::function<void(Kind kind, QWidget* parent, const QString& title, const QString& text)>;

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);

// An empty handler restores the real boxes.
void setHandler(Handler handler);

} // namespace messageboxes
