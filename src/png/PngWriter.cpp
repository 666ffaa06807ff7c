// SPDX-License-Identifier: MIT
// PngWriter.cpp: the PNG container written here over zlib (signature, IHDR, iCCP, pHYs, eXIf,
// PLTE, IDAT, IEND), so that the image data can be deflated in bands on several threads.
#include "png/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "image/Reporter.h"
#include "io/Processors.h"
#include "jpeg/Exif.h"
#include "png/PngRowSource.h"

namespace pixelbay {
namespace {

constexpr const char* CannotOpenText = "Can't open file for writing";
constexpr const char* WriteErrorText = "Write error";
constexpr const char* EmptyText = "A PNG file cannot hold a picture without pixels";
constexpr const char* NoMemoryText = "Out of memory!";

// zlib's window: the dictionary each band takes from the one before it.
constexpr std::size_t Window = 32768;
// Rows of at least this many filtered bytes make one band of the deflate.
constexpr std::size_t JobBytes = std::size_t{1} << 19;

enum ColorType : std::uint8_t { Grey = 0, Rgb = 2, Indexed = 3 };

// What the file holds, decided once from the options.
struct Layout {
    ColorType colorType = Rgb;
    unsigned depth = 8;          // bits per sample
    std::size_t rowBytes = 0;    // a row's packed bytes, without its filter byte
    std::size_t filterStep = 1;  // bytes a pixel for the filters (at least 1)
    bool adaptive = false;       // each row's filter chosen, or None for every row
    std::uint32_t entries = 0;   // PLTE entries (Indexed only)
};

// The depth a palette of `entries` needs: the smallest of 1, 2, 4 and 8 that holds it.
unsigned PaletteDepth(std::uint32_t entries) {
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

// Whether the palette is exactly the 2^depth evenly spaced grey levels of `depth`.
bool IsGreyLevels(std::span<const std::uint8_t> palette, std::uint32_t entries, unsigned depth) {
    if (entries != (1u << depth)) return false;
    const unsigned top = (1u << depth) - 1;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = &palette[4 * i];
        const auto level = static_cast<std::uint8_t>(i * 255 / top);
        if (e[0] != level || e[1] != level || e[2] != level) return false;
    }
    return true;
}

Layout PlanLayout(std::size_t width, const PngWriteOptions& options) {
    Layout layout;
    if (options.bits == 24) {
        layout.colorType = options.grayscale ? Grey : Rgb;
        layout.filterStep = options.grayscale ? 1 : 3;
        layout.rowBytes = width * layout.filterStep;
        layout.adaptive = true;
        return layout;
    }
    const auto given = static_cast<std::uint32_t>(std::min<std::size_t>(
        {static_cast<std::size_t>(std::max(options.entries, 1)), 256, options.palette.size() / 4}));
    layout.entries = std::max<std::uint32_t>(given, 1);
    layout.depth = PaletteDepth(layout.entries);
    layout.colorType =
        given > 0 && IsGreyLevels(options.palette, given, layout.depth) ? Grey : Indexed;
    layout.rowBytes = (width * layout.depth + 7) / 8;
    return layout;
}

void PutBig32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
bool PutChunk(std::FILE* file, const char* type, const std::uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return false;
    std::uint8_t head[8];
    PutBig32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    std::uint8_t tail[4];
    PutBig32(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(head, 1, 8, file) == 8 &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

bool PutChunk(std::FILE* file, const char* type, const std::vector<std::uint8_t>& data) {
    return PutChunk(file, type, data.data(), data.size());
}

// The chunks before the image data.
bool PutHeaders(std::FILE* file, std::size_t width, std::size_t height, const Layout& layout,
                const PngWriteOptions& options) {
    if (std::fwrite(PngSignature, 1, sizeof PngSignature, file) != sizeof PngSignature) {
        return false;
    }
    std::vector<std::uint8_t> ihdr(13);
    PutBig32(&ihdr[0], static_cast<std::uint32_t>(width));
    PutBig32(&ihdr[4], static_cast<std::uint32_t>(height));
    ihdr[8] = static_cast<std::uint8_t>(layout.depth);
    ihdr[9] = layout.colorType;  // compression, filter method and interlace stay 0
    if (!PutChunk(file, "IHDR", ihdr)) return false;

    const PhotoInfo* photo = options.photo;
    if (photo != nullptr && layout.colorType == Rgb && !photo->icc.empty() &&
        !photo->colorsConverted) {
        static constexpr char Name[] = "ICC Profile";  // with its terminating zero
        std::vector<std::uint8_t> iccp(Name, Name + sizeof Name);
        iccp.push_back(0);  // compression method: deflate
        uLongf packed = compressBound(static_cast<uLong>(photo->icc.size()));
        const std::size_t at = iccp.size();
        iccp.resize(at + packed);
        if (compress2(&iccp[at], &packed, photo->icc.data(), static_cast<uLong>(photo->icc.size()),
                      9) != Z_OK) {
            return false;
        }
        iccp.resize(at + packed);
        if (!PutChunk(file, "iCCP", iccp)) return false;
    }
    if (options.xPelsPerMeter > 0 && options.yPelsPerMeter > 0) {
        std::vector<std::uint8_t> phys(9);
        PutBig32(&phys[0], static_cast<std::uint32_t>(options.xPelsPerMeter));
        PutBig32(&phys[4], static_cast<std::uint32_t>(options.yPelsPerMeter));
        phys[8] = 1;  // per metre
        if (!PutChunk(file, "pHYs", phys)) return false;
    }
    if (photo != nullptr && IsExifSegment(photo->exif)) {
        ExifRewrite rewrite;
        rewrite.setUpright = photo->turned;
        rewrite.dropThumbnail = photo->turned;
        rewrite.width = static_cast<std::uint32_t>(width);
        rewrite.height = static_cast<std::uint32_t>(height);
        const std::vector<std::uint8_t> exif = RewriteExif(photo->exif, rewrite);
        // eXIf holds the TIFF data itself, without the "Exif\0\0" mark of a JPEG's APP1.
        if (exif.size() > 6 && !PutChunk(file, "eXIf", exif.data() + 6, exif.size() - 6)) {
            return false;
        }
    }
    if (layout.colorType == Indexed) {
        std::vector<std::uint8_t> plte(3 * layout.entries);
        for (std::uint32_t i = 0; i < layout.entries; ++i) {
            const bool given = 4 * i + 2 < options.palette.size();
            for (int c = 0; c < 3; ++c) plte[3 * i + c] = given ? options.palette[4 * i + c] : 0;
        }
        if (!PutChunk(file, "PLTE", plte)) return false;
    }
    return true;
}

// ---- Filters ---------------------------------------------------------------------------------

// The cost of a filtered row: the bits an order-0 coder would need for its bytes, n × H of
// their histogram. On photographs it picks filters that deflate 0.1% smaller than the sum of
// magnitudes that libpng uses, for the same time (the deflate is nearly all of it).
inline std::uint64_t Cost(const std::uint8_t* bytes, std::size_t n) {
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < n; ++i) ++counts[bytes[i]];
    double bits = 0;
    const double total = static_cast<double>(n);
    for (const std::uint32_t c : counts) {
        if (c != 0) bits += c * std::log2(total / c);
    }
    return static_cast<std::uint64_t>(bits);
}

// Filters `row` (with `prior`, the row above, zeros for the first) into out[0] (the filter
// type) and out[1 .. n]: with `adaptive`, the filter whose bytes cost least (the first of
// equals); else None. `scratch` holds 4 × n bytes.
// Each filter is its own loop, so that the compiler can run it on vectors.
void FilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp,
               bool adaptive, std::uint8_t* out, std::uint8_t* scratch) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    if (!adaptive) return;
    const std::size_t lead = std::min(bpp, n);
    std::uint8_t* sub = scratch;
    std::uint8_t* up = scratch + n;
    std::uint8_t* average = scratch + 2 * n;
    std::uint8_t* paeth = scratch + 3 * n;
    for (std::size_t i = 0; i < lead; ++i) {
        sub[i] = row[i];
        average[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    }
    for (std::size_t i = lead; i < n; ++i)
        sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    for (std::size_t i = 0; i < n; ++i) up[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (std::size_t i = lead; i < n; ++i) {
        average[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
    }
    for (std::size_t i = lead; i < n; ++i) {
        const int a = row[i - bpp];
        const int b = prior[i];
        const int c = prior[i - bpp];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        paeth[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
    std::uint64_t best = Cost(row, n);
    const std::uint8_t* chosen = nullptr;
    const std::uint8_t* candidates[] = {sub, up, average, paeth};
    for (std::uint8_t type = 1; type <= 4; ++type) {
        const std::uint64_t cost = Cost(candidates[type - 1], n);
        if (cost < best) {
            best = cost;
            chosen = candidates[type - 1];
            out[0] = type;
        }
    }
    if (chosen != nullptr) std::memcpy(out + 1, chosen, n);
}

// ---- Bands of the deflate --------------------------------------------------------------------

// One band of rows: packed rows, the last `contextRows` of the band before first (their
// filtered bytes are the dictionary), then the band's own. Deflated by a worker into `out`.
struct Job {
    std::vector<std::uint8_t> raw;
    std::size_t contextRows = 0;
    std::size_t rows = 0;
    bool first = false;
    bool last = false;
    std::vector<std::uint8_t> out;
    uLong adler = 1;
    std::size_t filteredBytes = 0;
    bool done = false;
    bool failed = false;
};

// Filters and deflates one band: a raw deflate from the dictionary, ended by a sync flush (the
// next band goes on on a byte boundary) or, for the last, by the stream's end.
void RunJob(Job& job, const Layout& layout, int level) {
    const std::size_t n = layout.rowBytes;
    const std::size_t total = job.contextRows + job.rows;
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> scratch(4 * n);
    std::vector<std::uint8_t> zeros(n, 0);
    // The context's first row only serves as the row above the second.
    const std::size_t from = job.contextRows > 0 ? 1 : 0;
    filtered.resize((total - from) * (n + 1));
    for (std::size_t r = from; r < total; ++r) {
        const std::uint8_t* row = job.raw.data() + r * n;
        const std::uint8_t* prior = r > 0 ? row - n : zeros.data();
        FilterRow(row, prior, n, layout.filterStep, layout.adaptive,
                  filtered.data() + (r - from) * (n + 1), scratch.data());
    }
    const std::size_t contextBytes = (job.contextRows - from) * (n + 1);
    const std::uint8_t* own = filtered.data() + contextBytes;
    const std::size_t ownBytes = filtered.size() - contextBytes;
    job.filteredBytes = ownBytes;
    job.adler = adler32_z(adler32(0, nullptr, 0), own, ownBytes);

    z_stream z{};
    // Filtered rows are small numbers: Z_FILTERED favours matches over literals less, and
    // the largest hash table of memory level 9 finds a few more matches (0.5% smaller files).
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_FILTERED) != Z_OK) {
        job.failed = true;
        return;
    }
    const std::size_t dictionary = std::min(contextBytes, Window);
    if (dictionary > 0) {
        deflateSetDictionary(&z, own - dictionary, static_cast<uInt>(dictionary));
    }
    job.out.resize(deflateBound(&z, static_cast<uLong>(ownBytes)) + 64);
    z.next_in = const_cast<Bytef*>(own);       // zlib only reads its input
    z.avail_in = static_cast<uInt>(ownBytes);  // a band is less than a picture: below 2^31
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        if (z.total_out == job.out.size()) job.out.resize(2 * job.out.size());
        z.next_out = job.out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(job.out.size() - z.total_out);
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            job.failed = true;
            break;
        }
        // A sync flush is complete once deflate leaves room in the output.
        if (flush == Z_SYNC_FLUSH && z.avail_in == 0 && z.avail_out > 0) break;
    }
    job.out.resize(z.total_out);
    deflateEnd(&z);
}

// Workers that run jobs; the calling thread writes them out in order.
class DeflatePool {
public:
    DeflatePool(const Layout& layout, int level, unsigned threads)
        : layout_(layout), level_(level) {
        for (unsigned i = 1; i < threads; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    ~DeflatePool() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    bool Threaded() const { return !workers_.empty(); }

    // Hands a job to the workers (or runs it here, without any).
    void Submit(Job& job) {
        if (workers_.empty()) {
            RunJob(job, layout_, level_);
            job.done = true;
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(&job);
        }
        wake_.notify_one();
    }
    // Waits until `job` is done, running jobs still queued meanwhile: the calling thread is
    // one of the threads that deflate.
    void Wait(Job& job) {
        if (workers_.empty()) return;
        std::unique_lock lock(mutex_);
        while (!job.done) {
            if (queue_.empty()) {
                finished_.wait(lock, [&] { return job.done || !queue_.empty(); });
                continue;
            }
            Job* next = queue_.front();
            queue_.pop_front();
            lock.unlock();
            RunJob(*next, layout_, level_);
            lock.lock();
            next->done = true;
            finished_.notify_all();
        }
    }

private:
    void Work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            RunJob(*job, layout_, level_);
            {
                const std::lock_guard lock(mutex_);
                job->done = true;
            }
            finished_.notify_all();
        }
    }

    const Layout& layout_;
    int level_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job*> queue_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// Packs a source row into the file's samples.
void PackRow(const std::uint8_t* in, std::size_t width, const Layout& layout, bool colour,
             std::uint8_t* out) {
    if (colour && layout.colorType == Rgb) {
        for (std::size_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    if (colour) {  // grey rows: every byte of a pixel the same
        for (std::size_t x = 0; x < width; ++x) out[x] = in[3 * x];
        return;
    }
    if (layout.depth == 8) {
        std::memcpy(out, in, width);
        return;
    }
    const unsigned depth = layout.depth;
    const unsigned perByte = 8 / depth;
    std::memset(out, 0, layout.rowBytes);
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - depth * (1 + static_cast<unsigned>(x % perByte));
        out[x / perByte] |= static_cast<std::uint8_t>(in[x] << shift);
    }
}

// Whether every index of the row is below the palette's entries.
bool IndicesFit(const std::uint8_t* in, std::size_t width, std::uint32_t entries) {
    for (std::size_t x = 0; x < width; ++x) {
        if (in[x] >= entries) return false;
    }
    return true;
}

enum class WriteResult { Done, SourceFailed, WriteFailed, NoMemory, BadIndex };

WriteResult WriteImageData(RowSource& source, std::FILE* file, const Layout& layout,
                           const PngWriteOptions& options) {
    const std::size_t width = source.Width();
    const std::size_t height = source.Height();
    const std::size_t n = layout.rowBytes;
    const bool colour = options.bits == 24;
    const std::uint32_t limit = layout.colorType == Indexed ? layout.entries : 1u << layout.depth;
    const std::size_t jobRows = std::max<std::size_t>(1, JobBytes / (n + 1));
    // Enough rows of the band before to fill the window, and the one above them.
    const std::size_t contextRows = (Window + n) / (n + 1) + 1;
    const unsigned threads =
        options.threads > 0 ? options.threads : static_cast<unsigned>(ProcessorCount());
    const std::size_t inFlight = 2 * static_cast<std::size_t>(threads);
    const int level = std::clamp(options.level, 0, 9);

    DeflatePool pool(layout, level, threads);
    std::deque<std::unique_ptr<Job>> jobs;
    std::vector<std::uint8_t> tail;  // the last rows packed, for the next band's context
    std::size_t tailRows = 0;
    uLong adler = adler32(0, nullptr, 0);
    bool firstOut = true;
    WriteResult result = WriteResult::Done;

    // Writes the oldest job once it is done.
    const auto drainOne = [&]() {
        Job& job = *jobs.front();
        pool.Wait(job);
        if (job.failed) {
            result = WriteResult::NoMemory;
        } else if (result == WriteResult::Done) {
            adler = adler32_combine(adler, job.adler, static_cast<z_off_t>(job.filteredBytes));
            std::vector<std::uint8_t>& data = job.out;
            if (job.first) {
                static constexpr std::uint8_t ZlibHeader[] = {0x78, 0x9C};
                data.insert(data.begin(), ZlibHeader, ZlibHeader + 2);
            }
            if (job.last) {
                std::uint8_t sum[4];
                PutBig32(sum, static_cast<std::uint32_t>(adler));
                data.insert(data.end(), sum, sum + 4);
            }
            // A band of one very wide row may deflate to more than a chunk holds.
            constexpr std::size_t MostIdat = std::size_t{1} << 30;
            for (std::size_t at = 0; at < data.size() && result == WriteResult::Done;
                 at += MostIdat) {
                if (!PutChunk(file, "IDAT", data.data() + at,
                              std::min(MostIdat, data.size() - at))) {
                    result = WriteResult::WriteFailed;
                }
            }
        }
        firstOut = false;
        jobs.pop_front();
    };

    std::unique_ptr<Job> current;
    std::size_t given = 0;  // rows packed so far
    const auto startJob = [&]() {
        current = std::make_unique<Job>();
        current->contextRows = tailRows;
        current->first = given == 0;
        const std::size_t rows = std::min(jobRows, height - given);
        current->raw.resize((tailRows + rows) * n);
        if (tailRows > 0) std::memcpy(current->raw.data(), tail.data(), tailRows * n);
    };
    const auto finishJob = [&]() {
        Job& job = *current;
        job.last = given == height;
        // The context of the next band: the last rows of this one, its own context before them.
        const std::size_t total = job.contextRows + job.rows;
        tailRows = std::min(contextRows, total);
        tail.assign(job.raw.end() - static_cast<std::ptrdiff_t>(tailRows * n), job.raw.end());
        jobs.push_back(std::move(current));
        pool.Submit(*jobs.back());
        while (result == WriteResult::Done &&
               (jobs.size() >= inFlight || (!pool.Threaded() && !jobs.empty()))) {
            drainOne();
        }
    };

    const BandResult bands =
        ForEachBand(source, RowOrder::TopDown, BandRows(source),
                    [&](std::size_t, std::size_t count, Rows band) {
                        const std::size_t rowBytes = source.RowBytes();
                        for (std::size_t i = 0; i < count; ++i) {
                            const std::uint8_t* row = band.data() + (count - 1 - i) * rowBytes;
                            if (!colour && !IndicesFit(row, width, limit)) {
                                result = WriteResult::BadIndex;
                                return false;
                            }
                            if (!current) startJob();
                            Job& job = *current;
                            PackRow(row, width, layout, colour,
                                    job.raw.data() + (job.contextRows + job.rows) * n);
                            ++job.rows;
                            ++given;
                            if (job.contextRows + job.rows == job.raw.size() / n) finishJob();
                            if (result != WriteResult::Done) return false;
                        }
                        return true;
                    });
    while (!jobs.empty()) {
        drainOne();
    }
    if (bands == BandResult::SourceFailed) return WriteResult::SourceFailed;
    if (result != WriteResult::Done) return result;
    if (!PutChunk(file, "IEND", nullptr, 0)) return WriteResult::WriteFailed;
    return WriteResult::Done;
}

}  // namespace

bool WritePng(RowSource& rows, ReplacingFile& out, const PngWriteOptions& options) {
    // Rows top row first: from a source that gives them so, or else all at once.
    std::optional<WholeRows> whole;
    RowSource& source =
        rows.Order() == RowOrder::TopDown || rows.Seekable() ? rows : whole.emplace(rows);
    SourceEnd end(source);
    const std::size_t width = source.Width();
    const std::size_t height = source.Height();
    if (width == 0 || height == 0) return end.Fail(EmptyText);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return end.Fail(WriteErrorText);
    if (options.bits != 24 && (options.bits < 1 || options.bits > 8)) {
        return end.Fail("Error : nBits > 8????");
    }
    if (!out.IsOpen()) {
        const bool read = end.Finish();
        errno = out.error();
        if (read) Reporter{}.Report(CannotOpenText);
        return false;
    }
    const Layout layout = PlanLayout(width, options);
    if (!PutHeaders(out.get(), width, height, layout, options)) return end.Fail(WriteErrorText);
    switch (WriteImageData(source, out.get(), layout, options)) {
        case WriteResult::Done:
            break;
        case WriteResult::SourceFailed:
            return end.Fail(nullptr);
        case WriteResult::WriteFailed:
            return end.Fail(WriteErrorText);
        case WriteResult::NoMemory:
            return end.Fail(NoMemoryText);
        case WriteResult::BadIndex:
            return end.Fail("A palette index beyond the palette's entries");
    }
    if (!end.Finish()) return false;
    if (!out.Commit()) {
        if (out.TargetAppeared()) return false;
        Reporter{}.Report(WriteErrorText);
        return false;
    }
    return true;
}

}  // namespace pixelbay
