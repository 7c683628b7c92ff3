/* A GTK 3 program on the clipboard, as desktop programs use it, for the
 * desktop tests (desktops.sh):
 *
 *   gtk_clip read        prints the CLIPBOARD's text exactly, then exits 0
 *   gtk_clip set FILE    takes the CLIPBOARD with the file's text (UTF-8),
 *                        says "ready" on its own line, and serves until killed
 *
 * It opens a small window, as every GTK program does. On Wayland the
 * compositor tells the clipboard only to the window with keyboard focus,
 * and accepts a new selection only from it, so both wait for that focus;
 * on X11 no focus is needed and the work starts once the window is shown.
 * Exit status: 0 done, 3 no text on the clipboard, 4 no focus within
 * 30 seconds, 2 usage or an unreadable file. */
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <stdio.h>
#include <string.h>

static const char *text_to_set;  /* set mode: the text; read mode: null */
static gboolean started;

static void got_text(GtkClipboard *clipboard, const gchar *text, gpointer data)
{
    (void)clipboard;
    (void)data;
    if (!text)
        exit(3);
    fwrite(text, 1, strlen(text), stdout);
    fflush(stdout);
    exit(0);
}

static void start(void)
{
    GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (started)
        return;
    started = TRUE;
    if (!text_to_set) {
        gtk_clipboard_request_text(clipboard, got_text, NULL);
        return;
    }
    gtk_clipboard_set_text(clipboard, text_to_set, -1);
    /* Once the server has taken the request, a paste finds our text. */
    gdk_display_sync(gdk_display_get_default());
    printf("ready\n");
    fflush(stdout);
}

static gboolean on_focus(GtkWidget *w, GdkEvent *e, gpointer data)
{
    (void)w;
    (void)e;
    (void)data;
    start();
    return FALSE;
}

static gboolean on_map(GtkWidget *w, GdkEvent *e, gpointer data)
{
    (void)e;
    (void)data;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(w)))
        start();
#else
    (void)w;
#endif
    return FALSE;
}

static gboolean no_focus(gpointer data)
{
    (void)data;
    if (started)
        return G_SOURCE_REMOVE;
    fprintf(stderr, "gtk_clip: no keyboard focus within 30 seconds\n");
    exit(4);
}

int main(int argc, char **argv)
{
    gchar *contents = NULL;
    GtkWidget *window;

    gtk_init(&argc, &argv);
    if (argc == 3 && strcmp(argv[1], "set") == 0) {
        if (!g_file_get_contents(argv[2], &contents, NULL, NULL)) {
            fprintf(stderr, "gtk_clip: cannot read %s\n", argv[2]);
            return 2;
        }
        text_to_set = contents;
    } else if (!(argc == 2 && strcmp(argv[1], "read") == 0)) {
        fprintf(stderr, "usage: gtk_clip read | gtk_clip set FILE\n");
        return 2;
    }

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk_clip");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(30, no_focus, NULL);
    gtk_main();
    g_free(contents);
    return 0;
}
