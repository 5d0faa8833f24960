#pragma once

#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

// A tab page whose controls are made the first time it is shown (or asked
// for), so that opening a view builds only what the operator sees first.
// Only for pages no bigger than one already built: the view's size must not
// change when the page fills.
class LazyPage final : public QWidget {
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    explicit LazyPage(Builder build, QWidget* parent = nullptr) : QWidget(parent), m_build(std::move(build))
    {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
    }

    bool built() const { return !m_build; }

    void build()
    {
        if (!m_build) return;
        const Builder make = std::move(m_build);
        m_build = nullptr;
        layout()->addWidget(make(this));
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        build();
        QWidget::showEvent(event);
    }

private:
    Builder m_build;
};
