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
 * The clipboard as text of characters, as Unicode and ANSI programs place
 * and read it:
 *
 *   clip_probe codepages           write the ANSI and the OEM code page
 *   clip_probe formats             write the clipboard's formats in the
 *                                  order they are enumerated, by name
 *                                  (CF_TEXT, CF_UNICODETEXT, CF_LOCALE,
 *                                  CF_OEMTEXT; others by number)
 *   clip_probe wdump               write the CF_UNICODETEXT block as UTF-16LE
 *                                  in hex, up to its 0; status 3 without it
 *   clip_probe locale              write the CF_LOCALE identifier in hex;
 *                                  status 3 without it
 *   clip_probe put-text HEX [LCID] place these bytes as CF_TEXT alone (and
 *                                  CF_LOCALE when given), as an ANSI program
 *   clip_probe put-wide HEX        place these UTF-16LE bytes as
 *                                  CF_UNICODETEXT alone, as a Unicode program
 *   clip_probe run EXE HOW IN OUT ERR ARGHEX...
 *                                  run EXE through CreateProcessW with exactly
 *                                  these arguments (each given as UTF-8 in
 *                                  hex), standard input from the file IN,
 *                                  output to the files OUT and ERR; its status
 *                                  is this one's. HOW: "detached" (no
 *                                  console), "console" (a new console of
 *                                  this program's), or "console-utf8" (its
 *                                  output code page 65001). OUT "CON" is the
 *                                  console's screen, whose characters up to
 *                                  the cursor are then written here as
 *                                  UTF-16LE in hex. Status 4: no console
 *                                  could be made.
 *
 * Status 2: the clipboard could not be opened; 1: bad usage, or a step of
 * run that failed (said on standard error, as is a program's exit code of 1
 * or one above 255, which status 1 or the code modulo 256 would hide).
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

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

static void write_hex(const void *data, size_t n)
{
    const unsigned char *b = data;
    for (size_t i = 0; i < n; ++i)
        printf("%02x", b[i]);
    printf("\n");
}

/* The bytes that hex stands for, in a new buffer with two 0 bytes after
 * them; NULL when hex is not an even number of hex digits. */
static unsigned char *from_hex(const char *hex, size_t *n)
{
    size_t len = strlen(hex);
    unsigned char *b = calloc(len / 2 + 2, 1);
    if (b == NULL || len % 2 != 0) {
        free(b);
        return NULL;
    }
    for (size_t i = 0; i < len / 2; ++i) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1) {
            free(b);
            return NULL;
        }
        b[i] = (unsigned char)v;
    }
    *n = len / 2;
    return b;
}

static int codepages(void)
{
    printf("%u %u\n", GetACP(), GetOEMCP());
    return 0;
}

static int formats(void)
{
    if (!OpenClipboard(NULL))
        return 2;
    const char *sep = "";
    for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
        switch (f) {
        case CF_TEXT: printf("%sCF_TEXT", sep); break;
        case CF_UNICODETEXT: printf("%sCF_UNICODETEXT", sep); break;
        case CF_LOCALE: printf("%sCF_LOCALE", sep); break;
        case CF_OEMTEXT: printf("%sCF_OEMTEXT", sep); break;
        default: printf("%s%u", sep, f);
        }
        sep = " ";
    }
    printf("\n");
    CloseClipboard();
    return 0;
}

static int wdump(void)
{
    if (!OpenClipboard(NULL))
        return 2;
    int status = 3;
    HANDLE h = IsClipboardFormatAvailable(CF_UNICODETEXT) ? GetClipboardData(CF_UNICODETEXT) : NULL;
    const WCHAR *w = h ? GlobalLock(h) : NULL;
    if (w != NULL) {
        SIZE_T units = GlobalSize(h) / sizeof(WCHAR), n = 0;
        while (n < units && w[n] != 0)
            ++n;
        write_hex(w, n * sizeof(WCHAR));
        GlobalUnlock(h);
        status = 0;
    }
    CloseClipboard();
    return status;
}

static int locale(void)
{
    if (!OpenClipboard(NULL))
        return 2;
    int status = 3;
    HANDLE h = IsClipboardFormatAvailable(CF_LOCALE) ? GetClipboardData(CF_LOCALE) : NULL;
    const LCID *id = h ? GlobalLock(h) : NULL;
    if (id != NULL) {
        printf("%04lx\n", (unsigned long)*id);
        GlobalUnlock(h);
        status = 0;
    }
    CloseClipboard();
    return status;
}

static HGLOBAL block_of(const void *data, size_t n)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    void *p = h ? GlobalLock(h) : NULL;
    if (p == NULL)
        return NULL;
    memcpy(p, data, n);
    GlobalUnlock(h);
    return h;
}

/* Places the n bytes (with the 0 bytes after them: one for CF_TEXT, two for
 * CF_UNICODETEXT) as this format alone, and the locale when it is not 0. */
static int put(UINT format, const unsigned char *bytes, size_t n, LCID lcid)
{
    size_t end = format == CF_UNICODETEXT ? 2 : 1;
    if (!OpenClipboard(NULL))
        return 2;
    EmptyClipboard();
    SetClipboardData(format, block_of(bytes, n + end));
    if (lcid != 0)
        SetClipboardData(CF_LOCALE, block_of(&lcid, sizeof lcid));
    CloseClipboard();
    return 0;
}

/* The UTF-8 bytes hex stands for as characters; NULL on bad hex. */
static WCHAR *wide_from_hex(const char *hex)
{
    size_t n;
    unsigned char *b = from_hex(hex, &n);
    if (b == NULL)
        return NULL;
    int units = n == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, (char *)b, (int)n, NULL, 0);
    WCHAR *w = calloc((size_t)units + 1, sizeof(WCHAR));
    if (w != NULL && units != 0)
        MultiByteToWideChar(CP_UTF8, 0, (char *)b, (int)n, w, units);
    free(b);
    return w;
}

/* Appends arg to the command line at *end, quoted as the C runtime parses
 * it: backslashes are doubled only before a quote. */
static void append_quoted(WCHAR **end, const WCHAR *arg)
{
    WCHAR *o = *end;
    *o++ = L' ';
    *o++ = L'"';
    for (const WCHAR *c = arg;; ++c) {
        size_t slashes = 0;
        while (*c == L'\\') {
            ++slashes;
            ++c;
        }
        size_t copies = *c == 0 ? 2 * slashes : *c == L'"' ? 2 * slashes + 1 : slashes;
        for (size_t i = 0; i < copies; ++i)
            *o++ = L'\\';
        if (*c == 0)
            break;
        *o++ = *c;
    }
    *o++ = L'"';
    *o = 0;
    *end = o;
}

static HANDLE open_for(const char *name, BOOL output)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    if (output && strcmp(name, "CON") == 0)
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, NULL);
    return CreateFileA(name, output ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                       output ? CREATE_ALWAYS : OPEN_EXISTING, 0, NULL);
}

/* The console's characters from its start up to the cursor, in hex. */
static void write_screen(HANDLE con)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(con, &info))
        return;
    DWORD cells = (DWORD)info.dwCursorPosition.Y * (DWORD)info.dwSize.X + (DWORD)info.dwCursorPosition.X;
    WCHAR *w = calloc((size_t)cells + 1, sizeof(WCHAR));
    COORD origin = {0, 0};
    DWORD got = 0;
    if (w != NULL && cells != 0)
        ReadConsoleOutputCharacterW(con, w, cells, origin, &got);
    write_hex(w, got * sizeof(WCHAR));
    free(w);
}

/* The status of a failed step of run, which says what failed and with which
 * error (0: none to say). */
static int failed(const char *step, DWORD error)
{
    if (error != 0)
        fprintf(stderr, "clip_probe run: %s failed (error %lu)\n", step, (unsigned long)error);
    else
        fprintf(stderr, "clip_probe run: %s\n", step);
    return 1;
}

static int run(int argc, char **argv)
{
    const char *exe = argv[2], *how = argv[3];
    size_t room = 8 + strlen(exe);
    for (int i = 7; i < argc; ++i)
        room += 2 * strlen(argv[i]) + 4;
    int app_n = MultiByteToWideChar(CP_ACP, 0, exe, -1, NULL, 0);
    if (app_n <= 0)
        return failed("MultiByteToWideChar of the program's name", GetLastError());
    WCHAR *app = calloc((size_t)app_n, sizeof(WCHAR));
    WCHAR *line = calloc(room, sizeof(WCHAR));
    if (app == NULL || line == NULL)
        return failed("no memory for the command line", 0);
    MultiByteToWideChar(CP_ACP, 0, exe, -1, app, app_n);
    WCHAR *end = line;
    *end = 0;
    append_quoted(&end, app);
    for (int i = 7; i < argc; ++i) {
        WCHAR *arg = wide_from_hex(argv[i]);
        if (arg == NULL)
            return failed("an argument is no UTF-8 in hex", 0);
        append_quoted(&end, arg);
        free(arg);
    }

    DWORD flags = DETACHED_PROCESS;
    if (strncmp(how, "console", 7) == 0) {
        /* A console of our own, which the program shares. */
        FreeConsole();
        if (!AllocConsole()) {
            fprintf(stderr, "clip_probe: no console (error %lu)\n", GetLastError());
            return 4;
        }
        if (strcmp(how, "console-utf8") == 0)
            SetConsoleOutputCP(CP_UTF8);
        flags = 0;
    }
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = open_for(argv[4], FALSE);
    si.hStdOutput = open_for(argv[5], TRUE);
    si.hStdError = open_for(argv[6], TRUE);
    if (si.hStdInput == INVALID_HANDLE_VALUE || si.hStdOutput == INVALID_HANDLE_VALUE ||
        si.hStdError == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "clip_probe run: cannot open %s, %s or %s (error %lu)\n", argv[4], argv[5],
                argv[6], GetLastError());
        return 1;
    }
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(app, line + 1, NULL, NULL, TRUE, flags, NULL, NULL, &si, &pi))
        return failed("CreateProcessW", GetLastError());
    DWORD code = 1;
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0)
        return failed("WaitForSingleObject", GetLastError());
    if (!GetExitCodeProcess(pi.hProcess, &code))
        return failed("GetExitCodeProcess", GetLastError());
    /* 1 is this program's own failure, and a code above 255 (an exception's,
     * or a status wine ended the process with) loses its meaning modulo 256:
     * both are said in full. */
    if (code == 1 || code > 255)
        fprintf(stderr, "clip_probe run: %s ended with exit code %lu (0x%08lx)\n", exe,
                (unsigned long)code, (unsigned long)code);
    if (strcmp(argv[5], "CON") == 0)
        write_screen(si.hStdOutput);
    return (int)code;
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
    if (argc == 2 && strcmp(argv[1], "codepages") == 0)
        return codepages();
    if (argc == 2 && strcmp(argv[1], "formats") == 0)
        return formats();
    if (argc == 2 && strcmp(argv[1], "wdump") == 0)
        return wdump();
    if (argc == 2 && strcmp(argv[1], "locale") == 0)
        return locale();
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "put-text") == 0) {
        size_t n;
        unsigned char *b = from_hex(argv[2], &n);
        LCID lcid = argc == 4 ? (LCID)strtoul(argv[3], NULL, 16) : 0;
        return b == NULL ? 1 : put(CF_TEXT, b, n, lcid);
    }
    if (argc == 3 && strcmp(argv[1], "put-wide") == 0) {
        size_t n;
        unsigned char *b = from_hex(argv[2], &n);
        return b == NULL ? 1 : put(CF_UNICODETEXT, b, n, 0);
    }
    if (argc >= 7 && strcmp(argv[1], "run") == 0)
        return run(argc, argv);
    fprintf(stderr, "usage: clip_probe hold SECONDS | dump | empty | lock FLAG SECONDS | codepages"
                    " | formats | wdump | locale | put-text HEX [LCID] | put-wide HEX"
                    " | run EXE HOW IN OUT ERR ARGHEX...\n");
    return 1;
}
