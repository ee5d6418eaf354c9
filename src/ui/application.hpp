#pragma once

#include <QIcon>
#include <QObject>
#include <QSocketNotifier>

class QApplication;
class QWidget;

namespace Rodtherm {

// Qt's own texts (context menus, dialog buttons) in Russian, whatever the
// user's locale; quietly nothing where the translation is not installed.
void installRussianTranslation(QApplication &app);

// Who the program is to the desktop: the application name, which X11 takes
// as the WM_CLASS class the desktop entry's StartupWMClass names; the desktop
// file name, the Wayland app id; and the icon of every window.
void setApplicationIdentity(QApplication &app);
// The icon theme's org.rodtherm.Rodtherm, else the copy built into the
// program, so that a build tree shows it too.
QIcon applicationIcon();

// Closes a window on SIGTERM or SIGINT as its close box does. The handler
// only writes a byte to a pipe; the window is closed on the GUI thread when
// the notifier sees it. One at a time per process.
class CloseOnTermination : public QObject
{
    Q_OBJECT

public:
    explicit CloseOnTermination(QWidget &window);
    ~CloseOnTermination() override;

    CloseOnTermination(const CloseOnTermination &) = delete;
    CloseOnTermination &operator=(const CloseOnTermination &) = delete;

private:
    QWidget &window_;
    int fds_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace Rodtherm
