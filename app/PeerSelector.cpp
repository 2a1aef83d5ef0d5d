// PeerSelector: the "Send to" entries, their keys and the chosen peer's disconnect.
#include "app/PeerSelector.h"

#include "net/Endpoint.h"

#include <QAction>

PeerSelector::PeerSelector(QWidget* parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    disconnectAction_ = new QAction(this);
    disconnectAction_->setObjectName("disconnectPeerAction");
    addAction(disconnectAction_);
    connect(disconnectAction_, &QAction::triggered, this, [this] {
        if (const quint32 number = chosenPeer())
            emit disconnectRequested(number);
    });
    connect(this, &QComboBox::currentIndexChanged, this, &PeerSelector::updateDisconnect);
    reset();
}

void PeerSelector::reset()
{
    clear();
    addItem("Every peer", 0u);
    updateDisconnect();
}

void PeerSelector::addPeer(quint32 number, const Endpoint& remote)
{
    addItem(QString("#%1 %2 port %3").arg(number).arg(remote.addressText()).arg(remote.port()),
            number);
}

void PeerSelector::removePeer(quint32 number)
{
    const int index = findData(number);
    if (index <= 0)
        return;
    const bool chosen = index == currentIndex();
    removeItem(index);
    if (chosen)
        setCurrentIndex(0);
}

quint32 PeerSelector::chosenPeer() const { return currentData().toUInt(); }

void PeerSelector::stepChoice(int step)
{
    setCurrentIndex(((currentIndex() + step) % count() + count()) % count());
}

void PeerSelector::updateDisconnect()
{
    const quint32 number = chosenPeer();
    disconnectAction_->setEnabled(number != 0);
    disconnectAction_->setText(number != 0 ? QString("Disconnect #%1").arg(number)
                                           : QString("Disconnect"));
}
