// Test support: a window's control found by its object name, as a person finds it by its place.
#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>

// The child of `window` named `name`, of type T. A missing or mistyped control is a fault of the
// test or of the window, so it throws rather than handing back a null pointer to crash on later.
template <class T>
T* control(const QObject* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (!found)
        throw std::logic_error("no control named " + name.toStdString() + " of the type asked for");
    return found;
}
