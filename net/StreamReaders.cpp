#include "net/StreamReaders.h"

#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tavrel::net {
namespace {

constexpr char kContentLength[] = "Content-Length: ";
constexpr char kUnauthorized[] = "HTTP/1.1 401 Unauthorized\r\n";

// Reads `count` bytes and throws them away, through `scratch` (the caller's
// picture buffer, so an oversized part costs no second buffer).
bool Discard(ByteSource& source, uint8_t* scratch, int scratchBytes, int32_t count) {
    uint8_t local[4096];
    if (scratch == nullptr || scratchBytes <= 0) {
        scratch = local;
        scratchBytes = static_cast<int>(sizeof local);
    }
    while (count > 0) {
        const int n = std::min(count, scratchBytes);
        if (ReadExact(source, scratch, n) != n)
            return false;
        count -= n;
    }
    return true;
}

} // namespace

int ReadLine(ByteSource& source, char (&line)[kLineBufferBytes]) {
    // The counter runs one ahead of the bytes stored except after LF, which is
    // what the callers (and the camera protocols' tables) count with.
    int counter = 1;
    for (;;) {
        uint8_t byte = 0;
        const int received = source.Receive(&byte, 1);
        if (received < 0)
            return -1;
        if (received == 0) {
            if (counter == 1)
                return 0;
            line[counter - 1] = '\0';
            return counter;
        }
        line[counter - 1] = static_cast<char>(byte);
        if (byte == '\n') {
            line[counter] = '\0';
            return counter;
        }
        if (++counter == kLineMaxBytes + 1) {
            line[kLineMaxBytes] = '\0';
            return counter;
        }
    }
}

int ReadExact(ByteSource& source, uint8_t* buffer, int count) {
    if (count <= 0)
        return 0;
    int received = 0;
    while (received < count) {
        const int n = source.Receive(buffer + received, count - received);
        if (n <= 0)
            return n;
        received += n;
    }
    return count;
}

int ReadImagePart(ByteSource& source, uint8_t* buffer, int capacity) {
    char line[kLineBufferBytes] = {};
    for (;;) {
        if (ReadLine(source, line) <= 0)
            return -1;
        // strstr stops at a zero byte inside the line, as the camera's text
        // lines never hold one.
        if (const char* found = std::strstr(line, kContentLength)) {
            const int32_t length =
                platform::ParseAtoi(std::string_view(found + sizeof kContentLength - 1));
            char headerEnd[kLineBufferBytes] = {};
            if (ReadLine(source, headerEnd) <= 0 || length < 0)
                return -1;
            if (length <= capacity)
                return ReadExact(source, buffer, length) == length ? length : -1;
            platform::TraceF("mjpeg", "part of %d bytes exceeds the %d-byte buffer; skipped",
                             static_cast<int>(length), capacity);
            return Discard(source, buffer, capacity, length) ? length : -1;
        }
        if (std::strstr(line, kUnauthorized)) {
            platform::ShowApplicationBox(u"HTTP/1.1 401 Unauthorized");
            return -2;
        }
    }
}

} // namespace tavrel::net
