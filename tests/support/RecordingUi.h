#pragma once

#include "core/System.h"
#include "core/Ui.h"

#include <QObject>

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// A Ui that records what the program asked of the windows.
class RecordingUi : public Ui {
public:
    struct Message {
        QString title;
        Icon icon;
        QString text;
        QString detail;
        bool notice = false;  // shown in the notice area, not as a box
    };
    struct RetrieveRow {
        QString message;
        int bytes;
        int status;
        uint8_t type;  // the frame's type byte
        int station;
    };

    using Ui::showMessage;
    void showMessage(const QString& title, Icon icon, const QString& text, const QString& detail) override
    {
        messages.push_back({title, icon, text, detail});
    }
    void showNotice(const QString& title, Icon icon, const QString& text, const QString& detail) override
    {
        messages.push_back({title, icon, text, detail, true});
    }
    void setStatusText(const QString& text) override { statusTexts << text; }
    void showStatusMessage(const QString& text) override { statusMessages << text; }
    bool isViewOpen(const QString& name) const override { return openViews.contains(name.toLower()); }
    // Records the live state's signals as the views that would be open see
    // them: map rows while "frmXmap" is open, gains while "frmInptLevel" is,
    // tally while "frmKdtTally" is, frame rows while a retrieve runs.
    void watch(System& sys)
    {
        LiveState* live = &sys.live;
        QObject::connect(live, &LiveState::mapChanged, &m_context, [this](int output, int mode) {
            if (openViews.contains(QStringLiteral("frmxmap"))) xmapUpdates.push_back({output, mode});
        });
        QObject::connect(live, &LiveState::gainsChanged, &m_context, [this] {
            if (openViews.contains(QStringLiteral("frminptlevel"))) ++gainMapUpdates;
        });
        QObject::connect(live, &LiveState::tallyChanged, &m_context, [this] {
            if (openViews.contains(QStringLiteral("frmkdttally"))) ++tallyRepaints;
        });
        QObject::connect(live, &LiveState::frameReported, &m_context, [this, &sys](const FrameReport& f) {
            if (sys.m.RetrieveActive)
                retrieveRows.push_back({f.description, f.bytes, f.status, f.type, f.station});
        });
        QObject::connect(live, &LiveState::sendProgress, &m_context, [this] { ++progressTicks; });
    }

    void open(const QString& view) { openViews.insert(view.toLower()); }
    QString lastStatus() const { return statusTexts.isEmpty() ? QString() : statusTexts.last(); }

    std::vector<Message> messages;
    QStringList statusTexts;
    QStringList statusMessages;  // the passing ones
    QSet<QString> openViews;     // lower-cased names
    std::vector<std::pair<int, int>> xmapUpdates;
    int gainMapUpdates = 0;
    int tallyRepaints = 0;
    std::vector<RetrieveRow> retrieveRows;
    int progressTicks = 0;

private:
    QObject m_context;  // the watch connections end with the recorder
};
