#pragma once

#include "core/Ui.h"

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
    };
    struct RetrieveRow {
        QString message;
        int bytes;
        int status;
    };

    using Ui::showMessage;
    void showMessage(const QString& title, Icon icon, const QString& text,
                     const QString& detail) override
    {
        messages.push_back({title, icon, text, detail});
    }
    void setStatusText(const QString& text) override { statusTexts << text; }
    bool isViewOpen(const QString& name) const override
    {
        return openViews.contains(name.toLower());
    }
    void updateXmap(int output, int mode) override { xmapUpdates.push_back({output, mode}); }
    void updateGainMap() override { ++gainMapUpdates; }
    void repaintTally() override { ++tallyRepaints; }
    void retrieveStatus(const QString& message, int bytes, int status) override
    {
        retrieveRows.push_back({message, bytes, status});
    }
    void downloadProgressTick() override { ++progressTicks; }

    void open(const QString& view) { openViews.insert(view.toLower()); }
    QString lastStatus() const { return statusTexts.isEmpty() ? QString() : statusTexts.last(); }

    std::vector<Message> messages;
    QStringList statusTexts;
    QSet<QString> openViews;  // lower-cased names
    std::vector<std::pair<int, int>> xmapUpdates;
    int gainMapUpdates = 0;
    int tallyRepaints = 0;
    std::vector<RetrieveRow> retrieveRows;
    int progressTicks = 0;
};
