// The Motion JPEG picture path against libjpeg-turbo's decode alone.
//
// All cases use the same pictures: the camera's test pattern with sensor-like
// noise and texture laid over it, encoded as the camera encodes (TurboJPEG,
// 4:2:0, quality 80), eight different pictures per size, taken in turn.
//
//   Overhead/<size>/<mode>/<bits>   libjpeg-turbo alone and the display thread's
//       per-picture work, in turns within one loop (the order swapped every
//       picture), so that both see the same machine at the same moment.
//       Counters: reference_ms and worker_ms, the medians of the thread's
//       processor time per picture, and overhead_pct, the median of
//       (worker - reference) over the pictures divided by the reference's median.
//         reference: tjDecompress2 into TJPF_BGR / TJPF_BGRX, or the libjpeg
//                    API with JCS_RGB565 and JDITHER_NONE, into one buffer;
//         worker:    ReadImagePart from a memory multipart stream, the header
//                    read, JpegDecoder::Decode into the presenter's locked back
//                    surface and the present (hand-over), as the display
//                    thread does them.
//   Part/<piece>/<size>/<mode>/<bits>  each piece of the worker's work alone.
//   Paint/<size>/<mode>/<bits>/<target>  the GUI thread's paint of a frame as
//       the video window paints it, into a window-sized image.
//
// 640x480 runs in blit mode; 1920x1080 in painter mode, as blit mode has no
// surface that wide. A summary table closes the output.
#include "camera/JpegEncoder.h"
#include "camera/TestPattern.h"
#include "net/ByteSource.h"
#include "net/StreamReaders.h"
#include "present/FramePainter.h"
#include "present/VideoPresenter.h"
#include "video/JpegDecoder.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

using namespace tavrel;
using present::PixelFormat;

constexpr int kPictureCount = 8;
constexpr int kQuality = 80;
// The screen the presenter is told about; blit mode clips to it.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// --- pictures ---

struct Pictures {
    int width = 0;
    int height = 0;
    std::vector<std::string> jpegs; // in stream order
    std::string stream;             // the same pictures as the camera's multipart parts
};

const Pictures& PicturesOf(int width, int height) {
    static std::map<std::pair<int, int>, Pictures> made;
    Pictures& pictures = made[{width, height}];
    if (!pictures.jpegs.empty())
        return pictures;
    pictures.width = width;
    pictures.height = height;
    const camera::TestPattern pattern(width, height);
    camera::JpegEncoder encoder;
    camera::YuvPicture picture;
    for (int k = 0; k < kPictureCount; ++k) {
        char text[32] = {};
        std::snprintf(text, sizeof text, "12:00:%02d.%03d #%d", k / 30, k * 33 % 1000, k + 1);
        pattern.Render(k * 7, text, picture);
        camera::Roughen(picture, static_cast<uint32_t>(k + 1));
        std::string error;
        const std::string_view jpeg = encoder.Encode(picture, kQuality, error);
        if (jpeg.empty()) {
            std::fprintf(stderr, "encoding a %dx%d picture failed: %s\n", width, height,
                         error.c_str());
            std::exit(1);
        }
        pictures.jpegs.emplace_back(jpeg);
        // The parts as tavrel-camera frames them.
        pictures.stream += "--tavrel-picture\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                           std::to_string(jpeg.size()) + "\r\n\r\n";
        pictures.stream += jpeg;
        pictures.stream += "\r\n";
    }
    return pictures;
}

size_t MeanBytes(const Pictures& pictures) {
    size_t total = 0;
    for (const std::string& jpeg : pictures.jpegs)
        total += jpeg.size();
    return total / pictures.jpegs.size();
}

// --- the reference: libjpeg-turbo alone ---

int Pitch(int width, PixelFormat format) {
    return (width * video::BytesPerPixel(format) + 3) & ~3; // as FrameSurface lays rows out
}

class ReferenceDecoder {
  public:
    ReferenceDecoder(PixelFormat format, int width, int height)
        : m_format(format), m_width(width), m_height(height), m_pitch(Pitch(width, format)),
          m_pixels(static_cast<size_t>(m_pitch) * height), m_rows(height) {
        for (int y = 0; y < height; ++y)
            m_rows[y] = m_pixels.data() + static_cast<size_t>(y) * m_pitch;
        if (format == PixelFormat::Rgb565) {
            // Our own pictures: a libjpeg error ends the program with its
            // message (the default error_exit), which suits a benchmark.
            m_info.err = jpeg_std_error(&m_error);
            jpeg_create_decompress(&m_info);
        } else {
            m_turbo.reset(tjInitDecompress());
        }
    }
    ~ReferenceDecoder() {
        if (m_format == PixelFormat::Rgb565)
            jpeg_destroy_decompress(&m_info);
    }
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    bool Decode(const std::string& jpeg) {
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
        if (m_format != PixelFormat::Rgb565) {
            const int pixelFormat = m_format == PixelFormat::Bgr24 ? TJPF_BGR : TJPF_BGRX;
            return tjDecompress2(m_turbo.get(), data, jpeg.size(), m_pixels.data(), m_width,
                                 m_pitch, m_height, pixelFormat, 0) == 0;
        }
        // TurboJPEG has no 5-6-5 output: the libjpeg API, the whole picture.
        jpeg_mem_src(&m_info, data, jpeg.size());
        jpeg_read_header(&m_info, TRUE);
        m_info.out_color_space = JCS_RGB565;
        m_info.dither_mode = JDITHER_NONE;
        jpeg_start_decompress(&m_info);
        while (m_info.output_scanline < m_info.output_height)
            jpeg_read_scanlines(&m_info, m_rows.data() + m_info.output_scanline,
                                m_info.output_height - m_info.output_scanline);
        jpeg_finish_decompress(&m_info);
        return true;
    }

    const uint8_t* Pixels() const { return m_pixels.data(); }
    int PitchBytes() const { return m_pitch; }

  private:
    struct TurboDeleter {
        void operator()(void* handle) const { tjDestroy(handle); }
    };
    const PixelFormat m_format;
    const int m_width;
    const int m_height;
    const int m_pitch;
    std::vector<uint8_t> m_pixels;
    std::vector<JSAMPROW> m_rows;
    std::unique_ptr<void, TurboDeleter> m_turbo;
    jpeg_decompress_struct m_info{};
    jpeg_error_mgr m_error{};
};

// --- ours: the display thread's per-picture work ---

enum class Mode { Blit, Painter };

struct PathCase {
    int width;
    int height;
    Mode mode;
    int bits;
    int windowWidth;
    int windowHeight;
};

const char* ModeName(Mode mode) {
    return mode == Mode::Blit ? "blit" : "painter";
}

// The video window as the presenter sees it. The real one posts a repaint to
// the GUI thread here, once per frame that has none pending.
class BenchWindow final : public present::PresenterTarget {
  public:
    explicit BenchWindow(present::IntRect client) : m_client(client) {}
    void RequestPaint() override {}
    present::IntRect ClientRectOnScreen() const override { return m_client; }

  private:
    const present::IntRect m_client;
};

class DisplayWorker {
  public:
    DisplayWorker(const PathCase& c, const Pictures& pictures)
        : m_pictures(pictures), m_window({0, 0, c.windowWidth, c.windowHeight}),
          m_presenter(present::DisplayInfo{c.bits, kScreenWidth, kScreenHeight, true},
                      c.mode == Mode::Blit ? present::kPaintingBlit : present::kPaintingPainter),
          m_jpeg(new uint8_t[net::kImageBufferBytes]) {
        m_ready = m_presenter.QueryDisplayDepth() && m_presenter.InitPresenter(&m_window);
    }

    bool Ready() const { return m_ready; }
    present::VideoPresenter& Presenter() { return m_presenter; }

    // One turn of the display thread's inner loop. False when no frame was
    // handed over.
    bool Step() {
        const int length = ReadPart();
        if (length < 1 || length > net::kImageBufferBytes)
            return false;
        const uint64_t before = m_presenter.PresentedSequence();
        Show();
        return m_presenter.PresentedSequence() != before;
    }

    // The pieces of Step.
    int ReadPart() {
        // The stream starts again after its last part, as if the camera went on.
        if (m_partsRead++ % m_pictures.jpegs.size() == 0)
            m_source.emplace(m_pictures.stream);
        m_length = net::ReadImagePart(*m_source, m_jpeg.get(), net::kImageBufferBytes);
        return m_length;
    }
    bool ReadSize(int& width, int& height) {
        return m_decoder.ReadSize(m_jpeg.get(), m_length, width, height);
    }
    uint8_t* LockSurface(int width, int height, int32_t& pitch, int32_t& rows) {
        const present::SurfaceLock lock = m_presenter.LockSurface(width, height);
        pitch = lock.pitch;
        rows = lock.rows;
        return lock.pixels;
    }
    bool Decode(uint8_t* pixels, int32_t pitch, int width, int rows) {
        const PixelFormat format =
            present::PixelFormatForDepth(static_cast<int32_t>(m_presenter.bpp));
        return m_decoder.Decode(m_jpeg.get(), m_length, format, pixels, pitch, width, rows);
    }
    void Present(int width, int height) { m_presenter.PresentSurface(width, height); }

  private:
    // What the display thread's Show does with the picture just read.
    void Show() {
        int width = 0;
        int height = 0;
        if (!ReadSize(width, height))
            return;
        m_presenter.fitArea.Store(present::FitArea{kScreenWidth, kScreenHeight});
        m_presenter.fitEnabled = 0;
        m_presenter.fullScreenHidden = 1;
        int32_t pitch = 0;
        int32_t rows = 0;
        uint8_t* pixels = LockSurface(width, height, pitch, rows);
        if (!pixels || !Decode(pixels, pitch, width, rows))
            return;
        Present(width, height);
    }

    const Pictures& m_pictures;
    BenchWindow m_window;
    present::VideoPresenter m_presenter;
    video::JpegDecoder m_decoder;
    std::unique_ptr<uint8_t[]> m_jpeg;
    std::optional<net::MemorySource> m_source;
    size_t m_partsRead = 0;
    int m_length = 0;
    bool m_ready = false;
};

// The processor time of this thread: on a busy machine the wall clock also
// counts the time other processes held the processor, which is neither side's.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Checks that both sides do the same work: our decode of the first picture must
// equal libjpeg-turbo's, byte for byte, in every row.
bool SameOutput(DisplayWorker& worker, ReferenceDecoder& reference, const PathCase& c,
                const Pictures& pictures) {
    if (!reference.Decode(pictures.jpegs[0]) || !worker.Step())
        return false;
    present::PaintFrame frame;
    if (!worker.Presenter().AcquireFrameForPaint(frame) || frame.width != c.width)
        return false;
    const size_t rowBytes = static_cast<size_t>(c.width) * frame.bytesPerPixel;
    for (int y = 0; y < c.height && y < frame.height; ++y) {
        if (std::memcmp(frame.pixels + static_cast<size_t>(y) * frame.pitch,
                        reference.Pixels() + static_cast<size_t>(y) * reference.PitchBytes(),
                        rowBytes) != 0)
            return false;
    }
    return true;
}

void Overhead(benchmark::State& state, PathCase c) {
    const Pictures& pictures = PicturesOf(c.width, c.height);
    const PixelFormat format = present::PixelFormatForDepth(c.bits);
    ReferenceDecoder reference(format, c.width, c.height);
    DisplayWorker worker(c, pictures);
    if (!worker.Ready()) {
        state.SkipWithError("the presenter did not set up");
        return;
    }
    if (!SameOutput(worker, reference, c, pictures)) {
        state.SkipWithError("our decode differs from libjpeg-turbo's");
        return;
    }
    // SameOutput took the first picture from the stream: start both at the second.
    size_t next = 1;
    std::vector<double> referenceMs;
    std::vector<double> workerMs;
    referenceMs.reserve(4096);
    workerMs.reserve(4096);
    bool failed = false;
    for (auto _ : state) {
        const std::string& jpeg = pictures.jpegs[next % pictures.jpegs.size()];
        // Whichever runs second finds the caches as the first left them: take turns.
        const bool referenceFirst = next % 2 == 0;
        const double t0 = ThreadCpuMs();
        failed |= referenceFirst ? !reference.Decode(jpeg) : !worker.Step();
        const double t1 = ThreadCpuMs();
        failed |= referenceFirst ? !worker.Step() : !reference.Decode(jpeg);
        const double t2 = ThreadCpuMs();
        referenceMs.push_back(referenceFirst ? t1 - t0 : t2 - t1);
        workerMs.push_back(referenceFirst ? t2 - t1 : t1 - t0);
        ++next;
    }
    if (failed) {
        state.SkipWithError("a picture was not decoded or not presented");
        return;
    }
    // Medians: a picture now and then shares its core's caches with another
    // process, and a mean would charge that to whichever side it hit. The
    // overhead is the median of the per-picture differences (each picture
    // against itself).
    std::vector<double> differenceMs(referenceMs.size());
    for (size_t i = 0; i < differenceMs.size(); ++i)
        differenceMs[i] = workerMs[i] - referenceMs[i];
    const double referenceMedian = Median(referenceMs);
    state.counters["reference_ms"] = referenceMedian;
    state.counters["worker_ms"] = Median(workerMs);
    state.counters["overhead_pct"] = 100.0 * Median(differenceMs) / referenceMedian;
    state.counters["jpeg_kB"] = static_cast<double>(MeanBytes(pictures)) / 1024.0;
}

enum class Piece { Read, Header, Decode, Present };

const char* PieceName(Piece piece) {
    switch (piece) {
    case Piece::Read:
        return "read";
    case Piece::Header:
        return "header";
    case Piece::Decode:
        return "decode";
    case Piece::Present:
        return "present";
    }
    return "";
}

void Part(benchmark::State& state, PathCase c, Piece piece) {
    const Pictures& pictures = PicturesOf(c.width, c.height);
    DisplayWorker worker(c, pictures);
    if (!worker.Ready() || !worker.Step()) {
        state.SkipWithError("the presenter did not set up");
        return;
    }
    int width = 0;
    int height = 0;
    worker.ReadSize(width, height);
    int32_t pitch = 0;
    int32_t rows = 0;
    uint8_t* pixels = worker.LockSurface(width, height, pitch, rows);
    bool ok = pixels != nullptr;
    for (auto _ : state) {
        switch (piece) {
        case Piece::Read:
            ok &= worker.ReadPart() > 0;
            break;
        case Piece::Header:
            ok &= worker.ReadSize(width, height);
            break;
        case Piece::Decode:
            // Always the same back buffer, as the reference decodes into one.
            ok &= worker.Decode(pixels, pitch, width, rows);
            break;
        case Piece::Present:
            pixels = worker.LockSurface(width, height, pitch, rows);
            worker.Present(width, height);
            break;
        }
        benchmark::ClobberMemory();
    }
    if (!ok)
        state.SkipWithError("a piece failed");
}

// --- the GUI thread's paint ---

// The video window's paint (present/FramePainter.h): the front buffer wrapped
// without a copy, drawn from srcRect into the window rectangle, nearest pixel
// or smooth as the frame says. The window's backing store is a window-sized
// image.
void Paint(benchmark::State& state, PathCase c, QImage::Format targetFormat) {
    const Pictures& pictures = PicturesOf(c.width, c.height);
    DisplayWorker worker(c, pictures);
    if (!worker.Ready() || !worker.Step()) {
        state.SkipWithError("the presenter did not set up");
        return;
    }
    QImage target(c.windowWidth, c.windowHeight, targetFormat);
    target.fill(Qt::black);
    bool ok = true;
    for (auto _ : state) {
        QPainter painter(&target);
        ok &= present::PaintPresentedFrame(painter, worker.Presenter()) != 0;
    }
    if (!ok)
        state.SkipWithError("no frame to paint");
}

// --- registration and the summary ---

std::string CaseName(const PathCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + ModeName(c.mode) + "/" +
           std::to_string(c.bits) + "bit";
}

std::vector<PathCase> PathCases() {
    std::vector<PathCase> cases;
    for (int bits : {16, 24, 32})
        cases.push_back({640, 480, Mode::Blit, bits, 640, 480});
    for (int bits : {16, 24, 32})
        cases.push_back({1920, 1080, Mode::Painter, bits, 1280, 720});
    return cases;
}

void RegisterAll() {
    for (const PathCase& c : PathCases()) {
        benchmark::RegisterBenchmark(("Overhead/" + CaseName(c)).c_str(), Overhead, c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    for (const PathCase& c : PathCases()) {
        for (Piece piece : {Piece::Read, Piece::Header, Piece::Decode, Piece::Present}) {
            benchmark::RegisterBenchmark(
                ("Part/" + std::string(PieceName(piece)) + "/" + CaseName(c)).c_str(), Part, c,
                piece)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (const PathCase& base : PathCases()) {
        std::vector<PathCase> windows = {base};
        // Painter mode also at 1:1, where no scaling is done.
        if (base.mode == Mode::Painter)
            windows.push_back({base.width, base.height, base.mode, base.bits, 1920, 1080});
        for (const PathCase& c : windows) {
            // A depth-16 screen's backing store is 16-bit; the offscreen
            // platform's is 32-bit whatever depth is forced.
            std::vector<std::pair<QImage::Format, const char*>> targets = {
                {QImage::Format_RGB32, "RGB32"}};
            if (c.bits == 16)
                targets.insert(targets.begin(), {QImage::Format_RGB16, "RGB16"});
            for (const auto& [format, formatName] : targets) {
                const std::string name = "Paint/" + CaseName(c) + "/to" + formatName + "-" +
                                         std::to_string(c.windowWidth) + "x" +
                                         std::to_string(c.windowHeight);
                // Qt spreads large conversions and scalings over its thread
                // pool: time the wall clock, and count every thread's processor time.
                benchmark::RegisterBenchmark(name.c_str(), Paint, c, format)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MeasureProcessCPUTime();
            }
        }
    }
}

// The console report, then a table of the figures that matter: the medians
// when the cases were repeated.
class SummaryReporter final : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string& name = run.run_name.function_name;
            // A single run when not repeated; the median when repeated.
            if (run.run_type == Run::RT_Iteration && m_rows.count(name) == 0)
                m_rows[name] = Row(run);
            else if (median)
                m_rows[name] = Row(run);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        char line[256];
        out << "\nSummary (per picture; medians of the repetitions)\n\n";
        std::snprintf(line, sizeof line, "%-10s %-8s %5s %8s %14s %11s %9s\n", "picture", "mode",
                      "bits", "JPEG kB", "reference ms", "worker ms", "overhead");
        out << line;
        for (const PathCase& c : PathCases()) {
            const auto found = m_rows.find("Overhead/" + CaseName(c));
            if (found == m_rows.end())
                continue;
            const Row& row = found->second;
            std::snprintf(line, sizeof line, "%-10s %-8s %5d %8.1f %14.3f %11.3f %8.1f%%\n",
                          (std::to_string(c.width) + "x" + std::to_string(c.height)).c_str(),
                          ModeName(c.mode), c.bits, row.Counter("jpeg_kB"),
                          row.Counter("reference_ms"), row.Counter("worker_ms"),
                          row.Counter("overhead_pct"));
            out << line;
        }
        out << "\nPieces of the worker's picture, each alone (us of processor time)\n\n";
        std::snprintf(line, sizeof line, "%-30s %9s %9s %9s %9s\n", "case", "read", "header",
                      "decode", "present");
        out << line;
        for (const PathCase& c : PathCases()) {
            double us[4] = {};
            int i = 0;
            int found = 0;
            for (Piece piece : {Piece::Read, Piece::Header, Piece::Decode, Piece::Present}) {
                const auto row =
                    m_rows.find("Part/" + std::string(PieceName(piece)) + "/" + CaseName(c));
                found += row != m_rows.end();
                us[i++] = row == m_rows.end() ? 0 : row->second.cpuTime;
            }
            if (found == 0)
                continue;
            std::snprintf(line, sizeof line, "%-30s %9.1f %9.1f %9.1f %9.1f\n", CaseName(c).c_str(),
                          us[0], us[1], us[2], us[3]);
            out << line;
        }
        out << "\nGUI thread's paint of one frame (ms; processor time of all threads)\n\n";
        for (const auto& [name, row] : m_rows) {
            if (name.rfind("Paint/", 0) != 0)
                continue;
            std::snprintf(line, sizeof line, "%-46s %8.3f %8.3f\n", name.c_str() + 6, row.time,
                          row.cpuTime);
            out << line;
        }
    }

  private:
    struct Row {
        Row() = default;
        explicit Row(const Run& run)
            : time(run.GetAdjustedRealTime()), cpuTime(run.GetAdjustedCPUTime()) {
            for (const auto& [name, counter] : run.counters)
                counters[name] = counter.value;
        }
        double Counter(const std::string& name) const {
            const auto found = counters.find(name);
            return found == counters.end() ? 0 : found->second;
        }
        double time = 0; // in the case's unit
        double cpuTime = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Row> m_rows;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
