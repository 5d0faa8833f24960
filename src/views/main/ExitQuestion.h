#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class Runtime;

// The question before an exit that would drop work or panels (ExitRisks):
// File > Exit and the window's close ask it, default No; a Yes closes the
// window again, this time without a question. A close the program asks for
// itself (a termination signal) never asks: agree() first.
class ExitQuestion final : public QObject {
    Q_OBJECT
public:
    ExitQuestion(QWidget* window, Runtime& rt);

    // True when the exit has to wait for the operator's answer (the question
    // is shown, or already was); `closeAgain` runs on Yes.
    bool askFirst(const std::function<void()>& closeAgain);
    // The exit goes ahead without a question; one that is shown goes.
    void agree();

    QMessageBox* box() const { return m_box; }

private:
    QWidget* m_window;
    Runtime& m_rt;
    QPointer<QMessageBox> m_box;
    bool m_agreed = false;
};
