/* Gives a headless mutter's seat a keyboard, for the desktop tests
 * (desktops.sh):
 *
 *   mutter_keyboard      on the session bus of DBUS_SESSION_BUS_ADDRESS
 *
 * A headless mutter has no input devices, and a Wayland seat without a
 * keyboard gives no window focus, so no Wayland program could use the
 * clipboard there. A remote-desktop session adds a virtual keyboard, as a
 * remote-desktop client would: the session is created and started, and one
 * key press and release makes its keyboard appear on the seat. It lives only
 * as long as the connection that created it, so this program says "ready"
 * on its own line and holds the connection until it is killed. mutter
 * registers its interface some time after its socket appears: the first
 * call is tried again for up to 30 seconds.
 * Exit status: 1 on a failure (said on stderr); otherwise it runs until killed. */
#include <gio/gio.h>
#include <stdio.h>
#include <unistd.h>

#define RD_NAME "org.gnome.Mutter.RemoteDesktop"
#define RD_PATH "/org/gnome/Mutter/RemoteDesktop"
#define RD_SESSION RD_NAME ".Session"
#define KEYSYM_SHIFT_L 0xffe1

static GVariant *call(GDBusConnection *bus, const char *path, const char *iface,
                      const char *method, GVariant *args, const char *reply)
{
    GError *err = NULL;
    GVariant *r = g_dbus_connection_call_sync(bus, RD_NAME, path, iface, method, args,
                                              G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE,
                                              10000, NULL, &err);
    if (!r) {
        fprintf(stderr, "mutter_keyboard: %s: %s\n", method, err->message);
        g_error_free(err);
    }
    return r;
}

int main(void)
{
    GError *err = NULL;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &err);
    GVariant *r = NULL;
    gchar *session = NULL;
    int i;

    if (!bus) {
        fprintf(stderr, "mutter_keyboard: no session bus: %s\n", err->message);
        return 1;
    }
    for (i = 0; i < 300 && !r; i++) {
        r = g_dbus_connection_call_sync(bus, RD_NAME, RD_PATH, RD_NAME, "CreateSession", NULL,
                                        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000,
                                        NULL, i == 299 ? &err : NULL);
        if (!r && i < 299)
            g_usleep(100000);
    }
    if (!r) {
        fprintf(stderr, "mutter_keyboard: CreateSession: %s\n", err->message);
        return 1;
    }
    g_variant_get(r, "(o)", &session);
    g_variant_unref(r);

    if (!(r = call(bus, session, RD_SESSION, "Start", NULL, "()")))
        return 1;
    g_variant_unref(r);
    for (i = 1; i >= 0; i--) {
        r = call(bus, session, RD_SESSION, "NotifyKeyboardKeysym",
                 g_variant_new("(ub)", KEYSYM_SHIFT_L, i), "()");
        if (!r)
            return 1;
        g_variant_unref(r);
    }
    printf("ready\n");
    fflush(stdout);

    /* The bus is served by GDBus's own thread: this one only waits. */
    for (;;)
        pause();
}
