#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class WebTokens;

// "Tokens" of the web API: the tokens by name, role and when they were
// made; a new one (name and role) shown once, to be copied then; revoke.
// The same store as --add-token, --list-tokens and --revoke-token.
class WebTokensDialog final : public QDialog {
    Q_OBJECT
public:
    WebTokensDialog(WebTokens& tokens, QWidget* parent = nullptr);

    QTableWidget* list() const { return m_list; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* roleField() const { return m_role; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* revokeButton() const { return m_revoke; }
    // The token just made, shown this once (empty otherwise).
    QLineEdit* newToken() const { return m_token; }
    QString problem() const;

private:
    void refresh();
    void add();
    void revoke();

    WebTokens& m_tokens;
    QTableWidget* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_role = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_revoke = nullptr;
    QLineEdit* m_token = nullptr;
    QLabel* m_problem = nullptr;
};
