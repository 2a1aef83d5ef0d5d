// The find bar under the transcript: the text to find, next, previous, match case, and what the
// search found.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    QString text() const;
    bool matchCase() const;
    void setStatus(const QString& text);  // "not found", or empty
    // Shows the bar with its text selected and the focus in it.
    void open();

signals:
    // The text or the case changed: search again from the current match.
    void changed();
    void nextRequested();
    void previousRequested();
    void closed();  // the bar was hidden by Esc or its close button

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();

    QLineEdit* findEdit = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* previousButton = nullptr;
    QCheckBox* matchCaseBox = nullptr;
    QLabel* statusLabel = nullptr;
    QToolButton* closeButton = nullptr;
};
