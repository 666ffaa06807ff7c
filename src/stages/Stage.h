// SPDX-License-Identifier: MIT
// Stage.h: what every stage shares (see image/RowSource.h for what a stage may assume). A stage
// wraps the source before it, which outlives it; Finish passes to that source, and a failure of
// the source is the stage's failure too, passed on without a word. A stage with failures of its
// own (a band it could not have, a library that refused) adds them to Failed.
#pragma once

#include "image/RowSource.h"

namespace pixelbay {

class Stage : public RowSource {
public:
    bool Finish() override { return source_.Finish(); }
    bool Failed() const override { return source_.Failed(); }

protected:
    explicit Stage(RowSource& source) : source_(source) {}

    RowSource& source_;
};

}  // namespace pixelbay
