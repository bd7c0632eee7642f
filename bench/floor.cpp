/*
 * floor.cpp - the physical floor of a conversion, timed by bench/run.sh as
 * a whole process beside the tool: what any converter of this input into
 * an image of this size has to do at least, and nothing else.
 *
 *   bench_floor INPUT IMAGE_BYTES OUTPUT
 *
 * The input is read by one thread a processor (fewer where each would get
 * less than 1 MiB to do) with pread in 256 KiB windows (the tool's
 * window), into each thread's own buffer (no larger than its share); an
 * image of
 * IMAGE_BYTES is allocated and filled by the same threads; it is written
 * with one pwrite (more threads do not write the page cache faster on
 * ext4) into a new file in OUTPUT's folder, which is closed and renamed
 * onto OUTPUT, as the tool replaces its output. No decoding at all: the
 * bytes read are only summed, so that the reads cannot be left out.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Work {
    int Input;
    uint64_t Input_Size;
    uint8_t *Image;
    uint64_t Image_Size;
    unsigned Threads;
};

const size_t Window = (size_t)256 << 10;

uint64_t Part(uint64_t size, unsigned index, unsigned parts)
{
    return (uint64_t)((unsigned __int128)size * index / parts);
}

/* One thread's share of the input, then of the image. */
uint64_t ReadAndFill(const Work *work, unsigned index)
{
    uint64_t sum = 0;
    uint64_t begin = Part(work->Input_Size, index, work->Threads);
    uint64_t end = Part(work->Input_Size, index + 1, work->Threads);
    /* No larger than the share, and not cleared: a small input's floor
       pays for no window it does not use. */
    size_t size = end - begin < Window ? (size_t)(end - begin) : Window;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size ? size : 1]);
    for (uint64_t at = begin; at < end;) {
        size_t want = end - at < Window ? (size_t)(end - at) : Window;
        ssize_t got = pread(work->Input, buffer.get(), want, (off_t)at);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            perror("bench_floor: pread");
            exit(1);
        }
        sum += buffer[(size_t)got - 1];
        at += (uint64_t)got;
    }
    begin = Part(work->Image_Size, index, work->Threads);
    memset(work->Image + begin, 0xFF, Part(work->Image_Size, index + 1, work->Threads) - begin);
    return sum;
}

unsigned Processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: bench_floor INPUT IMAGE_BYTES OUTPUT\n");
        return 2;
    }
    Work work{};
    work.Input = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (work.Input < 0 || fstat(work.Input, &info) != 0) {
        perror("bench_floor: the input");
        return 1;
    }
    work.Input_Size = (uint64_t)info.st_size;
    work.Image_Size = strtoull(argv[2], nullptr, 10);
    work.Image = (uint8_t *)malloc(work.Image_Size ? work.Image_Size : 1);
    /* No thread for less than a window's worth of work each: a small
       input's floor is one thread's. */
    work.Threads = Processors();
    uint64_t most = (work.Input_Size + work.Image_Size) / (4 * Window) + 1;
    if (work.Threads > most)
        work.Threads = (unsigned)most;
    if (!work.Image) {
        fprintf(stderr, "bench_floor: no memory\n");
        return 1;
    }

    std::vector<std::thread> threads;
    std::vector<uint64_t> sums(work.Threads);
    for (unsigned i = 1; i < work.Threads; i++)
        threads.emplace_back([&work, &sums, i] { sums[i] = ReadAndFill(&work, i); });
    sums[0] = ReadAndFill(&work, 0);
    for (std::thread &t : threads)
        t.join();

    std::string output = argv[3];
    size_t slash = output.rfind('/');
    std::string temporary = (slash == std::string::npos ? std::string()
                                                        : output.substr(0, slash + 1)) +
                            ".bench-floor-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        perror("bench_floor: the temporary file");
        return 1;
    }
    for (uint64_t done = 0; done < work.Image_Size;) {
        ssize_t n = pwrite(fd, work.Image + done, (size_t)(work.Image_Size - done), (off_t)done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            perror("bench_floor: pwrite");
            unlink(temporary.c_str());
            return 1;
        }
        done += (uint64_t)n;
    }
    if (close(fd) != 0 || rename(temporary.c_str(), output.c_str()) != 0) {
        perror("bench_floor: the output");
        unlink(temporary.c_str());
        return 1;
    }
    uint64_t sum = 0;
    for (uint64_t s : sums)
        sum += s;
    /* The sum only keeps the reads; it is never 1 for real input. */
    return sum == 1 ? 3 : 0;
}
