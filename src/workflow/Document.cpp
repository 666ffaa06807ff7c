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

// The size of the file at `path`; nothing when it cannot be had.
std::optional<std::uintmax_t> FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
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

}  // namespace

std::string FileTitle(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ConvertSettings OwnSettings(const Picture& picture, FileKind kind, const ConvertSettings& current) {
    ConvertSettings own;
    if (kind == FileKind::Jpeg) {
        own.quality = current.quality;
        own.progressive = current.progressive;
        own.grayscale = picture.info.components == 1 ? 1 : 0;
        return own;
    }
    // A PNG file's own kind is written as the converter writes one with no options.
    if (kind != FileKind::Bmp) return own;
    // The depths the BMP writers write; the 32-bit file (and anything else) as 24 bits.
    switch (picture.sourceBitDepth) {
        case 1:
        case 4:
        case 8:
            own.bitsPerPixel = picture.sourceBitDepth;
            own.colorCount = 1 << picture.sourceBitDepth;
            break;
        case 16:
            own.bitsPerPixel = 16;
            break;
        default:
            break;
    }
    return own;
}

StepsMade FoldSteps(const std::vector<EditStep>& steps, std::size_t count, FileKind kind,
                    const ConvertSettings& own) {
    StepsMade made{kind, own, false};
    std::optional<ResizeRequest> resize;
    int quarters = 0;       // clockwise, before the mirror
    bool mirrored = false;  // of the columns, after the turn
    for (std::size_t i = 0; i < count && i < steps.size(); ++i) {
        const EditStep& step = steps[i];
        switch (step.what) {
            case EditStep::What::Convert:
                made.kind = step.kind;
                made.settings = step.settings;
                made.converted = true;
                break;
            case EditStep::What::Resize:
                resize = step.resize;
                break;
            case EditStep::What::Turn: {
                // A turn after a mirror goes the other way before it.
                const bool quarter =
                    step.turn == TurnStep::RotateRight || step.turn == TurnStep::RotateLeft;
                if (step.turn == TurnStep::RotateRight) quarters += mirrored ? 3 : 1;
                if (step.turn == TurnStep::RotateLeft) quarters += mirrored ? 1 : 3;
                if (step.turn == TurnStep::FlipHorizontal) mirrored = !mirrored;
                if (step.turn == TurnStep::FlipVertical) {
                    mirrored = !mirrored;
                    quarters += 2;
                }
                quarters %= 4;
                if (quarter && resize) std::swap(resize->width, resize->height);
                break;
            }
        }
    }
    made.settings.resize = resize;
    made.settings.turn = TurnRequest{};
    if (mirrored && quarters == 2) {
        made.settings.turn.flip = Flip::Vertical;
    } else {
        made.settings.turn.degrees = quarters * 90;
        if (mirrored) made.settings.turn.flip = Flip::Horizontal;
    }
    return made;
}

bool EndsInKindName(std::string_view path, std::string_view kindName) {
    return !kindName.empty() && path.size() >= kindName.size() &&
           path.substr(path.size() - kindName.size()) == kindName;
}

void RemoveStaleWindowTemporaryFiles() {
    constexpr std::string_view Prefixes[] = {KindName(FileKind::Jpeg), KindName(FileKind::Bmp)};
    RemoveStaleTemporaryFiles(TemporaryDirectory(), Prefixes, ".tmp");
}

Document::Document(Picture& picture, ConvertSettings& settings, Shell& shell)
    : picture_(picture), settings_(settings), shell_(shell) {}

Document::~Document() {
    DeleteIfPresent(tempPath_);
    DeleteIfPresent(lastTempPath_);
}

std::int32_t Document::ReadPicture(const std::string& path, FileKind& kind,
                                   const PictureReader& read) {
    return shell_.RunFileWork(FileWork::Read, path, [this, &path, &kind, &read] {
        return read ? read(picture_, path, kind) : ReadPictureFile(picture_, path, kind);
    });
}

bool Document::WritePictureFile(const Picture& picture, const std::string& path, FileKind kind,
                                const ConvertSettings& settings) {
    Pipeline road = Pipeline::FromPicture(picture, settings, kind);
    return road.Built() && WriteRoad(road, path);
}

bool Document::WriteRoad(Pipeline& road, const std::string& path) {
    // The picture's rows are fed in the order they came when it was read, as the converter
    // feeds a file's rows: every stage's result (the resize's rounding, a dither's path) is the
    // converter's.
    const bool written =
        shell_.RunFileWork(FileWork::Write, path, [&road, &path]() -> std::int32_t {
            ReplacingFile out = OpenOutput(path, ExistingTarget::Replace);
            return road.Write(out) ? 1 : 0;
        }) != 0;
    // The writer put a new file in place: the temporary file's lock goes with it.
    if (written && !path.empty() && path == lastTempPath_) tempLock_ = LockTemporaryFile(path);
    return written;
}

std::int32_t Document::Open(const std::optional<std::string>& path, const PictureReader& read) {
    const std::optional<std::string> chosen = path ? path : shell_.ChooseOpenPath(sourcePath_);
    if (!chosen) return 0;  // the earlier file stays open, with its kind
    sourcePath_ = *chosen;
    sourceKind_ = FileKind::None;
    // Whatever the read brings, the picture shown is a new one or none: the conversion shown
    // and its picture go with the file.
    DropResize();
    steps_.clear();
    done_ = 0;
    conversion_.reset();
    original_ = OriginalPicture{};
    originalIsShown_ = false;
    shownPath_.clear();
    shownKind_ = FileKind::None;
    FileKind detected = FileKind::None;
    const std::int32_t result = ReadPicture(sourcePath_, detected, read);
    if (result != 1) return result;
    sourceKind_ = detected;
    targetKind_ = FileKind::None;
    if (picture_.pixels) {
        shownPath_ = sourcePath_;
        shownKind_ = sourceKind_;
    }
    shell_.UpdateTitle();
    return 1;
}

std::int32_t Document::Reload() {
    const FileKind kind = targetKind_;
    const std::string& path = lastWrittenPath_;
    std::int32_t result = 1;
    if (kind != FileKind::None && originalIsShown_) {
        // The picture shown is the one the conversion was made from: it is kept aside, with
        // what its file said, which the conversion's picture keeps too.
        Picture& kept = original_.picture;
        kept.pixels = std::move(picture_.pixels);
        kept.width = picture_.width;
        kept.height = picture_.height;
        kept.sourceBitDepth = picture_.sourceBitDepth;
        kept.info = picture_.info;
        originalIsShown_ = false;
    }
    if (kind != FileKind::None) {
        result = shell_.RunFileWork(FileWork::Read, path, [this, kind, &path]() -> std::int32_t {
            if (kind == FileKind::Bmp) {
                OpenBmp(picture_, path);
                return 1;
            }
            if (kind == FileKind::Png) {
                // Read as any PNG file is, its transparency (none here) over white.
                FileKind read = FileKind::None;
                return ReadPictureFile(picture_, path, read) == 1 ? 1 : 0;
            }
            return OpenJpeg(picture_, path) ? 1 : 0;
        });
    }
    if (!picture_.pixels) shownPath_.clear();
    return result;
}

bool Document::RequireOpen() const {
    if (!sourcePath_.empty()) return true;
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
    tempPath_ = name;
    lastTempPath_ = name;
    tempOnSignal_.Reset(name);
    tempLock_ = made ? LockTemporaryFile(name) : UniqueDescriptor();
    return made;
}

void Document::DeleteTempFile() {
    DeleteIfPresent(lastTempPath_);
    if (lastTempPath_.empty()) {
        tempOnSignal_.Reset();
        tempLock_ = UniqueDescriptor();
    }
}

bool Document::OriginalKept() const { return original_.picture.pixels || originalIsShown_; }

const Picture& Document::ConversionSource() const {
    return CanRevert() && !originalIsShown_ ? original_.picture : picture_;
}

bool Document::CanRevert() const { return OriginalKept() && !(conversion_ && conversion_->saved); }

bool Document::CanResize() const { return picture_.pixels && !sourcePath_.empty(); }

void Document::Revert() {
    if (!CanRevert()) return;
    DropConversion();
    steps_.clear();
}

void Document::DropConversion() {
    if (tempPath_ == lastTempPath_) tempPath_.clear();  // never the name of someone else's file
    DeleteTempFile();
    targetKind_ = FileKind::None;
    DropResize();
    if (!originalIsShown_) picture_ = std::move(original_.picture);
    originalIsShown_ = false;
    shownPath_ = std::move(original_.path);
    shownKind_ = original_.kind;
    original_ = OriginalPicture{};
    conversion_.reset();
}

void Document::DropResize() {
    resize_.reset();
    done_ = 0;
}

FileKind Document::ConversionSourceKind() const {
    return CanRevert() ? original_.kind : shownKind_;
}

StepsMade Document::MadeBy(std::size_t count) const {
    FileKind kind = ConversionSourceKind();
    // A source of a kind that is only read (GIF, WebP, HEIC) is resized or turned into a 24-bit
    // BMP file, which holds the picture as it is.
    if (kind != FileKind::None && !IsWritten(kind)) {
        return FoldSteps(steps_, count, FileKind::Bmp, ConvertSettings{});
    }
    return FoldSteps(steps_, count, kind, OwnSettings(ConversionSource(), kind, settings_));
}

StepsMade Document::Made() const { return MadeBy(done_); }

bool Document::FrameOriginal(Picture& framed) const {
    framed = Picture{};
    const StepsMade made = Made();
    if (!CanShowOriginal() || done_ == 0 || (!made.settings.resize && !made.settings.turn.Any())) {
        return false;
    }
    // The geometry of the steps alone, on a 24-bit road, whose last stage is the resize.
    ConvertSettings frame;
    frame.resize = made.settings.resize;
    frame.turn = made.settings.turn;
    Pipeline road = Pipeline::FromPicture(ConversionSource(), frame, FileKind::Bmp);
    if (!road.Built() || road.ReadPicture(framed) != 1 || !framed.pixels) {
        framed = Picture{};
        return false;
    }
    return true;
}

void Document::AddStep(const EditStep& step) {
    steps_.resize(std::min(done_, steps_.size()));
    steps_.push_back(step);
}

std::int32_t Document::WriteSteps(std::size_t count) {
    const StepsMade made = MadeBy(count);
    if (made.kind == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return 0;
    }
    // The road comes first: a resize past the picture limit is refused by it, once, before the
    // conversion shown is touched.
    Pipeline road = Pipeline::FromPicture(ConversionSource(), made.settings, made.kind);
    if (!road.Built()) return 0;
    const std::int32_t written = WriteKeepingTemp(made.kind, [this, &road, &made] {
        targetKind_ = made.kind;  // before writing, and kept when the write fails
        return WriteRoad(road, tempPath_) ? 1 : 0;
    });
    if (written != 0) {
        lastWrittenPath_ = tempPath_;
        done_ = count;
        resize_ = made.settings.resize;
    }
    EndConversion(written, made);
    return written == 0 ? 0 : 1;
}

std::int32_t Document::Turn(TurnStep turn) {
    if (!RequireOpen() || !CanResize()) return 0;
    EditStep step;
    step.what = EditStep::What::Turn;
    step.turn = turn;
    const std::vector<EditStep> before = steps_;
    const std::size_t doneBefore = done_;
    AddStep(step);
    if (WriteSteps(done_ + 1) != 0) return 1;
    steps_ = before;
    done_ = doneBefore;
    return 0;
}

std::int32_t Document::Undo() {
    if (!CanUndo()) return 0;
    if (done_ == 1) {
        // Back to the picture as opened, as Revert shows it; nothing to write.
        DropConversion();
        return 1;
    }
    return WriteSteps(done_ - 1);
}

std::int32_t Document::Redo() {
    if (!CanRedo()) return 0;
    return WriteSteps(done_ + 1);
}

void Document::EndConversion(std::int32_t written, const StepsMade& made) {
    if (written == 0) {
        // The conversion before is gone with its temporary file, unless it is still there:
        // saved (the open file is that picture), made of steps that are kept as settings (what
        // saving writes, its file gone or not), or still the file written last, which a
        // failed resize keeps, and a conversion while a resize holds, until a new file is
        // written.
        const bool stillThere =
            conversion_ && (conversion_->saved || done_ > 0 ||
                            (!lastTempPath_.empty() && lastWrittenPath_ == lastTempPath_));
        if (!stillThere) conversion_.reset();
        return;
    }
    if (!CanRevert()) {
        // Made from the picture shown, which is what the conversion was made from from now on.
        // It stays where it is until Reload puts the new one in its place.
        original_ = OriginalPicture{Picture{}, shownPath_, shownKind_, FileSize(shownPath_)};
        originalIsShown_ = true;
    }
    conversion_ = ShownConversion{made.kind, made.settings, FileSize(sourcePath_).value_or(0),
                                  FileSize(lastWrittenPath_).value_or(0), false};
    shownPath_ = lastWrittenPath_;
    shownKind_ = targetKind_;
}

void Document::EndSave() {
    if (conversion_) {
        conversion_->saved = true;
        conversion_->bytes = FileSize(lastWrittenPath_).value_or(conversion_->bytes);
    } else {
        // What was shown is saved: the open file is that picture.
        original_ = OriginalPicture{};
        originalIsShown_ = false;
    }
    shownPath_ = lastWrittenPath_;
    shownKind_ = targetKind_ != FileKind::None ? targetKind_ : sourceKind_;
}

std::int32_t Document::Resize() {
    if (!RequireOpen()) return 0;
    if (ConversionSourceKind() == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return 0;
    }
    // The dialog is given the picture the resize applies to: the one a conversion is made
    // from, turned as the steps turn it.
    const Picture& from = ConversionSource();
    const StepsMade made = Made();
    const bool sidesSwap = made.settings.turn.SwapsSides();
    const std::optional<ResizeRequest> request = sidesSwap
                                                     ? shell_.AskResize(from.height, from.width)
                                                     : shell_.AskResize(from.width, from.height);
    if (!request) return 0;
    EditStep step;
    step.what = EditStep::What::Resize;
    step.resize = *request;
    const std::vector<EditStep> before = steps_;
    const std::size_t doneBefore = done_;
    AddStep(step);
    if (WriteSteps(done_ + 1) != 0) return 1;
    steps_ = before;
    done_ = doneBefore;
    return 0;
}

std::int32_t Document::WriteKeepingTemp(FileKind kind, const std::function<std::int32_t()>& write) {
    const std::string keptTempPath = tempPath_;
    const std::string kept = lastTempPath_;
    const FileKind keptKind = targetKind_;
    RemoveOnSignal keptOnSignal(kept);  // MakeTempFile hands the member the new name
    UniqueDescriptor keptLock = std::move(tempLock_);
    MakeTempFile(KindName(kind));
    const std::int32_t written = write();
    if (written == 0) {
        DeleteTempFile();
        tempPath_ = keptTempPath;
        lastTempPath_ = kept;
        tempOnSignal_ = std::move(keptOnSignal);
        tempLock_ = std::move(keptLock);
        targetKind_ = keptKind;
        return 0;
    }
    std::string before = kept;  // a name of its own: DeleteIfPresent empties it
    if (before != lastTempPath_) DeleteIfPresent(before);
    return written;
}

bool Document::WriteAs(const std::string& path, FileKind kind) {
    targetKind_ = kind;  // before writing, and kept when the write fails
    if (converting_) {
        // The steps done, then the conversion just chosen.
        StepsMade made = Made();
        ConvertSettings chosen = settings_;
        chosen.resize = made.settings.resize;
        chosen.turn = made.settings.turn;
        return WritePictureFile(ConversionSource(), path, kind, chosen);
    }
    if (done_ == 0 || !CanRevert()) {
        return WritePictureFile(ConversionSource(), path, kind, settings_);
    }
    // What is shown, as its steps made it.
    return WritePictureFile(ConversionSource(), path, kind, Made().settings);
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

std::string Document::SourceTitle() const { return FileTitle(sourcePath_); }

std::string Document::TargetTitle() const { return FileTitle(targetPath_); }

std::string& Document::PathOf(SaveTarget which) {
    switch (which) {
        case SaveTarget::Source:
            return sourcePath_;
        case SaveTarget::Target:
            return targetPath_;
        case SaveTarget::Temp:
            break;
    }
    return tempPath_;
}

std::int32_t Document::Save(SaveTarget which, bool askOptions) {
    if (!RequireOpen()) return 0;
    std::string& path = PathOf(which);
    shell_.UpdateTitle();

    enum class Step { Write, Rename, Copy };
    const std::string_view jpg = KindName(FileKind::Jpeg);
    const std::string_view bmp = KindName(FileKind::Bmp);
    Step step = Step::Write;
    FileKind writeKind = targetKind_;
    bool askDialog = askOptions;
    switch (targetKind_) {
        case FileKind::Jpeg:
            if (EndsInKindName(path, bmp)) step = Step::Rename;
            break;
        case FileKind::Bmp:
            if (EndsInKindName(path, jpg)) step = Step::Rename;
            break;
        case FileKind::Png:
            break;  // always written: no other kind's file is renamed into a PNG file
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
            if (sourceKind_ == FileKind::None) {
                Reporter{}.Report("Unknown operation");
                return 0;
            }
            // The ending names either the source's own kind (copy it unchanged) or the other
            // kind (encode the source's kind again, options asked whatever askOptions says). A
            // source of a kind that is only read is encoded as the ending names.
            const FileKind named = endsBmp ? FileKind::Bmp : FileKind::Jpeg;
            if (named == sourceKind_) {
                step = Step::Copy;
                askDialog = false;
            } else {
                writeKind = IsWritten(sourceKind_) ? sourceKind_ : named;
                askDialog = true;
            }
            break;
        }
        case FileKind::Gif:
        case FileKind::Webp:
        case FileKind::Heic:
            break;  // never a target: refused by the writer
    }
    if (step == Step::Rename) askDialog = false;
    if (askDialog) {
        const bool ok = writeKind == FileKind::Jpeg  ? shell_.AskJpegOptions(settings_)
                        : writeKind == FileKind::Png ? shell_.AskPngOptions(settings_)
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
                return CopyFileReplacing(sourcePath_, path) ? 1 : 0;
            }) != 0;
            break;
        case Step::Rename: {
            std::string offered;
            const Answer answer = AskRename(path, offered, KindName(writeKind));
            if (answer == Answer::Yes) {
                if (!WriteAs(offered, writeKind)) return 0;
                path = offered;
                targetPath_ = offered;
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

    // A save writes the steps into the file, whose picture is the document's from now on.
    if (!askOptions) {
        DropResize();
        steps_.clear();
    }
    lastWrittenPath_ = written;
    if (!askOptions) EndSave();
    if (!targetPath_.empty() && !askOptions) {
        // The file just written becomes the source, under its own name. A copy has the
        // source's kind, which therefore stays.
        sourcePath_ = written;
        if (step != Step::Copy) sourceKind_ = targetKind_;
        shell_.UpdateTitle();
    }
    return 1;
}

std::int32_t Document::SaveAs() {
    if (!RequireOpen()) return 0;
    ProposeSaveTarget();
    const std::optional<std::string> chosen = shell_.ChooseSavePath(targetKind_, targetPath_);
    if (!chosen) return 0;  // the proposal stays in targetPath_
    if (const FileKind firmware = FirmwareKindOfName(*chosen); firmware != FileKind::None) {
        return ExportFirmware(*chosen, firmware);
    }
    targetPath_ = *chosen;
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
    if (!WritePictureFile(ConversionSource(), path, kind, asked)) return 0;
    lastWrittenPath_ = path;
    return 1;
}

std::int32_t Document::ConvertTo(FileKind kind) {
    if (!RequireOpen()) return 0;
    if (kind == FileKind::None) {
        Reporter{}.Report("Unknown operation");
        return 0;
    }
    std::int32_t written = 0;
    converting_ = true;
    const bool stepsShown = done_ > 0 && CanRevert();
    const FileKind shownKind = targetKind_;
    if (resize_) {
        // The resize shown is not saved: it stays whole, file and kind, until this is written.
        written = WriteKeepingTemp(kind, [this, kind] {
            targetKind_ = kind;
            return Save(SaveTarget::Temp, true);
        });
    } else {
        DeleteTempFile();
        targetKind_ = kind;  // kept even when the options dialog is cancelled
        MakeTempFile(KindName(kind));
        written = Save(SaveTarget::Temp, true);
        // Unless steps are shown: those stay what saving writes, as they are kept as settings.
        if (written == 0 && stepsShown) targetKind_ = shownKind;
    }
    converting_ = false;
    if (written != 0) {
        EditStep step;
        step.kind = kind;
        step.settings = settings_;
        step.settings.resize.reset();
        step.settings.turn = TurnRequest{};
        AddStep(step);
        ++done_;
    }
    EndConversion(written, Made());
    return written;
}

void Document::ProposeSaveTarget() {
    targetPath_ = sourcePath_;
    if (targetKind_ != FileKind::None) {
        // Put together a piece at a time: gcc 12 at -O3 warns of an overlap in "." + name.
        std::string extension(1, '.');
        extension += KindName(targetKind_);
        const auto slash = targetPath_.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const auto dot = targetPath_.rfind('.');
        // A dot in a directory name or leading a hidden file's name is no extension.
        if (dot == std::string::npos || dot <= nameStart) {
            targetPath_ += extension;
        } else {
            targetPath_.replace(dot, std::string::npos, extension);
        }
    }
}

}  // namespace pixelbay
