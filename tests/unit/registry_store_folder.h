// Test support: a fresh configuration folder per test, and the settings store file inside it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class StoreFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

    QString Folder() const { return home_.filePath("vastel"); }
    QString StoreFile() const { return home_.filePath("vastel/registry.reg"); }

    void WriteStore(const QByteArray& text) const
    {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        WriteFile(StoreFile(), text);
    }
    static void WriteFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
    QByteArray ReadStore() const { return ReadFile(StoreFile()); }

    // A regular file where the vastel folder would have to be: nothing can be read or written
    // below it, whoever runs the test (permissions would not stop root).
    void BlockFolder() const { WriteFile(Folder(), "not a folder\n"); }

    // The backups an unparseable store file was moved to, oldest name first.
    QStringList Backups() const
    {
        return QDir(Folder()).entryList({"registry.reg.bad-*"}, QDir::Files, QDir::Name);
    }
    QStringList FolderEntries() const
    {
        return QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir home_;
    QByteArray saved_;
};

inline const QByteArray RegHeader = "Windows Registry Editor Version 5.00\n";
inline const QByteArray SettingsSection =
    "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n";
