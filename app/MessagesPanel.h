// The panel of saved messages and automatic reply rules that View > Messages shows beside the
// transcript: the lists, their editing, import and export, and the repeat controls.
#pragma once

#include "platform/ui/SaveDialog.h"
#include "settings/SavedMessages.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;

class MessagesPanel : public QWidget {
    Q_OBJECT

public:
    explicit MessagesPanel(QWidget* parent = nullptr);

    // Shows what the store holds; nothing is saved by it.
    void setStore(const MessageStore& store);

    int messageCount() const { return int(store_.messages.size()); }
    const SavedMessage& message(int index) const { return store_.messages[std::size_t(index)]; }
    // Adds a message at the end, saves the list and starts renaming it.
    void addMessage(const SavedMessage& message);

    bool repliesOn() const { return store_.repliesOn; }
    const std::vector<ReplyRule>& rules() const { return store_.rules; }
    // Turns one rule off (its guard stopped it) and saves the rules.
    void disableRule(int index);

    // The repeat's state as the window runs it: the button says Stop while it runs.
    void showRepeat(bool running, const QString& state);

signals:
    void sendRequested(int index);
    void saveLineRequested();
    void repeatRequested(int index, int intervalMs, int count);
    void stopRepeatRequested();
    // The switch or a rule changed: the window takes the rules afresh.
    void rulesChanged();

private:
    QWidget* createMessagesPage();
    QWidget* createRepliesPage();
    QPushButton* button(QWidget* page, const char* name, const QString& caption);
    void fillMessageList();
    void fillRuleList();
    int currentMessage() const;
    int currentRule() const;
    void messagesChanged(int select);
    void repliesChanged(int select);
    void saveRules();

    void sendCurrent();
    void editMessage();
    void renameMessage(QListWidgetItem* item);
    void deleteMessage();
    void moveMessage(int step);
    void importMessages();
    void exportMessages();
    void toggleRepeat();
    void editRule(int index);  // -1: a new rule
    void deleteRule();
    void ruleToggled(QListWidgetItem* item);

    QTabWidget* tabs = nullptr;
    QListWidget* messageList = nullptr;
    QSpinBox* repeatIntervalBox = nullptr;
    QSpinBox* repeatCountBox = nullptr;
    QPushButton* repeatButton = nullptr;
    QLabel* repeatStateLabel = nullptr;
    QCheckBox* repliesOnBox = nullptr;
    QListWidget* ruleList = nullptr;
    ui::SaveDialog exportDialog;

    MessageStore store_;
    bool repeating_ = false;
    bool filling_ = false;  // the lists are being filled: their item changes are not edits
};
