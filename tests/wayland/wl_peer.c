/*
 * The other side for the Wayland end-to-end tests, where wl-copy and
 * wl-paste cannot play it:
 *
 *   wl_peer serve TYPE=TEXT...  own the selection, offering each TYPE with
 *                               its own TEXT
 *   wl_peer manager MS TEXT     a clipboard manager that keeps the selection
 *                               from going empty: each time there is none,
 *                               it prints "empty" and MS milliseconds later
 *                               makes a source of its own with TEXT the
 *                               selection; prints "ready" once it watches
 *   wl_peer socket PATH CMD...  runs CMD with a connection to the socket at
 *                               PATH handed over in WAYLAND_SOCKET
 *   wl_peer set-empty           clip_set_text with size 0
 *   wl_peer set TEXT            clip_set_text of TEXT: prints its status and
 *                               whether it left a child ("child" or
 *                               "no-child"): a library caller is left none
 *   wl_peer length              print clip_text_length()
 *
 * serve prints "ready" once its source is the selection and ends when it is
 * cancelled, when the compositor goes away, or after two minutes; manager
 * ends with the compositor, or after two minutes.
 */
#include <errno.h>
#include <stdbool.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "winutil.h"
#include "wl_peer.h"

#define MAX_TYPES 16

static const char *types[MAX_TYPES];
static const char *texts[MAX_TYPES];
static int ntypes;

static void on_send(void *data, struct zwlr_data_control_source_v1 *source, const char *type, int32_t fd)
{
    (void)data;
    (void)source;
    for (int i = 0; i < ntypes; i++)
        if (strcmp(type, types[i]) == 0) {
            size_t len = strlen(texts[i]);
            if (write(fd, texts[i], len) != (ssize_t)len)
                fprintf(stderr, "wl_peer: short write\n");
            break;
        }
    close(fd);
}

static const struct zwlr_data_control_source_v1_listener source_listener = {on_send,
                                                                          peer_exit_on_cancel};

static int serve(int argc, char **argv)
{
    for (int i = 0; i < argc && ntypes < MAX_TYPES; i++) {
        char *eq = strrchr(argv[i], '=');  /* a type may hold "=" itself */
        if (eq == NULL)
            peer_fail("serve wants TYPE=TEXT");
        *eq = 0;
        types[ntypes] = argv[i];
        texts[ntypes++] = eq + 1;
    }
    peer_connect("wl_peer");
    peer_take_selection(peer_source(types, ntypes, &source_listener, NULL));
    long end = now_ms() + 120000;
    while (now_ms() < end)
        peer_dispatch((int)(end - now_ms()), NULL);
    return 0;
}

static const char *manager_text;

static void on_manager_send(void *data, struct zwlr_data_control_source_v1 *source,
                            const char *type, int32_t fd)
{
    (void)data;
    (void)source;
    (void)type;
    size_t len = strlen(manager_text);
    if (write(fd, manager_text, len) != (ssize_t)len)
        fprintf(stderr, "wl_peer: short write\n");
    close(fd);
}

static void on_manager_cancelled(void *data, struct zwlr_data_control_source_v1 *source)
{
    (void)data;
    zwlr_data_control_source_v1_destroy(source);
}

static const struct zwlr_data_control_source_v1_listener manager_listener = {on_manager_send,
                                                                           on_manager_cancelled};

static int keep_selection(int delay_ms, const char *text)
{
    static const char *const kTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};
    manager_text = text;
    peer_connect("wl_peer");
    /* The selection as it is at the start is no moment to count. */
    int told = empties;
    int take = selection == NULL;
    printf("ready\n");
    fflush(stdout);
    long end = now_ms() + 120000;
    while (now_ms() < end) {
        if (take) {
            if (delay_ms > 0)
                poll(NULL, 0, delay_ms);
            zwlr_data_control_device_v1_set_selection(
                device, peer_source(kTypes, 3, &manager_listener, NULL));
            take = 0;
        }
        peer_dispatch((int)(end - now_ms()), NULL);
        /* Every empty moment counts, also one that another selection
         * followed before we looked. */
        for (; told < empties; told++) {
            printf("empty\n");
            fflush(stdout);
        }
        take = selection == NULL;
    }
    return 0;
}

static int with_socket(const char *path, char **cmd)
{
    struct sockaddr_un sun = {.sun_family = AF_UNIX};
    snprintf(sun.sun_path, sizeof sun.sun_path, "%s", path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0); /* no close-on-exec: it is CMD's */
    if (fd < 0 || connect(fd, (struct sockaddr *)&sun, sizeof sun) != 0)
        peer_fail("cannot connect to the socket");
    char number[16];
    snprintf(number, sizeof number, "%d", fd);
    setenv("WAYLAND_SOCKET", number, 1);
    execvp(cmd[0], cmd);
    peer_fail("cannot run the command");
    return 2;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "serve") == 0 && argc > 2)
        return serve(argc - 2, argv + 2);
    if (strcmp(mode, "socket") == 0 && argc > 3)
        return with_socket(argv[2], argv + 3);
    if (strcmp(mode, "manager") == 0 && argc == 4)
        return keep_selection(atoi(argv[2]), argv[3]);
    if (strcmp(mode, "set-empty") == 0) {
        int rc = clip_set_text("", 0);
        printf("%d\n", rc);
        return rc == 0 ? 0 : 1;
    }
    if (strcmp(mode, "set") == 0 && argc == 3) {
        int rc = clip_set_text(argv[2], (int32_t)(strlen(argv[2]) + 1));
        bool child = waitpid(-1, NULL, WNOHANG) != -1 || errno != ECHILD;
        printf("%d %s\n", rc, child ? "child" : "no-child");
        return rc == 0 && !child ? 0 : 1;
    }
    if (strcmp(mode, "length") == 0) {
        printf("%d\n", (int)clip_text_length());
        return 0;
    }
    fprintf(stderr, "usage: wl_peer serve TYPE=TEXT... | manager MS TEXT | socket PATH CMD... | set-empty | set TEXT | length\n");
    return 2;
}
