// SPDX-License-Identifier: MIT
#include "ui/FileChooser.h"

#include <iterator>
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
// What Save As writes beside the pictures the window opens: after All Files, so that the
// positions the Open list shares with it stay the same.
constexpr Filter FirmwareFilters[] = {
    {"C Header (*.h)", "*.h", FileKind::CHeader},
    {"X11 Bitmap (*.xbm)", "*.xbm", FileKind::Xbm},
    {"Raw Framebuffer (*.raw)", "*.raw", FileKind::Raw},
    {"LVGL Image, C (*.c)", "*.c", FileKind::LvglC},
    {"LVGL Image, binary (*.bin)", "*.bin", FileKind::LvglBin},
};

std::vector<Filter> Filters(FileKind list, bool saving) {
    if (list == FileKind::None && saving) {
        std::vector<Filter> filters = {JpegFilter, BmpFilter, AllFilter};
        filters.insert(filters.end(), std::begin(FirmwareFilters), std::end(FirmwareFilters));
        return filters;
    }
    switch (list) {
        case FileKind::Jpeg:
            return {JpegFilter, AllFilter};
        case FileKind::Bmp:
            return {BmpFilter, AllFilter};
        case FileKind::Png:
            return {PngFilter, AllFilter};
        case FileKind::Gif:  // only read: never a list of Save As
        case FileKind::Webp:
        case FileKind::Heic:
        case FileKind::CHeader:  // written only from the list of nothing converted
        case FileKind::Xbm:
        case FileKind::Raw:
        case FileKind::LvglC:
        case FileKind::LvglBin:
        case FileKind::None:
            break;
    }
    return {JpegFilter, BmpFilter, AllFilter};
}

// The dialog takes the pattern from the last parentheses and, with HideNameFilterDetails,
// shows only what comes before them: the label, exactly.
QStringList DialogFilters(FileKind list, bool saving) {
    QStringList filters;
    for (const Filter& f : Filters(list, saving)) {
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f.label), QLatin1String(f.pattern));
    }
    return filters;
}

// The 1-based position of a filter as the dialog reports it (label or full text); 0 if none.
int FilterPosition(FileKind list, bool saving, const QString& filter) {
    const QStringList labels = FilterLabels(list, saving);
    const QStringList full = DialogFilters(list, saving);
    for (int i = 0; i < labels.size(); ++i) {
        if (filter == labels[i] || filter == full[i]) return i + 1;
    }
    return 0;
}

}  // namespace

QStringList FilterLabels(FileKind list, bool saving) {
    QStringList labels;
    for (const Filter& f : Filters(list, saving)) labels << QLatin1String(f.label);
    return labels;
}

QString DefaultSuffixFor(FileKind list, int index, bool saving) {
    const std::vector<Filter> filters = Filters(list, saving);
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
    return Run(dialog, FileKind::None, false, filterIndex_, current);
}

std::optional<std::string> FileChooser::ChooseSave(QWidget* owner, FileKind target,
                                                   const std::string& proposal) {
    QFileDialog dialog(owner, QObject::tr("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // After a conversion the list of its kind is shown at its first entry.
    return Run(dialog, target, true, target == FileKind::None ? filterIndex_ : 1, proposal);
}

std::optional<std::string> FileChooser::Run(QFileDialog& dialog, FileKind list, bool saving,
                                            int shownIndex, const std::string& name) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = DialogFilters(list, saving);
    dialog.setNameFilters(filters);
    if (shownIndex < 1 || shownIndex > filters.size()) shownIndex = 1;
    dialog.selectNameFilter(filters[shownIndex - 1]);
    defaultSuffix_ = DefaultSuffixFor(list, shownIndex, saving);
    dialog.setDefaultSuffix(defaultSuffix_);
    // After the type: in a save dialog, selecting a type puts its extension on the name.
    if (!name.empty()) dialog.selectFile(QFile::decodeName(name.c_str()));

    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [this, &dialog, list, saving](const QString& filter) {
                         defaultSuffix_ =
                             DefaultSuffixFor(list, FilterPosition(list, saving, filter), saving);
                         dialog.setDefaultSuffix(defaultSuffix_);
                     });

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    if (const int position = FilterPosition(list, saving, dialog.selectedNameFilter());
        position != 0) {
        filterIndex_ = position;
    }
    return QFile::encodeName(chosen.first()).toStdString();
}

}  // namespace pixelbay
