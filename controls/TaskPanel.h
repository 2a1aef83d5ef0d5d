// A task's progress bar and Cancel button, shown in the status bar while the task runs.
#pragma once

#include <QWidget>

class QProgressBar;
class QToolButton;

class TaskPanel : public QWidget {
    Q_OBJECT

public:
    // The object names of the panel, its bar and its button, for tests and accessibility; `what`
    // names the task for a screen reader ("Saving the transcript").
    TaskPanel(const char* name, const char* barName, const char* cancelName, const QString& what,
              QWidget* parent = nullptr);

    // The task has begun, at 0 % (or with a busy bar when it cannot tell how far it is), or has
    // ended. The owner shows the panel while its task is active, when it has made room for it.
    void begin(const QString& toolTip, bool measured = true);
    void end() { active_ = false; }
    bool active() const { return active_; }
    void setPercent(int percent);

signals:
    void cancelRequested();

private:
    QProgressBar* bar = nullptr;
    QToolButton* cancelButton = nullptr;
    bool active_ = false;
};
