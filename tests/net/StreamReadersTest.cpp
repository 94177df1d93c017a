// The protocol readers over streams held in memory. Every stream is also fed
// in pieces of 1, 3 and 7 bytes, so no result depends on where a receive ends.
#include "net/ByteSource.h"
#include "net/StreamReaders.h"
#include "platform/MessageBoxes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel;
using net::MemorySource;

namespace {

// 1 << 30 is larger than every stream here, so that entry delivers the whole stream in one
// receive.
const int kChunks[] = {1, 3, 7, 1 << 30};

// Characters cycle through 61 values from first, for example Bytes(3, 'A') is "ABC". The pattern
// repeats only every 61 bytes, so a shifted or misplaced byte shows in a comparison.
std::string Bytes(std::size_t count, char first) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(first + i % 61);
    return bytes;
}

} // namespace

// ReadLine returns the stored length when an lf ends the line. It returns length + 1 when the line
// was cut at 126 bytes or closed without an lf ("next" gives 5, "abc" gives 4). It returns 0 when
// closed before any byte and -1 on error, even after bytes.
TEST(ReadLine, CountsAsTheProtocolsExpect) {
    struct Case {
        const char* name;
        std::string stream;
        // 0 stands for a closed connection and -1 for a failed receive.
        int endResult; // what the source gives after its last byte
        // Each call: its result and, for results above 0, the stored text.
        std::vector<std::pair<int, std::string>> calls;
    };
    // 202 bytes: the first call stores 126 'x' and returns 127, and the second stores the
    // remaining 74 plus CRLF and returns 76.
    const std::string longLine = std::string(200, 'x') + "\r\n";
    const std::vector<Case> cases = {
        {"crlf line", "GET\r\nnext", 0, {{5, "GET\r\n"}, {5, "next"}, {0, ""}}},
        {"empty line", "\r\n", 0, {{2, "\r\n"}, {0, ""}}},
        {"bare lf and inner cr", "a\rb\n", 0, {{4, "a\rb\n"}}},
        {"200 characters: cut at 126, then the rest",
         longLine,
         0,
         {{127, std::string(126, 'x')}, {76, std::string(74, 'x') + "\r\n"}}},
        {"lf as the 126th byte",
         std::string(125, 'y') + "\n",
         0,
         {{126, std::string(125, 'y') + "\n"}}},
        {"lf as the 127th byte comes alone",
         std::string(126, 'y') + "\n",
         0,
         {{127, std::string(126, 'y')}, {1, "\n"}}},
        {"closed after three bytes", "abc", 0, {{4, "abc"}, {0, ""}}},
        {"closed before any byte", "", 0, {{0, ""}}},
        {"error before any byte", "", -1, {{-1, ""}}},
        {"error after two bytes", "ab", -1, {{-1, ""}}},
    };
    for (const Case& c : cases) {
        for (int chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            // A fresh source for each piece size, so each run replays the stream from its first
            // byte.
            MemorySource source(c.stream, chunk, c.endResult);
            for (const auto& [result, text] : c.calls) {
                char line[net::kLineBufferBytes];
                // Filled with '#' so a missing terminator, or a write past the stored bytes,
                // shows.
                std::memset(line, '#', sizeof line);
                ASSERT_EQ(net::ReadLine(source, line), result);
                if (result > 0) {
                    EXPECT_EQ(std::string(line), text);
                } else if (result < 0) {
                    // Not terminated: the bytes after those stored are untouched.
                    EXPECT_EQ(line[std::strlen(c.stream.c_str())], '#');
                }
            }
        }
    }
}

// ReadExact returns count, 0 if the stream closes first, or -1 if a receive fails. With an empty
// stream ending in -1, a result of 0 for count 0 or a negative count proves that no receive was
// tried.
TEST(ReadExact, AllOrTheFailingReceive) {
    struct Case {
        const char* name;
        std::string stream;
        int endResult;
        int count;
        int expected;
    } const cases[] = {
        {"all bytes", "0123456789", 0, 10, 10},
        {"fewer asked than there are", "0123456789", 0, 4, 4},
        {"closed in the middle", "01234", 0, 10, 0},
        {"error in the middle", "01234", -1, 10, -1},
        {"count 0 reads nothing", "", -1, 0, 0},
        {"negative count reads nothing", "", -1, -3, 0},
    };
    for (const Case& c : cases) {
        for (int chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            MemorySource source(c.stream, chunk, c.endResult);
            // 16 bytes hold the largest count asked, which is 10.
            uint8_t buffer[16] = {};
            ASSERT_EQ(net::ReadExact(source, buffer, c.count), c.expected);
            if (c.expected > 0) {
                EXPECT_EQ(std::memcmp(buffer, c.stream.data(), c.expected), 0);
            }
        }
    }
}

// Expected result of one ReadImagePart call and, for a picture that fits the
// buffer, its bytes.
struct Part {
    int result;
    std::string picture;
};

// capacity lets a case shrink the buffer ReadImagePart may fill, and boxes is the count of message
// boxes the case must raise.
struct PartCase {
    std::string name;
    std::string stream;
    std::vector<Part> parts; // the calls in order; the stream then ends (-1)
    int capacity = net::kImageBufferBytes;
    int boxes = 0; // "HTTP/1.1 401 Unauthorized" boxes expected
};

// SetUp swaps in a headless policy that records message boxes instead of showing them, and
// TearDown restores the previous policy so later tests are unaffected.
class ReadImagePartTest : public ::testing::Test {
  protected:
    void SetUp() override { m_previous = platform::SetMessageBoxPolicy(m_boxes); }
    void TearDown() override { platform::SetMessageBoxPolicy(m_previous); }

    void Run(const PartCase& c) {
        // The buffer is followed by a guard that must stay untouched.
        constexpr std::size_t kGuard = 64;
        // The 64 guard bytes after capacity stay 0xA5 only if no part, oversized ones included, is
        // written past capacity.
        std::vector<uint8_t> memory(static_cast<std::size_t>(c.capacity) + kGuard, 0xA5);
        for (int chunk : kChunks) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(chunk));
            // The recorder keeps its records across runs, so it is emptied for each piece size.
            m_boxes->Clear();
            MemorySource source(c.stream, chunk);
            for (const Part& part : c.parts) {
                ASSERT_EQ(net::ReadImagePart(source, memory.data(), c.capacity), part.result);
                // An oversized part returns its announced length but stores nothing comparable, so
                // bytes are checked only when the part fit.
                if (part.result > 0 && part.result <= c.capacity) {
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.data()),
                                          static_cast<std::size_t>(part.result)),
                              part.picture);
                }
            }
            // Unless the last call was a 401 refusal, one more call must give -1, showing that
            // every part's bytes were consumed and nothing else was found.
            if (c.parts.empty() || c.parts.back().result != -2) {
                EXPECT_EQ(net::ReadImagePart(source, memory.data(), c.capacity), -1);
            }
            for (std::size_t i = 0; i < kGuard; ++i)
                ASSERT_EQ(memory[static_cast<std::size_t>(c.capacity) + i], 0xA5);
            const auto boxes = m_boxes->Records();
            ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
            for (const platform::BoxRecord& box : boxes) {
                EXPECT_EQ(box.kind, platform::BoxKind::Application);
                EXPECT_EQ(box.text, u"HTTP/1.1 401 Unauthorized");
            }
        }
    }

    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes =
        std::make_shared<platform::HeadlessMessageBoxes>();
    std::shared_ptr<platform::MessageBoxPolicy> m_previous;
};

// Traced from the cases: after the Content-Length line, one more line is skipped and the picture
// follows, so "X-Frame: 1" is skipped and "\r\nabcd" becomes the 6 bytes. Boundaries are not
// checked, and negative lengths or a stream closing early give -1. The 401 line needs its line end
// within one piece: 110 blanks push it across ReadLine's 126-byte cut.
TEST_F(ReadImagePartTest, CutsPicturesByContentLength) {
    // Hand-written streams in the layout of the camera's multipart answer:
    // response head, then per part a boundary line, part headers, the empty
    // line and the picture bytes.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
                             "boundary=myboundary\r\n\r\n";
    const std::string a = Bytes(5000, 'A');
    const std::string b = Bytes(5000, 'b');
    const std::vector<PartCase> cases = {
        {"two parts of 5000 bytes under different boundary lines",
         head + "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n" + a +
             "\r\n--myboundary\r\n" + std::string(300, '-') +
             "\r\nContent-Type: image/jpeg\r\n"
             "Content-Length: 5000\r\n\r\n" +
             b + "\r\n",
         {{5000, a}, {5000, b}}},
        {"a header line after Content-Length is the one skipped",
         "--b\r\nContent-Length: 6\r\nX-Frame: 1\r\n\r\nabcd",
         {{6, "\r\nabcd"}}},
        {"parts back to back, no empty line after the picture",
         "--b\r\nContent-Length: 5\r\n\r\nfirst--b\r\nContent-Length: 3\r\n\r\nxyz",
         {{5, "first"}, {3, "xyz"}}},
        {"still-image answer: the header's own empty line ends it",
         "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\n\xFF\xD8\xFF\xD9",
         {{4, "\xFF\xD8\xFF\xD9"}}},
        {"blanks before the length, text after it",
         "Content-Length:    7 bytes\r\n\r\n1234567",
         {{7, "1234567"}}},
        {"length 0", "Content-Length: 0\r\n\r\nContent-Length: 1\r\n\r\nz", {{0, ""}, {1, "z"}}},
        {"closed in the middle of the picture", "Content-Length: 10\r\n\r\nabc", {}},
        {"closed before the line after Content-Length", "Content-Length: 0\r\n", {}},
        {"negative length", "Content-Length: -5\r\n\r\nabcde", {}},
        {"nothing but header lines", head + "--myboundary\r\n", {}},
        {"401 refuses the credentials",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
         {{-2, ""}},
         net::kImageBufferBytes,
         1},
        {"a line with both texts counts as Content-Length",
         "Content-Length: 2 HTTP/1.1 401 Unauthorized\r\n\r\nok",
         {{2, "ok"}}},
        {"401 without its line end is just a line",
         std::string(110, ' ') + "HTTP/1.1 401 Unauthorized\r\nContent-Length: 1\r\n\r\n!",
         {{1, "!"}}},
    };
    for (const PartCase& c : cases)
        Run(c);
}

TEST_F(ReadImagePartTest, OversizedPartIsSkippedAndTheStreamStaysInStep) {
    // The announced length, greater than the buffer, is returned; the part's
    // bytes are consumed, and the next part is read whole.
    const std::string big = Bytes(net::kImageBufferBytes + 1, '0');
    const std::string huge = Bytes(1000000, 'h');
    const std::string next = "--b\r\nContent-Length: 3\r\n\r\nxyz";
    // 393216 is kImageBufferBytes, as the "exactly the buffer fits" case shows. Capacities of 10
    // and 0 still return 100 and consume the part, so the following "xyz" part is read whole.
    const std::vector<PartCase> cases = {
        {"one byte over",
         "Content-Length: 393217\r\n\r\n" + big + next,
         {{net::kImageBufferBytes + 1, ""}, {3, "xyz"}}},
        {"exactly the buffer fits",
         "Content-Length: 393216\r\n\r\n" + big.substr(0, net::kImageBufferBytes) + next,
         {{net::kImageBufferBytes, big.substr(0, net::kImageBufferBytes)}, {3, "xyz"}}},
        {"a million bytes",
         "Content-Length: 1000000\r\n\r\n" + huge + next,
         {{1000000, ""}, {3, "xyz"}}},
        {"small buffer",
         "Content-Length: 100\r\n\r\n" + huge.substr(0, 100) + next,
         {{100, ""}, {3, "xyz"}},
         10},
        {"no buffer at all",
         "Content-Length: 100\r\n\r\n" + huge.substr(0, 100) + next,
         {{100, ""}, {3, "xyz"}},
         0},
        // 2^64 + 5 and 2^32 + 5: a length that wrapped would read 5 bytes and
        // find the next part; a saturated one (2^31 - 1) runs off the end.
        {"20-digit length saturates",
         "Content-Length: 18446744073709551621\r\n\r\nabcde" + next,
         {}},
        {"10-digit length saturates", "Content-Length: 4294967301\r\n\r\nabcde" + next, {}},
    };
    // Each case runs through Run, which also checks the guard bytes after the buffer and that no
    // box was raised.
    for (const PartCase& c : cases)
        Run(c);
}
