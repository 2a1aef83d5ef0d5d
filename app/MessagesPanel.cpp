// The panel of saved messages and automatic reply rules: two pages of a tab widget.
#include "app/MessagesPanel.h"

#include "app/MessageDialog.h"
#include "app/MessageFile.h"
#include "app/ReplyRuleDialog.h"
#include "platform/ui/Ui.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// What a person reads of bytes in a list: text as it is, hex as pairs, cut short.
QString preview(bool hex, const QByteArray& bytes)
{
    constexpr qsizetype shown = 60;
    const QByteArray head = bytes.left(shown);
    QString text = hex ? QString::fromLatin1(head.toHex(' ')) : QString::fromUtf8(head);
    if (bytes.size() > shown)
        text += QChar(0x2026);
    return text;
}

QString ruleText(const ReplyRule& rule)
{
    const char* looks = rule.match == ReplyMatch::Contains     ? "contains"
                        : rule.match == ReplyMatch::Expression ? "matches"
                                                               : "has bytes";
    return QString("%1 %2 \u2192 %3").arg(looks, rule.pattern, preview(rule.replyHex, rule.reply));
}

}  // namespace

MessagesPanel::MessagesPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("messagesPanel");
    setAccessibleName("Messages panel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    tabs = new QTabWidget(this);
    tabs->setObjectName("messagesTabs");
    tabs->addTab(createMessagesPage(), "Messages");
    tabs->addTab(createRepliesPage(), "Automatic replies");
    layout->addWidget(tabs);
    exportDialog.setTitle("Export saved messages");
    exportDialog.setNameFilters({"Text files (*.txt)", "All Files (*.*)"});
    exportDialog.setDefaultSuffix("txt");
}

QPushButton* MessagesPanel::button(QWidget* page, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, page);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QWidget* MessagesPanel::createMessagesPage()
{
    auto* page = new QWidget(tabs);
    page->setAccessibleName("Messages page");
    auto* layout = new QVBoxLayout(page);
    messageList = new QListWidget(page);
    messageList->setObjectName("messageList");
    messageList->setAccessibleName("Saved messages");
    messageList->setEditTriggers(QAbstractItemView::EditKeyPressed);
    messageList->setToolTip(
        "Enter or a double-click sends; F2 renames; Ctrl+1 to Ctrl+9 send the "
        "first nine");
    layout->addWidget(messageList, 1);
    connect(messageList, &QListWidget::itemActivated, this, [this] { sendCurrent(); });
    connect(messageList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { renameMessage(item); });
    auto* deleteKey = new QAction(messageList);
    deleteKey->setShortcut(QKeySequence::Delete);
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    messageList->addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, &MessagesPanel::deleteMessage);

    // Access letters that none of the window's commands and menus use.
    auto* grid = new QGridLayout;
    const auto place = [&](QPushButton* b, int row, int column) {
        grid->addWidget(b, row, column);
        return b;
    };
    connect(place(button(page, "sendMessageButton", "Send"), 0, 0), &QPushButton::clicked, this,
            &MessagesPanel::sendCurrent);
    connect(place(button(page, "saveLineButton", "Save Li&ne as Message"), 0, 1),
            &QPushButton::clicked, this, &MessagesPanel::saveLineRequested);
    connect(place(button(page, "editMessageButton", "Ed&it..."), 1, 0), &QPushButton::clicked, this,
            &MessagesPanel::editMessage);
    connect(place(button(page, "renameMessageButton", "Rename"), 1, 1), &QPushButton::clicked, this,
            [this] {
                if (QListWidgetItem* item = messageList->currentItem())
                    messageList->editItem(item);
            });
    connect(place(button(page, "moveUpButton", "Move &Up"), 2, 0), &QPushButton::clicked, this,
            [this] { moveMessage(-1); });
    connect(place(button(page, "moveDownButton", "Move Do&wn"), 2, 1), &QPushButton::clicked, this,
            [this] { moveMessage(1); });
    connect(place(button(page, "deleteMessageButton", "&Delete"), 3, 0), &QPushButton::clicked,
            this, &MessagesPanel::deleteMessage);
    connect(place(button(page, "importMessagesButton", "Im&port..."), 4, 0), &QPushButton::clicked,
            this, &MessagesPanel::importMessages);
    connect(place(button(page, "exportMessagesButton", "&Export..."), 4, 1), &QPushButton::clicked,
            this, &MessagesPanel::exportMessages);
    layout->addLayout(grid);

    auto* repeatRow = new QHBoxLayout;
    repeatIntervalBox = new QSpinBox(page);
    repeatIntervalBox->setObjectName("repeatIntervalBox");
    repeatIntervalBox->setRange(1, 24 * 3600 * 1000);
    repeatIntervalBox->setValue(1000);
    repeatIntervalBox->setSuffix(" ms");
    repeatIntervalBox->setAccessibleName("Repeat every");
    repeatCountBox = new QSpinBox(page);
    repeatCountBox->setObjectName("repeatCountBox");
    repeatCountBox->setRange(0, 1000000000);
    repeatCountBox->setSpecialValueText("until stopped");
    repeatCountBox->setSuffix(" times");
    repeatCountBox->setAccessibleName("Repeat how many times");
    repeatButton = button(page, "repeatButton", "Repeat");
    connect(repeatButton, &QPushButton::clicked, this, &MessagesPanel::toggleRepeat);
    repeatRow->addWidget(new QLabel("Every", page));
    repeatRow->addWidget(repeatIntervalBox);
    repeatRow->addWidget(repeatCountBox);
    repeatRow->addWidget(repeatButton);
    layout->addLayout(repeatRow);
    repeatStateLabel = new QLabel(page);
    repeatStateLabel->setObjectName("repeatStateLabel");
    layout->addWidget(repeatStateLabel);
    return page;
}

QWidget* MessagesPanel::createRepliesPage()
{
    auto* page = new QWidget(tabs);
    page->setAccessibleName("Automatic replies page");
    auto* layout = new QVBoxLayout(page);
    repliesOnBox = new QCheckBox("Repl&y automatically", page);
    repliesOnBox->setObjectName("repliesOnBox");
    repliesOnBox->setToolTip("Each rule that is ticked answers what the peer sends");
    layout->addWidget(repliesOnBox);
    connect(repliesOnBox, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        store_.repliesOn = on;
        saveRules();
    });
    ruleList = new QListWidget(page);
    ruleList->setObjectName("ruleList");
    ruleList->setAccessibleName("Automatic reply rules");
    layout->addWidget(ruleList, 1);
    connect(ruleList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { ruleToggled(item); });
    connect(ruleList, &QListWidget::itemActivated, this, [this] { editRule(currentRule()); });
    // The pages are never shown together, so the letters of this one may be those of the other.
    auto* row = new QHBoxLayout;
    auto* add = button(page, "newRuleButton", "&New Rule...");
    auto* edit = button(page, "editRuleButton", "Ed&it Rule...");
    auto* remove = button(page, "deleteRuleButton", "&Delete Rule");
    row->addWidget(add);
    row->addWidget(edit);
    row->addWidget(remove);
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this] { editRule(-1); });
    connect(edit, &QPushButton::clicked, this, [this] {
        if (currentRule() >= 0)
            editRule(currentRule());
    });
    connect(remove, &QPushButton::clicked, this, &MessagesPanel::deleteRule);
    return page;
}

void MessagesPanel::setStore(const MessageStore& store)
{
    store_ = store;
    fillMessageList();
    fillRuleList();
}

void MessagesPanel::fillMessageList()
{
    filling_ = true;
    messageList->clear();
    int number = 0;
    for (const SavedMessage& message : store_.messages) {
        auto* item = new QListWidgetItem(message.name, messageList);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        const QString key = ++number <= 9 ? QString("Ctrl+%1: ").arg(number) : QString();
        item->setToolTip(key + (message.hex ? "hex " : "") + preview(message.hex, message.bytes));
    }
    filling_ = false;
}

void MessagesPanel::fillRuleList()
{
    filling_ = true;
    repliesOnBox->setChecked(store_.repliesOn);
    ruleList->clear();
    for (const ReplyRule& rule : store_.rules) {
        auto* item = new QListWidgetItem(ruleText(rule), ruleList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(rule.enabled ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

int MessagesPanel::currentMessage() const { return messageList->currentRow(); }
int MessagesPanel::currentRule() const { return ruleList->currentRow(); }

void MessagesPanel::messagesChanged(int select)
{
    fillMessageList();
    messageList->setCurrentRow(std::min(select, messageCount() - 1));
    ui::runGuarded([this] { saveMessages(store_.messages); });
}

void MessagesPanel::repliesChanged(int select)
{
    fillRuleList();
    ruleList->setCurrentRow(std::min(select, int(store_.rules.size()) - 1));
    saveRules();
}

void MessagesPanel::saveRules()
{
    ui::runGuarded([this] { saveReplies(store_.repliesOn, store_.rules); });
    emit rulesChanged();
}

void MessagesPanel::addMessage(const SavedMessage& message)
{
    store_.messages.push_back(message);
    messagesChanged(messageCount() - 1);
    messageList->editItem(messageList->currentItem());
}

void MessagesPanel::sendCurrent()
{
    if (currentMessage() >= 0)
        emit sendRequested(currentMessage());
}

void MessagesPanel::editMessage()
{
    const int index = currentMessage();
    if (index < 0)
        return;
    auto* dialog = new MessageDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(message(index));
    connect(dialog, &QDialog::accepted, this, [this, dialog, index] {
        if (index >= messageCount())
            return;
        store_.messages[std::size_t(index)] = dialog->message();
        messagesChanged(index);
    });
    dialog->open();
}

void MessagesPanel::renameMessage(QListWidgetItem* item)
{
    const int index = messageList->row(item);
    if (filling_ || index < 0 || item->text() == message(index).name)
        return;
    store_.messages[std::size_t(index)].name = item->text();
    ui::runGuarded([this] { saveMessages(store_.messages); });
}

void MessagesPanel::deleteMessage()
{
    const int index = currentMessage();
    if (index < 0)
        return;
    store_.messages.erase(store_.messages.begin() + index);
    messagesChanged(index);
}

void MessagesPanel::moveMessage(int step)
{
    const int index = currentMessage();
    const int to = index + step;
    if (index < 0 || to < 0 || to >= messageCount())
        return;
    std::swap(store_.messages[std::size_t(index)], store_.messages[std::size_t(to)]);
    messagesChanged(to);
}

void MessagesPanel::importMessages()
{
    ui::SaveFileRequest request;
    request.title = "Import saved messages";
    request.filters = {"Text files (*.txt)", "All Files (*.*)"};
    request.existingFile = true;
    const auto chosen = ui::getSaveFileName(request);
    if (!chosen)
        return;
    QFile file(chosen->name);
    if (!file.open(QIODevice::ReadOnly)) {
        ui::showException("Cannot read " + chosen->name + ": " + file.errorString());
        return;
    }
    const auto parsed = parseMessageFile(file.readAll());
    if (const auto* fault = std::get_if<QString>(&parsed)) {
        ui::showException("Cannot import " + chosen->name + ": " + *fault
                          + ". Nothing was imported");
        return;
    }
    const auto& imported = std::get<std::vector<SavedMessage>>(parsed);
    store_.messages.insert(store_.messages.end(), imported.begin(), imported.end());
    messagesChanged(messageCount() - 1);
}

void MessagesPanel::exportMessages()
{
    if (!exportDialog.exec())
        return;
    QSaveFile file(exportDialog.selectedFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(messageFileText(store_.messages)) < 0
        || !file.commit())
        ui::showException("Cannot export to " + exportDialog.selectedFile() + ": "
                          + file.errorString());
}

void MessagesPanel::toggleRepeat()
{
    if (repeating_)
        emit stopRepeatRequested();
    else if (currentMessage() >= 0)
        emit repeatRequested(currentMessage(), repeatIntervalBox->value(), repeatCountBox->value());
}

void MessagesPanel::showRepeat(bool running, const QString& state)
{
    repeating_ = running;
    repeatButton->setText(running ? "Stop" : "Repeat");
    repeatStateLabel->setText(state);
}

void MessagesPanel::editRule(int index)
{
    auto* dialog = new ReplyRuleDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (index >= 0)
        dialog->setRule(rules()[std::size_t(index)]);
    connect(dialog, &QDialog::accepted, this, [this, dialog, index] {
        if (index < 0) {
            store_.rules.push_back(dialog->rule());
            repliesChanged(int(store_.rules.size()) - 1);
        } else if (index < int(store_.rules.size())) {
            store_.rules[std::size_t(index)] = dialog->rule();
            repliesChanged(index);
        }
    });
    dialog->open();
}

void MessagesPanel::deleteRule()
{
    const int index = currentRule();
    if (index < 0)
        return;
    store_.rules.erase(store_.rules.begin() + index);
    repliesChanged(index);
}

void MessagesPanel::ruleToggled(QListWidgetItem* item)
{
    const int index = ruleList->row(item);
    if (filling_ || index < 0)
        return;
    // The item stays: it is the one whose change is being told.
    store_.rules[std::size_t(index)].enabled = item->checkState() == Qt::Checked;
    saveRules();
}

void MessagesPanel::disableRule(int index)
{
    store_.rules[std::size_t(index)].enabled = false;
    filling_ = true;
    ruleList->item(index)->setCheckState(Qt::Unchecked);
    filling_ = false;
    saveRules();
}
