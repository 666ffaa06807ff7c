// SPDX-License-Identifier: MIT
#include "workflow/Document.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "bmp/BmpReader.h"
#include "image/Picture.h"
#include "io/ReplacingFile.h"
#include "io/UniqueFile.h"
#include "jpeg/JpegCodec.h"
#include "workflow/ConvertSettings.h"
#include "workflow/Pipeline.h"
#include "workflow/Shell.h"

namespace pixelbay {
namespace {

namespace fs = std::filesystem;

// Whether a directory entry of that name exists (a dangling link counts: it is still there).
bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Removes the file if it exists and empties the name; a name whose file is gone is kept.
void DeleteIfPresent(std::string& path) {
    if (path.empty() || !Exists(path)) return;
    ::unlink(path.c_str());  // a failed deletion goes unnoticed, as the name is forgotten
    path.clear();
}

// Reads the file at `path` into the picture as the window shows it.
std::int32_t ReadPictureFile(Picture& picture, const std::string& path, FileKind& kind) {
    const InputFile input = OpenInputFile(path);
    Pipeline road = Pipeline::FromInput(input, path, ConvertSettings{}, FileKind::None);
    const std::int32_t result = road.ReadPicture(picture);
    kind = result == 1 ? road.InputKind() : FileKind::None;
    return result;
}

// Writes `picture`, which stays as it is, into the file at `path` as `kind` through the stages
// `settings` ask for; the file is opened once the road is built.
bool WritePictureFile(const Picture& picture, const std::string& path, FileKind kind,
                      const ConvertSettings& settings) {
    Pipeline road = Pipeline::FromPicture(picture, settings, kind);
    if (!road.Built()) return false;
    ReplacingFile out = OpenOutput(path, ExistingTarget::Replace);
    return road.Write(out);
}

}  // namespace

std::string FileTitle(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsInKindName(std::string_view path, std::string_view kindName) {
    return !kindName.empty() && path.size() >= kindName.size() &&
           path.substr(path.size() - kindName.size()) == kindName;
}

Document::Document(Picture& picture, ConvertSettings& settings, Shell& shell)
    : picture_(picture), settings_(settings), shell_(shell) {}

Document::~Document() {
    DeleteIfPresent(tempPath);
    DeleteIfPresent(lastTempPath);
}

std::int32_t Document::Open(const std::optional<std::string>& path, const PictureReader& read) {
    const std::optional<std::string> chosen = path ? path : shell_.ChooseOpenPath(sourcePath);
    if (!chosen) return 0;  // the earlier file stays open, with its kind
    sourcePath = *chosen;
    sourceKind = FileKind::None;
    DropResize();  // its picture goes with the file shown
    FileKind detected = FileKind::None;
    const std::string& opened = sourcePath;
    const std::int32_t result =
        shell_.RunFileWork(FileWork::Read, opened, [this, &opened, &detected, &read] {
            return read ? read(picture_, opened, detected)
                        : ReadPictureFile(picture_, opened, detected);
        });
    if (result != 1) return result;
    sourceKind = detected;
    targetKind = FileKind::None;
    shell_.UpdateTitle();
    return 1;
}

std::int32_t Document::Reload() {
    const FileKind kind = targetKind;
    const std::string& path = lastWrittenPath;
    if (kind == FileKind::None) return 1;
    return shell_.RunFileWork(FileWork::Read, path, [this, kind, &path]() -> std::int32_t {
        if (kind == FileKind::Bmp) {
            OpenBmp(picture_, path);
            return 1;
        }
        return OpenJpeg(picture_, path) ? 1 : 0;
    });
}

bool Document::RequireOpen() const {
    if (!sourcePath.empty()) return true;
    Reporter{}.Report("No file open yet!");
    return false;
}

bool Document::MakeTempFile(std::string_view prefix) {
    // Created exclusively: an existing file or link of that name is never taken over. From
    // here on the Document keeps it by its name.
    UniqueFile file = UniqueFile::Create(TemporaryDirectory(), prefix, ".tmp", 0600, 0);
    const bool made = file.IsOpen();
    std::string name = made ? file.Keep() : file.path();
    // Recorded all the same unless every name was taken: nothing of that name exists, so the
    // writer will report why it cannot be made, and if it can, it is ours to delete.
    if (!made && Exists(name)) name.clear();
    tempPath = name;
    lastTempPath = name;
    tempOnSignal_.Reset(name);
    return made;
}

void Document::DeleteTempFile() {
    DeleteIfPresent(lastTempPath);
    if (lastTempPath.empty()) tempOnSignal_.Reset();
}

void Document::Revert() {
    if (tempPath == lastTempPath) tempPath.clear();  // never the name of someone else's file
    DeleteTempFile();
    targetKind = FileKind::None;
    DropResize();
}

void Document::DropResize() {
    resize_.reset();
    resizeFrom_ = nullptr;
}

std::int32_t Document::Resize(const ResizeRequest& request, const Picture& from) {
    if (!RequireOpen()) return 0;
    const FileKind kind = targetKind != FileKind::None ? targetKind : sourceKind;
    if (kind == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return 0;
    }
    if (from.pixels && !PlanResize(static_cast<std::size_t>(std::max(from.width, 1)),
                                   static_cast<std::size_t>(std::max(from.height, 1)), request)) {
        Reporter{}.Report(ResizeTooLargeText);  // before the conversion shown is touched
        return 0;
    }
    const std::optional<ResizeRequest> before = resize_;
    const Picture* beforeFrom = resizeFrom_;
    const std::int32_t written = WriteKeepingTemp(kind, [this, &request, &from, kind] {
        resize_ = request;
        resizeFrom_ = &from;
        return WriteAs(tempPath, kind) ? 1 : 0;
    });
    if (written == 0) {
        resize_ = before;
        resizeFrom_ = beforeFrom;
        return 0;
    }
    lastWrittenPath = tempPath;
    return 1;
}

std::int32_t Document::WriteKeepingTemp(FileKind kind, const std::function<std::int32_t()>& write) {
    const std::string keptTempPath = tempPath;
    const std::string kept = lastTempPath;
    const FileKind keptKind = targetKind;
    RemoveOnSignal keptOnSignal(kept);  // MakeTempFile hands the member the new name
    MakeTempFile(KindName(kind));
    const std::int32_t written = write();
    if (written == 0) {
        DeleteTempFile();
        tempPath = keptTempPath;
        lastTempPath = kept;
        tempOnSignal_ = std::move(keptOnSignal);
        targetKind = keptKind;
        return 0;
    }
    std::string before = kept;  // a name of its own: DeleteIfPresent empties it
    if (before != lastTempPath) DeleteIfPresent(before);
    return written;
}

bool Document::WriteAs(const std::string& path, FileKind kind) {
    targetKind = kind;  // before writing, and kept when the write fails
    if (resize_ && resizeFrom_ != nullptr) {
        ConvertSettings resized = settings_;
        resized.resize = resize_;
        const Picture& from = *resizeFrom_;
        return shell_.RunFileWork(FileWork::Write, path,
                                  [&from, &path, kind, &resized]() -> std::int32_t {
                                      return WritePictureFile(from, path, kind, resized) ? 1 : 0;
                                  }) != 0;
    }
    return shell_.RunFileWork(FileWork::Write, path, [this, &path, kind]() -> std::int32_t {
        return WritePictureFile(picture_, path, kind, settings_) ? 1 : 0;
    }) != 0;
}

bool Document::SaveJpeg(const std::string& path) { return WriteAs(path, FileKind::Jpeg); }

bool Document::SaveBmp(const std::string& path) { return WriteAs(path, FileKind::Bmp); }

Answer Document::AskRename(const std::string& path, std::string& offered,
                           std::string_view kindName) {
    offered = path;
    offered.resize(path.size() >= kindName.size() ? path.size() - kindName.size() : 0);
    offered.append(kindName);
    std::string upper(kindName);  // the stored kind names stay lower case
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return Reporter{}.Ask(
        "This image is converted to %s image. \rDo you want to save this image as %s?", Arg(upper),
        Arg(offered));
}

std::string Document::SourceTitle() const { return FileTitle(sourcePath); }

std::string Document::TargetTitle() const { return FileTitle(targetPath); }

std::string& Document::PathOf(SaveTarget which) {
    switch (which) {
        case SaveTarget::Source:
            return sourcePath;
        case SaveTarget::Target:
            return targetPath;
        case SaveTarget::Temp:
            break;
    }
    return tempPath;
}

std::int32_t Document::Save(SaveTarget which, bool askOptions) {
    if (!RequireOpen()) return 0;
    std::string& path = PathOf(which);
    shell_.UpdateTitle();

    enum class Step { Write, Rename, Copy };
    const std::string_view jpg = KindName(FileKind::Jpeg);
    const std::string_view bmp = KindName(FileKind::Bmp);
    Step step = Step::Write;
    FileKind writeKind = targetKind;
    bool askDialog = askOptions;
    switch (targetKind) {
        case FileKind::Jpeg:
            if (EndsInKindName(path, bmp)) step = Step::Rename;
            break;
        case FileKind::Bmp:
            if (EndsInKindName(path, jpg)) step = Step::Rename;
            break;
        case FileKind::CHeader:
        case FileKind::Xbm:
        case FileKind::Raw:
        case FileKind::LvglC:
        case FileKind::LvglBin:
            // Firmware files are only ever written, never the shown picture renamed.
            break;
        case FileKind::None: {
            const bool endsBmp = EndsInKindName(path, bmp);
            if (!endsBmp && !EndsInKindName(path, jpg)) return 0;
            if (sourceKind == FileKind::None) {
                Reporter{}.Report("Unknown operation");
                return 0;
            }
            // The ending names either the source's own kind (copy it unchanged) or the other
            // kind (encode the source's kind again, options asked whatever askOptions says).
            if ((endsBmp ? FileKind::Bmp : FileKind::Jpeg) == sourceKind) {
                step = Step::Copy;
                askDialog = false;
            } else {
                writeKind = sourceKind;
                askDialog = true;
            }
            break;
        }
    }
    if (step == Step::Rename) askDialog = false;
    if (askDialog) {
        const bool ok = writeKind == FileKind::Jpeg ? shell_.AskJpegOptions(settings_)
                                                    : shell_.AskBmpOptions(settings_);
        if (!ok) return 0;
    }

    std::string written = path;
    bool result = false;
    switch (step) {
        case Step::Write:
            result = WriteAs(path, writeKind);
            break;
        case Step::Copy:
            result = shell_.RunFileWork(FileWork::Copy, path, [this, &path]() -> std::int32_t {
                return CopyFileReplacing(sourcePath, path) ? 1 : 0;
            }) != 0;
            break;
        case Step::Rename: {
            std::string offered;
            const Answer answer = AskRename(path, offered, KindName(writeKind));
            if (answer == Answer::Yes) {
                if (!WriteAs(offered, writeKind)) return 0;
                path = offered;
                targetPath = offered;
                written = offered;
                result = true;
            } else if (answer == Answer::No) {
                result = WriteAs(path, writeKind);
            } else {
                return 0;
            }
            break;
        }
    }
    if (!result) return 0;

    // A save writes the resize into the file, whose picture is the document's from now on.
    if (!askOptions) DropResize();
    if (!targetPath.empty() && !askOptions) {
        // The file just written becomes the source, under its own name. A copy has the
        // source's kind, which therefore stays.
        sourcePath = written;
        if (step != Step::Copy) sourceKind = targetKind;
        shell_.UpdateTitle();
    }
    lastWrittenPath = written;
    return 1;
}

std::int32_t Document::SaveAs() {
    if (!RequireOpen()) return 0;
    ProposeSaveTarget();
    const std::optional<std::string> chosen = shell_.ChooseSavePath(targetKind, targetPath);
    if (!chosen) return 0;  // the proposal stays in targetPath
    if (const FileKind firmware = FirmwareKindOfName(*chosen); firmware != FileKind::None) {
        return ExportFirmware(*chosen, firmware);
    }
    targetPath = *chosen;
    return Save(SaveTarget::Target, false);
}

std::int32_t Document::ExportFirmware(const std::string& path, FileKind kind) {
    if (!RequireOpen()) return 0;
    if (!firmware_) firmware_ = std::make_unique<ConvertSettings>();
    ConvertSettings asked = *firmware_;
    if (!shell_.AskFirmwareOptions(kind, asked)) return 0;
    *firmware_ = asked;
    asked.panel.name = CIdentifier(path);
    asked.resize = resize_;
    const Picture& from = resize_ && resizeFrom_ != nullptr ? *resizeFrom_ : picture_;
    const bool written =
        shell_.RunFileWork(FileWork::Write, path, [&from, &path, kind, &asked]() -> std::int32_t {
            return WritePictureFile(from, path, kind, asked) ? 1 : 0;
        }) != 0;
    if (!written) return 0;
    lastWrittenPath = path;
    return 1;
}

std::int32_t Document::ConvertTo(FileKind kind) {
    if (!RequireOpen()) return 0;
    if (kind == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return 0;
    }
    if (resize_) {
        // The resize shown is not saved: it stays whole, file and kind, until this is written.
        return WriteKeepingTemp(kind, [this, kind] {
            targetKind = kind;
            return Save(SaveTarget::Temp, true);
        });
    }
    DeleteTempFile();
    targetKind = kind;  // kept even when the options dialog is cancelled
    MakeTempFile(KindName(kind));
    return Save(SaveTarget::Temp, true);
}

void Document::ProposeSaveTarget() {
    targetPath = sourcePath;
    if (targetKind != FileKind::None) {
        const std::string extension = targetKind == FileKind::Jpeg ? ".jpg" : ".bmp";
        const auto slash = targetPath.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const auto dot = targetPath.rfind('.');
        // A dot in a directory name or leading a hidden file's name is no extension.
        if (dot == std::string::npos || dot <= nameStart) {
            targetPath += extension;
        } else {
            targetPath.replace(dot, std::string::npos, extension);
        }
    }
}

}  // namespace pixelbay
