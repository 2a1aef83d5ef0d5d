// PeerSelector: the "Send to" choice beside the input line while a listener keeps listening,
// every peer or one of them, with "Disconnect #N" for the chosen one in its context menu.
#pragma once

#include <QComboBox>

class QAction;
class Endpoint;

class PeerSelector : public QComboBox {
    Q_OBJECT

public:
    explicit PeerSelector(QWidget* parent = nullptr);

    // "Every peer" alone, chosen.
    void reset();
    // "#2 ::1 port 50312", after the others.
    void addPeer(quint32 number, const Endpoint& remote);
    // A chosen peer that leaves gives "Every peer".
    void removePeer(quint32 number);
    // The chosen peer's number; 0 for every peer.
    quint32 chosenPeer() const;
    // The chosen entry's text.
    QString chosenText() const { return currentText(); }
    // Chooses the entry `step` places on, round the ends.
    void stepChoice(int step);

signals:
    void disconnectRequested(quint32 number);

private:
    void updateDisconnect();

    QAction* disconnectAction_ = nullptr;
};
