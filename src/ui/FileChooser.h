// SPDX-License-Identifier: MIT
// FileChooser.h: the Open and Save As choosers (Qt's own file dialog, not the desktop's). One
// FileChooser lives as long as the main window and carries from one chooser to the next the
// file type the user last confirmed. The default suffix, which a typed name without extension
// gets, follows the file type selected in the chooser.
#pragma once

#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "workflow/FileKind.h"

class QFileDialog;
class QWidget;

namespace pixelbay {

// The file-type lists. FileKind::None is the list of all types (Open, and Save As with no
// conversion chosen, which `saving` adds the firmware files to, after All Files); Jpeg and Bmp
// are the lists of Save As after a conversion.
QStringList FilterLabels(FileKind list, bool saving = false);
// The default suffix for entry `index` (1-based) of a list: "jpg" for the JPEG entry, "bmp" for
// the BMP entry, a firmware file's own extension for its entry; for "All Files" the list's
// kind, "jpg" in the list of all types.
QString DefaultSuffixFor(FileKind list, int index, bool saving = false);

class FileChooser {
public:
    // The Open chooser, starting at `current` (the open file) when there is one. The chosen
    // path, or nothing on cancel.
    std::optional<std::string> ChooseOpen(QWidget* owner, const std::string& current);
    // The Save As chooser for a picture converted to `target` (None: no conversion), starting
    // with `proposal`. Asks before an existing file is replaced. The chosen path, or nothing.
    std::optional<std::string> ChooseSave(QWidget* owner, FileKind target,
                                          const std::string& proposal);

    // The 1-based position of the file type last confirmed; 0 before any.
    int filterIndex() const { return filterIndex_; }
    const QString& defaultSuffix() const { return defaultSuffix_; }

private:
    std::optional<std::string> Run(QFileDialog& dialog, FileKind list, bool saving, int shownIndex,
                                   const std::string& name);

    int filterIndex_ = 0;
    QString defaultSuffix_ = QStringLiteral("jpg");
};

}  // namespace pixelbay
