/*
 * The Windows side of the end-to-end tests, beside dovo.exe:
 *
 *   clip_probe hold SECONDS        keep a desktop (and wine's clipboard
 *                                  bridge to X11) alive for SECONDS
 *   clip_probe dump                write the clipboard's CF_TEXT block in hex;
 *                                  status 3 when there is no text
 *   clip_probe empty               empty the clipboard
 *   clip_probe lock FLAG SECONDS   open the clipboard, create the file FLAG,
 *                                  and keep the clipboard open until FLAG is
 *                                  removed (or SECONDS have passed)
 *
 * Status 2: the clipboard could not be opened; 1: bad usage.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int dump(void)
{
    if (!OpenClipboard(NULL))
        return 2;
    int status = 3;
    HANDLE h = IsClipboardFormatAvailable(CF_TEXT) ? GetClipboardData(CF_TEXT) : NULL;
    const unsigned char *bytes = h ? GlobalLock(h) : NULL;
    if (bytes != NULL) {
        /* The text and its terminator: the block may be larger than that. */
        SIZE_T size = GlobalSize(h), i;
        for (i = 0; i < size; ++i) {
            printf("%02x", bytes[i]);
            if (bytes[i] == 0)
                break;
        }
        printf("\n");
        GlobalUnlock(h);
        status = 0;
    }
    CloseClipboard();
    return status;
}

static int empty(void)
{
    if (!OpenClipboard(NULL))
        return 2;
    EmptyClipboard();
    CloseClipboard();
    return 0;
}

static int lock(const char *flag, DWORD seconds)
{
    /* Held by a window, as a program holds it: only that window's thread
     * may use the clipboard until it is closed. */
    HWND owner = CreateWindowExA(0, "STATIC", "clip_probe", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 NULL, NULL, NULL);
    if (owner == NULL || !OpenClipboard(owner))
        return 2;
    FILE *f = fopen(flag, "w");
    if (f == NULL) {
        CloseClipboard();
        return 1;
    }
    fclose(f);
    for (DWORD waited = 0; waited < seconds * 1000; waited += 50) {
        if (GetFileAttributesA(flag) == INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(50);
    }
    CloseClipboard();
    DestroyWindow(owner);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "hold") == 0) {
        /* Asking for the desktop starts it, with the clipboard bridge. */
        GetDesktopWindow();
        Sleep((DWORD)strtoul(argv[2], NULL, 10) * 1000);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "dump") == 0)
        return dump();
    if (argc == 2 && strcmp(argv[1], "empty") == 0)
        return empty();
    if (argc == 4 && strcmp(argv[1], "lock") == 0)
        return lock(argv[2], (DWORD)strtoul(argv[3], NULL, 10));
    fprintf(stderr, "usage: clip_probe hold SECONDS | dump | empty | lock FLAG SECONDS\n");
    return 1;
}
