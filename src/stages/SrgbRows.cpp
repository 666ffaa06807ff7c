// SPDX-License-Identifier: MIT
#include "stages/SrgbRows.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>

namespace pixelbay {
namespace {

// Bytes of input rows converted by one task: small enough that the workers start while the
// rest of a band is still being decoded.
constexpr std::size_t TaskBytes = std::size_t{1} << 16;

}  // namespace

struct SrgbRows::Work {
    struct Task {
        const std::uint8_t* in;
        std::uint8_t* out;
        std::size_t pixels;
    };
    std::mutex lock;
    std::condition_variable wake;  // a task came, or the stage ends
    std::condition_variable idle;  // the last task of a band is done
    std::deque<Task> tasks;
    std::size_t running = 0;
    bool stop = false;

    // Runs tasks until told to stop (a worker) or until none is queued (the calling thread).
    void Run(const SrgbTransform& transform, bool worker) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (tasks.empty()) {
                if (!worker || stop) return;
                wake.wait(held);
                continue;
            }
            const Task task = tasks.front();
            tasks.pop_front();
            ++running;
            held.unlock();
            transform.Convert(task.in, task.out, task.pixels);
            held.lock();
            if (--running == 0 && tasks.empty()) idle.notify_all();
        }
    }
};

SrgbRows::SrgbRows(RowSource& source, const SrgbTransform& transform, unsigned threads)
    : Stage(source), transform_(transform), work_(std::make_unique<Work>()) {
    SetSize(source.Width(), source.Height(), 3);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, 16u);
    // Fewer workers than asked for (the system refusing a thread) only makes it slower.
    try {
        for (unsigned i = 1; i < threads; ++i) {
            workers_.emplace_back([this] { work_->Run(transform_, true); });
        }
    } catch (const std::system_error&) {
    }
}

SrgbRows::~SrgbRows() {
    {
        const std::lock_guard<std::mutex> held(work_->lock);
        work_->stop = true;
    }
    work_->wake.notify_all();
    for (auto& worker : workers_) worker.join();
}

Rows SrgbRows::Read(std::size_t first, std::size_t count) {
    if (failed_) return {};
    const std::size_t inRow = source_.RowBytes();
    if (!in_.Reserve(count * inRow) || !out_.Reserve(count * RowBytes())) {
        failed_ = true;
        return {};
    }
    const std::size_t pieceRows =
        std::max<std::size_t>(1, TaskBytes / std::max<std::size_t>(1, inRow));
    // The pieces are read in the source's order, which a source that cannot seek needs.
    const bool fromTop = source_.Order() == RowOrder::TopDown;
    bool sourceFailed = false;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(pieceRows, count - done);
        const std::size_t at = fromTop ? count - done - n : done;  // in the band, from its bottom
        const Rows rows = source_.Read(first + at, n);
        if (ReadFailed(rows)) {
            sourceFailed = true;
            break;
        }
        std::uint8_t* in = in_.data() + at * inRow;
        if (!rows.empty()) std::memcpy(in, rows.data(), n * inRow);
        {
            const std::lock_guard<std::mutex> held(work_->lock);
            work_->tasks.push_back({in, out_.data() + at * RowBytes(), n * Width()});
        }
        work_->wake.notify_one();
        done += n;
    }
    // The calling thread helps with what is left, then waits for the pieces still being done.
    work_->Run(transform_, false);
    {
        std::unique_lock<std::mutex> held(work_->lock);
        work_->idle.wait(held, [this] { return work_->running == 0 && work_->tasks.empty(); });
    }
    if (sourceFailed) return {};
    return {out_.data(), count * RowBytes()};
}

}  // namespace pixelbay
