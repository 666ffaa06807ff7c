// SPDX-License-Identifier: MIT
// SrgbRows.h: a picture's colours converted to sRGB by its ICC profile (see image/ColorProfile.h
// for the transform).
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "image/ColorProfile.h"
#include "image/PhotoInfo.h"
#include "stages/Stage.h"

namespace pixelbay {

// A stage: the rows of `source` (pixels in the transform's layout) converted to sRGB,
// blue-green-red, as they are read. The stage keeps the source's order and seeking. Rows are
// read from the source in small pieces, and each piece is converted by worker threads while
// the next one is read (decoded), so the conversion overlaps the decoding and uses every
// processor; the calling thread joins the workers at the end of each band. No whole picture.
class SrgbRows final : public Stage {
public:
    // `threads` counts the calling thread; 0 means one per processor.
    SrgbRows(RowSource& source, const SrgbTransform& transform, unsigned threads = 0);
    ~SrgbRows() override;
    SrgbRows(const SrgbRows&) = delete;
    SrgbRows& operator=(const SrgbRows&) = delete;

    // What the conversion changes of the photo's metadata: the colours are sRGB, and the
    // profile no longer describes them.
    static void Describe(PhotoInfo& photo) {
        photo.colorsConverted = true;
        photo.icc.clear();
    }

    RowOrder Order() const override { return source_.Order(); }
    bool Seekable() const override { return source_.Seekable(); }
    Rows Read(std::size_t first, std::size_t count) override;
    bool Failed() const override { return failed_ || Stage::Failed(); }

private:
    struct Work;
    const SrgbTransform& transform_;
    Band in_{"Out of memory!"};
    Band out_{"Out of memory!"};
    std::unique_ptr<Work> work_;
    std::vector<std::thread> workers_;
    bool failed_ = false;
};

}  // namespace pixelbay
