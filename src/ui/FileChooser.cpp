// SPDX-License-Identifier: MIT
#include "ui/FileChooser.h"

#include <vector>

#include <QFile>
#include <QFileDialog>

namespace pixelbay {
namespace {

struct Filter {
    const char* label;    // what the type list shows
    const char* pattern;  // what it matches
    FileKind kind;        // None for all files
};
constexpr Filter JpegFilter{"Jpeg Files (*.jpg)", "*.jpg", FileKind::Jpeg};
constexpr Filter BmpFilter{"Bmp Files (*.bmp)", "*.bmp", FileKind::Bmp};
constexpr Filter PngFilter{"Png Files (*.png)", "*.png", FileKind::Png};
// "*.*" would hide every name without a dot here, so all files are matched by "*".
constexpr Filter AllFilter{"All Files (*.*)", "*", FileKind::None};

std::vector<Filter> Filters(FileKind list) {
    switch (list) {
        case FileKind::Jpeg:
            return {JpegFilter, AllFilter};
        case FileKind::Bmp:
            return {BmpFilter, AllFilter};
        case FileKind::Png:
            return {PngFilter, AllFilter};
        case FileKind::None:
            break;
    }
    return {JpegFilter, BmpFilter, AllFilter};
}

// The dialog takes the pattern from the last parentheses and, with HideNameFilterDetails,
// shows only what comes before them: the label, exactly.
QStringList DialogFilters(FileKind list) {
    QStringList filters;
    for (const Filter& f : Filters(list)) {
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f.label), QLatin1String(f.pattern));
    }
    return filters;
}

// The 1-based position of a filter as the dialog reports it (label or full text); 0 if none.
int FilterPosition(FileKind list, const QString& filter) {
    const QStringList labels = FilterLabels(list);
    const QStringList full = DialogFilters(list);
    for (int i = 0; i < labels.size(); ++i) {
        if (filter == labels[i] || filter == full[i]) return i + 1;
    }
    return 0;
}

}  // namespace

QStringList FilterLabels(FileKind list) {
    QStringList labels;
    for (const Filter& f : Filters(list)) labels << QLatin1String(f.label);
    return labels;
}

QString DefaultSuffixFor(FileKind list, int index) {
    const std::vector<Filter> filters = Filters(list);
    FileKind kind = list == FileKind::None ? FileKind::Jpeg : list;
    if (index >= 1 && index <= static_cast<int>(filters.size())) {
        const FileKind entry = filters[static_cast<std::size_t>(index - 1)].kind;
        if (entry != FileKind::None) kind = entry;
    }
    return QString::fromLatin1(KindName(kind).data(),
                               static_cast<qsizetype>(KindName(kind).size()));
}

std::optional<std::string> FileChooser::ChooseOpen(QWidget* owner, const std::string& current) {
    QFileDialog dialog(owner, QObject::tr("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog, FileKind::None, filterIndex_, current);
}

std::optional<std::string> FileChooser::ChooseSave(QWidget* owner, FileKind target,
                                                   const std::string& proposal) {
    QFileDialog dialog(owner, QObject::tr("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // After a conversion the list of its kind is shown at its first entry.
    return Run(dialog, target, target == FileKind::None ? filterIndex_ : 1, proposal);
}

std::optional<std::string> FileChooser::Run(QFileDialog& dialog, FileKind list, int shownIndex,
                                            const std::string& name) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = DialogFilters(list);
    dialog.setNameFilters(filters);
    if (shownIndex < 1 || shownIndex > filters.size()) shownIndex = 1;
    dialog.selectNameFilter(filters[shownIndex - 1]);
    defaultSuffix_ = DefaultSuffixFor(list, shownIndex);
    dialog.setDefaultSuffix(defaultSuffix_);
    // After the type: in a save dialog, selecting a type puts its extension on the name.
    if (!name.empty()) dialog.selectFile(QFile::decodeName(name.c_str()));

    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [this, &dialog, list](const QString& filter) {
                         defaultSuffix_ = DefaultSuffixFor(list, FilterPosition(list, filter));
                         dialog.setDefaultSuffix(defaultSuffix_);
                     });

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    if (const int position = FilterPosition(list, dialog.selectedNameFilter()); position != 0) {
        filterIndex_ = position;
    }
    return QFile::encodeName(chosen.first()).toStdString();
}

}  // namespace pixelbay
