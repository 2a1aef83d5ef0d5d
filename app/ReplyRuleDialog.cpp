// The dialog that edits an automatic reply rule.
#include "app/ReplyRuleDialog.h"

#include "app/HexInput.h"
#include "app/ReplyMatcher.h"
#include "controls/InputLine.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <limits>

namespace {

// The match box's rows, in order.
constexpr ReplyMatch Matches[] = {ReplyMatch::Contains, ReplyMatch::Expression,
                                  ReplyMatch::HexBytes};

}  // namespace

ReplyRuleDialog::ReplyRuleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("ruleDialog");
    setWindowTitle("Automatic reply");
    auto* form = new QFormLayout(this);
    matchBox = new QComboBox(this);
    matchBox->setObjectName("ruleMatchBox");
    matchBox->addItems(
        {"contains the text", "matches the regular expression (RE2)", "contains the hex bytes"});
    form->addRow("When the received data", matchBox);
    patternEdit = new QLineEdit(this);
    patternEdit->setObjectName("rulePatternEdit");
    patternEdit->setMinimumWidth(320);
    form->addRow("Pattern:", patternEdit);
    replyHexBox = new QCheckBox("Reply in hex (sent as it is, without a line ending)", this);
    replyHexBox->setObjectName("ruleReplyHexBox");
    form->addRow(replyHexBox);
    replyLine = new InputLine(this);
    replyLine->setObjectName("ruleReplyLine");
    replyLine->setMaxLength(std::numeric_limits<int>::max());
    replyLine->setToolTip("Text with the input line's escapes: \\n for CR, \\r for LF");
    form->addRow("Send:", replyLine);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("ruleButtons");
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ReplyRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReplyRuleDialog::reject);
}

void ReplyRuleDialog::setRule(const ReplyRule& rule)
{
    edited_ = rule;
    for (int row = 0; row < int(std::size(Matches)); ++row) {
        if (Matches[row] == rule.match)
            matchBox->setCurrentIndex(row);
    }
    patternEdit->setText(rule.pattern);
    replyHexBox->setChecked(rule.replyHex);
    replyLine->setText(rule.replyHex ? QString::fromLatin1(rule.reply.toHex(' '))
                                     : QString::fromUtf8(rule.reply));
}

void ReplyRuleDialog::accept()
{
    ReplyRule result = edited_;
    result.match = Matches[std::max(matchBox->currentIndex(), 0)];
    result.pattern = patternEdit->text();
    result.replyHex = replyHexBox->isChecked();
    const auto refuse = [](const QString& why) {
        ui::messageBox(why, "Vastel", ui::Icon::Warning, ui::Buttons::Ok);
    };
    const auto matcher = ReplyMatcher::make(result.match, result.pattern);
    if (const auto* why = std::get_if<QString>(&matcher)) {
        refuse(*why);
        return;
    }
    if (result.replyHex) {
        const auto parsed = parseHexLine(replyLine->text());
        if (const auto* error = std::get_if<HexLineError>(&parsed)) {
            refuse("The reply is not a hex line: " + error->reason);
            return;
        }
        result.reply = std::get<QByteArray>(parsed);
    } else {
        result.reply = replyLine->utf8();
    }
    edited_ = result;
    QDialog::accept();
}
