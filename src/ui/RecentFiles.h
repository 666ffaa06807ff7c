// SPDX-License-Identifier: MIT
// RecentFiles.h: the files opened last, newest first, at most Capacity of them, kept for the
// user in the usual place of per-user settings (QSettings: ~/.config/Pixelbay/pixelbay.conf on
// Linux), so that they outlive the run. A file that is gone stays listed until it is removed.
#pragma once

#include <QString>
#include <QStringList>

namespace pixelbay {

class RecentFiles {
public:
    static constexpr int Capacity = 8;

    // The list as the settings hold it, newest first (at most Capacity; empty names left out).
    QStringList Paths() const;
    // Puts `path` first, once, and drops what is past Capacity.
    void Add(const QString& path);
    // Takes the files that no longer exist off the list; how many went.
    int RemoveMissing();
    void Clear();

private:
    void Store(const QStringList& paths);
};

}  // namespace pixelbay
