/* baseline [--no-sync | --read] <file>: the unavoidable I/O of a durable
 * rewrite of file, as a whole process: read it once, write the same bytes to a
 * new file beside it, fsync that, rename it over the file, fsync the
 * directory. With --no-sync the two fsyncs are left out; with --read it only
 * opens, reads and closes the file (the floor of a get). No locking, no
 * parsing, no checks beyond the calls' results: the floor the profile tools
 * are measured against. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { Capacity = 32768 };

static char Content[Capacity];
static char Copy[4096];
static char Directory[4096];

static int Fail(const char *what) {
    fprintf(stderr, "ERROR:  %s\n", what);
    return 1;
}

int main(int argc, char **argv) {
    int sync = 1, readOnly = 0;
    if (argc == 3 && (strcmp(argv[1], "--no-sync") == 0 || strcmp(argv[1], "--read") == 0)) {
        sync = 0;
        readOnly = strcmp(argv[1], "--read") == 0;
        --argc;
        ++argv;
    }
    if (argc != 2) return Fail("usage: baseline [--no-sync | --read] <file>");
    const char *path = argv[1];
    if (snprintf(Copy, sizeof Copy, "%s.new", path) >= (int)sizeof Copy) return Fail("path too long");
    const char *slash = strrchr(path, '/');
    if (slash)
        snprintf(Directory, sizeof Directory, "%.*s", (int)(slash == path ? 1 : slash - path), path);
    else
        strcpy(Directory, ".");

    int in = open(path, O_RDONLY);
    if (in < 0) return Fail("open");
    ssize_t size = read(in, Content, Capacity);
    if (size < 0) return Fail("read");
    close(in);
    if (readOnly) return 0;

    int out = open(Copy, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return Fail("create");
    if (write(out, Content, (size_t)size) != size) return Fail("write");
    if (sync && fsync(out) != 0) return Fail("fsync");
    if (close(out) != 0) return Fail("close");
    if (rename(Copy, path) != 0) return Fail("rename");
    if (sync) {
        int dir = open(Directory, O_RDONLY | O_DIRECTORY);
        if (dir < 0 || fsync(dir) != 0) return Fail("directory fsync");
        close(dir);
    }
    return 0;
}
