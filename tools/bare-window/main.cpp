// bare-window [--size WxH]: the yardstick of bench/e2e. Shows an empty
// QMainWindow and, once it has been painted and the event loop has come round
// again (the moment orvtolk's test channel calls "ready"), prints
// "ready <nanoseconds on the monotonic clock>". Runs until it is killed, so
// that its resident memory can be read.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

class BareWindow final : public QMainWindow {
protected:
    bool event(QEvent* e) override
    {
        if (!m_painted && e->type() == QEvent::Paint) {
            m_painted = true;
            QTimer::singleShot(0, this, [] {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
                std::printf("ready %lld\n", static_cast<long long>(ns));
                std::fflush(stdout);
            });
        }
        return QMainWindow::event(e);
    }

private:
    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int width = 800, height = 600;
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--size"));
    if (at >= 0 && at + 1 < args.size()) {
        const QStringList wh = args[at + 1].split(QLatin1Char('x'));
        if (wh.size() == 2) {
            width = wh[0].toInt();
            height = wh[1].toInt();
        }
    }
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "bare-window: --size takes WIDTHxHEIGHT\n");
        return 2;
    }
    BareWindow w;
    w.setWindowTitle(QStringLiteral("bare window"));
    w.resize(width, height);
    w.show();
    return QApplication::exec();
}
