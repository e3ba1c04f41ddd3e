// A disk whose journal is busy, for the command-line tests: preloaded into the real zarkon, it
// makes every fsync of a folder take a second longer (as one does while another program writes
// a large file), and leaves every other call alone.
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        const timespec second{1, 0};
        nanosleep(&second, nullptr);
    }
    return real ? real(fd) : 0;
}
