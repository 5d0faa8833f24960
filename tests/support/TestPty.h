#pragma once
// A pseudo-terminal whose far end the test holds as the switcher's side: the
// program's port opens `device`; the test reads what it wrote and answers.
#include <QByteArray>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

struct TestPty {
    int master = -1;
    int slave = -1;
    QString device;
    TestPty()
    {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        device = QString::fromLocal8Bit(::ptsname(master));
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~TestPty() { hangUp(); }
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;
    TestPty(TestPty&&) = delete;
    TestPty& operator=(TestPty&&) = delete;
    // Both ends closed: the program's port sees the line hang up, and the
    // kernel may give the number to the next terminal opened.
    void hangUp()
    {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
        slave = master = -1;
    }
    // Waits up to `ms`, letting the port's events run, for bytes the program
    // wrote.
    QByteArray read(int ms)
    {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) got.append(buf, n);
                return !got.isEmpty();
            },
            ms);
        return got;
    }
    bool answer(char b) { return ::write(master, &b, 1) == 1; }
};
