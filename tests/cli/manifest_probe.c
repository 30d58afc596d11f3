/* Reads the application manifests (resources of type RT_MANIFEST) of a Windows module back as
 * Windows does, and compares them with what is expected:
 *
 *   manifest_probe.exe FILE EXPECTED [FILE EXPECTED]...
 *
 * For each FILE, EXPECTED is "none" for a module without any, or "ID CODEPAGE LONGPATHS" for exactly one
 * manifest of resource id ID whose activeCodePage and longPathAware elements hold CODEPAGE and
 * LONGPATHS ("-" for an element that is not there). Prints what it found; exits 0 when every
 * FILE has what is EXPECTED, 1 when one has not, 2 when one cannot be loaded. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static char found[512];

/* The text of the first element <name ...>TEXT</name>, or "-". */
static void ElementText(const char* xml, size_t size, const char* name, char* out, size_t out_size) {
    char open[64];
    snprintf(open, sizeof(open), "<%s", name);
    const size_t open_len = strlen(open);
    snprintf(out, out_size, "-");
    for (size_t i = 0; i + open_len < size; ++i) {
        if (memcmp(xml + i, open, open_len) != 0 || (xml[i + open_len] != ' ' && xml[i + open_len] != '>')) continue;
        const char* start = memchr(xml + i, '>', size - i);
        if (!start) return;
        ++start;
        const char* end = memchr(start, '<', size - (size_t)(start - xml));
        if (!end || (size_t)(end - start) >= out_size) return;
        memcpy(out, start, (size_t)(end - start));
        out[end - start] = 0;
        return;
    }
}

static BOOL CALLBACK OneManifest(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR unused) {
    (void)unused;
    char entry[160];
    if (!IS_INTRESOURCE(name)) {
        snprintf(entry, sizeof(entry), "%s%s (a named manifest)", found[0] ? "; " : "", name);
    } else {
        HRSRC resource = FindResourceA(module, name, type);
        HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
        const char* xml = loaded ? (const char*)LockResource(loaded) : NULL;
        const size_t size = resource ? SizeofResource(module, resource) : 0;
        char code_page[32] = "-";
        char long_paths[32] = "-";
        if (xml) {
            ElementText(xml, size, "activeCodePage", code_page, sizeof(code_page));
            ElementText(xml, size, "longPathAware", long_paths, sizeof(long_paths));
        }
        snprintf(entry, sizeof(entry), "%s%u %s %s", found[0] ? "; " : "", (unsigned)(ULONG_PTR)name, code_page,
                 long_paths);
    }
    strncat(found, entry, sizeof(found) - strlen(found) - 1);
    return TRUE;
}

/* What `file` holds, as EXPECTED gives it; NULL when it cannot be loaded. */
static const char* Manifests(const char* file) {
    HMODULE module = LoadLibraryExA(file, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        fprintf(stderr, "cannot load %s: error %lu\n", file, (unsigned long)GetLastError());
        return NULL;
    }
    found[0] = 0;
    EnumResourceNamesA(module, RT_MANIFEST, OneManifest, 0);
    FreeLibrary(module);
    return found[0] ? found : "none";
}

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        fprintf(stderr, "usage: manifest_probe FILE EXPECTED [FILE EXPECTED]...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* got = Manifests(argv[i]);
        if (!got) return 2;
        printf("%s: %s\n", argv[i], got);
        if (strcmp(got, argv[i + 1]) != 0) {
            printf("FAIL: expected %s\n", argv[i + 1]);
            status = 1;
        }
    }
    return status;
}
