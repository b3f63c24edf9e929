#pragma once
// What the window programs that tests drive with real input share: lines said to the test on
// standard output, orders read a line at a time from standard input (each split at spaces; "quit"
// quits), one pending condition checked every 20 ms until it holds, and giving up once the test
// that drives it has gone (its standard input closes), however long a loaded machine makes it take.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <unistd.h>

namespace uitest {

// Says one line to the test that drives the program.
inline void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class WindowProgram {
public:
    // Hands every order but "quit" to the handler.
    using OrderHandler = std::function<void(const QStringList& order)>;

    explicit WindowProgram(QCoreApplication& application)
        : m_application(application)
        , m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (pending && pending())
                pending = nullptr;
        });
        m_poll.start(20);
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { readOrders(); });
    }
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    void onOrder(OrderHandler handler) { m_handler = std::move(handler); }

    // A condition checked every 20 ms until it returns true; then it is dropped.
    std::function<bool()> pending;

private:
    void readOrders()
    {
        char bytes[512];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (count <= 0) {
            // No test is left to say "quit".
            m_input.setEnabled(false);
            m_application.exit(3);
            return;
        }
        m_buffer.append(bytes, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = m_buffer.find('\n')) != std::string::npos) {
            const QStringList order = QString::fromStdString(m_buffer.substr(0, end)).split(' ');
            m_buffer.erase(0, end + 1);
            if (order.value(0) == QLatin1String("quit"))
                m_application.exit(0);
            else if (m_handler)
                m_handler(order);
        }
    }

    QCoreApplication& m_application;
    QTimer m_poll;
    QSocketNotifier m_input;
    std::string m_buffer;
    OrderHandler m_handler;
};

} // namespace uitest
