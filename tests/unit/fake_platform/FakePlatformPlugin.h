// A plugin that only names itself a Qt platform plugin for "wayland": its metadata is all the
// display check reads, and no test loads it.
#pragma once

#include <QObject>

class FakePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "FakePlatformPlugin.json")
};
