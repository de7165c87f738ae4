#include "frontend/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace frontend {

void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as the lower ones are open.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null == fd) continue;
        if (null < 0 || ::dup2(null, fd) != fd) ::_exit(1);
        ::close(null);
    }
}

bool writeWithoutWaiting(int fd, const std::string& text) {
    // A pipe that says it has room takes PIPE_BUF bytes without waiting; a
    // terminal or a file takes a short line. Each piece waits for nothing.
    for (size_t done = 0; done < text.size();) {
        pollfd ready{fd, POLLOUT, 0};
        int n;
        do {
            n = ::poll(&ready, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (n != 1 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(ready.revents & POLLOUT)) return false;
        const size_t piece = std::min<size_t>(text.size() - done, PIPE_BUF);
        ssize_t written;
        do {
            written = ::write(fd, text.data() + done, piece);
        } while (written < 0 && errno == EINTR);
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

}  // namespace frontend
