// Accessible names from captions: " Options " and "&OK" are read as "Options" and "OK"; a menu
// item " IP &Setup" as "IP Setup".
#include "controls/AccessibleNames.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

QString plain(const QString& caption)
{
    // "&&" is a literal ampersand, a lone "&" marks the access letter.
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size() && caption[i + 1] != u'\n')
            ++i;
        plain.append(caption[i]);
    }
    return plain.simplified();
}

// A menu item whose caption is padded with blanks, read without them. Qt's own menu items read
// the caption as it stands and cannot be given a name; this one does what they do otherwise.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QWidget* owner, QAction* action) : owner_(owner), action_(action) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    bool isValid() const override { return owner_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return owner_ ? owner_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(owner_);
    }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && action_->menu()
                   ? QAccessible::queryAccessibleInterface(action_->menu())
                   : nullptr;
    }
    int childCount() const override { return action_->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && action_->menu() && child->object() == action_->menu() ? 0 : -1;
    }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override
    {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override;

    QStringList actionNames() const override
    {
        if (!action_->isEnabled() || action_->isSeparator())
            return {};
        return {action_->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName != pressAction() || action_->shortcut().isEmpty())
            return {};
        return {action_->shortcut().toString(QKeySequence::NativeText)};
    }

private:
    QPointer<QWidget> owner_;  // the menu or menu bar it is read in
    QPointer<QAction> action_;
};

QString MenuItemAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name)
        return plain(action_->text());
    if (type == QAccessible::Accelerator)
        return action_->shortcut().toString(QKeySequence::NativeText);
    return {};
}

QRect MenuItemAccessible::rect() const
{
    QRect place;
    if (auto* menu = qobject_cast<QMenu*>(owner_.data()))
        place = menu->actionGeometry(action_);
    else if (auto* bar = qobject_cast<QMenuBar*>(owner_.data()))
        place = bar->actionGeometry(action_);
    return place.isNull() ? place : QRect(owner_->mapToGlobal(place.topLeft()), place.size());
}

QAccessible::State MenuItemAccessible::state() const
{
    QAccessible::State state;
    state.invisible = !owner_->isVisible() || !action_->isVisible();
    state.disabled = !action_->isEnabled();
    state.focusable = action_->isEnabled();
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    state.hasPopup = action_->menu() != nullptr;
    if (auto* menu = qobject_cast<QMenu*>(owner_.data()))
        state.focused = menu->activeAction() == action_;
    return state;
}

void MenuItemAccessible::doAction(const QString& actionName)
{
    if (!action_->isEnabled())
        return;
    if (actionName == pressAction()) {
        action_->trigger();
    } else if (actionName == showMenuAction()) {
        if (auto* bar = qobject_cast<QMenuBar*>(owner_.data()))
            bar->setActiveAction(action_);
        else if (auto* menu = qobject_cast<QMenu*>(owner_.data()))
            menu->setActiveAction(action_);
    }
}

// Answers for menu items whose caption is padded, read in the first menu or menu bar they are in;
// Qt's own answer the others.
QAccessibleInterface* paddedMenuItem(const QString& className, QObject* object)
{
    auto* action = qobject_cast<QAction*>(object);
    if (className != QLatin1String("QAction") || !action
        || plain(action->text()) == QString(action->text()).remove('&'))
        return nullptr;
    for (QObject* owner : action->associatedObjects())
        if (qobject_cast<QMenu*>(owner) || qobject_cast<QMenuBar*>(owner))
            return new MenuItemAccessible(static_cast<QWidget*>(owner), action);
    return nullptr;
}

void name(QWidget* widget, const QString& caption)
{
    if (!widget->accessibleName().isEmpty())
        return;
    if (const QString name = plain(caption); !name.isEmpty())
        widget->setAccessibleName(name);
}

}  // namespace

void nameControlsFromCaptions(QWidget* root)
{
    static const bool menuItems = (QAccessible::installFactory(paddedMenuItem), true);
    static_cast<void>(menuItems);
    for (auto* button : root->findChildren<QAbstractButton*>())
        name(button, button->text());
    for (auto* box : root->findChildren<QGroupBox*>())
        name(box, box->title());
    for (auto* menu : root->findChildren<QMenu*>())
        name(menu, menu->title());
    for (auto* label : root->findChildren<QLabel*>())
        if (label->buddy())
            name(label->buddy(), label->text());
}
