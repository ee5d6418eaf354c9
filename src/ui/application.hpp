#pragma once

#include <QObject>
#include <QSocketNotifier>

class QApplication;
class QWidget;

namespace Rodtherm {

// Qt's own texts (context menus, dialog buttons) in Russian, whatever the
// user's locale; quietly nothing where the translation is not installed.
void installRussianTranslation(QApplication &app);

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
