// SPDX-License-Identifier: MIT
#include "ui/RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace pixelbay {
namespace {

const QString Key = QStringLiteral("recentFiles");

QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pixelbay"),
                     QStringLiteral("pixelbay"));
}

}  // namespace

QStringList RecentFiles::Paths() const {
    QStringList paths;
    for (const QString& path : UserSettings().value(Key).toStringList()) {
        if (!path.isEmpty() && !paths.contains(path) && paths.size() < Capacity) {
            paths << path;
        }
    }
    return paths;
}

void RecentFiles::Add(const QString& path) {
    if (path.isEmpty()) return;
    QStringList paths = Paths();
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > Capacity) paths.removeLast();
    Store(paths);
}

int RecentFiles::RemoveMissing() {
    QStringList kept;
    const QStringList paths = Paths();
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) kept << path;
    }
    Store(kept);
    return static_cast<int>(paths.size() - kept.size());
}

void RecentFiles::Clear() { Store({}); }

void RecentFiles::Store(const QStringList& paths) {
    QSettings settings = UserSettings();
    settings.setValue(Key, paths);
    settings.sync();
}

}  // namespace pixelbay
