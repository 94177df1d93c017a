#pragma once
// The one object through which the live pipeline puts decoded pictures on the
// screen. Each video window owns one. Qt-free: the window implements
// PresenterTarget and paints what AcquireFrameForPaint hands it.
//
// Threads.
//  - GUI thread, while no decoding thread runs: construction, RegisterBackend,
//    QueryDisplayDepth, InitPresenter, InitWithFallback, ReleasePresenter,
//    destruction.
//  - Decoding thread (one per pipeline): the surface locks, the presents,
//    ComputeRects, SnapshotSurface.
//  - GUI thread, any time: AcquireFrameForPaint, and the writes of zoomRect,
//    fitArea, fitEnabled and fullScreenHidden.
//
// Back ends, in list order: gpu (mode 2; a placeholder whose set-up always
// fails until the video window registers the OpenGL one of present_ui), blit
// (mode 1), painter (mode 3). Automatic mode (0) takes the first that may be
// chosen automatically: OpenGL where a context can be made, otherwise blit. InitWithFallback walks
// the list from the chosen back end on when a set-up fails. The owner may register other back ends
// (tests register a capture back end) before the set-up.
//
// Per picture, on the decoding thread, whatever the back end:
//   SurfaceLock lock = LockSurface(width, height);  // null: nothing to show it on
//   write min(height, lock.rows) rows of width * bytesPerPixel bytes, lock.pitch apart
//   PresentSurface(width, height);
// The active back end serves both; a picture it can't show (blit: a width
// other than 160, 320, 640, 1024, 1280) goes through the last back end of
// the list, the painter, instead. The present computes the rectangles, hands
// the frame over (pointer swaps under a short lock) and asks the target for a
// repaint. It never waits for the paint: a frame not yet painted is replaced
// by the next one. The blit present also reduces the picture into the
// 160 x 120 snapshot surface.
//
// Failure texts of the blit set-up that this back end can reach: the camera
// and snapshot surface texts (memory exhausted) and "DirectX: Color depth must
// be 16bit, 24bit or 32bit." (a 16-bit 5-5-5 display, or a depth other than
// 16, 24, 32). Unreachable here, because the surfaces are our own memory:
// creating the device, cooperative level, primary surface and clipper; the
// lock's "Restore surface failed!" and "lock camera surface failed!" texts; a
// lost surface; and the blit failures "DirectX: Can't blt lpddsSnapshot" and
// "DirectX: Can't blt lpddsPrimary".
#include "present/BlitBackend.h"
#include "present/FrameHandOver.h"
#include "present/PainterBackend.h"
#include "present/PresenterBackend.h"
#include "present/PresenterTarget.h"
#include "present/PresenterTypes.h"
#include "present/SharedValue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tavrel::present {

enum class HandleScale { Fixed, BySize };

class VideoPresenter {
  public:
    // `display` as the owner read it from the primary screen; a painting mode
    // outside 0 to 3 is automatic.
    explicit VideoPresenter(const DisplayInfo& display, int32_t mode = kPaintingAutomatic);
    ~VideoPresenter();
    VideoPresenter(const VideoPresenter&) = delete;
    VideoPresenter& operator=(const VideoPresenter&) = delete;

    // --- GUI thread, no decoding thread running ---

    // Sets bpp, bytesPerPixel and csp from the display: 16 -> 2048, 24 -> 512,
    // 32 -> 64. Any other depth: csp -1, a trace, false.
    bool QueryDisplayDepth();
    // Binds the presenter to its window and prepares the back end of the
    // painting mode (automatic mode first switches paintingMode to the back
    // end it chooses). False, with the reason traced, when the set-up fails;
    // the caller then calls ReleasePresenter and tries another mode.
    bool InitPresenter(PresenterTarget* target);
    // InitPresenter, and while it fails: ReleasePresenter, the failed back
    // end's fallback text traced, and the next back end of the list after it
    // (wrapping round) tried, ending with the painter, whose result stands.
    // With the default list a failed blit tries gpu, a failed gpu tries blit,
    // and either then the painter. The painting mode follows the back end
    // tried. False when none could be set up.
    bool InitWithFallback(PresenterTarget* target);
    // Puts `backend` in the list in place of the one of the same painting
    // mode, or before the last entry when there is none. GUI thread, before
    // the set-up.
    void RegisterBackend(std::unique_ptr<PresenterBackend> backend);
    // The back end of `mode` in the list, or null.
    PresenterBackend* Backend(int32_t mode) const;
    // Frees every surface and forgets every frame. Safe in any state and more
    // than once. Leaves paintingMode and bltFailed as they are.
    void ReleasePresenter();

    DisplayInfo Display() const { return m_display; }
    // The back end InitPresenter prepared: "gpu", "blit", "painter", or "".
    std::string_view ActiveBackend() const;

    // --- decoding thread ---

    // The buffer for the next width x height picture, served by the active
    // back end, or by the painter when the active one can't show this size
    // (traced once per set-up). Null when there is none.
    SurfaceLock LockSurface(int32_t width, int32_t height);
    // Shows the picture written since LockSurface, through the back end that
    // served the lock.
    void PresentSurface(int32_t width, int32_t height);

    // True when the active back end shows decoded YUV planes itself; the
    // H.264 thread then hands over references to its pictures instead of
    // converting them.
    bool TakesPlanes() const;
    // Shows one YUV picture through the active back end; the picture's
    // `hold` keeps its planes until the window has drawn a newer one.
    void PresentPlanes(const PlanarPicture& picture);
    // Back ends: hands `picture` to the window as the next frame (newest
    // wins, like HandOver) and asks the target for a repaint.
    void HandOverPlanes(const PlanarPicture& picture, const IntRect& windowRect);

    // The blit back end's own pair, for callers that know the mode (tests).
    // Blit mode: the camera surface for pictures `width` pixels wide (160,
    // 320, 640, 1024, 1280); null for any other width or when the blit back
    // end is not the active one.
    FrameSurface* CameraSurfaceFor(int32_t width);
    // The fixed height of the camera surface of `width`, 0 for other widths.
    static int32_t CameraSurfaceHeight(int32_t width);
    // The buffer to write the next picture of `width` into, with its pitch
    // and the rows it holds; null with pitch 0 and rows 0 when there is none.
    // Rows of a taller picture beyond `rows` must not be written.
    uint8_t* LockCameraSurface(int32_t width, int32_t* pitch, int32_t* rows = nullptr);
    // Shows the picture just written: reduces the whole surface into the
    // snapshot surface, computes the rectangles for width x height and hands
    // the frame to the window. The source is kept inside the surface, so the
    // rows of a taller picture that did not fit are never read. Does nothing
    // for an unsupported width, a height below 1 or once bltFailed is set;
    // hands nothing over when nothing is visible.
    void PresentCameraSurface(int32_t width, int32_t height);

    // The painter back end's own pair, for callers that know the mode.
    // Painter mode: the buffer for a width x height picture (1 to 16384 each)
    // and its pitch; null with pitch 0 in other modes or when memory is short.
    // A new size makes new buffers; the old ones live while still painted.
    uint8_t* LockPictureSurface(int32_t width, int32_t height, int32_t* pitch);
    // Shows it: sets gdiPicture, so the rectangles are not clipped to the
    // display; the window draws srcRect into a dstRect-sized rectangle at its
    // origin, smoothly scaled. Nothing happens unless the size is the one last
    // locked.
    void PresentPictureSurface(int32_t width, int32_t height);

    // Fills srcRect and dstRect (and fitRect when fitting) for a picture of
    // this size; false when nothing is visible. dstRect is the target's client
    // rectangle on the screen, fitted when fitEnabled and fullScreenHidden are
    // both set; srcRect is the zoom selection scaled to the picture. Outside
    // painter mode and without gdiPicture both are clipped to the target's
    // visible area (the display when the target names none), the source
    // shrinking in proportion; GPU mode draws inside its own window and is
    // not clipped either. An empty destination gives false.
    bool ComputeRects(int32_t width, int32_t height);
    // The target's client rectangle that ComputeRects last used.
    IntRect ClientRect() const { return m_clientRect; }
    // Clamps srcRect to width x rows; false when nothing of it is left.
    bool ClampSource(int32_t width, int32_t rows);
    // Back ends: hands `surface` to the window as the next frame and asks the
    // target for a repaint.
    void HandOver(const std::shared_ptr<FrameSurface>& surface, int32_t width, int32_t rows,
                  const IntRect& windowRect, bool smooth);

    // The sequence number of the last frame handed over (0 before the first);
    // the same number the paint receives in PaintFrame::sequence.
    // Any thread may read it.
    uint64_t PresentedSequence() const { return m_sequence.load(); }

    // The 160 x 120 reduced copy of the last picture presented in blit mode,
    // with its pitch; null with pitch 0 without the blit back end. The zoom
    // preview reads it on the decoding thread right after a present.
    const uint8_t* SnapshotSurface(int32_t* pitch) const;

    // --- GUI thread ---

    // The newest presented frame, or the one painted last when nothing newer
    // came; false when there is none (or bltFailed is set in blit mode). The
    // pixels stay valid and unchanged until the next call on this thread;
    // draw them without holding any lock.
    bool AcquireFrameForPaint(PaintFrame& frame);

    // --- back ends and tests ---

    // A zero-filled surface in the display's pixel format, or null when it
    // can't be made (or when the fault below says so).
    std::shared_ptr<FrameSurface> AllocateSurface(int32_t width, int32_t height,
                                                  Buffering buffering);
    // Test fault: the allocation `n` allocations from now (0 = the next) fails;
    // -1 switches it off.
    void FailSurfaceAllocation(int32_t n) { m_failAllocationIn = n; }

    // --- members ---

    // Set at construction and from the format a back end states at its
    // set-up (GUI thread, before the decoding thread starts); the clipping
    // bounds when the target names no visible area.
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    // Set by QueryDisplayDepth and from the format a back end states at its
    // set-up (GUI thread, before the decoding thread starts).
    uint32_t bpp = 0;
    int32_t csp = 0;
    int32_t bytesPerPixel = 0;
    // Written by the zoom window (GUI thread), read whole by the decoding
    // thread. Starts as the whole preview, so the source is the whole picture
    // before a zoom window exists.
    SharedValue<ZoomRect> zoomRect{kFullPreview};
    // Written before each frame from the video window's fit size; read by the
    // decoding thread. Any thread may write it.
    SharedValue<FitArea> fitArea;
    // Atomics written by the GUI thread (the full-screen window's fit flag and
    // its hidden state), read by the decoding thread.
    std::atomic<int32_t> fitEnabled{0};
    std::atomic<int32_t> fullScreenHidden{1};
    // Decoding thread only: the last fitted destination, and the rectangles of
    // the current frame (srcRect in picture pixels, dstRect in screen
    // coordinates).
    IntRect fitRect;
    IntRect srcRect;
    IntRect dstRect;
    // Once set, no further frame is handed over in blit mode for the rest of
    // this object's life; neither InitPresenter nor ReleasePresenter clears
    // it. The blit back end never sets it (its copies are into memory it
    // owns); a window that fails to draw may set it to stop the output.
    std::atomic<bool> bltFailed{false};
    // 0 automatic, 1 blit, 2 gpu, 3 painter. Written on the GUI thread by the
    // owner's start-up fallback and InitPresenter; read by the decoding thread.
    std::atomic<int32_t> paintingMode{kPaintingAutomatic};
    // Set by PresentPictureSurface (decoding thread): rectangles not clipped.
    std::atomic<bool> gdiPicture{false};
    // The screen size at construction; later the GPU back buffer's size, set
    // by the decoding thread. Read by HandleRect on any thread.
    std::atomic<int32_t> backWidth{0};
    std::atomic<int32_t> backHeight{0};

  private:
    BlitBackend* Blit() const;
    PainterBackend* Painter() const;
    PresenterBackend* LastResort() const;

    const DisplayInfo m_display;
    // The ordered list of back ends. Changed on the GUI thread only while no
    // decoding thread runs.
    std::vector<std::unique_ptr<PresenterBackend>> m_backends;
    // Set on the GUI thread by InitPresenter/ReleasePresenter while no
    // decoding thread runs; read by the decoding thread.
    std::atomic<PresenterBackend*> m_active{nullptr};
    std::atomic<PresenterTarget*> m_target{nullptr};

    FrameHandOver m_handOver;
    // The newest YUV picture handed over and its frame description.
    std::mutex m_planesMutex;
    std::shared_ptr<const PlanarPicture> m_planes; // guarded by m_planesMutex
    FrameInfo m_planesInfo;                        // guarded by m_planesMutex
    // Decoding thread only.
    PresenterBackend* m_locked = nullptr; // the back end that served the last LockSurface
    bool m_sizeFallbackTraced = false;    // reset by InitPresenter
    IntRect m_clientRect;                 // the target's client rectangle ComputeRects last used
    std::atomic<uint64_t> m_sequence{0};  // written by the decoding thread

    std::atomic<int32_t> m_failAllocationIn{-1};
};

// The square of resize handle `index` (0 to 7: corners clockwise from the top
// left, then the middles of top, right, bottom, left) of the rectangle. Its
// side is backWidth / 40 with HandleScale::BySize, otherwise 4. An index
// outside 0 to 7 gives an empty rectangle at (0, 0).
IntRect HandleRect(int32_t index, const VideoPresenter& presenter, HandleScale scale, int32_t left,
                   int32_t top, int32_t right, int32_t bottom);

} // namespace tavrel::present
