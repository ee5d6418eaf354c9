/*
 * Gives the process its Qt translation, name and icon, and turns termination signals into an
 * ordinary window close. For the latter a socket pair links the signal handler, which writes to
 * one end, with a notifier in the event loop, which watches the other.
 */
#include "ui/application.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Rodtherm {

void installRussianTranslation(QApplication &app)
{
    // installTranslator takes no ownership; the application as parent keeps the translator alive.
    auto *translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

void setApplicationIdentity(QApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("rodtherm"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.rodtherm.Rodtherm"));
    app.setWindowIcon(applicationIcon());
}

QIcon applicationIcon()
{
    return QIcon::fromTheme(QStringLiteral("org.rodtherm.Rodtherm"),
                            QIcon(QStringLiteral(":/icons/org.rodtherm.Rodtherm.svg")));
}

namespace {

// The write end of the pipe, for the signal handler: the one thing a handler
// may safely touch.
volatile std::sig_atomic_t terminationFd = -1;

extern "C" void onTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(terminationFd, &byte, 1);
}

} // namespace

CloseOnTermination::CloseOnTermination(QWidget &window)
    : window_(window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        return;
    // Set before the handlers are installed, so that the first signal already finds a valid
    // descriptor.
    terminationFd = fds_[0];
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The sockets are non-blocking, so this ends once they are drained; signals that came
        // close together make one close.
        while (::read(fds_[1], buffer, sizeof buffer) > 0) { }
        window_.close();
    });

    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

CloseOnTermination::~CloseOnTermination()
{
    // Without a notifier the constructor gave up before installing handlers.
    if (notifier_ == nullptr)
        return;
    // The handlers go first: a signal must not write to a descriptor already closed.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    terminationFd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

} // namespace Rodtherm
