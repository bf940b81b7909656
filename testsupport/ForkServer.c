/* Loaded into ffprobe or ffmpeg (LD_PRELOAD) by the tests' process runner, this turns the program
 * into a server of runs of itself. Most of the CPU an ffprobe or ffmpeg run takes on a small test
 * file goes into loading and relocating some 200 libraries before main; a run forked from a process
 * that has done that once starts in a few milliseconds. Each run is still the program's own main
 * with its own arguments, working folder, environment and standard streams, started by glibc as
 * it would be after an exec.
 *
 * The runner starts the program with REMUXEL_FORK_SERVER_FD naming a SOCK_SEQPACKET socket. Each
 * message on it asks for one run: the payload is the working folder, the count of arguments in
 * decimal, the arguments and the environment, every string ending in a NUL; with it come four descriptors:
 * standard input, output and error, and a socket that gets the run's end, one message holding its
 * wait status (int) and its resource usage (struct rusage). The server ends when the runner closes
 * its end of the socket, once every run has ended. Without the variable the program runs as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

typedef int (*MainFunction)(int, char**, char**);
typedef int (*StartMainFunction)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void),
                                 void*);

enum { kMaxRequest = 1 << 20, kRequestFds = 4 };

struct Request {
    char* bytes;
    size_t size;
    int fds[kRequestFds];
};

/* One message of the runner: 0 at the end of the socket, -1 on a request not understood. */
static int receiveRequest(int socketFd, struct Request* request)
{
    struct iovec io = {request->bytes, kMaxRequest};
    union {
        char buffer[CMSG_SPACE(sizeof(int) * kRequestFds)];
        struct cmsghdr align;
    } control;
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    ssize_t got;
    do {
        got = recvmsg(socketFd, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    for (int i = 0; i < kRequestFds; ++i)
        request->fds[i] = -1;
    int fdCount = 0;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const int count = (int)((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < count; ++i) {
                int fd;
                memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (fdCount < kRequestFds)
                    request->fds[fdCount++] = fd;
                else
                    close(fd);
            }
        }
    }
    request->size = (size_t)got;
    if (fdCount != kRequestFds || (message.msg_flags & MSG_TRUNC) || got == 0 || request->bytes[got - 1] != '\0') {
        for (int i = 0; i < fdCount; ++i)
            close(request->fds[i]);
        return -1;
    }
    return 1;
}

/* argv, a null, the environment and a null, laid out as the kernel hands them to a new program:
 * glibc finds the environment behind the arguments. */
static char** startVector(struct Request* request, int* argc, const char** folder)
{
    char* at = request->bytes;
    char* const end = request->bytes + request->size;
    *folder = at;
    at += strlen(at) + 1;
    if (at >= end)
        return NULL;
    const long arguments = strtol(at, NULL, 10);
    at += strlen(at) + 1;
    size_t strings = 0;
    for (char* p = at; p < end; p += strlen(p) + 1)
        ++strings;
    if (arguments <= 0 || (size_t)arguments > strings)
        return NULL;
    char** vector = calloc(strings + 2, sizeof(char*));
    if (!vector)
        return NULL;
    size_t n = 0;
    for (char* p = at; p < end; p += strlen(p) + 1) {
        if (n == (size_t)arguments)
            vector[n++] = NULL;
        vector[n++] = p;
    }
    if (n == (size_t)arguments)
        vector[n++] = NULL;
    vector[n] = NULL;
    *argc = (int)arguments;
    return vector;
}

/* The handler of one run: forks the run, waits for it and tells the runner how it ended. */
static void handle(struct Request* request, StartMainFunction startMain, MainFunction main, void (*init)(void),
                   void (*fini)(void), void (*rtldFini)(void), void* stackEnd)
{
    const pid_t run = fork();
    if (run == 0) {
        int argc = 0;
        const char* folder = NULL;
        char** argv = startVector(request, &argc, &folder);
        if (!argv || dup2(request->fds[0], 0) < 0 || dup2(request->fds[1], 1) < 0 || dup2(request->fds[2], 2) < 0 ||
            (*folder && chdir(folder) != 0))
            _exit(127);
        for (int i = 0; i < kRequestFds; ++i)
            close(request->fds[i]);
        startMain(main, argc, argv, init, fini, rtldFini, stackEnd);
        _exit(127);
    }
    for (int i = 0; i < 3; ++i)
        close(request->fds[i]);
    int reply[1 + sizeof(struct rusage) / sizeof(int) + 1];
    memset(reply, 0, sizeof reply);
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    int status = 127 << 8;
    if (run > 0) {
        while (wait4(run, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    reply[0] = status;
    memcpy(&reply[1], &usage, sizeof usage);
    (void)!send(request->fds[3], reply, sizeof(int) + sizeof usage, MSG_NOSIGNAL);
    _exit(0);
}

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void* stackEnd)
{
    StartMainFunction startMain = (StartMainFunction)dlsym(RTLD_NEXT, "__libc_start_main");
    const char* served = getenv("REMUXEL_FORK_SERVER_FD");
    if (!startMain)
        _exit(127);
    if (!served)
        return startMain(main, argc, argv, init, fini, rtldFini, stackEnd);
    const int socketFd = atoi(served);
    (void)argc;
    (void)argv;
    struct Request request;
    request.bytes = malloc(kMaxRequest);
    if (!request.bytes)
        _exit(127);
    for (;;) {
        const int got = receiveRequest(socketFd, &request);
        /* The handlers are waited for, so that the runs' CPU counts as the runner's children's. */
        while (waitpid(-1, NULL, WNOHANG) > 0) {
        }
        if (got == 0) {
            while (wait(NULL) > 0 || errno == EINTR) {
            }
            _exit(0);
        }
        if (got < 0)
            continue;
        const pid_t handler = fork();
        if (handler == 0) {
            close(socketFd);
            handle(&request, startMain, main, init, fini, rtldFini, stackEnd);
        }
        for (int i = 0; i < kRequestFds; ++i)
            close(request.fds[i]);
    }
}
