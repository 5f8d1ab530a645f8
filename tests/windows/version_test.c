/* Reads a file's version resource as Windows shows it in the file's properties.
 *
 *   version_test <file> Key=Value ...
 *
 * <file> is a name beside this program, or "self" for this program, which
 * carries the program's resource script. Each Key=Value is a text entry of the
 * first translation; FileVersion and ProductVersion are also compared with
 * the fixed numeric versions, a text of fewer than four numbers padded with
 * zeros ("1.0.1" is 1.0.1.0). */
#include "TestReport.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Windows gives this program's own full path. "self" keeps it whole, and another name replaces its
   last part: from C:\t\version_test.exe, "a.dll" gives C:\t\a.dll. */
static void FilePath(const char *name, char *path, DWORD size)
{
    DWORD length = GetModuleFileNameA(NULL, path, size);
    if (strcmp(name, "self") == 0)
        return;
    /* Stops just behind the last backslash, which stays as the separator in front of the name. */
    while (length > 0 && path[length - 1] != '\\')
        --length;
    snprintf(path + length, size - length, "%s", name);
}

static void FormatVersion(DWORD high, DWORD low, char *text, size_t size)
{
    snprintf(text, size, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(high), (unsigned long)LOWORD(high),
             (unsigned long)HIWORD(low), (unsigned long)LOWORD(low));
}

/* A version text padded to four numbers: "1.0.1" -> "1.0.1.0". */
static void PadVersion(const char *version, char *text, size_t size)
{
    int dots = 0;
    for (const char *c = version; *c != '\0'; ++c)
        dots += *c == '.';
    /* One dot means two numbers, so "1.0" gains ".0.0"; a text with three or more dots stays as it
       is. */
    snprintf(text, size, "%s%s", version, dots >= 3 ? "" : dots == 2 ? ".0" : dots == 1 ? ".0.0" : ".0.0.0");
}

int main(int argc, char **argv)
{
    /* Unbuffered, so that what was printed before a crash is still seen. */
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 3) {
        fprintf(stderr, "usage: version_test <file>|self Key=Value ...\n");
        return 2;
    }
    char path[MAX_PATH];
    FilePath(argv[1], path, sizeof path);
    DWORD size = GetFileVersionInfoSizeA(path, NULL);
    CHECK(size > 0, "%s has no version resource (error %lu)", path, GetLastError());
    if (size == 0)
        return Finish(argv[1]);
    void *info = malloc(size);
    if (info == NULL || !GetFileVersionInfoA(path, 0, size, info)) {
        CHECK(0, "cannot read the version resource of %s", path);
        return Finish(argv[1]);
    }

    /* VerQueryValueA hands out pointers into info, so fixed, translation and each value below hold
       only until info is freed. */
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixedSize = 0;
    CHECK(VerQueryValueA(info, "\\", (void **)&fixed, &fixedSize) && fixedSize >= sizeof *fixed,
          "no fixed version information");
    struct {
        WORD language, codePage;
    } *translation = NULL;
    UINT translationSize = 0;
    CHECK(VerQueryValueA(info, "\\VarFileInfo\\Translation", (void **)&translation, &translationSize) &&
              translationSize >= sizeof *translation,
          "no translation");
    /* A failed check does not leave the function, so the pointers are tested again before their
       first use. */
    if (fixed == NULL || translation == NULL)
        return Finish(argv[1]);

    char fileVersion[32], productVersion[32];
    FormatVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS, fileVersion, sizeof fileVersion);
    FormatVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS, productVersion,
                  sizeof productVersion);
    printf("%s: fixed file version %s, product version %s, translation %04x/%u\n", argv[1], fileVersion,
           productVersion, translation->language, translation->codePage);

    for (int i = 2; i < argc; ++i) {
        char key[64];
        const char *equals = strchr(argv[i], '=');
        /* The key needs room for its terminator, so 63 characters are the most it can have. A
           malformed argument ends the run with 2, as a usage error does. */
        if (equals == NULL || (size_t)(equals - argv[i]) >= sizeof key) {
            fprintf(stderr, "not Key=Value: %s\n", argv[i]);
            return 2;
        }
        snprintf(key, sizeof key, "%.*s", (int)(equals - argv[i]), argv[i]);
        /* The split is at the first '=', so the expected text may itself hold more of them. */
        const char *expected = equals + 1;

        char query[128];
        /* The string table is named by language and code page as four hex digits each: language
           0x0409 with code page 1200 gives "040904b0". */
        snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                 translation->codePage, key);
        char *value = NULL;
        UINT length = 0;
        if (!VerQueryValueA(info, query, (void **)&value, &length) || value == NULL)
            value = NULL;
        CHECK(value != NULL, "%s has no entry %s", argv[1], key);
        /* A missing entry is reported once, and the remaining pairs are still checked. */
        if (value == NULL)
            continue;
        printf("%s: %s = \"%s\"\n", argv[1], key, value);
        CHECK(strcmp(value, expected) == 0, "%s is \"%s\", expected \"%s\"", key, value, expected);
        char padded[64];
        PadVersion(expected, padded, sizeof padded);
        if (strcmp(key, "FileVersion") == 0)
            CHECK(strcmp(fileVersion, padded) == 0, "fixed file version %s, expected %s", fileVersion,
                  padded);
        if (strcmp(key, "ProductVersion") == 0)
            CHECK(strcmp(productVersion, padded) == 0, "fixed product version %s, expected %s",
                  productVersion, padded);
    }
    free(info);
    return Finish(argv[1]);
}
