#pragma once

#include <QDebug>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

// Runs a script on the view's page and waits for its value (tests only).
inline QVariant evaluate(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&]() { return done; }, 10000))
        qWarning() << "script did not answer:" << script;
    return result;
}
