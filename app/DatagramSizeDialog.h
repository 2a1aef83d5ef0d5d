// The dialog that asks Send File over UDP how many bytes each datagram carries.
#pragma once

#include <QDialog>

class QLineEdit;

class DatagramSizeDialog : public QDialog {
    Q_OBJECT

public:
    // `longest`: the most one datagram carries to the peer, over `family` ("IPv4" or "IPv6").
    DatagramSizeDialog(const QString& fileName, int size, int longest, const QString& family,
                       QWidget* parent = nullptr);

    // The size as accepted.
    int size() const { return size_; }

    // A size that is not a number, is 0, or is more than one datagram carries is told, and the
    // dialog stays.
    void accept() override;

private:
    QLineEdit* sizeEdit = nullptr;
    int size_;
    int longest_;
    QString family_;
};
