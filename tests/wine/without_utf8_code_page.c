/* Copies a Windows program with the UTF-8 code page taken out of its
 * application manifest (the activeCodePage element), as the program runs
 * where Windows does not read that element (before Windows 10 1903): in the
 * system's 8-bit code page, which main() gets its arguments in.
 *   without_utf8_code_page IN.exe OUT.exe
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The manifest's language, for replacing it rather than adding a second. */
static BOOL CALLBACK FirstLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR found)
{
    (void)module;
    (void)type;
    (void)name;
    *(WORD *)found = language;
    return FALSE;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: without_utf8_code_page IN.exe OUT.exe\n");
        return 2;
    }
    HMODULE program =
        LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HRSRC resource =
        program != NULL ? FindResourceA(program, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST) : NULL;
    HGLOBAL loaded = resource != NULL ? LoadResource(program, resource) : NULL;
    const char *text = loaded != NULL ? (const char *)LockResource(loaded) : NULL;
    if (text == NULL) {
        fprintf(stderr, "%s: no application manifest (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    const DWORD size = SizeofResource(program, resource);
    WORD language = 0;
    EnumResourceLanguagesA(program, (LPCSTR)RT_MANIFEST, MAKEINTRESOURCEA(1), FirstLanguage,
                           (LONG_PTR)&language);

    char *manifest = malloc(size + 1);
    memcpy(manifest, text, size);
    manifest[size] = '\0';
    FreeLibrary(program);
    char *start = strstr(manifest, "<activeCodePage");
    const char *end = start != NULL ? strstr(start, "</activeCodePage>") : NULL;
    if (end == NULL) {
        fprintf(stderr, "%s: its manifest sets no code page\n", argv[1]);
        return 1;
    }
    end += strlen("</activeCodePage>");
    memmove(start, end, strlen(end) + 1);

    HANDLE update = NULL;
    if (!CopyFileA(argv[1], argv[2], FALSE) || (update = BeginUpdateResourceA(argv[2], FALSE)) == NULL ||
        !UpdateResourceA(update, (LPCSTR)RT_MANIFEST, MAKEINTRESOURCEA(1), language, manifest,
                         (DWORD)strlen(manifest)) ||
        !EndUpdateResourceA(update, FALSE)) {
        fprintf(stderr, "%s: could not be written (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    free(manifest);
    return 0;
}
