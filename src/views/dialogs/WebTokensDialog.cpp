/*
 * Shows the entries of a token store and lets the operator add or revoke one. The store, held by
 * reference, must outlive the dialog; the table is a copy of it that refresh rebuilds after each
 * add or revoke. add sends the name and role to the store and puts the returned token in a
 * read-only field, while revoke sends the name found in the selected row. Errors the store reports
 * go to the red label, where problem reads them.
 */
#include "views/dialogs/WebTokensDialog.h"

#include "web/WebTokens.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

WebTokensDialog::WebTokensDialog(WebTokens& tokens, QWidget* parent) : QDialog(parent), m_tokens(tokens)
{
    setObjectName(QStringLiteral("frmWebTokens"));
    setWindowTitle(QStringLiteral("Web API Tokens"));
    m_list = new QTableWidget(0, 3, this);
    m_list->setObjectName(QStringLiteral("lstTokens"));
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Role"), QStringLiteral("Made")});
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells must stay read-only: revoke takes the token's name from the table, so an edited
    // cell would name a different token.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtTokenName"));
    m_name->setPlaceholderText(QStringLiteral("name, e.g. desk1"));
    m_role = new QComboBox(this);
    m_role->setObjectName(QStringLiteral("cboRole"));
    // The combo box holds just the role names. add turns the chosen text back into a role with
    // WebRoleFromName, so the two functions must agree on the spelling.
    for (WebRole r : {WebRole::Monitor, WebRole::Operator, WebRole::Engineer})
        m_role->addItem(WebRoleName(r));
    m_add = new QPushButton(QStringLiteral("&Add"), this);
    m_add->setObjectName(QStringLiteral("cmdAddToken"));
    m_revoke = new QPushButton(QStringLiteral("&Revoke"), this);
    m_revoke->setObjectName(QStringLiteral("cmdRevokeToken"));
    m_token = new QLineEdit(this);
    m_token->setObjectName(QStringLiteral("txtNewToken"));
    m_token->setReadOnly(true);
    m_token->setPlaceholderText(QStringLiteral("a new token is shown here once"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000;"));

    auto* row = new QHBoxLayout;
    row->addWidget(m_name, 1);
    row->addWidget(m_role);
    row->addWidget(m_add);
    // Close has the reject role, so pressing it makes the box emit `rejected`, which is connected
    // below.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_revoke, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("The program keeps only a hash of each token: copy a new "
                                                "one now, it is not shown again."),
                                 this));
    layout->addWidget(m_token);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    connect(m_add, &QPushButton::clicked, this, &WebTokensDialog::add);
    connect(m_revoke, &QPushButton::clicked, this, &WebTokensDialog::revoke);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(460);
    refresh();
}

QString WebTokensDialog::problem() const { return m_problem->text(); }

void WebTokensDialog::refresh()
{
    const QList<WebTokens::Entry> entries = m_tokens.entries();
    // No clear is needed first: shrinking the row count deletes the items of the dropped rows, and
    // setItem deletes the item it replaces.
    m_list->setRowCount(static_cast<int>(entries.size()));
    for (int k = 0; k < entries.size(); ++k) {
        const WebTokens::Entry& e = entries[k];
        m_list->setItem(k, 0, new QTableWidgetItem(e.name));
        m_list->setItem(k, 1, new QTableWidgetItem(WebRoleName(e.role)));
        // The creation time is converted to the computer's time zone for display; the entry itself
        // is unchanged.
        m_list->setItem(
            k, 2, new QTableWidgetItem(e.created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    }
}

void WebTokensDialog::add()
{
    QString error;
    const auto role = WebRoleFromName(m_role->currentText());
    // An empty token means that nothing was added. The store is not asked when the role name is
    // not recognised.
    const QString token = role ? m_tokens.add(m_name->text().trimmed(), *role, &error) : QString();
    // Both fields are written on every attempt, so an add that yields no token also removes the
    // one shown before, and an old error does not linger after a success.
    m_token->setText(token);
    m_problem->setText(error);
    // After a success the token is selected and has the focus, ready for the copy shortcut. After
    // a failure the name stays, so that it can be corrected.
    if (!token.isEmpty()) {
        m_name->clear();
        m_token->selectAll();
        m_token->setFocus();
    }
    refresh();
}

void WebTokensDialog::revoke()
{
    const int row = m_list->currentRow();
    // currentRow is -1 when no row is current, as in an empty table. Returning here leaves the
    // label and the token field as they were.
    if (row < 0 || m_list->item(row, 0) == nullptr) return;
    QString error;
    m_tokens.revoke(m_list->item(row, 0)->text(), &error);
    m_problem->setText(error);
    // The token on display goes whatever the outcome, so none is left in view that may just have
    // been revoked.
    m_token->clear();
    refresh();
}
