#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

// The operator's manual in a window of its own: the Markdown built into the
// program (so it works wherever the program is installed), its headings as
// a contents list beside it and a search field above. A line at the top
// names the folder whose files this run uses.
class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    // The manual as the program carries it (a Qt resource).
    static QString manualResource();

    HelpWindow(const QString& dataFolder, const QString& folderReason, QWidget* parent = nullptr);

    QTextBrowser* browser() const { return m_browser; }
    QTreeWidget* contents() const { return m_contents; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* searchState() const { return m_searchState; }
    // The headings in order, as the contents list shows them.
    QStringList headings() const;

    // Shows the heading whose "#anchor" (GitHub style: "1-starting-and-stopping")
    // is `anchor`; false when there is none.
    bool showAnchor(const QString& anchor);
    // Selects the next match of the search field's text after the cursor
    // (before it with `backward`), wrapping round; false when there is none.
    bool findNext(bool backward = false);

    // "10. The configuration file Orvtolk.ini" -> "10-the-configuration-file-orvtolkini".
    static QString anchorOf(const QString& heading);

private:
    struct Heading {
        QString text;
        int level;
        int position;  // of its block in the document
    };

    void loadManual();
    void showPosition(int position);
    void onAnchorClicked(const QUrl& url);
    void highlightMatches();

    QTextBrowser* m_browser = nullptr;
    QTreeWidget* m_contents = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_searchState = nullptr;
    QList<Heading> m_headings;
};
