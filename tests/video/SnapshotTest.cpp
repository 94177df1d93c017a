// Snapshot files: the BMP layout, the checks of the page's folder and name,
// the boxes of each outcome, and the protected path through a scripted broker.
#include "platform/MessageBoxes.h"
#include "platform/SaveBroker.h"
#include "platform/TextCodec.h"
#include "video/SaveTargets.h"
#include "video/SnapshotWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrel::video {
namespace {

namespace fs = std::filesystem;

// Assembles a little-endian 32-bit field, as BMP headers store them. The top byte is cast before
// the shift because a byte of 128 or more, promoted to int and shifted by 24, would not fit in a
// signed int.
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Reads the whole file as raw bytes. The tests compare the result with exact byte strings,
// including the 0xFF bytes of the JPEG markers.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every path under `root`, sorted: what a test compares before and after.
std::vector<std::string> Tree(const std::string& root) {
    // The iterator does not descend through directory links, so a link shows as one entry. Sorting
    // makes the list independent of the unspecified iteration order.
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A picture whose row r is filled with the byte r + 1 over its pixels.
PictureFillFunction RowNumberFill(int32_t width, int32_t bytesPerPixel) {
    // Only width * bytesPerPixel bytes of each row are set, so any row padding is left as
    // MakeBmpFile provides it. That is how the Layout test can check that padding is zero. Always
    // returning true lets the file be produced.
    return [=](uint8_t* pixels, int32_t pitch, int32_t rows) {
        for (int32_t r = 0; r < rows; ++r)
            std::memset(pixels + r * pitch, r + 1, static_cast<std::size_t>(width * bytesPerPixel));
        return true;
    };
}

// Each case gives the expected pixel offset, row size and compression. Offset 54 is the 14-byte
// file header plus the 40-byte info header. The 16-bit cases add 12 bytes of colour masks (66) and
// use compression 3 (bit fields). Rows are rounded up to 4 bytes, e.g. 175 * 2 = 350 becomes 352.
TEST(BmpSnapshot, Layout) {
    struct Case {
        int32_t bits, width, height;
        uint32_t offset, rowBytes, compression;
    };
    const Case cases[] = {
        {16, 320, 240, 66, 640, 3},  {24, 640, 480, 54, 1920, 0},
        {32, 352, 288, 54, 1408, 0}, {24, 174, 2, 54, 524, 0}, // 522 bytes of pixels, padded to 524
        {16, 175, 3, 66, 352, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
        const std::vector<uint8_t> f =
            MakeBmpFile(c.bits, c.width, c.height, RowNumberFill(c.width, c.bits / 8));
        const uint32_t image = c.rowBytes * static_cast<uint32_t>(c.height);
        // The file holds exactly the headers plus rowBytes * height. Row padding counts in the
        // size, but nothing follows the last row.
        ASSERT_EQ(f.size(), c.offset + image);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(Le32(f, 2), f.size());
        EXPECT_EQ(Le32(f, 10), c.offset);
        // 40 is the size of the info header. The positive height read at 22 is what marks the rows
        // as stored bottom-up.
        EXPECT_EQ(Le32(f, 14), 40u);
        EXPECT_EQ(Le32(f, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(Le32(f, 22), static_cast<uint32_t>(c.height));
        EXPECT_EQ(Le16(f, 26), 1);
        EXPECT_EQ(Le16(f, 28), c.bits);
        EXPECT_EQ(Le32(f, 30), c.compression);
        EXPECT_EQ(Le32(f, 34), image);
        // The three masks select RGB565: five bits of red, six of green and five of blue.
        if (c.bits == 16) {
            EXPECT_EQ(Le32(f, 54), 0xF800u);
            EXPECT_EQ(Le32(f, 58), 0x07E0u);
            EXPECT_EQ(Le32(f, 62), 0x001Fu);
        }
        // The file starts with the bottom row; padding bytes are zero.
        const std::size_t pixelBytes = static_cast<std::size_t>(c.width) * (c.bits / 8);
        // The first stored row is the fill's last row, so its bytes equal the height. For example,
        // with height 2, the first byte is 2.
        EXPECT_EQ(f[c.offset], static_cast<uint8_t>(c.height));
        EXPECT_EQ(f[c.offset + pixelBytes - 1], static_cast<uint8_t>(c.height));
        for (std::size_t pad = pixelBytes; pad < c.rowBytes; ++pad)
            EXPECT_EQ(f[c.offset + pad], 0);
        // The last stored row is fill row 0, filled with byte 1.
        EXPECT_EQ(f[c.offset + (c.height - 1) * c.rowBytes], 1);
    }
}

// Each call must yield an empty vector: an unsupported depth (8 bits), a zero width, an oversized
// height, or a fill callback that reports failure.
TEST(BmpSnapshot, RefusesWhatItCannotWrite) {
    EXPECT_TRUE(MakeBmpFile(8, 16, 16, RowNumberFill(16, 1)).empty());
    EXPECT_TRUE(MakeBmpFile(24, 0, 16, RowNumberFill(0, 3)).empty());
    EXPECT_TRUE(MakeBmpFile(24, 16, 20000, RowNumberFill(16, 3)).empty());
    EXPECT_TRUE(MakeBmpFile(24, 16, 16, [](uint8_t*, int32_t, int32_t) { return false; }).empty());
}

class SnapshotFiles : public ::testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed. The
    // headless policy records every message box so the tests can inspect them; the previous policy
    // is kept for TearDown.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavrel-snap-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        m_folder = m_root + "/shots";
        fs::create_directory(m_folder);
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_oldPolicy = platform::SetMessageBoxPolicy(m_boxes);
    }
    void TearDown() override {
        // Restores the global box policy and clears any save broker a test installed, so later
        // tests start from the defaults. Removal errors are ignored so cleanup never fails a test.
        platform::SetMessageBoxPolicy(m_oldPolicy);
        platform::SetSaveBroker(nullptr);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The default bytes only begin and end with the JPEG start and end markers. savedText is the
    // prefix of the success box's text, which the tests match against.
    SnapshotJob Job(std::string folder, std::string name,
                    std::string bytes = "\xff\xd8jpeg\xff\xd9") {
        SnapshotJob job;
        job.request = {std::move(folder), std::move(name)};
        job.bytes.assign(bytes.begin(), bytes.end());
        job.savedText = u"Snapshot has been saved as ";
        return job;
    }

    std::string m_root;
    std::string m_folder;
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::UnprotectedSaveBroker m_plain;
};

TEST_F(SnapshotFiles, BadNamesAndFoldersWriteNothing) {
    // "up" points back to the root and "dangling.jpg" points at a missing file. Together with a
    // plain file, they let the cases try to escape the folder or write through a link.
    fs::create_symlink(m_root, m_folder + "/up");
    fs::create_symlink(m_root + "/elsewhere.jpg", m_folder + "/dangling.jpg");
    std::ofstream(m_root + "/plain-file") << "x";
    // The tree is taken once before all cases and compared at the end, so any file or directory
    // created by a rejected case shows up.
    const std::vector<std::string> before = Tree(m_root);
    const std::pair<std::string, std::string> cases[] = {
        {m_folder, "../escape.jpg"},
        {m_folder, "up/escape.jpg"},
        {m_folder, "/tmp/escape.jpg"},
        {m_folder, ".."},
        {m_folder, ""},
        {m_folder, "a\\b.jpg"},
        {m_folder, std::string(300, 'a')},
        {"", "shot.jpg"},                     // no folder is no folder, never "/"
        {"shots", "shot.jpg"},                // relative
        {m_folder + "/../shots", "shot.jpg"}, // ".." in the folder
        {m_root + "/missing", "shot.jpg"},
        {m_root + "/plain-file", "shot.jpg"},
    };
    for (const auto& [folder, name] : cases) {
        // Only the first 40 characters of the name are traced, to keep the 300-character case
        // readable.
        SCOPED_TRACE(folder + " | " + name.substr(0, 40));
        m_boxes->Clear();
        // Each bad folder or name must return -1 and raise exactly one ownerless box with an empty
        // caption and the fixed wrong-path text.
        EXPECT_EQ(WriteSnapshot(Job(folder, name), m_plain), -1);
        const auto boxes = m_boxes->Records();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, platform::BoxKind::Unowned);
        EXPECT_EQ(boxes[0].caption, u"");
        EXPECT_EQ(boxes[0].text, u"The path of saving file is wrong.");
    }
    EXPECT_EQ(Tree(m_root), before);
}

TEST_F(SnapshotFiles, WritesTheBytesAndSaysWhere) {
    // A link leading to the folder is fine; a link at the name is replaced,
    // not followed.
    fs::create_symlink(m_folder, m_root + "/via-link");
    fs::create_symlink(m_root + "/outside.jpg", m_folder + "/shot.jpg");
    // The name "shot" has no extension, and the file appears as shot.jpg.
    EXPECT_EQ(WriteSnapshot(Job(m_root + "/via-link", "shot"), m_plain), 0);
    EXPECT_EQ(ReadAll(m_folder + "/shot.jpg"), "\xff\xd8jpeg\xff\xd9");
    EXPECT_FALSE(fs::is_symlink(m_folder + "/shot.jpg"));
    // The link at shot.jpg was replaced by a regular file, so its target outside the folder was
    // never created.
    EXPECT_FALSE(fs::exists(m_root + "/outside.jpg"));
    const auto boxes = m_boxes->Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, platform::BoxKind::Unowned);
    EXPECT_EQ(boxes[0].caption, u"Message");
    // The message uses the folder as it was given, through the link, not the resolved folder.
    EXPECT_EQ(boxes[0].text,
              u"Snapshot has been saved as " + platform::FromAnsi(m_root) + u"/via-link/shot.jpg");

    // A trailing slash on the folder and an upper-case ".BMP" are accepted. The name is kept as
    // written, and the message has no doubled slash.
    SnapshotJob bmp = Job(m_folder + "/", "frame.BMP", "BMbytes");
    bmp.kind = SnapshotKind::Bmp;
    EXPECT_EQ(WriteSnapshot(bmp, m_plain), 0);
    EXPECT_EQ(ReadAll(m_folder + "/frame.BMP"), "BMbytes");
    EXPECT_EQ(m_boxes->Records().back().text,
              u"Snapshot has been saved as " + platform::FromAnsi(m_folder) + u"/frame.BMP");
}

TEST_F(SnapshotFiles, FailedWriteKeepsTheEarlierFileAndSaysSo) {
    std::ofstream(m_folder + "/shot.jpg") << "earlier";
    // A child whose file size limit is 100 bytes: the write fails with EFBIG.
    const pid_t child = ::fork();
    if (child == 0) {
        // Ignoring SIGXFSZ turns the oversized write into an EFBIG error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int32_t result =
            WriteSnapshot(Job(m_folder, "shot", std::string(1000, 'x')), m_plain);
        const auto boxes = m_boxes->Records();
        const bool said = boxes.size() == 1 && boxes[0].kind == platform::BoxKind::Unowned &&
                          boxes[0].caption == u"Error" &&
                          boxes[0].text == u"Failed to save snapshot.";
        // _exit ends the child without running the runner's exit handlers a second time.
        _exit(result == -1 && said ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The failed write must leave the earlier file untouched and no temporary file behind in the
    // folder.
    EXPECT_EQ(ReadAll(m_folder + "/shot.jpg"), "earlier");
    EXPECT_EQ(Tree(m_folder), std::vector<std::string>{m_folder + "/shot.jpg"});
}

TEST_F(SnapshotFiles, WriterThreadSavesInOrderAndTheLastNameWins) {
    SaveTargets targets;
    targets.SetSnapshotFolder(platform::Variant::FromText(platform::FromAnsi(m_folder)));
    targets.RequestSnapshot("first.jpg");
    // Both requests come before any picture is taken, so the second name replaces the first. Only
    // second.jpg is written.
    targets.RequestSnapshot("second.jpg"); // before the next picture: one file, this name
    SnapshotWriter writer;
    writer.SetSavedText(u"Saved ");
    const uint8_t jpeg[] = {0xff, 0xd8, 1, 2, 3, 0xff, 0xd9};
    ASSERT_TRUE(targets.SnapshotRequested());
    // Taking the request clears it. The save runs on the writer's thread, and WaitIdle waits for
    // it before the files and boxes are checked.
    writer.SaveJpegSnapshot(*targets.TakeSnapshotRequest(), jpeg, sizeof jpeg);
    EXPECT_FALSE(targets.SnapshotRequested());
    EXPECT_FALSE(targets.TakeSnapshotRequest());
    targets.RequestSnapshot("third");
    // "third" has no extension and is saved as third.jpg, after second.jpg, as the order of the
    // boxes shows.
    writer.SaveJpegSnapshot(*targets.TakeSnapshotRequest(), jpeg, sizeof jpeg);
    writer.WaitIdle();
    writer.Stop();
    EXPECT_FALSE(fs::exists(m_folder + "/first.jpg"));
    EXPECT_EQ(ReadAll(m_folder + "/second.jpg").size(), sizeof jpeg);
    const auto boxes = m_boxes->Records();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Saved " + platform::FromAnsi(m_folder) + u"/second.jpg");
    EXPECT_EQ(boxes[1].text, u"Saved " + platform::FromAnsi(m_folder) + u"/third.jpg");
    // After the stop, snapshots are dropped.
    writer.SaveJpegSnapshot({m_folder, "late.jpg"}, jpeg, sizeof jpeg);
    EXPECT_FALSE(fs::exists(m_folder + "/late.jpg"));
}

TEST(SaveTargets, RequestsRaceTheServingThreadWithoutTornNames) {
    // The page's thread replaces the name while a media thread takes
    // requests: every request taken carries one whole name (run under TSan).
    SaveTargets targets;
    // One name has 1 character and the other 200, so a name read while it is being replaced would
    // match neither.
    const std::string names[] = {"a", std::string(200, 'b')};
    std::atomic<bool> done{false};
    std::thread page([&] {
        for (int i = 0; i < 20000; ++i) {
            targets.RequestSnapshot(names[i % 2]);
            targets.SetRecordName(names[(i + 1) % 2]);
        }
        done = true;
    });
    int taken = 0;
    // The loop keeps draining after the page thread finishes until no request is pending. This is
    // why no request may remain at the end.
    while (!done || targets.SnapshotRequested()) {
        if (std::optional<SnapshotRequest> request = targets.TakeSnapshotRequest()) {
            ++taken;
            EXPECT_TRUE(request->name == names[0] || request->name == names[1]);
        }
        const std::string record = targets.RecordName();
        // The record name is empty until the page thread first sets it.
        EXPECT_TRUE(record.empty() || record == names[0] || record == names[1]);
    }
    page.join();
    EXPECT_GT(taken, 0);
    EXPECT_FALSE(targets.TakeSnapshotRequest());
}

TEST_F(SnapshotFiles, ProtectedPaths) {
    struct Case {
        const char* what;
        bool folder, dialog, save;
        int32_t result;
        std::vector<std::string> calls;
        std::u16string box; // empty: none
        bool delivered;
    };
    // Each case scripts the broker's answers: whether it has a writable folder, whether the dialog
    // is accepted, and whether the save succeeds. It also gives the exact calls expected, the box
    // prefix (empty for none) and whether the file reaches the destination.
    const Case cases[] = {
        {"saved",
         true,
         true,
         true,
         0,
         {"IsProtectedModeProcess", "GetWriteableFolderPath", "ShowSaveFileDialog", "SaveFile"},
         u"Snapshot has been saved as ",
         true},
        {"no writable folder",
         false,
         true,
         true,
         -1,
         {"IsProtectedModeProcess", "GetWriteableFolderPath"},
         u"IEGetWriteableFolderPath false",
         false},
        {"dialog cancelled",
         true,
         false,
         true,
         -1,
         {"IsProtectedModeProcess", "GetWriteableFolderPath", "ShowSaveFileDialog"},
         u"",
         false},
        {"save failed",
         true,
         true,
         false,
         -1,
         {"IsProtectedModeProcess", "GetWriteableFolderPath", "ShowSaveFileDialog", "SaveFile",
          "CancelSaveFile"},
         u"Failed to save snapshot.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes->Clear();
        // A fresh broker per case gives a new temporary folder under the root. Its owner-only
        // permissions are checked next.
        platform::TestSaveBroker broker(m_root);
        ASSERT_FALSE(broker.Folder().empty());
        EXPECT_EQ(fs::status(broker.Folder()).permissions(), fs::perms::owner_all);
        const std::string destination = m_folder + "/chosen.bmp";
        // The destination is removed each round, so the "not delivered" cases cannot see a file
        // left by the saved case.
        fs::remove(destination);
        broker.SetScript({c.folder, c.dialog, destination, c.save});
        // An empty folder would be rejected on the plain path. Here the broker's dialog supplies
        // the location instead.
        SnapshotJob job = Job("", "page-name", "BMpixels"); // the folder plays no part here
        job.kind = SnapshotKind::Bmp;
        int owner = 0;
        job.owner = &owner;
        EXPECT_EQ(WriteSnapshot(job, broker), c.result);

        const auto calls = broker.Calls();
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.name);
        EXPECT_EQ(names, c.calls);
        for (const auto& call : calls) {
            if (call.name == "ShowSaveFileDialog") {
                EXPECT_EQ(call.dialog.owner, &owner);
                EXPECT_EQ(call.dialog.initialName, u"page-name");
                EXPECT_EQ(call.dialog.filter, u"BMP files|*.bmp|All files|*.*|");
                EXPECT_EQ(call.dialog.defaultExtension, u"bmp");
                EXPECT_EQ(call.dialog.filterIndex, 1);
                EXPECT_EQ(call.dialog.flags, 0x800806u);
            }
            if (call.name == "SaveFile") {
                EXPECT_EQ(fs::path(call.temporaryPath).parent_path(), fs::path(broker.Folder()));
                // rfind with position 0 tests that the temporary file's name starts with "bob".
                EXPECT_EQ(fs::path(call.temporaryPath).filename().string().rfind("bob", 0), 0u);
            }
        }
        const auto boxes = m_boxes->Records();
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind(c.box, 0), 0u);
        }
        // Only a delivered file makes the box text end with the destination chosen in the dialog.
        if (c.delivered) {
            EXPECT_EQ(ReadAll(destination), "BMpixels");
            EXPECT_EQ(boxes[0].text, c.box + platform::FromAnsi(destination));
        } else {
            EXPECT_FALSE(fs::exists(destination));
        }
        // The temporary file never outlives the snapshot.
        EXPECT_TRUE(fs::is_empty(broker.Folder()));
    }
}

} // namespace
} // namespace tavrel::video
