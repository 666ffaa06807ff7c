// SPDX-License-Identifier: MIT
#include "workflow/FileConversion.h"

#include "image/Reporter.h"
#include "image/RowSource.h"
#include "workflow/Conversion.h"
#include "workflow/Stages.h"

namespace pixelbay {

namespace {

// The input opened as rows and read through the picture's stages into the output that
// `openOutput` gives, once there are rows to write.
template <typename OpenOutput>
bool Convert(const InputFile& input, const std::string& name, FileKind kind,
             const ConvertSettings& settings, ConvertedSize& size, OpenOutput&& openOutput) {
    size = ConvertedSize{};
    OpenedRows opened;
    // A photo resized much smaller is decoded reduced in the library's DCT.
    const auto eighths = [&](const JpegRowSource& jpeg) { return ResizeEighths(jpeg, settings); };
    if (settings.resize) opened.background = settings.resize->background;
    if (OpenRows(opened, input, name, 8, eighths) != 1) return false;
    if (WebpRowSource* webp = opened.webp()) {
        // libwebp's own scaling, as far as the JPEG reduction would go.
        const std::optional<ResizePlan> plan =
            settings.resize ? PlanResize(webp->FullWidth(), webp->FullHeight(), *settings.resize)
                            : std::nullopt;
        if (plan) webp->Reduce(ShrinkEighths(*plan));
    }
    PictureStages stages;
    RowSource& rows = stages.Build(opened, settings, kind);
    size.known = true;
    size.width = static_cast<std::int32_t>(rows.Width());
    size.height = static_cast<std::int32_t>(rows.Height());
    if (const auto plan = PlanOutputResize(rows, &stages.photo(), settings)) {
        size.width = static_cast<std::int32_t>(plan->canvasWidth);
        size.height = static_cast<std::int32_t>(plan->canvasHeight);
    }
    const bool written = openOutput(
        [&](ReplacingFile& out) { return WriteRows(rows, out, kind, settings, &stages.photo()); });
    return opened.EndReading() == 1 && written;
}

}  // namespace

bool ConvertFile(const InputFile& input, const std::string& name, const std::string& output,
                 FileKind kind, const ConvertSettings& settings, ConvertedSize& size,
                 ExistingTarget existing) {
    return Convert(input, name, kind, settings, size, [&](const auto& write) {
        ReplacingFile out = OpenOutput(output, existing);
        return write(out);
    });
}

bool ConvertFile(const InputFile& input, const std::string& name, ReplacingFile& output,
                 FileKind kind, const ConvertSettings& settings, ConvertedSize& size) {
    return Convert(input, name, kind, settings, size,
                   [&](const auto& write) { return write(output); });
}

bool ConvertFile(const std::string& input, const std::string& output, FileKind kind,
                 const ConvertSettings& settings, ExistingTarget existing) {
    const InputFile file = OpenInputFile(input);
    if (!file.IsOpen()) {
        // As the BMP reader, the first to open it, has always said it.
        Reporter{}.Report("Can't open file for reading");
        return false;
    }
    ConvertedSize size;
    return ConvertFile(file, input, output, kind, settings, size, existing);
}

}  // namespace pixelbay
