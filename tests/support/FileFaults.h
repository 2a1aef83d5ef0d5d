// Test support: real file-system faults made on real paths, undone when the test ends.
#pragma once

#include <QString>

#include <memory>

// A small tmpfs mounted on a folder of its own (needs root); unmounted at the end.
class ScratchMount {
public:
    // options as for mount -o, e.g. "size=64k" or "ro".
    explicit ScratchMount(const QString& folder, const char* options, unsigned long flags = 0);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed, for the skip message.
    QString failure() const { return failure_; }

private:
    QString folder_;
    bool mounted_ = false;
    QString failure_;
};

// Makes a file unwritable for this process: read-only permissions for an ordinary user, the
// immutable flag for root (which permissions do not stop). Undone at the end.
class UnwritableFile {
public:
    explicit UnwritableFile(QString path);
    ~UnwritableFile();
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // Applies the fault; false (with failure()) when this file system cannot take it.
    bool apply();
    QString failure() const { return failure_; }
    // What an open for writing then fails with.
    QString expectedError() const;

private:
    QString path_;
    bool applied_ = false;
    QString failure_;
};

// Makes a folder unwritable for this process: read-only permissions for an ordinary user, a
// read-only tmpfs mounted on it for root. The folder must be empty. Undone at the end.
class UnwritableFolder {
public:
    explicit UnwritableFolder(QString path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool apply();
    QString failure() const;
    // What creating a file in it then fails with.
    QString expectedError() const;

private:
    QString path_;
    bool applied_ = false;
    std::unique_ptr<ScratchMount> mount_;
};

bool RunningAsRoot();
