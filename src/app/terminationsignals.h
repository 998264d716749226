#pragma once

#include <QObject>

class QSocketNotifier;

// The requests of the system to end the program: SIGTERM (shutdown, logout,
// `kill`), SIGINT (Ctrl+C in the terminal that started it) and SIGHUP (that
// terminal closed). Each is turned into `requested` on the event loop, so
// the program ends as "Quit" ends it: what waits to be saved is saved and
// the instance's socket is removed. A second request while the first is
// handled ends the program at once, as the signal would have.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Puts back the default actions.
    ~TerminationSignals() override;

    // Installs the handlers; false (and a warning) when the pipe they write
    // to cannot be made. Only one object may be installed at a time.
    bool install();

signals:
    void requested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};
