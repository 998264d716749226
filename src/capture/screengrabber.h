#pragma once

#include "screenshot.h"

#include <QObject>

// Takes one picture of every screen at its physical resolution. The one
// platform choice is made by create().
class ScreenGrabber : public QObject
{
    Q_OBJECT

public:
    static ScreenGrabber* create(QObject* parent);

    explicit ScreenGrabber(QObject* parent = nullptr);
    ~ScreenGrabber() override;

    // Grabs synchronously and emits finished once.
    virtual void grabScreens() = 0;
    // Makes ready ahead what the first grab would otherwise set up.
    virtual void prepare() {}

public slots:
    // Grabs from a zero-delay timer, so the caller's event handling (hiding
    // windows, closing old overlays) completes first.
    void grab();

signals:
    void finished(QList<Screenshot> screenshots);
};
